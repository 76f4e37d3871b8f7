// Event4XReporter: builds one JSON event report for the event-report
// channel: fixed top-level fields, a block of common fields kept for the
// reporter's life and a block of event fields cleared after each send. On
// the wire the report is the top fields plus "data", an array of one object
// holding the common fields overlaid by the event fields.
//
// Not locked: one owner uses it on one thread at a time. The utilities
// below may be called on any thread.
#ifndef MAVEL_BASE_DATA_REPORT_EVENT_4X_REPORTER_H_
#define MAVEL_BASE_DATA_REPORT_EVENT_4X_REPORTER_H_

#include <stdint.h>

#include <string>

#include "base/time/time.h"
#include "base/values.h"

namespace mavel {

// The room URLs of the service: "room://" and its domain. Their stream id is
// the query's sdkappid, roomid and userid.
extern const char kRTMPRoomPrefix[];

class Event4XReporter {
 public:
  // Without device info the common block carries "str_stream_url" instead
  // of the eight device fields.
  Event4XReporter(int32_t command,
                  int32_t module_id,
                  const std::string& stream_url,
                  bool report_device_info,
                  int32_t data_type);
  Event4XReporter(const Event4XReporter&) = delete;
  Event4XReporter& operator=(const Event4XReporter&) = delete;
  ~Event4XReporter();

  void SetCommonIntValue(const std::string& key, int64_t value);
  void SetCommonStringValue(const std::string& key, const std::string& value);
  void SetEventIntValue(const std::string& key, int64_t value);
  void SetEventStringValue(const std::string& key, const std::string& value);

  // The report as JSON text; false when it cannot be written.
  bool BuildReport(std::string* json) const;
  // Hands the report to the event channel (kept across restarts) and clears
  // the event fields; a report that cannot be written is dropped and the
  // event fields stay.
  void SendReport(bool send_now);

 private:
  mav_base::DictionaryValue top_;
  mav_base::DictionaryValue common_;
  mav_base::DictionaryValue event_;
};

// A random version-4 UUID text (lower-case, 36 characters) from one
// process-wide, tick-seeded MT19937; it is a report token, not a secret.
std::string GenerateUuidV4();
// The stream id of a stream or room URL (percent- and "+"-decoded first).
std::string GetStreamIdFromUrl(const std::string& url);
// Local calendar time as "YYYY-MM-DDTHH:MM:SS.mmm+0800"; the suffix is fixed
// whatever the device's zone, as the report service expects.
std::string GetFormattedTime(mav_base::Time time);
// The platform number of the reports: 1.
uint32_t GetOnlinePlatformType();

}  // namespace mavel

#endif  // MAVEL_BASE_DATA_REPORT_EVENT_4X_REPORTER_H_
