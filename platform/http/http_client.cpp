#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string *body;
  size_t max;
  bool too_big = false;
};

size_t on_body(char *data, size_t size, size_t count, void *user) {
  Sink *sink = static_cast<Sink *>(user);
  size_t n = size * count;
  if (sink->body->size() + n > sink->max) {
    sink->too_big = true;
    return 0;  // makes libcurl stop with a write error
  }
  sink->body->append(data, n);
  return n;
}

struct CurlDeleter {
  void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct UrlDeleter {
  void operator()(CURLU *u) const { curl_url_cleanup(u); }
};
struct ListDeleter {
  void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

// Builds the URL from its parts, so that a host holding "/", "@" or "?"
// cannot move the request to another path or user: libcurl refuses such a
// host name outright.
CURLU *build_url(const HttpRequest &req) {
  CURLU *u = curl_url();
  if (!u) return nullptr;
  std::string path = req.path.empty() ? "/" : req.path;
  std::string query;
  size_t q = path.find('?');
  if (q != std::string::npos) {
    query = path.substr(q + 1);
    path.resize(q);
  }
  bool ok = curl_url_set(u, CURLUPART_SCHEME, req.tls ? "https" : "http", 0) == CURLUE_OK &&
            !req.host.empty() &&
            curl_url_set(u, CURLUPART_HOST, req.host.c_str(), 0) == CURLUE_OK &&
            curl_url_set(u, CURLUPART_PATH, path.c_str(), 0) == CURLUE_OK;
  if (ok && req.port != 0)
    ok = curl_url_set(u, CURLUPART_PORT, std::to_string(req.port).c_str(), 0) == CURLUE_OK;
  if (ok && !query.empty())
    ok = curl_url_set(u, CURLUPART_QUERY, query.c_str(), 0) == CURLUE_OK;
  // Reading the URL back makes libcurl validate the whole of it.
  char *full = nullptr;
  if (ok) ok = curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK;
  curl_free(full);
  if (!ok) {
    curl_url_cleanup(u);
    return nullptr;
  }
  return u;
}

bool host_is_plain(const std::string &host) {
  for (unsigned char c : host)
    if (c == '/' || c == '@' || c == '?' || c == '#' || c == '\\' || c <= 0x20 || c == 0x7f)
      return false;
  return true;
}

}  // namespace

HttpResponse http_perform(const HttpRequest &req) {
  HttpResponse res;
  global_init_once();
  if (!host_is_plain(req.host)) return res;
  std::unique_ptr<CURLU, UrlDeleter> url(build_url(req));
  if (!url) return res;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return res;
  CURL *c = curl.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&](const std::string &h) {
    curl_slist *l = curl_slist_append(headers.get(), h.c_str());
    if (l) {
      headers.release();
      headers.reset(l);
    }
    return l != nullptr;
  };
  bool ok = add_header("Expect:") && add_header("Accept:");
  for (const std::string &h : req.headers) ok = ok && add_header(h);
  if (!ok) return res;

  Sink sink{&res.body, req.max_body};
  curl_easy_setopt(c, CURLOPT_CURLU, url.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!req.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, req.ca_file.c_str());
  // Only https_proxy and no_proxy choose a proxy; an empty proxy text turns
  // off libcurl's own reading of the other variables.
  const char *proxy = std::getenv("https_proxy");
  curl_easy_setopt(c, CURLOPT_PROXY, proxy ? proxy : "");
  const char *no_proxy = std::getenv("no_proxy");
  if (no_proxy) curl_easy_setopt(c, CURLOPT_NOPROXY, no_proxy);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, req.connect_timeout_ms);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, req.low_speed_seconds);
  if (!req.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, req.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (std::string(req.method) == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body ? req.body : "");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body ? req.body_len : 0));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }

  CURLcode rc = curl_easy_perform(c);
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  res.status = static_cast<int>(code);
  res.too_big = sink.too_big;
  res.ok = rc == CURLE_OK;
  return res;
}
