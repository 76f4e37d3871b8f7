// CurlPoster: HTTP(S) POSTs over one libcurl easy handle, kept between posts
// so that a connection can be reused. Peer and host verification stay on;
// only http and https are spoken; redirects are not followed. Holds the
// process-wide libcurl initialisation while it lives. One thread at a time.
#ifndef KORA_HTTP_CURL_POSTER_H_
#define KORA_HTTP_CURL_POSTER_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "curl_global/curl_global.h"

namespace kora {

// The process-wide libcurl guard, shared with the engine's HTTP client.
using ScopedCurlGlobal = mavel::ScopedCurlGlobal;

struct CurlPostOptions {
  // A PEM bundle of trust anchors; empty: the system roots.
  std::string ca_bundle;
  int64_t connect_timeout_ms = 10000;
  int64_t transfer_timeout_ms = 20000;
  // A longer answer fails the transfer.
  size_t max_answer_bytes = 1 << 20;
  // Turns libcurl's cookie engine on without reading a file.
  bool cookie_engine = false;
};

struct CurlPostResult {
  // The transfer completed; the HTTP status is not judged.
  bool ok = false;
  int curl_code = 0;
  // libcurl's error text after a failed transfer, else empty.
  std::string error;
  long http_status = 0;
  std::string body;
};

class CurlPoster {
 public:
  CurlPoster();
  ~CurlPoster();
  CurlPoster(const CurlPoster&) = delete;
  CurlPoster& operator=(const CurlPoster&) = delete;

  // False when no handle could be made; Post then fails at once.
  bool valid() const { return handle_ != nullptr; }

  // `headers` are complete header lines; empty ones are skipped.
  CurlPostResult Post(const std::string& url,
                      const std::vector<std::string>& headers,
                      const std::string& body,
                      const CurlPostOptions& options);

  // libcurl's write function: appends the block to the answer, or ends the
  // transfer when the answer would grow past its limit.
  static size_t WriteCallback(char* data,
                              size_t size,
                              size_t count,
                              void* answer);

 private:
  ScopedCurlGlobal global_;
  void* handle_ = nullptr;  // CURL*.
};

}  // namespace kora

#endif  // KORA_HTTP_CURL_POSTER_H_
