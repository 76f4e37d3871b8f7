/*
 * Keeps one pointer per thread to the notification being delivered, shared by lists of every
 * observer type, so AddObserver must check that it belongs to its own list.
 */
#include "base/observer_list_threadsafe.h"

#include "base/threading/thread_local.h"

namespace mav_base {
namespace internal {

namespace {

// Created on first use and never deleted, so it stays usable during static destruction.
ThreadLocalPointer<const void>& CurrentNotification() {
  static auto* slot = new ThreadLocalPointer<const void>();
  return *slot;
}

}  // namespace

// static
const ObserverListThreadSafeBase::NotificationDataBase*
ObserverListThreadSafeBase::GetCurrentNotification() {
  return static_cast<const NotificationDataBase*>(CurrentNotification().Get());
}

// static
void ObserverListThreadSafeBase::SetCurrentNotification(
    const NotificationDataBase* notification) {
  // Only the address is kept, so the caller must restore the previous value before the
  // notification dies.
  CurrentNotification().Set(notification);
}

// static
void ObserverListThreadSafeBase::ReportNoSequencedContext(
    const void* observer_list) {
  LOG(WARNING) << "ObserverListThreadSafe::AddObserver called on a thread "
                  "without a sequenced task runner; the observer is not "
                  "added (list "
               << observer_list << ")";
}

}  // namespace internal
}  // namespace mav_base
