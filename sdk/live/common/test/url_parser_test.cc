/*
 * Checks the escape decoding on its own, then a full parse with its query pairs, a URL without a
 * port, an empty one and an IPv6 host.
 */
#include "sdk/live/common/url_parser.h"

#include "gtest/gtest.h"

namespace mavel {
namespace {

TEST(URLParserTest, UrlDecodeTurnsEscapesAndPlusIntoBytes) {
  // "%41" is 4 * 16 + 1 = 65, the letter A; in "%-1" the "-" counts 0, leaving byte 1. The
  // expected text is a std::string because "%G0" yields a zero byte.
  struct Case {
    const char* in;
    std::string out;
  } const kCases[] = {
      {"%41b+c", "Ab c"},
      // A "%" with fewer than two characters after it is dropped.
      {"ab%4", "ab4"},
      {"ab%", "ab"},
      // Letters count on past F: (35 * 16 + 35) mod 256.
      {"%zz", std::string(1, static_cast<char>((35 * 16 + 35) & 0xff))},
      {"%G0", std::string(1, static_cast<char>(16 * 16))},
      {"%-1", std::string(1, '\x01')},
      {"plain", "plain"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.out, URLParser::UrlDecode(c.in)) << c.in;
}

TEST(URLParserTest, ParseSplitsTheDecodedUrl) {
  const URLParser::Result r = URLParser::Parse(
      "https://example.localhost:8443/a/b.flv?x=1&y=%32&x=3&flag");
  EXPECT_EQ("https", r.scheme);
  EXPECT_EQ("example.localhost", r.host);
  EXPECT_EQ(8443, r.port);
  EXPECT_EQ("/a/b.flv", r.path);
  EXPECT_EQ("x=1&y=2&x=3&flag", r.query);
  // "%32" decodes to "2", the second x replaces the first, and flag has an empty value.
  const std::map<std::string, std::string> kParams = {
      {"x", "3"}, {"y", "2"}, {"flag", ""}};
  EXPECT_EQ(kParams, r.query_params);

  const URLParser::Result no_port = URLParser::Parse("rtmp://host.localhost/x");
  EXPECT_EQ(0, no_port.port);
  EXPECT_EQ("host.localhost", no_port.host);
  EXPECT_TRUE(no_port.query_params.empty());

  const URLParser::Result empty = URLParser::Parse("");
  EXPECT_TRUE(empty.scheme.empty() && empty.host.empty() && empty.path.empty());
  EXPECT_EQ(0, empty.port);

  // The host keeps its brackets, so the address starts at index 1.
  EXPECT_EQ("::1", URLParser::Parse("https://[::1]:1/p").host.substr(1, 3));
}

}  // namespace
}  // namespace mavel
