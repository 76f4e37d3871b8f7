// The app-terminate hook: when the application is told it is about to end,
// the log upload of every room instance still recorded starts, and then every
// registered observer (each signal manager) hears of it so that a joined room
// can be left. It also holds the application's switch for that leave.
//
// AppTerminateManager is the face (static functions, any thread);
// AppTerminateManagerImpl holds the observers and the switch under its lock;
// InternalAppTerminateManager is the platform side: one shared instance that
// keeps the instance records and observes
// UIApplicationWillTerminateNotification on the default notification centre.
// All three live until the process ends.
#ifndef VEXA_APP_TERMINATE_MANAGER_H_
#define VEXA_APP_TERMINATE_MANAGER_H_

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "mavel_base/log/log_uploader_interface.h"

namespace vexa {

class AppTerminateManager {
 public:
  class Observer {
   public:
    // Called on the thread that delivers the notification (the main thread)
    // with the observer list's lock held: do not add or remove observers
    // from here.
    virtual void OnAppTerminate() = 0;

   protected:
    virtual ~Observer() = default;
  };

  AppTerminateManager() = delete;

  // Records the instance unless an equal record is already there.
  static void SetInstanceInfo(uint32_t sdk_app_id,
                              const std::string& room_id,
                              const std::string& user_id,
                              const std::string& role);
  // Removes every equal record.
  static void RemoveInstanceInfo(uint32_t sdk_app_id,
                                 const std::string& room_id,
                                 const std::string& user_id,
                                 const std::string& role);
  // Not owned; adding a present or removing an absent observer does nothing.
  static void AddObserver(Observer* observer);
  static void RemoveObserver(Observer* observer);
  // Whether a joined room is left when the application ends (true at start).
  static void SetLeaveRoomOnTerminateEnable(bool enable);
  static bool IsLeaveRoomOnterminateEnable();
};

// The observers and the leave switch; one static instance made on first use.
class AppTerminateManagerImpl {
 public:
  static AppTerminateManagerImpl* GetInstance();

  void AddObserver(AppTerminateManager::Observer* observer);
  void RemoveObserver(AppTerminateManager::Observer* observer);
  void SetLeaveRoomOnTerminateEnable(bool enable);
  bool IsLeaveRoomOnterminateEnable();
  // Calls every observer in registration order, under the lock.
  void OnAppTerminate();

 private:
  AppTerminateManagerImpl() = default;

  mav_base::Lock lock_;
  std::vector<AppTerminateManager::Observer*> observers_;  // Guarded.
  // Atomic, not under the lock: observers read it from OnAppTerminate.
  std::atomic<bool> leave_room_on_terminate_{true};
};

// The platform side (an application-object class on the platform).
// Access to the records is serialised on the instance; as with the
// platform's own synchronisation, a thread that holds it may enter again.
class InternalAppTerminateManager {
 public:
  // Made once; the first call subscribes onAppTerminate to the
  // will-terminate notification of the default centre.
  static InternalAppTerminateManager* sharedInstance();

  void saveInstanceInfo(uint32_t sdk_app_id,
                        const std::string& room_id,
                        const std::string& user_id,
                        const std::string& str_role);
  void deleteInstanceInfo(uint32_t sdk_app_id,
                          const std::string& room_id,
                          const std::string& user_id,
                          const std::string& str_role);
  // Starts the uploads of the recorded instances in recording order, then
  // tells the observers.
  void onAppTerminate();

 private:
  InternalAppTerminateManager() = default;
  void init();

  std::recursive_mutex mutex_;
  std::vector<mavel::LogUploaderInterface::InstanceInfo> instances_;
};

}  // namespace vexa

#endif  // VEXA_APP_TERMINATE_MANAGER_H_
