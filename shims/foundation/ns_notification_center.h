// Stand-in for Foundation's notification centre on Linux: observers by name
// (and optionally by sender) with a block, removal, and posting. As with a
// nil queue on the platform, blocks run synchronously on the posting thread,
// in the order the observers were added.
//
// A post works on the observers present when it begins; one removed before
// its turn comes is skipped. No lock is held while a block runs, so blocks
// may add, remove and post themselves. An observer removed on one thread
// while its block runs on another finishes that run.
//
// The default centre lives until the process ends; other centres (tests)
// are owned by their creator. Every call may be made from any thread.
#ifndef SHIMS_FOUNDATION_NS_NOTIFICATION_CENTER_H_
#define SHIMS_FOUNDATION_NS_NOTIFICATION_CENTER_H_

#include <stdint.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zy_shim {

// A notification's userInfo dictionary. Numbers are uint64_t (what
// -unsignedIntegerValue reads), flags bool, texts std::string; a framework
// puts its own objects (a route description) as they are.
using NSNotificationUserInfo = std::map<std::string, std::any>;

struct NSNotification {
  std::string name;
  // The sender; null for none.
  const void* object = nullptr;
  NSNotificationUserInfo user_info;
};

// What %@ prints for a notification: its name, sender and user info, the
// numbers, flags and texts by value, other objects as "<object>".
std::string NSNotificationDescription(const NSNotification& notification);

// The number under `key` (a flag reads as 0 or 1); false when there is none.
bool NSNotificationUserInfoNumber(const NSNotification& notification,
                                  const std::string& key,
                                  uint64_t* value);

using NSNotificationBlock = std::function<void(const NSNotification&)>;

// What -addObserverForName:object:queue:usingBlock: returns; 0 is no
// observer.
using NSNotificationObserver = uint64_t;

class NSNotificationCenter {
 public:
  NSNotificationCenter();
  ~NSNotificationCenter();
  NSNotificationCenter(const NSNotificationCenter&) = delete;
  NSNotificationCenter& operator=(const NSNotificationCenter&) = delete;

  // [NSNotificationCenter defaultCenter].
  static NSNotificationCenter* DefaultCenter();

  // -addObserverForName:object:queue:usingBlock: with a nil queue. A null
  // `name` observes every name, a null `object` every sender. Returns the
  // observer to remove later; 0 (nothing added) for an empty block.
  NSNotificationObserver AddObserverForName(const char* name,
                                            const void* object,
                                            NSNotificationBlock block);
  // -removeObserver:. Unknown and 0 observers are ignored.
  void RemoveObserver(NSNotificationObserver observer);
  // -postNotificationName:object:.
  void PostNotificationName(const std::string& name, const void* object);
  // -postNotificationName:object:userInfo:.
  void PostNotificationName(const std::string& name,
                            const void* object,
                            NSNotificationUserInfo user_info);

 private:
  struct Entry;

  std::mutex mutex_;
  uint64_t next_id_ = 1;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace zy_shim

#endif  // SHIMS_FOUNDATION_NS_NOTIFICATION_CENTER_H_
