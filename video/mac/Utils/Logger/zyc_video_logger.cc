/*
 * Formats a message once and sends it two ways: to the engine log, if its level has a severity,
 * and to the delegate, if one is still alive. The two are independent, so a level without a
 * severity still reaches the delegate.
 */
#include "video/mac/Utils/Logger/zyc_video_logger.h"

#include <stdarg.h>

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"

namespace mavel {

ZyCVideoLoggerDelegate::~ZyCVideoLoggerDelegate() = default;

// static
ZyCVideoLogger* ZyCVideoLogger::sharedInstance() {
  // Initialised once even when several threads call first; never deleted, so it stays valid while
  // the process shuts down.
  static ZyCVideoLogger* const instance = new ZyCVideoLogger();
  return instance;
}

// static
mav_base::Optional<int> ZyCVideoLogger::EngineSeverityForLevel(int level) {
  switch (level) {
    case 0:
    case 1:
    case 2:
      return mav_logging::LOG_INFO;
    case 3:
      return mav_logging::LOG_WARNING;
    case 4:
      return mav_logging::LOG_ERROR;
    case 5:
      return mav_logging::LOG_FATAL;
    default:
      return mav_base::nullopt;
  }
}

ZyCVideoLogger::ZyCVideoLogger() = default;
ZyCVideoLogger::~ZyCVideoLogger() = default;

void ZyCVideoLogger::logAtLevel(int level, const char* format, ...) {
  std::string message;
  // A null format is allowed and leaves the message empty.
  if (format) {
    va_list args;
    va_start(args, format);
    mav_base::StringAppendV(&message, format, args);
    va_end(args);
  }
  // Done before either output, so both see the same text.
  if (!mav_base::IsStringUTF8(message))
    message.clear();

  if (mav_base::Optional<int> severity = EngineSeverityForLevel(level)) {
    // A fatal line would end the process; a video message never should, so
    // the most severe level is written as an error.
    const int written = *severity >= mav_logging::LOG_FATAL
                            ? mav_logging::LOG_ERROR
                            : *severity;
    if (mav_logging::ShouldCreateLogMessage(written)) {
      mav_logging::LogConfig config;
      config.enabled = false;
      mav_logging::LogMessage(__FILE__, __LINE__,
                              "logAtLevel:message:", written, config, this)
              .stream()
          << message;
    }
  }

  // The strong reference keeps the delegate alive through the call. The call comes after the lock
  // is released, so a delegate may itself call setDelegate or log without deadlocking.
  std::shared_ptr<ZyCVideoLoggerDelegate> delegate;
  {
    mav_base::AutoLock lock(lock_);
    delegate = delegate_.lock();
  }
  // Receives the level as passed in: 5 stays 5 here although the line was written as an error.
  if (delegate)
    delegate->onVideoLogMessage(message, level);
}

std::weak_ptr<ZyCVideoLoggerDelegate> ZyCVideoLogger::delegate() const {
  mav_base::AutoLock lock(lock_);
  return delegate_;
}

void ZyCVideoLogger::setDelegate(
    std::weak_ptr<ZyCVideoLoggerDelegate> delegate) {
  mav_base::AutoLock lock(lock_);
  delegate_ = std::move(delegate);
}

}  // namespace mavel
