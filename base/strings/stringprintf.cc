/*
 * Formats printf-style text into a std::string, with the public functions all ending up in
 * StringAppendV. It tries a fixed stack buffer first and turns to the heap only when the text does
 * not fit, sizing the new buffer from the length vsnprintf reported. The destination is touched
 * only once an attempt has fitted, so a failure leaves it as it was.
 */
#include "base/strings/stringprintf.h"

#include <errno.h>
#include <stdio.h>

#include <memory>

namespace mav_base {

namespace {

constexpr int kStackBufferSize = 1024;
constexpr int kMaxHeapBufferSize = 32 * 1024 * 1024;

// Keeps errno as the caller had it, whatever vsnprintf does to it.
class ScopedErrnoRestorer {
 public:
  // Zeroing errno lets StringAppendV tell an error set by vsnprintf from a value left over by
  // earlier calls.
  ScopedErrnoRestorer() : saved_(errno) { errno = 0; }
  ~ScopedErrnoRestorer() { errno = saved_; }
  ScopedErrnoRestorer(const ScopedErrnoRestorer&) = delete;
  ScopedErrnoRestorer& operator=(const ScopedErrnoRestorer&) = delete;

 private:
  const int saved_;
};

int FormatInto(char* buffer, int size, const char* format, va_list ap) {
  // Every attempt needs its own copy: vsnprintf consumes the list.
  va_list ap_copy;
  va_copy(ap_copy, ap);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int result =
      vsnprintf(buffer, static_cast<size_t>(size), format, ap_copy);
#pragma GCC diagnostic pop
  va_end(ap_copy);
  return result;
}

}  // namespace

void StringAppendV(std::string* dst, const char* format, va_list ap) {
  ScopedErrnoRestorer errno_restorer;

  char stack_buf[kStackBufferSize];
  int result = FormatInto(stack_buf, kStackBufferSize, format, ap);
  // A result equal to the buffer size does not fit, because the terminating zero needs a byte too:
  // 1023 characters fit here, 1024 do not.
  if (result >= 0 && result < kStackBufferSize) {
    dst->append(stack_buf, static_cast<size_t>(result));
    return;
  }

  int mem_length = kStackBufferSize;
  while (true) {
    if (result < 0) {
      // Only a too-small buffer is worth another try; other errors (a bad
      // format, say) will not go away.
      if (errno != 0 && errno != EOVERFLOW)
        return;
      mem_length *= 2;
    } else {
      // The reported length leaves out the terminating zero, so 2000 characters ask for 2001
      // bytes.
      mem_length = result + 1;
    }
    if (mem_length > kMaxHeapBufferSize)
      return;

    std::unique_ptr<char[]> mem(new char[static_cast<size_t>(mem_length)]);
    result = FormatInto(mem.get(), mem_length, format, ap);
    if (result >= 0 && result < mem_length) {
      dst->append(mem.get(), static_cast<size_t>(result));
      return;
    }
  }
}

std::string StringPrintV(const char* format, va_list ap) {
  std::string result;
  StringAppendV(&result, format, ap);
  return result;
}

std::string StringPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string result;
  StringAppendV(&result, format, ap);
  va_end(ap);
  return result;
}

std::string StringFormat(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string result;
  StringAppendV(&result, format, ap);
  va_end(ap);
  return result;
}

void StringAppendF(std::string* dst, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  StringAppendV(dst, format, ap);
  va_end(ap);
}

}  // namespace mav_base
