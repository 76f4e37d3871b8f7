#include "base/files/safe_strerror.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace mav_base {

namespace {

// glibc declares the GNU form (returns a pointer that may or may not be the
// buffer) where other C libraries declare the XSI form (returns 0 or an
// error number); the overload picks the one at hand.
[[maybe_unused]] int WrapStrerrorResult(char* result, char* buf, size_t len) {
  if (result != buf) {
    strncpy(buf, result, len - 1);
    buf[len - 1] = '\0';
  }
  return 0;
}

[[maybe_unused]] int WrapStrerrorResult(int result, char* buf, size_t len) {
  if (result == 0)
    return 0;
  // Older XSI implementations return -1 and set errno.
  return result == -1 ? errno : result;
}

}  // namespace

void safe_strerror_r(int err, char* buf, size_t len) {
  if (buf == nullptr || len == 0)
    return;
  const int saved_errno = errno;
  errno = 0;
  buf[0] = '\0';
  int result = WrapStrerrorResult(strerror_r(err, buf, len), buf, len);
  if (result != 0) {
    int new_errno = errno != 0 ? errno : result;
    snprintf(buf, len, "Error %d while retrieving error %d", new_errno, err);
  }
  buf[len - 1] = '\0';
  errno = saved_errno;
}

std::string safe_strerror(int err) {
  char buf[256];
  safe_strerror_r(err, buf, sizeof(buf));
  return std::string(buf);
}

}  // namespace mav_base
