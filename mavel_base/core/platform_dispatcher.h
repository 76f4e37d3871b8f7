// PlatformDispatcher: carries the engine's callbacks to the app on an
// operating-system dispatch queue: the main queue unless the app attached
// another one (the room API's delegate queue).
//
// Reference counted across threads and held by scoped_refptr; every method
// may be called from any thread. Callbacks run on the target queue's
// threads, in submission order on a serial queue.
#ifndef MAVEL_BASE_CORE_PLATFORM_DISPATCHER_H_
#define MAVEL_BASE_CORE_PLATFORM_DISPATCHER_H_

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "shims/dispatch/dispatch.h"

namespace mavel {

class PlatformDispatcher
    : public mav_base::RefCountedThreadSafe<PlatformDispatcher> {
 public:
  // A dispatcher aimed at the main queue.
  static scoped_refptr<PlatformDispatcher> Create();

  PlatformDispatcher(const PlatformDispatcher&) = delete;
  PlatformDispatcher& operator=(const PlatformDispatcher&) = delete;

  // From now on callbacks go to `queue`, which the dispatcher retains; the
  // previous queue is released. A null queue stops delivery as Quit does.
  virtual void AttachThread(zy_shim::dispatch_queue_t queue) = 0;
  // Runs `callback` once on the target queue. Without a queue the callback
  // is destroyed unrun, here.
  virtual void DispatchAsync(const mav_base::Location& location,
                             mav_base::OnceCallback<void()> callback) = 0;
  // Releases the queue: later callbacks are dropped; those already
  // submitted still run.
  virtual void Quit() = 0;
  // The same as Quit; it does not wait for submitted callbacks.
  virtual void QuitAndWaitDone() = 0;

 protected:
  friend class mav_base::RefCountedThreadSafe<PlatformDispatcher>;
  PlatformDispatcher() = default;
  virtual ~PlatformDispatcher() = default;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_PLATFORM_DISPATCHER_H_
