/*
 * Checks that QuotedBytes wraps bytes in quotes, escapes specials and writes unprintable bytes as
 * three-digit octal.
 */
#include "mavel_base/core/pb_text.h"

#include <string>

#include <gtest/gtest.h>

namespace mavel {
namespace pb {
namespace {

TEST(PbTextTest, QuotesBytesAsTheTextFormPrintsThem) {
  struct Case {
    std::string bytes;
    const char* quoted;
  };
  // The last entry needs its explicit length, since a plain literal would end at its leading NUL.
  const Case kCases[] = {
      {"", "\"\""},
      {"room 7 ~", "\"room 7 ~\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("\0\x1f\x7f\x80\xff", 5), "\"\\000\\037\\177\\200\\377\""},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.quoted, QuotedBytes(c.bytes)) << c.quoted;
}

}  // namespace
}  // namespace pb
}  // namespace mavel
