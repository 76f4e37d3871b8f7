// Stand-in for NSUUID on Linux: random (version 4, RFC 4122 variant)
// identifiers from the kernel's random source. Thread-safe.
#ifndef SHIMS_FOUNDATION_NS_UUID_H_
#define SHIMS_FOUNDATION_NS_UUID_H_

#include <string>

namespace zy_shim {

// [[NSUUID UUID] UUIDString]: 36 characters, upper-case hexadecimal in the
// 8-4-4-4-12 grouping. Empty only when the random source fails.
std::string NSUUIDUUIDString();

}  // namespace zy_shim

#endif  // SHIMS_FOUNDATION_NS_UUID_H_
