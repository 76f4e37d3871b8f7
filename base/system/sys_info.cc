#include "base/system/sys_info.h"

#include <unistd.h>

namespace mav_base {

int SysInfo::NumberOfProcessors() {
  // Thread-safe one-time initialisation. Pool sizes are derived from the
  // answer, so an unknown count is taken as one processor, never zero.
  static const int count = [] {
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    return configured < 1 ? 1 : static_cast<int>(configured);
  }();
  return count;
}

}  // namespace mav_base
