/*
 * Guards one Event4XReporter with a lock and checks C-style arguments for null before passing them
 * on. InitWithParams has to come first, since the other reporter calls have nothing to act on
 * until then. Values from the setters collect in the reporter until SendReport or ReportDau hands
 * them to the channel.
 */
#include "mavel_base/data_report/event_4x_reporter_apple.h"

#include <string>

#include "mavel_base/data_report/event_4x_report_channel.h"

namespace mavel {

Event4XReporterApple::Event4XReporterApple() = default;
Event4XReporterApple::~Event4XReporterApple() = default;

void Event4XReporterApple::InitWithParams(int64_t command,
                                          int64_t module_id,
                                          const char* stream_url,
                                          bool report_device_info,
                                          int64_t data_type) {
  mav_base::AutoLock hold(lock_);
  // Replaces any earlier reporter, whose common fields and unsent event fields are lost with it.
  // The 64-bit numbers are narrowed to 32 bits, so callers have to keep them within that range.
  reporter_ = std::make_unique<Event4XReporter>(
      static_cast<int32_t>(command), static_cast<int32_t>(module_id),
      stream_url ? stream_url : "", report_device_info,
      static_cast<int32_t>(data_type));
}

void Event4XReporterApple::SetCommonIntValue(const char* key, int64_t value) {
  mav_base::AutoLock hold(lock_);
  if (key && reporter_)
    reporter_->SetCommonIntValue(key, value);
}

void Event4XReporterApple::SetCommonStringValue(const char* key,
                                                const char* value) {
  mav_base::AutoLock hold(lock_);
  if (key && value && reporter_)
    reporter_->SetCommonStringValue(key, value);
}

void Event4XReporterApple::SetEventIntValue(const char* key, int64_t value) {
  mav_base::AutoLock hold(lock_);
  if (key && reporter_)
    reporter_->SetEventIntValue(key, value);
}

void Event4XReporterApple::SetEventStringValue(const char* key,
                                               const char* value) {
  mav_base::AutoLock hold(lock_);
  if (key && value && reporter_)
    reporter_->SetEventStringValue(key, value);
}

void Event4XReporterApple::SendReport() {
  mav_base::AutoLock hold(lock_);
  // Passing false puts the report at the back of the channel's queue, to go out with the send
  // timer.
  if (reporter_)
    reporter_->SendReport(false);
}

int64_t Event4XReporterApple::GetColdDownTime() const {
  // Needs no lock_, because nothing of reporter_ is read; it also works before InitWithParams.
  return Event4XReportChannel::GetReportInterval();
}

void Event4XReporterApple::ReportDau(int64_t event_id,
                                     int64_t code,
                                     const char* info) {
  mav_base::AutoLock hold(lock_);
  if (!reporter_)
    return;
  // Goes straight to reporter_, since this class's own setters would take lock_ a second time on
  // the same thread. One hold over all four steps keeps another thread's fields or send from
  // coming between them. Event fields set earlier and not yet sent go out in the same report.
  reporter_->SetEventStringValue("event_id", std::to_string(event_id));
  reporter_->SetEventStringValue("err_code", std::to_string(code));
  reporter_->SetEventStringValue("err_info", info ? info : "");
  reporter_->SendReport(false);
}

}  // namespace mavel
