/*
 * Captures the return addresses of the calling thread and prints them, with symbol names when they
 * can be had. The constructors fill trace_ and count_ through CollectStackTrace, and ToString and
 * OutputToStream both end in OutputToStreamWithPrefix. That method demangles each symbol line, or
 * falls back to bare hexadecimal addresses.
 */
#include "base/debug/stack_trace.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <ostream>
#include <sstream>

namespace mav_base {
namespace debug {

namespace {

constexpr char kMangledSymbolPrefix[] = "_Z";
constexpr char kSymbolCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

}  // namespace

size_t CollectStackTrace(void** trace, size_t count) {
  const int frames = backtrace(trace, static_cast<int>(count));
  return frames < 0 ? 0 : static_cast<size_t>(frames);
}

StackTrace::StackTrace() : StackTrace(kMaxTraces) {}

StackTrace::StackTrace(size_t count) {
  // The clamp keeps a larger request from collecting more than kMaxTraces frames.
  count_ = CollectStackTrace(trace_, std::min(count, kMaxTraces));
}

void StackTrace::OutputToStream(std::ostream* os) const {
  OutputToStreamWithPrefix(os, nullptr);
}

void StackTrace::OutputToStreamWithPrefix(std::ostream* os,
                                          const char* prefix_string) const {
  // Null for an empty trace or when the symbol array cannot be allocated. The strings share one
  // block with the array, so a single free releases everything.
  char** symbols =
      count_ ? backtrace_symbols(trace_, static_cast<int>(count_)) : nullptr;
  if (!symbols) {
    internal::OutputAddresses(trace_, count_, os);
    return;
  }
  for (size_t i = 0; i < count_; ++i) {
    std::string line(symbols[i]);
    internal::DemangleSymbols(&line);
    if (prefix_string)
      *os << prefix_string;
    *os << line << "\n";
  }
  free(symbols);
}

std::string StackTrace::ToString() const {
  std::ostringstream stream;
  OutputToStream(&stream);
  return stream.str();
}

namespace internal {

// Padding is a minimum number of digits and does not count the sign: 255 in base 16 with padding 4
// gives "00ff". In base 10, -42 needs sz of at least 4; with 3 the buffer is emptied and null
// returned.
char* itoa_r(intptr_t i, char* buf, size_t sz, int base, size_t padding) {
  if (sz == 0)
    return nullptr;
  if (base < 2 || base > 16) {
    buf[0] = '\0';
    return nullptr;
  }
  size_t n = 0;
  // Unsigned arithmetic: the most negative value has no positive twin.
  uintptr_t j = static_cast<uintptr_t>(i);
  if (i < 0 && base == 10) {
    j = 0 - j;
    buf[n++] = '-';
  }
  // Digits are written backwards from here, then reversed.
  char* const start = buf + n;
  do {
    if (n + 1 >= sz) {  // Keep room for the terminator.
      buf[0] = '\0';
      return nullptr;
    }
    buf[n++] = "0123456789abcdef"[j % static_cast<uintptr_t>(base)];
    j /= static_cast<uintptr_t>(base);
    if (padding > 0)
      --padding;
  } while (j > 0 || padding > 0);
  buf[n] = '\0';
  std::reverse(start, buf + n);
  return buf;
}

// In "app(_Z3foov+0x1c)" the name ends at the '+', and the line becomes "app(foo()+0x1c)". The
// search resumes behind the replaced or rejected name, so each pass moves forward.
void DemangleSymbols(std::string* text) {
  size_t search_from = 0;
  while (search_from < text->size()) {
    const size_t mangled_start = text->find(kMangledSymbolPrefix, search_from);
    if (mangled_start == std::string::npos)
      break;
    size_t mangled_end = text->find_first_not_of(
        kSymbolCharacters, mangled_start + strlen(kMangledSymbolPrefix));
    if (mangled_end == std::string::npos)
      mangled_end = text->size();
    const std::string mangled =
        text->substr(mangled_start, mangled_end - mangled_start);
    int status = 0;
    char* demangled =
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    if (status == 0 && demangled) {
      text->replace(mangled_start, mangled_end - mangled_start, demangled);
      search_from = mangled_start + strlen(demangled);
    } else {
      search_from = mangled_end;
    }
    free(demangled);
  }
}

void OutputAddresses(const void* const* trace, size_t count, std::ostream* os) {
  for (size_t i = 0; i < count; ++i) {
    // Enough for 64 bits of hexadecimal and the terminator.
    char digits[17];
    // Base 16 never writes a minus sign, so 16 digits are the most possible. Short addresses are
    // filled to 12: 0x401000 prints as 000000401000.
    itoa_r(static_cast<intptr_t>(reinterpret_cast<uintptr_t>(trace[i])), digits,
           sizeof(digits), 16, 12);
    *os << " [0x" << digits << "]\n";
  }
}

}  // namespace internal

}  // namespace debug
}  // namespace mav_base
