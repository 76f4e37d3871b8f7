/*
 * Manages a socket address buffer whose addr pointer stays aimed at its own storage, so copying
 * transfers only the length and the bytes in use.
 */
#include "net/base/sockaddr_storage.h"

#include <string.h>

namespace mav_net {

SockaddrStorage::SockaddrStorage()
    : addr_len(sizeof(addr_storage)),
      addr(reinterpret_cast<struct sockaddr*>(&addr_storage)) {
  memset(&addr_storage, 0, sizeof(addr_storage));
}

SockaddrStorage::SockaddrStorage(const SockaddrStorage& other)
    : SockaddrStorage() {
  *this = other;
}

SockaddrStorage& SockaddrStorage::operator=(const SockaddrStorage& other) {
  if (this != &other) {
    addr_len = other.addr_len;
    // Uses the length just taken over; bytes past it keep their earlier contents.
    memcpy(addr, other.addr, addr_len);
  }
  return *this;
}

}  // namespace mav_net
