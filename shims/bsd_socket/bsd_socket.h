// Stand-in for the BSD socket calls and option names that Linux spells
// differently or lacks (see README.md). Thin wrappers over the system
// calls; any thread, with the system calls' own thread rules.
#ifndef SHIMS_BSD_SOCKET_BSD_SOCKET_H_
#define SHIMS_BSD_SOCKET_BSD_SOCKET_H_

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace zy_shim {

// SOL_SOCKET options that Linux does not have; only the calls below know
// them.
inline constexpr int SO_NOSIGPIPE = 0x1022;
inline constexpr int SO_NWRITE = 0x1024;

// Idle time before the first keep-alive probe, in seconds.
inline constexpr int TCP_KEEPALIVE = TCP_KEEPIDLE;

// socket(2) with SOCK_CLOEXEC.
int socket(int domain, int type, int protocol);

// SO_NOSIGPIPE succeeds without doing anything: every send below already
// carries MSG_NOSIGNAL.
int setsockopt(int fd,
               int level,
               int option_name,
               const void* option_value,
               socklen_t option_len);

// SO_NWRITE answers the bytes still in the send queue (an int).
int getsockopt(int fd,
               int level,
               int option_name,
               void* option_value,
               socklen_t* option_len);

ssize_t send(int fd, const void* buffer, size_t length, int flags);
ssize_t sendto(int fd,
               const void* buffer,
               size_t length,
               int flags,
               const struct sockaddr* dest_addr,
               socklen_t dest_len);
// A socket write that never raises SIGPIPE.
ssize_t write(int fd, const void* buffer, size_t length);

}  // namespace zy_shim

#endif  // SHIMS_BSD_SOCKET_BSD_SOCKET_H_
