// ScopedCriticalAction: keeps one background task of the application open
// for the scope's lifetime. The task is ended exactly once: by the scope's
// end or by the expiration handler the system calls when the app's
// background time runs out, whichever comes first.
//
// Owned by whoever needs the time (a CriticalClosure); it may be made on
// one thread and destroyed on another, and the expiration handler may run
// on a third. The Core is shared with the handler and guards the task id
// with its lock.
#ifndef BASE_IOS_SCOPED_CRITICAL_ACTION_H_
#define BASE_IOS_SCOPED_CRITICAL_ACTION_H_

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "shims/uikit/ui_application_background_task.h"

namespace mav_base {
namespace ios {

class ScopedCriticalAction {
 public:
  ScopedCriticalAction();
  ScopedCriticalAction(const ScopedCriticalAction&) = delete;
  ScopedCriticalAction& operator=(const ScopedCriticalAction&) = delete;
  ~ScopedCriticalAction();

 private:
  class Core : public RefCountedThreadSafe<Core> {
   public:
    Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Begins the background task; the expiration handler keeps `core`.
    static void StartBackgroundTask(scoped_refptr<Core> core);
    // Ends it unless it has been ended already.
    static void EndBackgroundTask(scoped_refptr<Core> core);

   private:
    friend class RefCountedThreadSafe<Core>;
    ~Core();

    // Guards `background_task_id_`.
    Lock background_task_id_lock_;
    zy_shim::UIBackgroundTaskIdentifier background_task_id_ =
        zy_shim::UIBackgroundTaskInvalid;
  };

  scoped_refptr<Core> core_;
};

}  // namespace ios
}  // namespace mav_base

#endif  // BASE_IOS_SCOPED_CRITICAL_ACTION_H_
