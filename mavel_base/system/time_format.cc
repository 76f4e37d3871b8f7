#include "mavel_base/system/time_format.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

#include "base/logging.h"
#include "base/synchronization/lock.h"

namespace mavel {

namespace {

// Holds the one date formatter of the process. Built on first use, never
// destroyed. The formatter is reconfigured by every call, so it is only
// touched under the lock.
class ZyTimeFormatterFactory {
 public:
  static ZyTimeFormatterFactory* shareInstance() {
    static ZyTimeFormatterFactory* instance = new ZyTimeFormatterFactory;
    return instance;
  }

  ZyTimeFormatterFactory(const ZyTimeFormatterFactory&) = delete;
  ZyTimeFormatterFactory& operator=(const ZyTimeFormatterFactory&) = delete;

  mav_base::Lock& lock() { return lock_; }
  // Null when ICU could not make one.
  icu::SimpleDateFormat* getDateFormatter() { return formatter_.get(); }

 private:
  ZyTimeFormatterFactory() {
    UErrorCode status = U_ZERO_ERROR;
    formatter_ = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString(), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) {
      LOG(ERROR) << "TimeFormat: no date formatter: " << u_errorName(status);
      formatter_.reset();
    }
  }

  mav_base::Lock lock_;
  std::unique_ptr<icu::SimpleDateFormat> formatter_;
};

}  // namespace

// static
std::string TimeFormat::Format(int64_t time_ms, const std::string& format) {
  ZyTimeFormatterFactory* factory = ZyTimeFormatterFactory::shareInstance();
  mav_base::AutoLock lock(factory->lock());
  icu::SimpleDateFormat* formatter = factory->getDateFormatter();
  if (!formatter)
    return std::string();

  UErrorCode status = U_ZERO_ERROR;
  formatter->applyPattern(icu::UnicodeString::fromUTF8(format));
  // The zone is looked up at each call: the device may have moved.
  auto calendar = std::make_unique<icu::GregorianCalendar>(
      icu::TimeZone::createDefault(), icu::Locale("en_US_POSIX"), status);
  if (U_FAILURE(status))
    return std::string();
  formatter->adoptCalendar(calendar.release());

  const int64_t seconds = time_ms / 1000;
  const UDate date = static_cast<UDate>(seconds) * 1000.0;
  icu::UnicodeString text;
  formatter->format(date, text);
  std::string result;
  text.toUTF8String(result);
  return result;
}

}  // namespace mavel
