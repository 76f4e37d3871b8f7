/*
 * Answers whether an IPv4 address is reachable by scanning a text routing table on each query. A
 * target holds just the address; the flags call copies the table path under a mutex, then reads
 * the file with the mutex released and looks for an up route that covers the address. Nothing is
 * cached, so a changed table or path shows in the next query, even for existing targets.
 */
#include "shims/systemconfiguration/sc_network_reachability.h"

#include <netinet/in.h>
#include <string.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace zy_shim {

struct SCNetworkReachability {
  // Network byte order.
  uint32_t address;
};

namespace {

constexpr char kDefaultRouteTable[] = "/proc/net/route";
constexpr uint32_t kRouteFlagUp = 0x1;

// Allocated once and never destroyed, so it stays usable during static destruction at exit.
std::mutex& RouteTableMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// Hold RouteTableMutex() while using the returned reference.
std::string& RouteTableOverride() {
  static std::string* path = new std::string;
  return *path;
}

std::string RouteTablePath() {
  std::lock_guard<std::mutex> lock(RouteTableMutex());
  return RouteTableOverride().empty() ? kDefaultRouteTable
                                      : RouteTableOverride();
}

// At most eight digits, so the result fits 32 bits; `*value` is written only on success.
bool ParseHex(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 8)
    return false;
  uint32_t v = 0;
  for (char c : text) {
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v |= static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v |= static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
  }
  *value = v;
  return true;
}

// Whether an up route covers `address`. The table prints addresses and
// masks as the native value of their network-order bytes, which compares
// directly with an address held the same way.
bool ReadRouteCovers(const std::string& path, uint32_t address, bool* covered) {
  std::ifstream file(path);
  if (!file)
    return false;
  std::stringstream text;
  text << file.rdbuf();
  if (file.bad())
    return false;
  std::istringstream lines(text.str());
  std::string line;
  std::getline(lines, line);  // column names
  *covered = false;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
    if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >>
          metric >> mask)) {
      continue;
    }
    uint32_t dst, flag_bits, mask_bits;
    if (!ParseHex(destination, &dst) || !ParseHex(flags, &flag_bits) ||
        !ParseHex(mask, &mask_bits)) {
      continue;
    }
    if (!(flag_bits & kRouteFlagUp))
      continue;
    // The all-zero address asks about the network as a whole: only a
    // default route answers it.
    if (address == 0 ? (dst == 0 && mask_bits == 0)
                     : ((address & mask_bits) == (dst & mask_bits))) {
      *covered = true;
      return true;
    }
  }
  return true;
}

}  // namespace

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(
    const void* allocator,
    const struct sockaddr* address) {
  if (!address || address->sa_family != AF_INET)
    return nullptr;
  struct sockaddr_in in;
  // The copy avoids relying on sockaddr_in alignment, but `address` must still have that many
  // readable bytes.
  memcpy(&in, address, sizeof(in));
  return new SCNetworkReachability{in.sin_addr.s_addr};
}

bool SCNetworkReachabilityGetFlags(SCNetworkReachabilityRef target,
                                   SCNetworkReachabilityFlags* flags) {
  if (!target || !flags)
    return false;
  bool covered = false;
  // `*flags` stays untouched on failure.
  if (!ReadRouteCovers(RouteTablePath(), target->address, &covered))
    return false;
  *flags = covered ? kSCNetworkReachabilityFlagsReachable : 0;
  return true;
}

void CFRelease(SCNetworkReachabilityRef target) {
  // There is no reference count, so release each target once.
  delete target;
}

void SetSCNetworkReachabilityRouteTable(const std::string& path) {
  std::lock_guard<std::mutex> lock(RouteTableMutex());
  RouteTableOverride() = path;
}

}  // namespace zy_shim
