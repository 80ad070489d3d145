/*
 * Fetches a short phrase over HTTP and keeps it in one global buffer. The request half works on
 * its own locals and returns the phrase, so it can run away from the thread that reads the buffer;
 * the setting half then copies the result in. greeting_fetch runs both in turn on the calling
 * thread.
 */
#include "sticky/greeting.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

#include "platform/http/http_client.h"
#include "sticky/json_text.h"

char g_daily_phrase[512];

GreetingEndpoint greeting_endpoint() {
    GreetingEndpoint ep;
    ep.host = VANTEL_GREETING_HOST;
    return ep;
}

const char* greeting_lang_for(const char* first) { return first && std::strncmp(first, "ko", 2) == 0 ? "ko" : "en"; }

const char* greeting_lang() {
    const gchar* const* names = g_get_language_names();
    return greeting_lang_for(names && names[0] ? names[0] : "");
}

std::string greeting_request(const GreetingEndpoint& ep, const char* lang) {
    HttpRequest req;
    req.method = "GET";
    req.host = ep.host;
    req.port = ep.port;
    req.tls = ep.tls;
    req.path = std::string("/api/greeting?lang=") + lang;
    req.user_agent = "VantelSticky/2.0.0-beta";
    // The client stops before a piece that would pass the limit and keeps the
    // pieces before it, which is the reading rule of the greeting.
    req.max_body = 2046;
    HttpResponse res = http_perform(req);
    if (res.body.empty()) return std::string();
    char value[512];
    // A missing "text", an incomplete value and an empty one all give the empty phrase. The status
    // is not looked at, so an error answer that carries a "text" counts as well.
    if (sync_json_str(res.body.c_str(), "text", value, sizeof value) < 0 || !value[0]) return std::string();
    value[sizeof value - 1] = '\0';
    return value;
}

void greeting_set(const std::string& phrase) {
    size_t n = std::min(phrase.size(), sizeof g_daily_phrase - 1);
    std::memcpy(g_daily_phrase, phrase.data(), n);
    g_daily_phrase[n] = '\0';
}

void greeting_fetch(const GreetingEndpoint& ep, const char* lang) {
    g_daily_phrase[0] = '\0';
    greeting_set(greeting_request(ep, lang));
}
