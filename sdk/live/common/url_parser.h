// URLParser: splits a play or service URL into scheme, host, port, path and
// query, with the query's key/value pairs. The whole URL is percent-decoded
// first ("+" becomes a space). Stateless; any thread.
#ifndef SDK_LIVE_COMMON_URL_PARSER_H_
#define SDK_LIVE_COMMON_URL_PARSER_H_

#include <stdint.h>

#include <map>
#include <string>

namespace mavel {

class URLParser {
 public:
  struct Result {
    std::string scheme;
    std::string host;
    int32_t port = 0;  // 0 when the URL names none.
    std::string path;
    std::string query;  // After "?", without it.
    // A later pair with the same key replaces the earlier value.
    std::map<std::string, std::string> query_params;
  };

  URLParser() = delete;

  static Result Parse(const std::string& url);
  // "%" and two characters become one byte (a digit outside 0-9/A-Z/a-z
  // counts 0, letters count from 10 on); a "%" with fewer than two
  // characters after it is dropped; "+" becomes a space.
  static std::string UrlDecode(const std::string& text);
};

}  // namespace mavel

#endif  // SDK_LIVE_COMMON_URL_PARSER_H_
