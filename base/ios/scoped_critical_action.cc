/*
 * Opens a background task on construction and closes it on destruction or expiration. Both closing
 * paths go through EndBackgroundTask(), which claims the task id under the lock, so only the first
 * caller to find a valid id ends the task.
 */
#include "base/ios/scoped_critical_action.h"

#include <utility>

#include "base/logging.h"

namespace mav_base {
namespace ios {

ScopedCriticalAction::ScopedCriticalAction()
    : core_(MakeRefCounted<ScopedCriticalAction::Core>()) {
  ScopedCriticalAction::Core::StartBackgroundTask(core_);
}

ScopedCriticalAction::~ScopedCriticalAction() {
  ScopedCriticalAction::Core::EndBackgroundTask(core_);
}

ScopedCriticalAction::Core::Core() = default;

ScopedCriticalAction::Core::~Core() = default;

// static
void ScopedCriticalAction::Core::StartBackgroundTask(scoped_refptr<Core> core) {
  // The handler keeps the core alive: the system may call it after the
  // action's scope has ended.
  scoped_refptr<Core> handler_core = core;
  const zy_shim::UIBackgroundTaskIdentifier task_id =
      zy_shim::UIApplicationBeginBackgroundTaskWithExpirationHandler(
          [handler_core]() { EndBackgroundTask(handler_core); });
  {
    AutoLock lock_scope(core->background_task_id_lock_);
    core->background_task_id_ = task_id;
  }
  if (task_id != zy_shim::UIBackgroundTaskInvalid)
    VLOG(3) << "Beginning background task with id " << task_id;
}

// static
void ScopedCriticalAction::Core::EndBackgroundTask(scoped_refptr<Core> core) {
  zy_shim::UIBackgroundTaskIdentifier task_id;
  {
    AutoLock lock_scope(core->background_task_id_lock_);
    // Nothing was begun, or another caller has already claimed the id.
    if (core->background_task_id_ == zy_shim::UIBackgroundTaskInvalid)
      return;
    task_id = core->background_task_id_;
    // Cleared in the same locked section that read it, so two callers can't both take the id.
    core->background_task_id_ = zy_shim::UIBackgroundTaskInvalid;
  }
  VLOG(3) << "Ending background task with id " << task_id;
  // Called with the lock released, so code it triggers may take the lock again.
  zy_shim::UIApplicationEndBackgroundTask(task_id);
}

}  // namespace ios
}  // namespace mav_base
