// Holders of the Mach rights the kqueue pump wakes itself with (receive
// rights, port sets; send rights for completeness). Each frees its right
// when it goes; a failed free is logged at error severity with the Mach
// error text. Same thread rules as ScopedGeneric.
#ifndef BASE_MESSAGE_LOOP_SCOPED_MACH_PORT_H_
#define BASE_MESSAGE_LOOP_SCOPED_MACH_PORT_H_

#include <string>

#include "base/files/scoped_generic.h"
#include "shims/epoll_kqueue/mach_port.h"

namespace mav_base {

// "<text of the code> (0x<code>)", for log lines about a Mach call.
std::string MachErrorText(zy_shim::kern_return_t kr);

namespace internal {

struct SendRightTraits {
  static zy_shim::mach_port_t InvalidValue() { return zy_shim::MACH_PORT_NULL; }
  static void Free(zy_shim::mach_port_t port);
};

struct ReceiveRightTraits {
  static zy_shim::mach_port_t InvalidValue() { return zy_shim::MACH_PORT_NULL; }
  static void Free(zy_shim::mach_port_t port);
};

struct PortSetTraits {
  static zy_shim::mach_port_t InvalidValue() { return zy_shim::MACH_PORT_NULL; }
  static void Free(zy_shim::mach_port_t port);
};

}  // namespace internal

using ScopedMachSendRight =
    ScopedGeneric<zy_shim::mach_port_t, internal::SendRightTraits>;
using ScopedMachReceiveRight =
    ScopedGeneric<zy_shim::mach_port_t, internal::ReceiveRightTraits>;
using ScopedMachPortSet =
    ScopedGeneric<zy_shim::mach_port_t, internal::PortSetTraits>;

}  // namespace mav_base

#endif  // BASE_MESSAGE_LOOP_SCOPED_MACH_PORT_H_
