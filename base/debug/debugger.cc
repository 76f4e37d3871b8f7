/*
 * Finds out whether a tracer is attached by reading the TracerPid field of /proc/self/status.
 * BeingDebugged goes first to the cached answer, then to the installed reader, whose default reads
 * the file into a stack buffer and passes it to ParseTracerPid. The cache and the reader are
 * atomics shared by all threads.
 */
#include "base/debug/debugger.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace mav_base {
namespace debug {

namespace {

// Plain system calls and no allocation: the fatal-log path may ask from a
// broken process.
int ReadTracerPidFromProc() {
  int fd;
  do {
    fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return -1;
  char buffer[4096];
  size_t size = 0;
  while (size < sizeof(buffer)) {
    // One read may return only part of the text, so reading goes on until end of file, an error or
    // a full buffer.
    const ssize_t n = read(fd, buffer + size, sizeof(buffer) - size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    size += static_cast<size_t>(n);
  }
  close(fd);
  return internal::ParseTracerPid(buffer, size);
}

enum CachedAnswer : int { kNotCached = 0, kNotDebugged = 1, kDebugged = 2 };

std::atomic<int> g_cached_answer{kNotCached};
std::atomic<internal::TracerPidReader> g_reader{&ReadTracerPidFromProc};

}  // namespace

bool BeingDebugged() {
  const int cached = g_cached_answer.load(std::memory_order_relaxed);
  if (cached != kNotCached)
    return cached == kDebugged;
  const int tracer_pid = g_reader.load(std::memory_order_relaxed)();
  if (tracer_pid < 0) {
    // Unknowable now means unknowable for good; don't pay for it again.
    g_cached_answer.store(kNotDebugged, std::memory_order_relaxed);
    return false;
  }
  if (tracer_pid > 0) {
    g_cached_answer.store(kDebugged, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void BreakDebugger() {
  if (BeingDebugged())
    raise(SIGTRAP);
  // Reached without a debugger, and also when the debugger resumes the process after SIGTRAP; it
  // keeps the noreturn promise.
  __builtin_trap();
}

namespace internal {

// "TracerPid:\t1234\n" gives 1234, while "TracerPid:\t12x\n" gives -1 because something other than
// a newline follows the digits.
int ParseTracerPid(const char* status, size_t size) {
  static constexpr char kField[] = "TracerPid:";
  static constexpr size_t kFieldSize = sizeof(kField) - 1;
  size_t pos = 0;
  // The field starts a line.
  for (;;) {
    if (size - pos >= kFieldSize &&
        memcmp(status + pos, kField, kFieldSize) == 0)
      break;
    const void* newline = memchr(status + pos, '\n', size - pos);
    if (!newline)
      return -1;
    // pos never exceeds size, so size - pos cannot wrap. After a final newline the two are equal,
    // memchr searches zero bytes and the result is -1.
    pos = static_cast<size_t>(static_cast<const char*>(newline) - status) + 1;
  }
  pos += kFieldSize;
  while (pos < size && (status[pos] == ' ' || status[pos] == '\t'))
    ++pos;
  int value = 0;
  size_t digits = 0;
  for (; pos < size && status[pos] >= '0' && status[pos] <= '9'; ++pos) {
    // Nine digits reach at most 999999999, which fits a 32-bit int, so value cannot overflow.
    if (++digits > 9)
      return -1;
    value = value * 10 + (status[pos] - '0');
  }
  if (digits == 0 || (pos < size && status[pos] != '\n'))
    return -1;
  return value;
}

void SetTracerPidReaderForTesting(TracerPidReader reader) {
  g_reader.store(reader ? reader : &ReadTracerPidFromProc,
                 std::memory_order_relaxed);
  g_cached_answer.store(kNotCached, std::memory_order_relaxed);
}

}  // namespace internal

}  // namespace debug
}  // namespace mav_base
