/*
 * Checks the text of captured traces and the internal helpers that build it. Two tests set up a
 * known call chain, one through a named function and one through the C++ library's stream copy,
 * and look for those names in the output. Names appear only when the dynamic symbol table holds
 * them, so both ask HasDynamicSymbol first. The helpers are checked against tables of exact
 * results.
 */
#include "base/debug/stack_trace.h"

#include <dlfcn.h>
#include <stdint.h>
#include <string.h>

#include <exception>
#include <sstream>
#include <streambuf>
#include <string>

#include <gtest/gtest.h>

namespace mav_base {
namespace debug {
namespace {

// External linkage and no inlining, so that the frame and its symbol exist.
__attribute__((noinline)) std::string TraceFromNamedFunction() {
  const std::string trace = StackTrace().ToString();
  asm volatile("" ::: "memory");  // Not a tail call.
  return trace;
}

}  // namespace

// Outside the anonymous namespace so that the dynamic symbol table may
// carry it.
__attribute__((noinline)) std::string StackTraceTestNamedFrame() {
  // The barrier below leaves work to do after this call, so this function's frame is still on the
  // stack while the trace is taken inside it.
  std::string trace = TraceFromNamedFunction();
  asm volatile("" ::: "memory");
  return trace;
}

namespace {

// A stream buffer that captures a trace when libstdc++ asks it for input:
// the frames of the library's stream copy sit between the test and it.
class TracingStreamBuffer : public std::streambuf {
 public:
  const std::string& trace() const { return trace_; }

 protected:
  // The first call captures the trace and offers one character. On the second call trace_ is
  // filled, so it reports the end of input; without that the stream copy would keep asking.
  int_type underflow() override {
    if (!trace_.empty())
      return traits_type::eof();
    trace_ = StackTrace().ToString();
    setg(buffer_, buffer_, buffer_ + 1);
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  std::string trace_;
  char buffer_[1] = {'x'};
};

// dladdr succeeds as soon as the address lies in a loaded object, even when no symbol matches it;
// dli_sname is null then. Hence both tests.
bool HasDynamicSymbol(void* address) {
  Dl_info info = {};
  return dladdr(address, &info) != 0 && info.dli_sname != nullptr;
}

TEST(StackTraceTest, NamesTheCallersWhenSymbolsExist) {
  const std::string trace = StackTraceTestNamedFrame();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), '\n');
  // backtrace_symbols names only what the dynamic symbol table holds.
  if (HasDynamicSymbol(reinterpret_cast<void*>(&StackTraceTestNamedFrame))) {
    EXPECT_NE(trace.find("mav_base::debug::StackTraceTestNamedFrame"),
              std::string::npos)
        << trace;
  } else {
    // Still one line per frame, with the module and the address.
    EXPECT_NE(trace.find("[0x"), std::string::npos) << trace;
  }
}

TEST(StackTraceTest, DemanglesFramesOfSharedLibraries) {
  TracingStreamBuffer buffer;
  std::ostringstream sink;
  sink << &buffer;
  const std::string& trace = buffer.trace();
  ASSERT_FALSE(trace.empty());
  // std::terminate serves as a probe for the C++ runtime: if even its address has no dynamic
  // symbol, the stream copy's frame cannot be expected to have a name.
  if (HasDynamicSymbol(reinterpret_cast<void*>(&std::terminate))) {
    EXPECT_NE(trace.find("operator<<(std::basic_streambuf"), std::string::npos)
        << trace;
  }
  // Nothing demanglable is left.
  std::string again = trace;
  internal::DemangleSymbols(&again);
  EXPECT_EQ(again, trace);
}

TEST(StackTraceTest, PrefixStartsEveryLineAndCountIsBounded) {
  const StackTrace trace(3);
  std::ostringstream stream;
  trace.OutputToStreamWithPrefix(&stream, "\t>> ");
  std::istringstream lines(stream.str());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.rfind("\t>> ", 0), 0u) << line;
    ++count;
  }
  EXPECT_GE(count, 1);
  EXPECT_LE(count, 3);

