// Feeds arbitrary bytes to ParseStandardURL, checks that every component
// it reports lies inside the input, and walks the query it found (and the
// whole input as a query) with ExtractQueryKeyValue.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/logging.h"
#include "url/url_parse.h"

namespace {

void CheckInside(const mavel_url::Component& c, int len) {
  if (!c.is_valid())
    return;
  CHECK_GE(c.begin, 0);
  CHECK_GE(c.len, 0);
  CHECK_LE(c.end(), len);
}

void WalkQuery(const char* spec, mavel_url::Component query, int len) {
  mavel_url::Component key;
  mavel_url::Component value;
  int pairs = 0;
  while (mavel_url::ExtractQueryKeyValue(spec, &query, &key, &value)) {
    CheckInside(key, len);
    CheckInside(value, len);
    CheckInside(query, len);
    CHECK_LE(++pairs, len);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16)
    return 0;
  // An exact-size copy, so that a read past the end is caught.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const int len = static_cast<int>(size);
  mavel_url::Parsed parsed;
  mavel_url::ParseStandardURL(input.data(), len, &parsed);
  for (const mavel_url::Component* c :
       {&parsed.scheme, &parsed.username, &parsed.password, &parsed.host,
        &parsed.port, &parsed.path, &parsed.query, &parsed.ref}) {
    CheckInside(*c, len);
  }
  WalkQuery(input.data(), parsed.query, len);
  WalkQuery(input.data(), mavel_url::Component(0, len), len);
  return 0;
}
