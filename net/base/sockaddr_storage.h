// SockaddrStorage: room for any system socket address, with its length
// beside it (the structures carry no length of their own here). A plain
// value; a copy points at its own storage.
#ifndef NET_BASE_SOCKADDR_STORAGE_H_
#define NET_BASE_SOCKADDR_STORAGE_H_

#include <sys/socket.h>

namespace mav_net {

struct SockaddrStorage {
  SockaddrStorage();
  SockaddrStorage(const SockaddrStorage& other);
  SockaddrStorage& operator=(const SockaddrStorage& other);

  struct sockaddr_storage addr_storage;
  // Starts as the whole storage; calls that fill it set the bytes used.
  socklen_t addr_len;
  struct sockaddr* const addr;
};

}  // namespace mav_net

#endif  // NET_BASE_SOCKADDR_STORAGE_H_
