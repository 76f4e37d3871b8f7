/*
 * Gives back Mach port rights for the scoped port types, one Free() per kind of right; a failed
 * release is logged and otherwise ignored, so callers get no result.
 */
#include "base/message_loop/scoped_mach_port.h"

#include "base/logging.h"
#include "base/strings/stringprintf.h"

namespace mav_base {

// The cast suits %x, which takes an unsigned value: a code of 5 ends in "(0x5)".
std::string MachErrorText(zy_shim::kern_return_t kr) {
  return StringPrintf("%s (0x%x)", zy_shim::mach_error_string(kr),
                      static_cast<unsigned>(kr));
}

namespace internal {

// static
void SendRightTraits::Free(zy_shim::mach_port_t port) {
  const zy_shim::kern_return_t kr =
      zy_shim::mach_port_deallocate(zy_shim::mach_task_self(), port);
  LOG_IF(ERROR, kr != zy_shim::KERN_SUCCESS)
      << "ScopedMachSendRight mach_port_deallocate: " << MachErrorText(kr);
}

// static
void ReceiveRightTraits::Free(zy_shim::mach_port_t port) {
  // Dropping the receive right destroys the port itself. mach_port_deallocate() releases send
  // rights and cannot be used for this.
  const zy_shim::kern_return_t kr = zy_shim::mach_port_mod_refs(
      zy_shim::mach_task_self(), port, zy_shim::MACH_PORT_RIGHT_RECEIVE, -1);
  LOG_IF(ERROR, kr != zy_shim::KERN_SUCCESS)
      << "ScopedMachReceiveRight mach_port_mod_refs: " << MachErrorText(kr);
}

// static
void PortSetTraits::Free(zy_shim::mach_port_t port) {
  const zy_shim::kern_return_t kr = zy_shim::mach_port_mod_refs(
      zy_shim::mach_task_self(), port, zy_shim::MACH_PORT_RIGHT_PORT_SET, -1);
  LOG_IF(ERROR, kr != zy_shim::KERN_SUCCESS)
      << "ScopedMachPortSet mach_port_mod_refs: " << MachErrorText(kr);
}

}  // namespace internal

}  // namespace mav_base
