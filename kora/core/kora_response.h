// The outcome of one back-end POST (HttpResponse) and its parsed answer
// (KoraResponse), read through the back end's envelope: "errorCode", "msg"
// and "requestId" at the top level. Plain values; any thread.
#ifndef KORA_CORE_KORA_RESPONSE_H_
#define KORA_CORE_KORA_RESPONSE_H_

#include <stdint.h>

#include <string>

#include "nlohmann/json.hpp"

namespace kora {

struct HttpResponse {
  static constexpr char kNotInit[] = "http request not init";

  // The transfer completed; the HTTP status is not judged.
  bool ok = false;
  // "http request not init" until a transfer ran, empty after a completed
  // one, libcurl's error text after a failed one.
  std::string msg = kNotInit;
  std::string body;
};

struct KoraResponse {
  // 0 on success, the back end's code, or -10001 for a transport failure or
  // an answer that cannot be read as the envelope.
  int32_t errorCode = 0;
  // The back end's message, the transport error text, or the raw body of an
  // unreadable answer.
  std::string msg;
  // The whole answer when it is an object, else the empty JSON string.
  nlohmann::json data = "";
  // The raw body when it is an object, else empty.
  std::string body;
  std::string requestId;

  // The top-level text `key` of the answer; empty when absent or not a
  // string.
  std::string Text(const char* key) const;

  static KoraResponse FromHttp(const HttpResponse& http);
};

}  // namespace kora

#endif  // KORA_CORE_KORA_RESPONSE_H_
