#include "shims/bsd_socket/bsd_socket.h"

#include <errno.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zy_shim {

int socket(int domain, int type, int protocol) {
  return ::socket(domain, type | SOCK_CLOEXEC, protocol);
}

int setsockopt(int fd,
               int level,
               int option_name,
               const void* option_value,
               socklen_t option_len) {
  if (level == SOL_SOCKET && option_name == SO_NOSIGPIPE) {
    if (option_value == nullptr || option_len < sizeof(int)) {
      errno = EINVAL;
      return -1;
    }
    // Still report a bad descriptor as the system would.
    int type;
    socklen_t type_len = sizeof(type);
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_len);
  }
  return ::setsockopt(fd, level, option_name, option_value, option_len);
}

int getsockopt(int fd,
               int level,
               int option_name,
               void* option_value,
               socklen_t* option_len) {
  if (level == SOL_SOCKET && option_name == SO_NWRITE) {
    if (option_value == nullptr || option_len == nullptr ||
        *option_len < sizeof(int)) {
      errno = EINVAL;
      return -1;
    }
    int queued = 0;
    if (ioctl(fd, SIOCOUTQ, &queued) != 0)
      return -1;
    *static_cast<int*>(option_value) = queued;
    *option_len = sizeof(int);
    return 0;
  }
  return ::getsockopt(fd, level, option_name, option_value, option_len);
}

ssize_t send(int fd, const void* buffer, size_t length, int flags) {
  return ::send(fd, buffer, length, flags | MSG_NOSIGNAL);
}

ssize_t sendto(int fd,
               const void* buffer,
               size_t length,
               int flags,
               const struct sockaddr* dest_addr,
               socklen_t dest_len) {
  return ::sendto(fd, buffer, length, flags | MSG_NOSIGNAL, dest_addr,
                  dest_len);
}

ssize_t write(int fd, const void* buffer, size_t length) {
  const ssize_t result = ::send(fd, buffer, length, MSG_NOSIGNAL);
  if (result < 0 && errno == ENOTSOCK)
    return ::write(fd, buffer, length);
  return result;
}

}  // namespace zy_shim
