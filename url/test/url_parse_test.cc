/*
 * Parses literal URLs and queries and turns the resulting ranges back into text through Text(), so
 * that the expectations can be read as strings. One test compares raw offsets instead, to show
 * that they count from the start of the untrimmed input. The others cover the starting state and
 * copying of Parsed, and ExtractQueryKeyValue both as a loop over a whole query and as a single
 * call that must change nothing.
 */
#include "url/url_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace mavel_url {
namespace {

// A component's text, or "<absent>".
std::string Text(const std::string& url, const Component& c) {
  if (!c.is_valid())
    return "<absent>";
  return url.substr(static_cast<size_t>(c.begin), static_cast<size_t>(c.len));
}

// Has to spell exactly what Text returns for an absent component, because the two are compared as
// strings.
constexpr const char* kAbsent = "<absent>";

TEST(ParseStandardURLTest, SplitsIntoEightComponents) {
  // Rows are filled by position, so a new or moved field changes the meaning of every row.
  struct Case {
    const char* url;
    const char* scheme;
    const char* username;
    const char* password;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* ref;
  } const kCases[] = {
      {"  http://u:p@host:8080/a/b?x=1&y#top ", "http", "u", "p", "host",
       "8080", "/a/b", "x=1&y", "top"},
      // Without "//" the text before the first colon is the scheme.
      {"host:80/x", "host", kAbsent, kAbsent, "80", kAbsent, "/x", kAbsent,
       kAbsent},
      {"http:\\\\host\\p", "http", kAbsent, kAbsent, "host", kAbsent, "\\p",
       kAbsent, kAbsent},
      {"http://a@b@c/", "http", "a@b", kAbsent, "c", kAbsent, "/", kAbsent,
       kAbsent},
      {"http://@h", "http", "", kAbsent, "h", kAbsent, kAbsent, kAbsent,
       kAbsent},
      {"http://h:", "http", kAbsent, kAbsent, "h", "", kAbsent, kAbsent,
       kAbsent},
      {"http://:80", "http", kAbsent, kAbsent, kAbsent, "80", kAbsent, kAbsent,
       kAbsent},
      {"http://h?q#f?g", "http", kAbsent, kAbsent, "h", kAbsent, kAbsent, "q",
       "f?g"},
      {"http://h/p#", "http", kAbsent, kAbsent, "h", kAbsent, "/p", kAbsent,
       ""},
      {"http://h/?", "http", kAbsent, kAbsent, "h", kAbsent, "/", "", kAbsent},
      {"http://[::1]:80/", "http", kAbsent, kAbsent, "[::1]", "80", "/",
       kAbsent, kAbsent},
      {"http://[::1]", "http", kAbsent, kAbsent, "[::1]", kAbsent, kAbsent,
       kAbsent, kAbsent},
      // An unclosed bracket runs to the end of the server information.
      {"http://[::1", "http", kAbsent, kAbsent, "[::1", kAbsent, kAbsent,
       kAbsent, kAbsent},
      {"http://", "http", kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent,
       kAbsent},
      // Any number of slashes lead to the authority.
      {"http:///p", "http", kAbsent, kAbsent, "p", kAbsent, kAbsent, kAbsent,
       kAbsent},
      {"u:@h", "u", "", kAbsent, "h", kAbsent, kAbsent, kAbsent, kAbsent},
      {"ftp://u:@h", "ftp", "u", "", "h", kAbsent, kAbsent, kAbsent, kAbsent},
      {"ftp://:pw:x@h", "ftp", "", "pw:x", "h", kAbsent, kAbsent, kAbsent,
       kAbsent},
      {"nocolon/p", kAbsent, kAbsent, kAbsent, "nocolon", kAbsent, "/p",
       kAbsent, kAbsent},
      {"", kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent,
       kAbsent},
      {" \t\n ", kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent,
       kAbsent},
      {":x", "", kAbsent, kAbsent, "x", kAbsent, kAbsent, kAbsent, kAbsent},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    // The parsed components are only offsets, so Text needs the same untrimmed string that was
    // parsed.
    const std::string url = c.url;
    Parsed parsed;
    ParseStandardURL(url.data(), static_cast<int>(url.size()), &parsed);
    EXPECT_EQ(c.scheme, Text(url, parsed.scheme));
    EXPECT_EQ(c.username, Text(url, parsed.username));
    EXPECT_EQ(c.password, Text(url, parsed.password));
    EXPECT_EQ(c.host, Text(url, parsed.host));
    EXPECT_EQ(c.port, Text(url, parsed.port));
    EXPECT_EQ(c.path, Text(url, parsed.path));
    EXPECT_EQ(c.query, Text(url, parsed.query));
    EXPECT_EQ(c.ref, Text(url, parsed.ref));
  }
}

TEST(ParseStandardURLTest, ComponentsPointIntoTheInput) {
  const std::string url = "  http://u:p@host:8080/a/b?x=1&y#top ";
  Parsed parsed;
  ParseStandardURL(url.data(), static_cast<int>(url.size()), &parsed);
  EXPECT_EQ(Component(2, 4), parsed.scheme);
  EXPECT_EQ(Component(13, 4), parsed.host);
  EXPECT_EQ(Component(33, 3), parsed.ref);
}

TEST(ParsedTest, StartsResetAndCopies) {
  Parsed parsed;
  // Compares begin as well as the length, so a fresh component must equal one that was reset().
  for (const Component* c :
       {&parsed.scheme, &parsed.username, &parsed.password, &parsed.host,
        &parsed.port, &parsed.path, &parsed.query, &parsed.ref}) {
    EXPECT_EQ(Component(0, -1), *c);
  }
  EXPECT_FALSE(parsed.flagged);
  EXPECT_EQ(nullptr, parsed.inner_parsed());
  parsed.host = Component(3, 4);
  // Copy construction and assignment are separate hand-written functions that list the members, so
  // both are tried.
  Parsed copy(parsed);
  EXPECT_EQ(Component(3, 4), copy.host);
  Parsed assigned;
  assigned = parsed;
  EXPECT_EQ(Component(3, 4), assigned.host);
}

TEST(ExtractQueryKeyValueTest, WalksThePairs) {
  // A key without "=" and a key with nothing after it both expect "" as the value. Two "&" in a
  // row give a pair of empty strings, while an empty query gives no pair at all.
  struct Case {
    const char* query;
    std::vector<std::pair<std::string, std::string>> pairs;
  } const kCases[] = {
      {"a=1&b", {{"a", "1"}, {"b", ""}}},
      {"a=1=2&&c=", {{"a", "1=2"}, {"", ""}, {"c", ""}}},
      {"=v", {{"", "v"}}},
      {"k&", {{"k", ""}}},
      {"", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.query);
    const std::string text = c.query;
    Component query(0, static_cast<int>(text.size()));
    Component key;
    Component value;
    std::vector<std::pair<std::string, std::string>> pairs;
    // The call shortens query itself, which ends the loop: "a=1&b" shrinks to "b" and then to an
    // empty range. Key and value still count from the start of text, so Text can cut them from the
    // whole string.
    while (ExtractQueryKeyValue(text.data(), &query, &key, &value))
      pairs.emplace_back(Text(text, key), Text(text, value));
    EXPECT_EQ(c.pairs, pairs);
  }
}

TEST(ExtractQueryKeyValueTest, AbsentQueryChangesNothing) {
  // A default Component has length -1, so this query is absent rather than empty. Key and value
  // start with recognizable ranges that would reveal a write.
  Component query;
  Component key(5, 5);
  Component value(6, 6);
  EXPECT_FALSE(ExtractQueryKeyValue("", &query, &key, &value));
  EXPECT_EQ(Component(5, 5), key);
  EXPECT_EQ(Component(6, 6), value);
  EXPECT_EQ(Component(), query);
}

}  // namespace
}  // namespace mavel_url
