#include "shims/foundation/ns_notification_center.h"

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace zy_shim {

struct NSNotificationCenter::Entry {
  NSNotificationObserver id = 0;
  bool any_name = true;
  std::string name;
  const void* object = nullptr;
  NSNotificationBlock block;
  // Set by RemoveObserver; a post that copied the entry before skips it.
  std::atomic<bool> removed{false};
};

std::string NSNotificationDescription(const NSNotification& notification) {
  char sender[32];
  snprintf(sender, sizeof(sender), "%p", notification.object);
  std::string text = "NSConcreteNotification name = " + notification.name +
                     "; object = " + (notification.object ? sender : "(null)");
  if (notification.user_info.empty())
    return text;
  text += "; userInfo = {";
  for (const auto& [key, value] : notification.user_info) {
    text += " " + key + " = ";
    if (const uint64_t* number = std::any_cast<uint64_t>(&value))
      text += std::to_string(*number);
    else if (const bool* flag = std::any_cast<bool>(&value))
      text += *flag ? "1" : "0";
    else if (const std::string* s = std::any_cast<std::string>(&value))
      text += *s;
    else
      text += "<object>";
    text += ";";
  }
  return text + " }";
}

bool NSNotificationUserInfoNumber(const NSNotification& notification,
                                  const std::string& key,
                                  uint64_t* value) {
  auto it = notification.user_info.find(key);
  if (it == notification.user_info.end())
    return false;
  if (const uint64_t* number = std::any_cast<uint64_t>(&it->second)) {
    *value = *number;
    return true;
  }
  if (const bool* flag = std::any_cast<bool>(&it->second)) {
    *value = *flag ? 1 : 0;
    return true;
  }
  return false;
}

NSNotificationCenter::NSNotificationCenter() = default;
NSNotificationCenter::~NSNotificationCenter() = default;

// static
NSNotificationCenter* NSNotificationCenter::DefaultCenter() {
  static NSNotificationCenter* center = new NSNotificationCenter;
  return center;
}

NSNotificationObserver NSNotificationCenter::AddObserverForName(
    const char* name,
    const void* object,
    NSNotificationBlock block) {
  if (!block)
    return 0;
  auto entry = std::make_shared<Entry>();
  entry->any_name = name == nullptr;
  if (name)
    entry->name = name;
  entry->object = object;
  entry->block = std::move(block);
  std::lock_guard<std::mutex> hold(mutex_);
  entry->id = next_id_++;
  entries_.push_back(entry);
  return entry->id;
}

void NSNotificationCenter::RemoveObserver(NSNotificationObserver observer) {
  if (observer == 0)
    return;
  std::shared_ptr<Entry> removed;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [observer](const std::shared_ptr<Entry>& e) {
                             return e->id == observer;
                           });
    if (it == entries_.end())
      return;
    removed = std::move(*it);
    entries_.erase(it);
    removed->removed.store(true, std::memory_order_release);
  }
  // The block (and what it holds) may go here, outside the lock, unless a
  // post still runs it.
}

void NSNotificationCenter::PostNotificationName(const std::string& name,
                                                const void* object) {
  PostNotificationName(name, object, NSNotificationUserInfo());
}

void NSNotificationCenter::PostNotificationName(
    const std::string& name,
    const void* object,
    NSNotificationUserInfo user_info) {
  std::vector<std::shared_ptr<Entry>> matching;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& entry : entries_) {
      if (!entry->any_name && entry->name != name)
        continue;
      if (entry->object && entry->object != object)
        continue;
      matching.push_back(entry);
    }
  }
  const NSNotification notification{name, object, std::move(user_info)};
  for (const auto& entry : matching) {
    if (entry->removed.load(std::memory_order_acquire))
      continue;
    entry->block(notification);
  }
}

}  // namespace zy_shim
