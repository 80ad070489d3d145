/*
 * Fetches a version string from the app service and words the answer for a message box.
 * version_fetch sends the request and hands the body to version_from_body, a plain text search
 * rather than a JSON parser; version_message then compares the result with the built-in version.
 */
#include "sticky/version_check.h"

#include <cstring>

#include "platform/http/http_client.h"

VersionEndpoint version_endpoint() {
    VersionEndpoint ep;
    ep.host = VANTEL_APP_HOST;
    return ep;
}

bool version_from_body(const char* body, std::string* version) {
    version->clear();
    const char* p = body ? std::strstr(body, "\"version\"") : nullptr;
    if (!p) return false;
    // 9 is the length of the key with both its quotes, so the search for the colon starts right
    // behind it.
    p = std::strchr(p + 9, ':');
    if (!p) return false;
    ++p;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '"') return false;
    ++p;
    // The end of the body or the 63-byte limit also ends the text, so a missing closing quote
    // still succeeds.
    const char* end = p;
    while (*end && *end != '"' && end - p < 63) ++end;
    version->assign(p, static_cast<size_t>(end - p));
    return true;
}

bool version_fetch(const VersionEndpoint& ep, std::string* version) {
    HttpRequest req;
    req.method = "GET";
    req.host = ep.host;
    req.port = ep.port;
    req.tls = ep.tls;
    req.path = "/api/sticker/version";
    req.user_agent = std::string("VantelSticky/") + kStickyVersion;
    // Each stage of the update check has 5 s.
    req.limits.connect_ms = req.limits.send_ms = req.limits.stall_ms = 5000;
    // Reading stops before a piece that would pass 2,046 bytes; what came
    // before it is still looked at.
    req.max_body = 2046;
    HttpResponse res = http_perform(req);
    return version_from_body(res.body.c_str(), version);
}

VersionMessage version_message(bool ok, const std::string& version) {
    if (!ok) return {true, "반텔 스티커", std::string("업데이트 서버(") + VANTEL_APP_HOST + ")에 연결할 수 없습니다."};
    const char* caption = "반텔 스티커 — 업데이트 확인";
    // Equality only, with no ordering: "2.0.0" counts as new against "2.0.0-beta".
    if (version == kStickyVersion) return {false, caption, std::string("최신 버전입니다 (") + kStickyVersion + ")."};
    return {false, caption,
            "새 버전이 있습니다: " + version + " (현재 " + kStickyVersion +
                ")\n윈도우판은 아직 자동 다운로드 URL이 배포판에 없습니다 — " + VANTEL_DOCS_HOST +
                "에서 최신 배포물을 받아 주세요."};
}
