#include "base/strings/stringprintf.h"

#include <errno.h>
#include <stdarg.h>
#include <wchar.h>

#include <string>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

constexpr size_t kMaxSize = 32 * 1024 * 1024;

std::string PrintVHelper(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
std::string PrintVHelper(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string result = StringPrintV(format, ap);
  va_end(ap);
  return result;
}

TEST(StringPrintfTest, FormatsLikePrintf) {
  EXPECT_EQ("5-x-0.50", StringPrintf("%d-%s-%.2f", 5, "x", 0.5));
  EXPECT_EQ("2024-03-05", StringFormat("%04d-%02d-%02d", 2024, 3, 5));
  EXPECT_EQ("[ab]", PrintVHelper("[%s]", "ab"));
  std::string s = "head:";
  StringAppendF(&s, "%c%u", 'z', 7u);
  EXPECT_EQ("head:z7", s);
}

TEST(StringPrintfTest, ResultsAroundTheStackBufferSize) {
  // 1,023 bytes fit the stack buffer; 1,024 and more take the heap path.
  for (size_t size : {1u, 1023u, 1024u, 1025u, 4096u, 100000u}) {
    SCOPED_TRACE(size);
    const std::string text(size, 'q');
    EXPECT_EQ(text, StringPrintf("%s", text.c_str()));
    std::string appended = "<";
    StringAppendF(&appended, "%s>", text.c_str());
    EXPECT_EQ("<" + text + ">", appended);
  }
}

TEST(StringPrintfTest, GivesUpBeyondThirtyTwoMebibytes) {
  // The largest result that fits: its buffer with the terminator is 32 MiB.
  std::string text(kMaxSize - 1, 'w');
  std::string out = "x";
  StringAppendF(&out, "%s", text.c_str());
  EXPECT_EQ(kMaxSize, out.size());

  text.push_back('w');
  out = "unchanged";
  StringAppendF(&out, "%s", text.c_str());
  EXPECT_EQ("unchanged", out);
  EXPECT_EQ("", StringPrintf("%s", text.c_str()));
}

TEST(StringPrintfTest, KeepsTheCallersErrno) {
  const std::string big(5000, 'e');
  struct Case {
    const char* name;
    const char* text;
  } const kCases[] = {
      {"stack path", "short"},
      {"heap path", big.c_str()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    errno = EDOM;
    std::string out;
    StringAppendF(&out, "%s", c.text);
    EXPECT_EQ(EDOM, errno);
    EXPECT_EQ(c.text, out);
  }
}

TEST(StringPrintfTest, FormatErrorAppendsNothingAndKeepsErrno) {
  // In the C locale a wide character above 0x7f cannot be converted, so
  // vsnprintf fails with EILSEQ: not a size problem, so no retry.
  const wchar_t kWide[] = {0x00e9, 0};
  errno = ERANGE;
  std::string out = "same";
  StringAppendF(&out, "%ls", kWide);
  EXPECT_EQ("same", out);
  EXPECT_EQ(ERANGE, errno);
}

}  // namespace
}  // namespace mav_base
