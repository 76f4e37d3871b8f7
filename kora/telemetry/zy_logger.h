// ZyLogger: the workstation's process-wide telemetry. Hands out spans for the
// workstation's operations and emits remote log records carrying the client
// attributes, both exported over OTLP/HTTP (JSON) in batches to the
// telemetry host of the agent's region, with that region's tenant.
//
// getInstance/destroyInstance are serialised by one mutex; destroyInstance
// must not race other reporters (the workstation calls it last). Reports,
// spans and attribute changes come from any thread: `lock_` guards the
// attributes and the current provider, and a report only enqueues; exports
// run on the batch processors' threads.
//
// Design note: the attributes are an immutable snapshot that every record
// and span made while it is current shares, replaced whole when one changes
// (rarely: at login and around a room entry). Copying the seven attribute
// texts into each record, as the plain form did, cost about 1 us a report
// against a 0.26 us floor (bench/zy_logger_bench.cc, BM_ReportInfo against
// BM_ReportInfoFloor): the exporter thread freed the copies the reporting
// thread had allocated.
#ifndef KORA_TELEMETRY_ZY_LOGGER_H_
#define KORA_TELEMETRY_ZY_LOGGER_H_

#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>

#include "base/synchronization/lock.h"
#include "kora/telemetry/telemetry_records.h"
#include "kora/telemetry/trace_span.h"

namespace kora {

class TelemetryProvider;

class ZyLogger {
 public:
  static constexpr char kDefaultTenant[] = "kora";
  static constexpr char kInternationalTenant[] = "korasg";
  static constexpr char kServiceName[] = "native-kora-sdk";
  static constexpr char kTracerName[] = "kora-cpp-tracer";
  static constexpr char kLoggerName[] = "kora-cpp-logger";
  static constexpr char kLoggerLibraryName[] = "opentelelemtry_library";
  static constexpr char kSdkVersion[] = "2.12.0527";

  // What every provider of the process has exported or dropped so far,
  // counted when a provider is flushed and shut down.
  struct Totals {
    int64_t spans_exported = 0;
    int64_t logs_exported = 0;
    // Refused by a full queue, or lost by a failed export.
    int64_t dropped = 0;
  };

  static ZyLogger* getInstance();
  // Flushes both exporters and destroys the object; a later getInstance
  // builds a new one for the default region.
  static void destroyInstance();
  static Totals GetTotals();
  // "client.uui": 16 hex digits drawn once per process.
  static const std::string& Uui();

  ZyLogger(const ZyLogger&) = delete;
  ZyLogger& operator=(const ZyLogger&) = delete;

  // Points the exporters at the region's host and tenant; the region in use
  // already does nothing.
  void updateReportDomain(bool international);
  // "client.loginUserId", "client.loginType", "client.loginSDKAppID".
  void setLoginInfo(const char* user_id, int32_t type, uint32_t sdk_app_id);
  void setUserAgentStr(const char* text);
  // "client." + key = the decimal value, and its removal.
  void addLogAttribute(const std::string& key, int32_t value);
  void removeLogAttribute(const std::string& key);

  // A root span, or a child of the given context.
  std::shared_ptr<TraceSpan> getTraceSpan(const std::string& name);
  std::shared_ptr<TraceSpan> getTraceSpan(const std::string& name,
                                          const uint8_t trace_id[16],
                                          const uint8_t span_id[8]);

  void reportInfo(const std::string& text);
  void reportWarning(const std::string& text);
  void reportError(const std::string& text);
  // Mark the span ("Info" unset, "Error" error) and emit a record tied to
  // it; a null span emits nothing.
  void reportSpanLog(const std::string& text,
                     const std::shared_ptr<TraceSpan>& span);
  void reportSpanError(const std::string& text,
                       const std::shared_ptr<TraceSpan>& span);

  std::string currentHost() const;
  std::string currentTenant() const;
  TelemetryAttributes attributesForTesting() const;

 private:
  ZyLogger();
  ~ZyLogger();

  void init(const std::string& host, const std::string& tenant);
  void initInternalLogger();
  void cleanupLogger();
  void CleanupTracer();
  // `lock_` held.
  void SetAttribute(const std::string& key, const std::string& value);
  void Emit(LogSeverity severity,
            const std::string& text,
            const TraceSpan* span);
  std::shared_ptr<TraceSpan> StartSpan(const std::string& name,
                                       const TraceId* trace_id,
                                       const SpanId* parent);

  static std::mutex instance_mutex_;
  static ZyLogger* instance_;

  mutable mav_base::Lock lock_;
  // Guarded by lock_. Replaced, never changed in place: records and spans
  // share the snapshot that was current when they were made.
  SharedAttributes attributes_;
  std::shared_ptr<TelemetryProvider> provider_;
  std::string host_;
  std::string tenant_;
};

}  // namespace kora

#endif  // KORA_TELEMETRY_ZY_LOGGER_H_
