/*
 * Decodes a URL and cuts it into named pieces. Parse runs UrlDecode over the whole text, has the
 * URL library mark each component as an offset and length, and copies the marked parts out with
 * Piece; query pairs are then taken one by one into the map.
 */
#include "sdk/live/common/url_parser.h"

#include <stdlib.h>

#include "url/url_parse.h"

namespace mavel {

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'Z')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 10;
  return 0;
}

// Offsets count within the decoded text, so that string must be passed, and c must be set: a
// negative length would turn into a huge size_t.
std::string Piece(const std::string& text, const mavel_url::Component& c) {
  return text.substr(static_cast<size_t>(c.begin),
                     static_cast<size_t>(c.len));
}

}  // namespace

// static
std::string URLParser::UrlDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Two more characters are needed; otherwise the "%" alone goes.
      if (text.size() - i > 2) {
        const int value =
            DigitValue(text[i + 1]) * 16 + DigitValue(text[i + 2]);
        // "%zz" gives 35 * 16 + 35 = 595, which the mask reduces to 83.
        out.push_back(static_cast<char>(value & 0xff));
        i += 2;
      }
      continue;
    }
    // Only a literal "+" becomes a space; one written as "%2B" was pushed above unchanged.
    out.push_back(c == '+' ? ' ' : c);
  }
  return out;
}

// static
URLParser::Result URLParser::Parse(const std::string& url) {
  Result result;
  if (url.empty())
    return result;
  const std::string text = UrlDecode(url);
  mavel_url::Parsed parsed;
  mavel_url::ParseStandardURL(text.data(), static_cast<int>(text.size()),
                              &parsed);
  // Parts that are missing or empty keep the defaults of Result.
  if (parsed.scheme.is_nonempty())
    result.scheme = Piece(text, parsed.scheme);
  if (parsed.host.is_nonempty())
    result.host = Piece(text, parsed.host);
  if (parsed.port.is_nonempty())
    result.port = static_cast<int32_t>(
        strtol(Piece(text, parsed.port).c_str(), nullptr, 10));
  if (parsed.path.is_nonempty())
    result.path = Piece(text, parsed.path);
  if (parsed.query.is_nonempty()) {
    result.query = Piece(text, parsed.query);
    // A copy, because ExtractQueryKeyValue moves the component past each pair it returns.
    mavel_url::Component query = parsed.query;
    mavel_url::Component key, value;
    while (mavel_url::ExtractQueryKeyValue(text.data(), &query, &key, &value)) {
      const std::string k = key.is_valid() && key.len > 0 ? Piece(text, key)
                                                          : std::string();
      const std::string v = value.is_valid() && value.len > 0
                                ? Piece(text, value)
                                : std::string();
      result.query_params[k] = v;
    }
  }
  return result;
}

}  // namespace mavel
