// ZyCVideoLogger: the process-wide logging entry of the platform video
// classes (GL and Metal base, the pixel-transfer session, the capturers).
// A leveled, printf-formatted message becomes an engine log line and also
// goes to the delegate when one is set.
//
// Levels: 0 to 2 information, 3 warning, 4 error, 5 the most severe; the
// video classes use 1 to 4. Any thread: the only state is the weak
// delegate, guarded by a lock that is not held while the delegate runs.
#ifndef VIDEO_MAC_UTILS_LOGGER_ZYC_VIDEO_LOGGER_H_
#define VIDEO_MAC_UTILS_LOGGER_ZYC_VIDEO_LOGGER_H_

#include <memory>
#include <string>

#include "base/optional.h"
#include "base/synchronization/lock.h"

namespace mavel {

class ZyCVideoLoggerDelegate {
 public:
  virtual ~ZyCVideoLoggerDelegate();
  // The formatted message and the level it was logged at.
  virtual void onVideoLogMessage(const std::string& message, int level) = 0;
};

class ZyCVideoLogger {
 public:
  // Created on first use, never destroyed.
  static ZyCVideoLogger* sharedInstance();

  // The engine log severity of a level (0 information, 1 warning, 2 error,
  // 3 the most severe); none above 5 and below 0.
  static mav_base::Optional<int> EngineSeverityForLevel(int level);

  ZyCVideoLogger();
  ZyCVideoLogger(const ZyCVideoLogger&) = delete;
  ZyCVideoLogger& operator=(const ZyCVideoLogger&) = delete;
  ~ZyCVideoLogger();

  // A message that is not UTF-8 text counts as empty.
  void logAtLevel(int level, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

  std::weak_ptr<ZyCVideoLoggerDelegate> delegate() const;
  void setDelegate(std::weak_ptr<ZyCVideoLoggerDelegate> delegate);

 private:
  mutable mav_base::Lock lock_;
  std::weak_ptr<ZyCVideoLoggerDelegate> delegate_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_LOGGER_ZYC_VIDEO_LOGGER_H_
