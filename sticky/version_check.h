// "업데이트 확인": one GET of "/api/sticker/version" on the app service and
// the message that tells the user what came back.
#pragma once

#include <cstdint>
#include <string>

constexpr char kStickyVersion[] = "2.0.0-beta";

struct VersionEndpoint {
    std::string host;
    uint16_t port = 443;
    bool tls = true;
};

// The app service (a build setting; HTTPS on port 443).
VersionEndpoint version_endpoint();

// The quoted text behind the first "version" key of body (at most 63 bytes,
// escapes left as they are); false when the key, the colon or the opening
// quote is missing.
bool version_from_body(const char* body, std::string* version);

// Asks the service (5 s time-outs, at most 2,046 bytes of body, the status
// not looked at); false when no version came back.
bool version_fetch(const VersionEndpoint& ep, std::string* version);

struct VersionMessage {
    bool warning;
    std::string caption, text;
};
// The box for a fetch: ok false gives the failure box.
VersionMessage version_message(bool ok, const std::string& version);
