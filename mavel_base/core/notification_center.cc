/*
 * Keeps lists of observers under a key made from a notification id and a name, and removes them by
 * owner. Owners are held weakly, so an entry can outlive its subscriber until an unsubscribe on
 * the same key sweeps it out.
 */
#include "mavel_base/core/notification_center.h"

#include "base/logging.h"

namespace core {

namespace {

// Compares the shared ownership rather than the addresses, which also works for expired pointers.
bool SameOwner(const std::weak_ptr<void>& a, const std::weak_ptr<void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

NotificationCenter::NotificationCenter() {
  observers_.max_load_factor(1.0f);
}

NotificationCenter::~NotificationCenter() = default;

// static
NotificationCenter* NotificationCenter::GetInstance() {
  // Allocated once and never deleted, so it stays usable during static destruction at exit.
  static NotificationCenter* const instance = new NotificationCenter();
  return instance;
}

// static
std::string NotificationCenter::GenerateEventId(const NotificationId& id,
                                                const std::string& name) {
  // The number ends at the first underscore, so names that contain underscores cannot make two
  // pairs collide: id 1 with "2_x" gives "1_2_x".
  return std::to_string(static_cast<int32_t>(id)) + "_" + name;
}

void NotificationCenter::UnsubscribeEvent(const NotificationId& id,
                                          const std::string& name,
                                          std::weak_ptr<void> owner) {
  // An owner already being destroyed counts as expired, so unsubscribing from its destructor ends
  // here.
  if (owner.expired())
    return;
  auto found = observers_.find(GenerateEventId(id, name));
  if (found == observers_.end())
    return;
  found->second.remove_if([&owner](const Observer& observer) {
    return observer.owner.expired() || SameOwner(observer.owner, owner);
  });
  if (found->second.empty())
    observers_.erase(found);
}

size_t NotificationCenter::ObserverCountForTesting(
    const NotificationId& id,
    const std::string& name) const {
  // Counts entries whose owner has expired but which have not been swept out yet.
  auto found = observers_.find(GenerateEventId(id, name));
  return found == observers_.end() ? 0 : found->second.size();
}

// static
void NotificationCenter::LogTypeMismatch(const std::string& key,
                                         const Observer& observer) {
  LOG(ERROR) << "NotificationCenter: broadcast of " << key
             << " skips the subscriber from " << observer.location.ToString()
             << ": it was filed with another callback type";
}

}  // namespace core
