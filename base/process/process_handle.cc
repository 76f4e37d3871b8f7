#include "base/process/process_handle.h"

#include <unistd.h>

#include <ostream>

namespace mav_base {

ProcessId GetCurrentProcId() {
  return getpid();
}

std::ostream& operator<<(std::ostream& os, const UniqueProcId& proc_id) {
  return os << proc_id.GetUnsafeValue();
}

// Asked each time rather than kept: a forked child has a new id.
UniqueProcId GetUniqueIdForProcess() {
  return UniqueProcId(GetCurrentProcId());
}

}  // namespace mav_base
