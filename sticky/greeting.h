// The daily greeting: one GET of "/api/greeting?lang=ko|en" at start-up; its
// "text" member becomes g_daily_phrase. Any failure leaves it empty.
#pragma once

#include <cstdint>
#include <string>

extern char g_daily_phrase[512];

struct GreetingEndpoint {
    std::string host;
    uint16_t port = 443;
    bool tls = true;
};

// The greeting service (a build setting; HTTPS on port 443).
GreetingEndpoint greeting_endpoint();

// "ko" when the first of the user's language names begins with "ko", else
// "en".
const char* greeting_lang_for(const char* firstLanguageName);
// The same for the current environment (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG, as GLib reads them).
const char* greeting_lang();

// Empties g_daily_phrase, asks the service and fills it from the answer's
// "text" (at most 511 bytes), whatever the status. The body is read as it
// arrives and reading stops before the piece that would take it past 2046
// bytes; each stage may take 8 s and the request 20 s in all.
void greeting_fetch(const GreetingEndpoint& ep, const char* lang);
// Its two halves: the request, safe on any thread, which gives the phrase
// ("" on any failure), and the setting of g_daily_phrase (cut to 511 bytes).
std::string greeting_request(const GreetingEndpoint& ep, const char* lang);
void greeting_set(const std::string& phrase);
