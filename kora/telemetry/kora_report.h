// KORA_REPORT: one line of the workstation core or its SIP user agent to
// both of its sinks at the same severity: the remote log (ZyLogger) and the
// workstation log (subsystem APP, with the source file and the function).
// Any thread.
#ifndef KORA_TELEMETRY_KORA_REPORT_H_
#define KORA_TELEMETRY_KORA_REPORT_H_

#include <stdint.h>

#include <string>

#include "kora/sip/sipx/log.h"

namespace kora {

// The remote half: kErr as an error, kWarning as a warning, else info.
void ReportRemote(int32_t level, const std::string& text);

}  // namespace kora

// `level` is a sipx::Log level name: kInfo, kWarning or kErr.
#define KORA_REPORT(level, text)                                       \
  do {                                                                 \
    const std::string kora_report_line_ = (text);                      \
    ::kora::ReportRemote(::kora::sipx::Log::level, kora_report_line_); \
    KORA_APP_LOG(level, kora_report_line_);                            \
  } while (0)

#endif  // KORA_TELEMETRY_KORA_REPORT_H_
