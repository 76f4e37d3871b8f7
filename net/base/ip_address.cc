#include "net/base/ip_address.h"

#include <string.h>

#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "url/url_canon_ip.h"
#include "url/url_parse.h"

namespace mav_net {

IPAddressBytes::IPAddressBytes() : size_(0) {
  memset(bytes_, 0, sizeof(bytes_));
}

IPAddressBytes::IPAddressBytes(const uint8_t* data, size_t data_len)
    : IPAddressBytes() {
  Assign(data, data_len);
}

IPAddressBytes::IPAddressBytes(const IPAddressBytes& other) = default;
IPAddressBytes& IPAddressBytes::operator=(const IPAddressBytes& other) =
    default;
IPAddressBytes::~IPAddressBytes() = default;

void IPAddressBytes::Assign(const uint8_t* data, size_t data_len) {
  CHECK_GE(16u, data_len);
  size_ = static_cast<uint8_t>(data_len);
  if (data_len)
    memcpy(bytes_, data, data_len);
}

uint8_t IPAddressBytes::operator[](size_t i) const {
  CHECK_LT(i, static_cast<size_t>(size_));
  return bytes_[i];
}

bool IPAddressBytes::operator<(const IPAddressBytes& other) const {
  if (size_ != other.size_)
    return size_ < other.size_;
  return memcmp(bytes_, other.bytes_, size_) < 0;
}

bool IPAddressBytes::operator==(const IPAddressBytes& other) const {
  return size_ == other.size_ && memcmp(bytes_, other.bytes_, size_) == 0;
}

IPAddress::IPAddress() = default;
IPAddress::IPAddress(const IPAddress& other) = default;
IPAddress::IPAddress(const IPAddressBytes& address) : ip_address_(address) {}

IPAddress::IPAddress(const uint8_t* address, size_t address_len)
    : ip_address_(address, address_len) {}

IPAddress::IPAddress(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  const uint8_t bytes[] = {b0, b1, b2, b3};
  ip_address_.Assign(bytes, sizeof(bytes));
}

IPAddress& IPAddress::operator=(const IPAddress& other) = default;
IPAddress::~IPAddress() = default;

bool IPAddress::IsZero() const {
  if (ip_address_.empty())
    return false;
  for (uint8_t b : ip_address_) {
    if (b != 0)
      return false;
  }
  return true;
}

namespace {

std::string JoinGroups(const uint16_t* groups, size_t begin, size_t end) {
  std::string out;
  for (size_t i = begin; i < end; ++i) {
    if (i != begin)
      out += ':';
    mav_base::StringAppendF(&out, "%x", groups[i]);
  }
  return out;
}

}  // namespace

std::string IPAddress::ToString() const {
  if (IsIPv4()) {
    return mav_base::StringPrintf("%d.%d.%d.%d", ip_address_[0], ip_address_[1],
                                  ip_address_[2], ip_address_[3]);
  }
  if (!IsIPv6())
    return std::string();

  uint16_t groups[8];
  for (size_t i = 0; i < 8; ++i) {
    groups[i] = static_cast<uint16_t>((ip_address_[2 * i] << 8) |
                                      ip_address_[2 * i + 1]);
  }
  // The first run of zero groups, however short, becomes "::"; later zero
  // groups are written out.
  size_t run_begin = 8;
  for (size_t i = 0; i < 8; ++i) {
    if (groups[i] == 0) {
      run_begin = i;
      break;
    }
  }
  if (run_begin == 8)
    return JoinGroups(groups, 0, 8);
  size_t run_end = run_begin;
  while (run_end < 8 && groups[run_end] == 0)
    ++run_end;
  return JoinGroups(groups, 0, run_begin) +
         "::" + JoinGroups(groups, run_end, 8);
}

bool IPAddress::AssignFromIPLiteral(mav_base::StringPiece ip_literal) {
  ip_address_.Assign(nullptr, 0);
  // Component offsets are ints; longer text is no literal anyway.
  constexpr size_t kMaxLiteralLength = 1 << 16;
  if (ip_literal.size() > kMaxLiteralLength)
    return false;
  if (ip_literal.find(':') == mav_base::StringPiece::npos) {
    uint8_t bytes[kIPv4AddressSize];
    int parts;
    const mavel_url::Component host(0, static_cast<int>(ip_literal.size()));
    if (mavel_url::IPv4AddressToNumber(ip_literal.data(), host, bytes,
                                       &parts) != mavel_url::kIPv4) {
      return false;
    }
    ip_address_.Assign(bytes, sizeof(bytes));
    return true;
  }
  std::string bracketed;
  bracketed.reserve(ip_literal.size() + 2);
  bracketed.push_back('[');
  bracketed.append(ip_literal.data(), ip_literal.size());
  bracketed.push_back(']');
  uint8_t bytes[kIPv6AddressSize];
  const mavel_url::Component host(0, static_cast<int>(bracketed.size()));
  if (!mavel_url::IPv6AddressToNumber(bracketed.data(), host, bytes))
    return false;
  ip_address_.Assign(bytes, sizeof(bytes));
  return true;
}

// static
IPAddress IPAddress::AllZeros(size_t num_zero_bytes) {
  CHECK_LE(num_zero_bytes, 16u);
  const uint8_t zeros[16] = {};
  return IPAddress(zeros, num_zero_bytes);
}

// static
IPAddress IPAddress::IPv4AllZeros() {
  return AllZeros(kIPv4AddressSize);
}

// static
IPAddress IPAddress::IPv6AllZeros() {
  return AllZeros(kIPv6AddressSize);
}

std::string IPAddressToStringWithPort(const IPAddress& address, uint16_t port) {
  const std::string text = address.ToString();
  if (text.empty())
    return text;
  if (address.IsIPv6())
    return mav_base::StringPrintf("[%s]:%u", text.c_str(), port);
  return mav_base::StringPrintf("%s:%u", text.c_str(), port);
}

}  // namespace mav_net
