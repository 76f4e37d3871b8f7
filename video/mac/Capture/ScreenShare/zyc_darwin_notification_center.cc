#include "video/mac/Capture/ScreenShare/zyc_darwin_notification_center.h"

#include <utility>

#include "shims/dispatch/dispatch.h"
#include "shims/foundation/ns_bundle.h"
#include "shims/foundation/ns_log.h"
#include "shims/notify/notify.h"

namespace mavel {
namespace {

std::string BundleID() {
  std::string id;
  zy_shim::NSBundleMainBundleObjectForInfoDictionaryKey("CFBundleIdentifier",
                                                        &id);
  return id;
}

}  // namespace

// static
std::shared_ptr<ZyCDarwinNotificationCenter>
ZyCDarwinNotificationCenter::create() {
  return std::shared_ptr<ZyCDarwinNotificationCenter>(
      new ZyCDarwinNotificationCenter());
}

ZyCDarwinNotificationCenter::ZyCDarwinNotificationCenter()
    : main_bundle_id_(BundleID()) {}

ZyCDarwinNotificationCenter::~ZyCDarwinNotificationCenter() {
  mav_base::AutoLock lock(lock_);
  for (const auto& entry : observer_dic_)
    zy_shim::notify_cancel(entry.second.token);
}

std::string ZyCDarwinNotificationCenter::FullName(
    const std::string& name) const {
  return main_bundle_id_ + "_" + name;
}

void ZyCDarwinNotificationCenter::addObserverWithName(const std::string& name,
                                                      Callback callback) {
  if (name.empty())
    return;
  mav_base::AutoLock lock(lock_);
  auto it = observer_dic_.find(name);
  if (it != observer_dic_.end()) {
    it->second.callback = std::move(callback);
    return;
  }
  Observer observer;
  observer.callback = std::move(callback);
  std::weak_ptr<ZyCDarwinNotificationCenter> weak = weak_from_this();
  const std::string full = FullName(name);
  // The handler only hops to the main queue, as the platform's immediate
  // delivery does.
  zy_shim::notify_register_dispatch(
      full.c_str(), &observer.token, zy_shim::dispatch_get_global_queue(0, 0),
      [weak, name](int) {
        zy_shim::dispatch_async(zy_shim::dispatch_get_main_queue(),
                                [weak, name] {
                                  if (auto self = weak.lock())
                                    self->handleNotification(name);
                                });
      });
  observer_dic_.emplace(name, std::move(observer));
}

void ZyCDarwinNotificationCenter::removeObserverWithName(
    const std::string& name) {
  mav_base::AutoLock lock(lock_);
  auto it = observer_dic_.find(name);
  if (it == observer_dic_.end())
    return;
  zy_shim::notify_cancel(it->second.token);
  observer_dic_.erase(it);
}

void ZyCDarwinNotificationCenter::postNotificationName(
    const std::string& name) {
  const std::string full = FullName(name);
  zy_shim::NSLog("ZyCDarwinNotificationCenter post %s (%s)", name.c_str(),
                 full.c_str());
  zy_shim::notify_post(full.c_str());
}

void ZyCDarwinNotificationCenter::handleNotification(const std::string& name) {
  Callback callback;
  {
    mav_base::AutoLock lock(lock_);
    auto it = observer_dic_.find(name);
    if (it == observer_dic_.end() || !it->second.callback)
      return;
    callback = it->second.callback;
  }
  callback(name);
}

}  // namespace mavel
