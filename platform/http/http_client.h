// A small synchronous HTTP(S) client over libcurl: one easy handle per call,
// HTTP/1.1, certificate and host-name checks always on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HttpRequest {
  const char *method = "GET";  // "GET" or "POST"
  std::string host;            // set as the URL's host part only
  uint16_t port = 0;           // 0: the scheme's default port
  bool tls = true;
  std::string path = "/";  // may carry a "?query"
  const char *body = nullptr;
  size_t body_len = 0;
  std::vector<std::string> headers;  // "Name: value"
  std::string user_agent;
  long connect_timeout_ms = 16000;  // resolve plus connect
  long low_speed_seconds = 8;       // below 1 byte/s this long aborts
  size_t max_body = 16u << 20;      // longer bodies fail
  std::string ca_file;              // extra trust anchor; "" = system store
};

struct HttpResponse {
  int status = 0;    // 0 when no response headers arrived
  bool ok = false;   // true when the whole body was received
  bool too_big = false;
  std::string body;  // what arrived (whole when ok)
};

// Runs one request. Proxies come from https_proxy and no_proxy only.
HttpResponse http_perform(const HttpRequest &req);
