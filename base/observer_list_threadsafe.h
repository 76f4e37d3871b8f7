// ObserverListThreadSafe: observers on any sequence, each notified on the
// sequence it was added on by a posted task.
//
//   list_->AddObserver(this);                      // on the observer's
//   sequence list_->Notify(FROM_HERE, &Observer::OnLevel, 3);  // from any
//   thread
//
// An observer removed before a posted notification reaches it is not called.
// Under ObserverListPolicy::ALL an observer added on a sequence while that
// sequence delivers a notification of this list gets that notification too.
// AddObserver needs a sequenced context on the calling thread; without one
// the observer is not added.
//
// Shared by scoped_refptr; every method may be called from any thread. The
// lock guards the observer map only and is never held while an observer
// runs.
#ifndef BASE_OBSERVER_LIST_THREADSAFE_H_
#define BASE_OBSERVER_LIST_THREADSAFE_H_

#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/observer_list.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"

namespace mav_base {

namespace internal {

// The part shared by every ObserverListThreadSafe<T>: the calling thread's
// notification in delivery, whatever the observer type.
class ObserverListThreadSafeBase
    : public RefCountedThreadSafe<ObserverListThreadSafeBase> {
 public:
  ObserverListThreadSafeBase() = default;
  ObserverListThreadSafeBase(const ObserverListThreadSafeBase&) = delete;
  ObserverListThreadSafeBase& operator=(const ObserverListThreadSafeBase&) =
      delete;

 protected:
  struct NotificationDataBase {
    NotificationDataBase(const void* observer_list, const Location& from_here)
        : observer_list(observer_list), from_here(from_here) {}

    const void* observer_list;
    Location from_here;
  };

  virtual ~ObserverListThreadSafeBase() = default;

  // The notification this thread is delivering, or null.
  static const NotificationDataBase* GetCurrentNotification();
  static void SetCurrentNotification(const NotificationDataBase* notification);

  // Warns that an observer could not be added.
  static void ReportNoSequencedContext(const void* observer_list);

 private:
  friend class RefCountedThreadSafe<ObserverListThreadSafeBase>;
};

}  // namespace internal

template <class ObserverType>
class ObserverListThreadSafe : public internal::ObserverListThreadSafeBase {
 public:
  ObserverListThreadSafe() = default;
  explicit ObserverListThreadSafe(ObserverListPolicy policy)
      : policy_(policy) {}
  ObserverListThreadSafe(const ObserverListThreadSafe&) = delete;
  ObserverListThreadSafe& operator=(const ObserverListThreadSafe&) = delete;

  // Adds (or moves) `observer` to the calling sequence. Does nothing, apart
  // from a warning, on a thread without a sequenced runner.
  void AddObserver(ObserverType* observer) {
    DCHECK(observer);
    if (!SequencedTaskRunnerHandle::IsSet()) {
      ReportNoSequencedContext(this);
      return;
    }
    const scoped_refptr<SequencedTaskRunner>& task_runner =
        SequencedTaskRunnerHandle::Get();

    AutoLock auto_lock(lock_);
    observers_[observer] = task_runner;

    // Joining during a delivery of this list's notification on this
    // sequence: the newcomer gets it too.
    if (policy_ != ObserverListPolicy::ALL)
      return;
    const NotificationDataBase* current = GetCurrentNotification();
    if (current && current->observer_list == this) {
      const NotificationData& notification =
          *static_cast<const NotificationData*>(current);
      task_runner->PostTask(
          notification.from_here,
          BindOnce(&ObserverListThreadSafe::NotifyWrapper,
                   scoped_refptr<ObserverListThreadSafe>(this), observer,
                   notification));
    }
  }

  // From any thread. Notifications already posted to the observer are not
  // delivered to it.
  void RemoveObserver(ObserverType* observer) {
    AutoLock auto_lock(lock_);
    observers_.erase(observer);
  }

  // Calls `method` with `params` on every observer, each on its own
  // sequence. The arguments are copied once and shared by the deliveries.
  template <typename Method, typename... Params>
  void Notify(const Location& from_here, Method method, Params&&... params) {
    RepeatingCallback<void(ObserverType*)> call = BindRepeating(
        [method](const std::decay_t<Params>&... args, ObserverType* observer) {
          (observer->*method)(args...);
        },
        std::forward<Params>(params)...);
    const NotificationData notification(this, from_here, std::move(call));

    AutoLock auto_lock(lock_);
    for (const auto& [observer, task_runner] : observers_) {
      task_runner->PostTask(
          from_here, BindOnce(&ObserverListThreadSafe::NotifyWrapper,
                              scoped_refptr<ObserverListThreadSafe>(this),
                              observer, notification));
    }
  }

 private:
  friend class RefCountedThreadSafe<internal::ObserverListThreadSafeBase>;

  struct NotificationData : public NotificationDataBase {
    NotificationData(const ObserverListThreadSafe* observer_list,
                     const Location& from_here,
                     RepeatingCallback<void(ObserverType*)> method)
        : NotificationDataBase(observer_list, from_here),
          method(std::move(method)) {}

    RepeatingCallback<void(ObserverType*)> method;
  };

  ~ObserverListThreadSafe() override = default;

  // On the observer's sequence.
  void NotifyWrapper(ObserverType* observer,
                     const NotificationData& notification) {
    {
      AutoLock auto_lock(lock_);
      if (observers_.find(observer) == observers_.end())
        return;
    }
    const NotificationDataBase* const previous_notification =
        GetCurrentNotification();
    SetCurrentNotification(&notification);
    notification.method.Run(observer);
    SetCurrentNotification(previous_notification);
  }

  const ObserverListPolicy policy_ = ObserverListPolicy::ALL;
  mutable Lock lock_;
  std::unordered_map<ObserverType*, scoped_refptr<SequencedTaskRunner>>
      observers_;
};

}  // namespace mav_base

#endif  // BASE_OBSERVER_LIST_THREADSAFE_H_
