// debug::StackTrace: the return addresses of the calling thread's stack at
// construction, printed later with symbol names where they can be found.
// The crash and fatal-log paths print one. A plain value: captured on one
// thread, it may be printed on any.
#ifndef BASE_DEBUG_STACK_TRACE_H_
#define BASE_DEBUG_STACK_TRACE_H_

#include <stddef.h>
#include <stdint.h>

#include <iosfwd>
#include <string>

namespace mav_base {
namespace debug {

// Fills `trace` with up to `count` return addresses of the calling thread,
// innermost first; returns how many.
size_t CollectStackTrace(void** trace, size_t count);

class StackTrace {
 public:
  // Captures the whole stack, up to kMaxTraces frames.
  StackTrace();
  // Captures at most `count` frames (and never more than kMaxTraces).
  explicit StackTrace(size_t count);

  // One line per frame.
  void OutputToStream(std::ostream* os) const;
  // `prefix_string` (may be null) starts each line that carries a symbol.
  void OutputToStreamWithPrefix(std::ostream* os,
                                const char* prefix_string) const;
  std::string ToString() const;

 private:
  static constexpr size_t kMaxTraces = 250;

  void* trace_[kMaxTraces];
  size_t count_ = 0;
};

namespace internal {

// Writes `i` in `base` (2 to 16, lower-case digits) with at least `padding`
// digits and a terminating NUL; a "-" only for negative values in base 10.
// Returns `buf`, or null (with an empty `buf` when there is room for one)
// when `sz` is 0, the base is out of range or the digits do not fit.
// Allocates nothing, so it may run inside a signal handler.
char* itoa_r(intptr_t i, char* buf, size_t sz, int base, size_t padding);

// Replaces in place every mangled C++ name ("_Z" followed by letters, digits
// and "_") that the runtime can demangle; others stay as they are.
void DemangleSymbols(std::string* text);

// The form of a trace when symbols cannot be looked up: " [0x<address>]"
// per frame, at least 12 hexadecimal digits.
void OutputAddresses(const void* const* trace, size_t count, std::ostream* os);

}  // namespace internal

}  // namespace debug
}  // namespace mav_base

#endif  // BASE_DEBUG_STACK_TRACE_H_
