// ZyCDarwinNotificationCenter: cross-process notifications between the app
// and its broadcast extension. A full name is the app's bundle identifier,
// "_" and the short name; callbacks get the short name, on the main queue.
//
// Made and dropped by the extension link; dropping it ends its observers.
// Any thread: the observer records are guarded by the centre's lock.
#ifndef VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_DARWIN_NOTIFICATION_CENTER_H_
#define VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_DARWIN_NOTIFICATION_CENTER_H_

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/synchronization/lock.h"

namespace mavel {

class ZyCDarwinNotificationCenter
    : public std::enable_shared_from_this<ZyCDarwinNotificationCenter> {
 public:
  using Callback = std::function<void(const std::string& name)>;

  static std::shared_ptr<ZyCDarwinNotificationCenter> create();
  ~ZyCDarwinNotificationCenter();

  // Replaces an earlier observer of the short name.
  void addObserverWithName(const std::string& name, Callback callback);
  void removeObserverWithName(const std::string& name);
  void postNotificationName(const std::string& name);

  const std::string& mainBundleID() const { return main_bundle_id_; }
  std::string FullName(const std::string& name) const;

 private:
  struct Observer {
    Callback callback;
    int token = 0;
  };

  ZyCDarwinNotificationCenter();
  // On the main queue.
  void handleNotification(const std::string& name);

  const std::string main_bundle_id_;
  mav_base::Lock lock_;
  std::map<std::string, Observer> observer_dic_;  // Guarded by lock_.
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_DARWIN_NOTIFICATION_CENTER_H_
