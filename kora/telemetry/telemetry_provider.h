// TelemetryProvider: the span and log-record pipelines of one report host
// and tenant: each an OTLP/HTTP exporter behind a batch processor. Built by
// ZyLogger when a region is set up and flushed and shut down when it is
// replaced. Shared by ZyLogger and the spans it started; the processors take
// records from any thread.
#ifndef KORA_TELEMETRY_TELEMETRY_PROVIDER_H_
#define KORA_TELEMETRY_TELEMETRY_PROVIDER_H_

#include <memory>
#include <string>

#include "kora/telemetry/batch_processor.h"
#include "kora/telemetry/otlp_http_exporter.h"
#include "kora/telemetry/telemetry_records.h"

namespace kora {

class TelemetryProvider {
 public:
  TelemetryProvider(const std::string& host, const std::string& tenant);
  TelemetryProvider(const TelemetryProvider&) = delete;
  TelemetryProvider& operator=(const TelemetryProvider&) = delete;
  ~TelemetryProvider();

  const std::shared_ptr<BatchProcessor<SpanData>>& spans() { return spans_; }
  const std::shared_ptr<BatchProcessor<LogRecordData>>& logs() { return logs_; }

  // Waits until every queued record has been exported or lost, then stops
  // both pipelines.
  void FlushAndShutdown();

  int64_t spans_exported() const { return span_exporter_->exported(); }
  int64_t logs_exported() const { return log_exporter_->exported(); }
  int64_t dropped() const;

 private:
  std::shared_ptr<OtlpHttpExporter> span_exporter_;
  std::shared_ptr<OtlpHttpExporter> log_exporter_;
  std::shared_ptr<BatchProcessor<SpanData>> spans_;
  std::shared_ptr<BatchProcessor<LogRecordData>> logs_;
};

}  // namespace kora

#endif  // KORA_TELEMETRY_TELEMETRY_PROVIDER_H_