  std::ostringstream none;
  StackTrace(0).OutputToStream(&none);
  EXPECT_EQ(none.str(), "");
}

TEST(StackTraceTest, DemanglesOnlyWholeMangledTokens) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // A token ends at the first character other than a letter, digit or underscore, so +0x1d
  // survives. In the second row foo(int) is one character longer than _Z3fooi, so _Z3barv must be
  // found at its shifted place.
  const Case kCases[] = {
      {"./prog(_ZN8mav_base5debug3FooEv+0x1d) [0x55d0]",
       "./prog(mav_base::debug::Foo()+0x1d) [0x55d0]"},
      {"a _Z3fooi b _Z3barv", "a foo(int) b bar()"},
      {"./prog(+0x1d) [0x55d0]", "./prog(+0x1d) [0x55d0]"},
      {"_Zbroken+1 _Z", "_Zbroken+1 _Z"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    std::string text = c.input;
    internal::DemangleSymbols(&text);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(StackTraceTest, AddressFormPadsToTwelveHexDigits) {
  // 0x1234 has four digits and gets eight zeros in front; the second address has fourteen and must
  // come out whole, since twelve is a minimum.
  const void* const trace[] = {
      reinterpret_cast<const void*>(0x1234),
      reinterpret_cast<const void*>(static_cast<uintptr_t>(0x7fabcdef012345))};
  std::ostringstream stream;
  internal::OutputAddresses(trace, 2, &stream);
  EXPECT_EQ(stream.str(), " [0x000000001234]\n [0x7fabcdef012345]\n");
}

TEST(StackTraceTest, ItoaRWritesDigitsOrFailsCleanly) {
  struct Case {
    intptr_t value;
    size_t size;
    int base;
    size_t padding;
    const char* expected;  // null: fails with an empty buffer
  };
  // The size covers sign and NUL: 255 fits in 4 bytes but not 3, -5 in 3 but not 2, and 1 padded
  // to 4 digits needs 5. INTPTR_MIN has no positive counterpart in intptr_t, so plain negation
  // cannot yield its digits.
  const Case kCases[] = {
      {0, 32, 10, 0, "0"},
      {-10, 32, 10, 0, "-10"},
      {255, 32, 16, 4, "00ff"},
      {255, 32, 16, 0, "ff"},
      {5, 32, 2, 0, "101"},
      {35, 32, 16, 0, "23"},
      {-1, 32, 16, 0, sizeof(intptr_t) == 8 ? "ffffffffffffffff" : "ffffffff"},
      {INTPTR_MIN, 32, 10, 0,
       sizeof(intptr_t) == 8 ? "-9223372036854775808" : "-2147483648"},
      {255, 2, 10, 0, nullptr},
      {255, 4, 10, 0, "255"},
      {255, 3, 10, 0, nullptr},
      {-5, 2, 10, 0, nullptr},
      {-5, 3, 10, 0, "-5"},
      {1, 4, 10, 4, nullptr},
      {1, 32, 1, 0, nullptr},
      {1, 32, 17, 0, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.value << " size " << c.size << " base "
                                    << c.base << " pad " << c.padding);
    // One byte more than the largest size in the table, so buffer[c.size] is a valid guard byte
    // even for size 32.
    char buffer[33];
    memset(buffer, 'x', sizeof(buffer));
    char* result = internal::itoa_r(c.value, buffer, c.size, c.base, c.padding);
    if (c.expected) {
      EXPECT_EQ(result, buffer);
      EXPECT_STREQ(buffer, c.expected);
    } else {
      EXPECT_EQ(result, nullptr);
      EXPECT_EQ(buffer[0], '\0');
    }
    // Nothing is written past the given size.
    EXPECT_EQ(buffer[c.size], 'x');
  }
  // With size 0 there is no room even for the NUL, so this byte must keep its value.
  char untouched = 'x';
  EXPECT_EQ(internal::itoa_r(1, &untouched, 0, 10, 0), nullptr);
  EXPECT_EQ(untouched, 'x');
}

}  // namespace
}  // namespace debug
}  // namespace mav_base
