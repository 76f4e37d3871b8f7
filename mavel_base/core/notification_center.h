// NotificationCenter: the engine's process-wide publish and subscribe board
// for events that cross module boundaries without a direct reference. A
// subscriber files a typed std::function under a notification id and an
// event name with a weak reference to its owner; a broadcast calls, at once
// and on the broadcasting thread, every subscriber of that pair whose owner
// still lives.
//
// No lock: every subscription, removal and broadcast is made on the
// engine's main queue. Publishers on other threads post a task there that
// broadcasts. The instance lives for the process.
#ifndef MAVEL_BASE_CORE_NOTIFICATION_CENTER_H_
#define MAVEL_BASE_CORE_NOTIFICATION_CENTER_H_

#include <stdint.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "mavel_base/core/location.h"

namespace core {

// Topics, with the callback signature their subscriptions and broadcasts
// share.
enum class NotificationId : int32_t {
  // VideoSourceType, SourceId, int, int: the camera has started.
  kCameraStarted = 30,
  // VideoSourceType, SourceId: the camera is stuck.
  kCameraStuck = 32,
  // VideoStreamType, int warning code: an encoder error.
  kVideoEncoderError = 51,
  // VideoStreamType.
  kVideoEncoderEvent = 52,
  // std::string, int warning code: a decoder error.
  kVideoDecoderError = 53,
  // std::string.
  kVideoDecoderEvent = 54,
  // ZyAbnormalEvent, const std::string&: an abnormal audio event.
  kAudioAbnormalEvent = 55,
  // const mavel::DispatchQueue&: a queue stopped responding.
  kQueueAbnormal = 56,
  // const mavel::DispatchQueue&: the queue responds again.
  kQueueBackToNormal = 57,
};

namespace internal {

template <typename F>
struct IsStdFunction : std::false_type {};
template <typename R, typename... A>
struct IsStdFunction<std::function<R(A...)>> : std::true_type {};

}  // namespace internal

class NotificationCenter {
 public:
  // One subscription. Copies share the callback.
  struct Observer {
    std::weak_ptr<void> owner;
    // A std::function of the subscription's signature.
    std::shared_ptr<void> callback;
    Location location;
    // The std::function type the callback was filed with.
    std::type_index type = std::type_index(typeid(void));
  };

  NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;
  ~NotificationCenter();

  // Made on first call, never destroyed.
  static NotificationCenter* GetInstance();

  // The id in decimal, "_", the name.
  static std::string GenerateEventId(const NotificationId& id,
                                     const std::string& name);

  // Files `callback` for `owner`; the same owner may subscribe more than
  // once, and each subscription is called.
  template <typename F>
  void SubscribeEvent(const NotificationId& id,
                      const std::string& name,
                      const Location& location,
                      std::weak_ptr<void> owner,
                      F callback) {
    static_assert(internal::IsStdFunction<F>::value,
                  "subscribe with a std::function");
    Observer observer;
    observer.owner = std::move(owner);
    observer.callback = std::make_shared<F>(std::move(callback));
    observer.location = location;
    observer.type = std::type_index(typeid(F));
    observers_[GenerateEventId(id, name)].push_back(std::move(observer));
  }

  // Removes every subscription of `owner` under the pair, and those whose
  // owner has gone. Does nothing when `owner` itself has gone.
  void UnsubscribeEvent(const NotificationId& id,
                        const std::string& name,
                        std::weak_ptr<void> owner);

  // Calls every subscriber of the pair whose owner lives, in subscription
  // order. F is the std::function type of the subscriptions; a subscriber
  // filed with another type is skipped with an error line. Callbacks may
  // subscribe and unsubscribe: the broadcast walks a copy of the list.
  template <typename F, typename... Args>
  void BroadcastEvent(const NotificationId& id,
                      const std::string& name,
                      Args&&... args) {
    static_assert(internal::IsStdFunction<F>::value,
                  "broadcast with the subscriptions' std::function type");
    const std::string key = GenerateEventId(id, name);
    auto found = observers_.find(key);
    if (found == observers_.end())
      return;
    const std::list<Observer> snapshot = found->second;
    const std::type_index type(typeid(F));
    for (const Observer& observer : snapshot) {
      std::shared_ptr<void> owner = observer.owner.lock();
      if (!owner || !observer.callback)
        continue;
      if (observer.type != type) {
        LogTypeMismatch(key, observer);
        continue;
      }
      (*static_cast<F*>(observer.callback.get()))(args...);
    }
  }

  // How many subscriptions are filed under the pair, dead owners included.
  size_t ObserverCountForTesting(const NotificationId& id,
                                 const std::string& name) const;

 private:
  static void LogTypeMismatch(const std::string& key, const Observer& observer);

  std::unordered_map<std::string, std::list<Observer>> observers_;
};

template <typename F>
void SubscribeEvent(const NotificationId& id,
                    const std::string& name,
                    const Location& location,
                    std::weak_ptr<void> owner,
                    F callback) {
  NotificationCenter::GetInstance()->SubscribeEvent(
      id, name, location, std::move(owner), std::move(callback));
}

template <typename F, typename... Args>
void BroadcastEvent(const NotificationId& id,
                    const std::string& name,
                    Args&&... args) {
  NotificationCenter::GetInstance()->BroadcastEvent<F>(
      id, name, std::forward<Args>(args)...);
}

}  // namespace core

#endif  // MAVEL_BASE_CORE_NOTIFICATION_CENTER_H_
