/*
 * Turns a finished POST into one answer that callers can judge by errorCode. FromHttp first
 * assumes failure, then parses the body and reads the three envelope fields through the helpers,
 * and fills in the back end's values only when all of them could be read. A missing field is
 * accepted, but a msg or requestId that is not a string makes the whole answer unreadable.
 */
#include "kora/core/kora_response.h"

#include <ctype.h>

#include <limits>

#include "kora/core/kora_types.h"

namespace kora {

namespace {

// A base-10 integer at the start of `text` after blanks; what follows the
// digits is ignored. False without digits or outside int32.
bool ReadCodeText(const std::string& text, int32_t* code) {
  size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
          text[i] == '\r' || text[i] == '\v' || text[i] == '\f')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t first_digit = i;
  int64_t value = 0;
  // One above the int32 maximum, 2147483648, so that "-2147483648" gets through the loop; the
  // range check below refuses the same digits without the minus. Stopping at this limit also keeps
  // `value` far from int64 overflow, however many digits follow.
  constexpr int64_t kLimit =
      static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  while (i < text.size() && isdigit(static_cast<unsigned char>(text[i]))) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit)
      return false;
    ++i;
  }
  if (i == first_digit)
    return false;
  if (negative)
    value = -value;
  if (value > std::numeric_limits<int32_t>::max() ||
      value < std::numeric_limits<int32_t>::min()) {
    return false;
  }
  *code = static_cast<int32_t>(value);
  return true;
}

// The envelope's code; false when the answer cannot be read.
bool ReadErrorCode(const nlohmann::json& document, int32_t* code) {
  *code = 0;
  auto it = document.find("errorCode");
  if (it == document.end())
    return true;
  if (it->is_string())
    return ReadCodeText(it->get<std::string>(), code);
  // The parser stores a whole number without a minus as unsigned, so this branch takes the
  // negative ones: the number -10002 is kept, while the number 7 gives 0 and the text "7" gives 7.
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    const int64_t value = it->get<int64_t>();
    if (value >= 0)
      return true;
    if (value < std::numeric_limits<int32_t>::min())
      return false;
    *code = static_cast<int32_t>(value);
    return true;
  }
  // A number of 0 or more reads as 0, like every other type.
  return true;
}

bool ReadOptionalText(const nlohmann::json& document,
                      const char* key,
                      std::string* out) {
  auto it = document.find(key);
  if (it == document.end())
    return true;
  if (!it->is_string())
    return false;
  *out = it->get<std::string>();
  return true;
}

}  // namespace

std::string KoraResponse::Text(const char* key) const {
  // `data` is an empty JSON string until a readable answer has been stored.
  if (!data.is_object())
    return std::string();
  auto it = data.find(key);
  if (it == data.end() || !it->is_string())
    return std::string();
  return it->get<std::string>();
}

KoraResponse KoraResponse::FromHttp(const HttpResponse& http) {
  KoraResponse response;
  response.errorCode = kKoraErrHttpRequest;
  if (!http.ok || http.body.empty()) {
    response.msg = http.msg;
    return response;
  }
  // The parser refuses invalid UTF-8 as it refuses any other malformed text.
  nlohmann::json document =
      nlohmann::json::parse(http.body, nullptr, /*allow_exceptions=*/false);
  int32_t code = 0;
  std::string msg;
  std::string request_id;
  // The fields go into locals first, so an answer that fails halfway leaves no partial values:
  // {"errorCode":"0","msg":null} gives -10001 with the raw body as msg.
  if (!document.is_object() || !ReadErrorCode(document, &code) ||
      !ReadOptionalText(document, "msg", &msg) ||
      !ReadOptionalText(document, "requestId", &request_id)) {
    response.msg = http.body;
    return response;
  }
  response.errorCode = code;
  response.msg = std::move(msg);
  response.requestId = std::move(request_id);
  response.data = std::move(document);
  response.body = http.body;
  return response;
}

}  // namespace kora
