// Critical closures: a closure that keeps a background task of the
// application open from its making until it has run or been destroyed, so
// that an app sent to the background is not suspended in the middle of
// work that must not be lost. The pool wraps every block-shutdown task in
// one when the task is pushed into its sequence.
//
// The returned closure owns the CriticalClosure; it may be made on one
// thread and run or destroyed on another.
#ifndef BASE_CRITICAL_CLOSURE_H_
#define BASE_CRITICAL_CLOSURE_H_

#include "base/functional/callback.h"
#include "base/ios/scoped_critical_action.h"

namespace mav_base {
namespace internal {

class CriticalClosure {
 public:
  explicit CriticalClosure(OnceClosure closure);
  CriticalClosure(const CriticalClosure&) = delete;
  CriticalClosure& operator=(const CriticalClosure&) = delete;
  // Destroys the closure first (its bound arguments), then ends the
  // background task.
  ~CriticalClosure();

  void Run();

 private:
  ios::ScopedCriticalAction critical_action_;
  OnceClosure closure_;
};

}  // namespace internal

// Moves `closure` into a new CriticalClosure and returns a closure that owns
// it and runs it.
OnceClosure MakeCriticalClosure(OnceClosure closure);

}  // namespace mav_base

#endif  // BASE_CRITICAL_CLOSURE_H_
