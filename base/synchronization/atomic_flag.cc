#include "base/synchronization/atomic_flag.h"

namespace mav_base {

void AtomicFlag::Set() {
  flag_.store(1, std::memory_order_release);
}

}  // namespace mav_base
