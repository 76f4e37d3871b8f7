// Stand-in for SystemConfiguration's network reachability on Linux.
//
// A target made from an address answers with the flags the platform would
// give for it, worked out from the kernel's IPv4 routing table
// (/proc/net/route): the all-zero address (the "any network" query) is
// reachable when an up default route exists; any other IPv4 address when a
// route covers it. There is no cellular interface here, so IsWWAN is never
// set, nor are the connection-required and on-demand flags.
//
// Targets are plain objects released with CFRelease; they may be used on
// any thread.
#ifndef SHIMS_SYSTEMCONFIGURATION_SC_NETWORK_REACHABILITY_H_
#define SHIMS_SYSTEMCONFIGURATION_SC_NETWORK_REACHABILITY_H_

#include <stdint.h>
#include <sys/socket.h>

#include <string>

namespace zy_shim {

// The platform's flag bits.
using SCNetworkReachabilityFlags = uint32_t;
inline constexpr SCNetworkReachabilityFlags
    kSCNetworkReachabilityFlagsTransientConnection = 1u << 0;
inline constexpr SCNetworkReachabilityFlags
    kSCNetworkReachabilityFlagsReachable = 1u << 1;
inline constexpr SCNetworkReachabilityFlags
    kSCNetworkReachabilityFlagsConnectionRequired = 1u << 2;
inline constexpr SCNetworkReachabilityFlags
    kSCNetworkReachabilityFlagsConnectionOnTraffic = 1u << 3;
inline constexpr SCNetworkReachabilityFlags
    kSCNetworkReachabilityFlagsInterventionRequired = 1u << 4;
inline constexpr SCNetworkReachabilityFlags
    kSCNetworkReachabilityFlagsConnectionOnDemand = 1u << 5;
inline constexpr SCNetworkReachabilityFlags
    kSCNetworkReachabilityFlagsIsLocalAddress = 1u << 16;
inline constexpr SCNetworkReachabilityFlags
    kSCNetworkReachabilityFlagsIsDirect = 1u << 17;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsIsWWAN =
    1u << 18;

struct SCNetworkReachability;
using SCNetworkReachabilityRef = SCNetworkReachability*;

// A target for an IPv4 socket address; null for anything else. The
// allocator is ignored.
SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(
    const void* allocator,
    const struct sockaddr* address);

// The target's current flags; false when the routing table cannot be read.
bool SCNetworkReachabilityGetFlags(SCNetworkReachabilityRef target,
                                   SCNetworkReachabilityFlags* flags);

void CFRelease(SCNetworkReachabilityRef target);

// Linux only: the routing table to read instead of /proc/net/route (an
// empty path goes back to it). For tests.
void SetSCNetworkReachabilityRouteTable(const std::string& path);

}  // namespace zy_shim

#endif  // SHIMS_SYSTEMCONFIGURATION_SC_NETWORK_REACHABILITY_H_
