#include "shims/foundation/ns_log.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

namespace zy_shim {

namespace {

void WriteAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDERR_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Writes `text` (of `size` bytes, with room for one more) as one line.
void WriteLine(char* text, size_t size) {
  if (size == 0 || text[size - 1] != '\n')
    text[size++] = '\n';
  WriteAll(text, size);
}

}  // namespace

void NSLog(const char* format, ...) {
  int saved_errno = errno;
  char stack_buf[2048];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(stack_buf, sizeof(stack_buf), format, copy);
  va_end(copy);
  // One byte is kept for the line end.
  if (n >= 0 && static_cast<size_t>(n) + 1 < sizeof(stack_buf)) {
    WriteLine(stack_buf, static_cast<size_t>(n));
  } else if (n >= 0) {
    std::string heap(static_cast<size_t>(n) + 2, '\0');
    vsnprintf(heap.data(), heap.size(), format, args);
    WriteLine(heap.data(), static_cast<size_t>(n));
  }
  va_end(args);
  errno = saved_errno;
}

}  // namespace zy_shim
