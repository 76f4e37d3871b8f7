/*
 * Destroying an observer invalidates the weak pointers its lists hold.
 */
#include "base/observer_list_types.h"

namespace mav_base {

CheckedObserver::CheckedObserver() = default;

CheckedObserver::~CheckedObserver() = default;

}  // namespace mav_base
