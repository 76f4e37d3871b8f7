#include "mavel_base/gateway_getter.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"

namespace mavel {

namespace {

constexpr char kRouteTablePath[] = "/proc/net/route";
// Route flags of the kernel's table.
constexpr uint32_t kRouteFlagGateway = 0x2;

// Columns of a /proc/net/route line.
enum Column : size_t {
  kIface = 0,
  kDestination = 1,
  kGateway = 2,
  kFlags = 3,
  kMask = 7,
  kMinColumns = 8,
};

bool ParseHex32(mav_base::StringPiece text, uint32_t* value) {
  if (text.empty() || text.size() > 8)
    return false;
  uint32_t v = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    v = (v << 4) | static_cast<uint32_t>(digit);
  }
  *value = v;
  return true;
}

// The kernel prints each address as the native-endian value of its
// network-order bytes, so the value's bytes in memory are the address.
mav_net::IPAddress AddressFromRouteHex(uint32_t value) {
  uint8_t bytes[4];
  memcpy(bytes, &value, sizeof(bytes));
  return mav_net::IPAddress(bytes, sizeof(bytes));
}

}  // namespace

// static
int32_t GatewayGetter::GetGateway(mav_net::IPAddress* address) {
  return GetGatewayFromRouteTable(kRouteTablePath, address);
}

// static
int32_t GatewayGetter::GetGatewayFromRouteTable(const std::string& path,
                                                mav_net::IPAddress* address) {
  std::string table;
  if (!mav_base::ReadFileToString(mav_base::FilePath(path), &table))
    return -1;

  const std::vector<mav_base::StringPiece> lines = mav_base::SplitStringPiece(
      table, "\n", mav_base::TRIM_WHITESPACE, mav_base::SPLIT_WANT_NONEMPTY);
  // The first line names the columns.
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<mav_base::StringPiece> fields =
        mav_base::SplitStringPiece(lines[i], mav_base::kWhitespaceASCII,
                                   mav_base::TRIM_WHITESPACE,
                                   mav_base::SPLIT_WANT_NONEMPTY);
    if (fields.size() < kMinColumns)
      continue;
    uint32_t destination, gateway, flags, mask;
    if (!ParseHex32(fields[kDestination], &destination) ||
        !ParseHex32(fields[kGateway], &gateway) ||
        !ParseHex32(fields[kFlags], &flags) ||
        !ParseHex32(fields[kMask], &mask)) {
      continue;
    }
    if (!(flags & kRouteFlagGateway) || destination != 0 || mask != 0)
      continue;
    *address = AddressFromRouteHex(gateway);
    return 0;
  }
  *address = mav_net::IPAddress::IPv4AllZeros();
  return -1;
}

}  // namespace mavel
