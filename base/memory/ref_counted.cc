#include "base/memory/ref_counted.h"

#include <limits>

#include "base/logging.h"

namespace mav_base {
namespace subtle {

void RefCountedBase::AddRefImpl() const {
  CHECK(++ref_count_ != 0);
}

void RefCountedBase::ReleaseImpl() const {
  CHECK(--ref_count_ != std::numeric_limits<decltype(ref_count_)>::max());
}

void RefCountedThreadSafeBase::AddRefWithCheck() const {
  CHECK(ref_count_.Increment() > 0);
}

}  // namespace subtle
}  // namespace mav_base
