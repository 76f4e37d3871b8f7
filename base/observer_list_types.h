// CheckedObserver: the base class of observers whose lists notice an
// observer that was destroyed without removing itself (the list ends the
// process when a notification reaches it, instead of calling freed memory).
// Owned by whoever owns the observer; used on the list's sequence.
#ifndef BASE_OBSERVER_LIST_TYPES_H_
#define BASE_OBSERVER_LIST_TYPES_H_

#include "base/memory/weak_ptr.h"

namespace mav_base {

namespace internal {
class CheckedObserverAdapter;
}

class CheckedObserver {
 public:
  CheckedObserver();
  CheckedObserver(const CheckedObserver&) = delete;
  CheckedObserver& operator=(const CheckedObserver&) = delete;

 protected:
  virtual ~CheckedObserver();

 private:
  friend class internal::CheckedObserverAdapter;

  // The lists hold weak pointers from here.
  WeakPtrFactory<CheckedObserver> factory_{this};
};

}  // namespace mav_base

#endif  // BASE_OBSERVER_LIST_TYPES_H_
