// IP addresses of the socket layer: IPAddressBytes (up to 16 bytes with a
// count) and IPAddress, an IPv4 (4 bytes) or IPv6 (16 bytes) address in
// network byte order. Plain values: copy them between threads freely; one
// object is used on one thread at a time.
#ifndef NET_BASE_IP_ADDRESS_H_
#define NET_BASE_IP_ADDRESS_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/strings/string_piece.h"

namespace mav_net {

class IPAddressBytes {
 public:
  IPAddressBytes();
  IPAddressBytes(const uint8_t* data, size_t data_len);
  IPAddressBytes(const IPAddressBytes& other);
  IPAddressBytes& operator=(const IPAddressBytes& other);
  ~IPAddressBytes();

  // Copies `data_len` bytes; more than 16 is a programming error.
  void Assign(const uint8_t* data, size_t data_len);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* data() const { return bytes_; }
  const uint8_t* begin() const { return bytes_; }
  const uint8_t* end() const { return bytes_ + size_; }
  uint8_t operator[](size_t i) const;

  // A shorter address sorts first; equal sizes compare bytewise.
  bool operator<(const IPAddressBytes& other) const;
  bool operator==(const IPAddressBytes& other) const;
  bool operator!=(const IPAddressBytes& other) const {
    return !(*this == other);
  }

 private:
  uint8_t bytes_[16];
  uint8_t size_;
};

class IPAddress {
 public:
  static constexpr size_t kIPv4AddressSize = 4;
  static constexpr size_t kIPv6AddressSize = 16;

  // Empty: no bytes, not a valid address.
  IPAddress();
  IPAddress(const IPAddress& other);
  explicit IPAddress(const IPAddressBytes& address);
  // 4 bytes for IPv4, 16 for IPv6, network byte order.
  IPAddress(const uint8_t* address, size_t address_len);
  IPAddress(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
  IPAddress& operator=(const IPAddress& other);
  ~IPAddress();

  bool IsIPv4() const { return ip_address_.size() == kIPv4AddressSize; }
  bool IsIPv6() const { return ip_address_.size() == kIPv6AddressSize; }
  bool IsValid() const { return IsIPv4() || IsIPv6(); }
  // Not empty and every byte 0.
  bool IsZero() const;
  bool empty() const { return ip_address_.empty(); }
  size_t size() const { return ip_address_.size(); }
  const IPAddressBytes& bytes() const { return ip_address_; }

  // Sets the address from an IPv4 literal (any form of the URL host rules:
  // "127.1", "0x7f.0.0.1") or, for text with a ":", an IPv6 literal without
  // brackets. On failure the address is emptied and false returned.
  bool AssignFromIPLiteral(mav_base::StringPiece ip_literal);

  // "a.b.c.d" for IPv4; for IPv6 lower-case groups without leading zeros,
  // the first run of zero groups written "::"; empty for an empty address.
  std::string ToString() const;

  // `num_zero_bytes` zero bytes; more than 16 is a programming error.
  static IPAddress AllZeros(size_t num_zero_bytes);
  static IPAddress IPv4AllZeros();
  static IPAddress IPv6AllZeros();

  bool operator==(const IPAddress& other) const {
    return ip_address_ == other.ip_address_;
  }
  bool operator!=(const IPAddress& other) const { return !(*this == other); }
  bool operator<(const IPAddress& other) const {
    return ip_address_ < other.ip_address_;
  }

 private:
  IPAddressBytes ip_address_;
};

// "a.b.c.d:port" or "[v6]:port"; empty when the address is.
std::string IPAddressToStringWithPort(const IPAddress& address, uint16_t port);

}  // namespace mav_net

#endif  // NET_BASE_IP_ADDRESS_H_
