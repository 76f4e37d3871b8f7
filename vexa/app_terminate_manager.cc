/*
 * Reacts to the application's termination notification by starting a log upload for each recorded
 * instance and then calling the registered observers. AppTerminateManager is a static front for
 * two singletons: InternalAppTerminateManager holds the instances under mutex_ and receives the
 * notification, and AppTerminateManagerImpl holds the observers under lock_ along with the
 * leave-room flag. The first use of the front creates the internal singleton, which subscribes to
 * the notification.
 */
#include "vexa/app_terminate_manager.h"

#include <algorithm>

#include "shims/foundation/ns_notification_center.h"
#include "shims/uikit/ui_application_state.h"

namespace vexa {

namespace {

bool SameInstance(const mavel::LogUploaderInterface::InstanceInfo& a,
                  uint32_t sdk_app_id,
                  const std::string& room_id,
                  const std::string& user_id,
                  const std::string& role) {
  // main_key carries the room and sub_key the user, the same mapping that saveInstanceInfo writes;
  // the two must change together.
  return a.sdkappid == sdk_app_id && a.main_key == room_id &&
         a.sub_key == user_id && a.role == role;
}

}  // namespace

// ---- AppTerminateManager ----

// static
void AppTerminateManager::SetInstanceInfo(uint32_t sdk_app_id,
                                          const std::string& room_id,
                                          const std::string& user_id,
                                          const std::string& role) {
  InternalAppTerminateManager::sharedInstance()->saveInstanceInfo(
      sdk_app_id, room_id, user_id, role);
}

// static
void AppTerminateManager::RemoveInstanceInfo(uint32_t sdk_app_id,
                                             const std::string& room_id,
                                             const std::string& user_id,
                                             const std::string& role) {
  InternalAppTerminateManager::sharedInstance()->deleteInstanceInfo(
      sdk_app_id, room_id, user_id, role);
}

// static
void AppTerminateManager::AddObserver(Observer* observer) {
  // Called for its side effect: the first call subscribes to the notification, without which the
  // observer would be stored but not called from here. The other functions of this front that drop
  // the result do it for the same reason.
  InternalAppTerminateManager::sharedInstance();
  AppTerminateManagerImpl::GetInstance()->AddObserver(observer);
}

// static
void AppTerminateManager::RemoveObserver(Observer* observer) {
  InternalAppTerminateManager::sharedInstance();
  AppTerminateManagerImpl::GetInstance()->RemoveObserver(observer);
}

// static
void AppTerminateManager::SetLeaveRoomOnTerminateEnable(bool enable) {
  InternalAppTerminateManager::sharedInstance();
  AppTerminateManagerImpl::GetInstance()->SetLeaveRoomOnTerminateEnable(enable);
}

// static
bool AppTerminateManager::IsLeaveRoomOnterminateEnable() {
  InternalAppTerminateManager::sharedInstance();
  return AppTerminateManagerImpl::GetInstance()->IsLeaveRoomOnterminateEnable();
}

// ---- AppTerminateManagerImpl ----

// static
AppTerminateManagerImpl* AppTerminateManagerImpl::GetInstance() {
  // Never deleted, so it stays usable while the process shuts down. Initialization of a local
  // static is thread-safe.
  static AppTerminateManagerImpl* instance = new AppTerminateManagerImpl;
  return instance;
}

void AppTerminateManagerImpl::AddObserver(
    AppTerminateManager::Observer* observer) {
  if (!observer)
    return;
  mav_base::AutoLock hold(lock_);
  // A second registration of the same observer is ignored, so it is called once per termination
  // and one RemoveObserver is enough. Only the pointer is kept: the observer must be removed
  // before it is destroyed.
  if (std::find(observers_.begin(), observers_.end(), observer) ==
      observers_.end()) {
    observers_.push_back(observer);
  }
}

void AppTerminateManagerImpl::RemoveObserver(
    AppTerminateManager::Observer* observer) {
  mav_base::AutoLock hold(lock_);
  // Keeps the order of the remaining observers; a pointer that was never added changes nothing.
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer),
                   observers_.end());
}

void AppTerminateManagerImpl::SetLeaveRoomOnTerminateEnable(bool enable) {
  // Only stores the setting. OnAppTerminate calls the observers whatever its value, so code that
  // cares has to ask IsLeaveRoomOnterminateEnable.
  leave_room_on_terminate_.store(enable);
}

bool AppTerminateManagerImpl::IsLeaveRoomOnterminateEnable() {
  return leave_room_on_terminate_.load();
}

void AppTerminateManagerImpl::OnAppTerminate() {
  mav_base::AutoLock hold(lock_);
  // Observers run in the order they were added, with lock_ held. A RemoveObserver on another
  // thread therefore waits for the round to finish, and its observer isn't called after it
  // returns.
  for (AppTerminateManager::Observer* observer : observers_)
    observer->OnAppTerminate();
}

// ---- InternalAppTerminateManager ----

// static
InternalAppTerminateManager* InternalAppTerminateManager::sharedInstance() {
  // init() runs inside the initializer, so the subscription is made exactly once, and no caller
  // gets the instance before it is in place.
  static InternalAppTerminateManager* instance = [] {
    auto* manager = new InternalAppTerminateManager;
    manager->init();
    return manager;
  }();
  return instance;
}

void InternalAppTerminateManager::init() {
  // The handler captures this and is not unregistered here, which relies on sharedInstance never
  // deleting the object.
  zy_shim::NSNotificationCenter::DefaultCenter()->AddObserverForName(
      zy_shim::UIApplicationWillTerminateNotification, nullptr,
      [this](const zy_shim::NSNotification&) { onAppTerminate(); });
}

void InternalAppTerminateManager::saveInstanceInfo(
    uint32_t sdk_app_id,
    const std::string& room_id,
    const std::string& user_id,
    const std::string& str_role) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  // All four fields must match to count as a duplicate: the same user in the same room with
  // another role is a separate entry with its own upload. Since duplicates are kept out, one
  // deleteInstanceInfo undoes any number of identical saves.
  for (const auto& info : instances_) {
    if (SameInstance(info, sdk_app_id, room_id, user_id, str_role))
      return;
  }
  mavel::LogUploaderInterface::InstanceInfo info;
  info.sdkappid = sdk_app_id;
  info.main_key = room_id;
  info.sub_key = user_id;
  info.role = str_role;
  instances_.push_back(std::move(info));
}

void InternalAppTerminateManager::deleteInstanceInfo(
    uint32_t sdk_app_id,
    const std::string& room_id,
    const std::string& user_id,
    const std::string& str_role) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  instances_.erase(
      std::remove_if(instances_.begin(), instances_.end(),
                     [&](const mavel::LogUploaderInterface::InstanceInfo& i) {
                       return SameInstance(i, sdk_app_id, room_id, user_id,
                                           str_role);
                     }),
      instances_.end());
}

void InternalAppTerminateManager::onAppTerminate() {
  // Held through the uploads and the observer calls. As the mutex is recursive, either may save or
  // delete instances on this same thread without deadlock. lock_ is taken while mutex_ is held, so
  // code that needs both must keep that order.
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  // A copy: an upload may record or remove instances as it starts.
  const auto instances = instances_;
  // Works through the instances as they were when the notification came: one deleted meanwhile is
  // still uploaded, and one added meanwhile isn't.
  for (const auto& info : instances)
    mavel::LogUploaderInterface::GetInstance()->StartUploading(info);
  // Comes last, so the uploads have been started by the time an observer begins its own shutdown
  // work.
  AppTerminateManagerImpl::GetInstance()->OnAppTerminate();
}

}  // namespace vexa
