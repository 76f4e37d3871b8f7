// Event4XReporterApple: the platform layers' face of Event4XReporter, as a
// C++ class: one reporter built by InitWithParams, every use serialised by
// `lock_`, so that any thread may call it. Absent keys or values (null) and
// a reporter that was never built make the setters do nothing.
#ifndef MAVEL_BASE_DATA_REPORT_EVENT_4X_REPORTER_APPLE_H_
#define MAVEL_BASE_DATA_REPORT_EVENT_4X_REPORTER_APPLE_H_

#include <stdint.h>

#include <memory>

#include "base/synchronization/lock.h"
#include "mavel_base/data_report/event_4x_reporter.h"

namespace mavel {

class Event4XReporterApple {
 public:
  Event4XReporterApple();
  Event4XReporterApple(const Event4XReporterApple&) = delete;
  Event4XReporterApple& operator=(const Event4XReporterApple&) = delete;
  ~Event4XReporterApple();

  void InitWithParams(int64_t command,
                      int64_t module_id,
                      const char* stream_url,
                      bool report_device_info,
                      int64_t data_type);
  void SetCommonIntValue(const char* key, int64_t value);
  void SetCommonStringValue(const char* key, const char* value);
  void SetEventIntValue(const char* key, int64_t value);
  void SetEventStringValue(const char* key, const char* value);
  void SendReport();
  // The channel's report interval in ms.
  int64_t GetColdDownTime() const;
  // A daily-active-use event: "event_id", "err_code" and "err_info" (a null
  // info is empty), then sent.
  void ReportDau(int64_t event_id, int64_t code, const char* info);

 private:
  mav_base::Lock lock_;
  std::unique_ptr<Event4XReporter> reporter_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_DATA_REPORT_EVENT_4X_REPORTER_APPLE_H_
