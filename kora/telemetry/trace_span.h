// TraceSpan: one span of a workstation operation, handed out shared by
// ZyLogger::getTraceSpan. Callers add events and a status and end it; an
// unended span ends when its last holder lets go. The finished span goes to
// the batch processor of the provider that started it (dropped when that
// provider has been shut down). Any thread; `mutex_` guards the data.
#ifndef KORA_TELEMETRY_TRACE_SPAN_H_
#define KORA_TELEMETRY_TRACE_SPAN_H_

#include <memory>
#include <mutex>
#include <string>

#include "kora/telemetry/batch_processor.h"
#include "kora/telemetry/telemetry_records.h"

namespace kora {

class TraceSpan {
 public:
  using Processor = BatchProcessor<SpanData>;

  // `processor` may be null: the span then records nothing anywhere.
  TraceSpan(SpanData data, std::shared_ptr<Processor> processor);
  TraceSpan(const TraceSpan&) = delete;
  TraceSpan& operator=(const TraceSpan&) = delete;
  ~TraceSpan();

  // An event stamped with the wall clock now.
  void AddEvent(const std::string& name);
  void SetStatus(SpanStatus status, const std::string& description);
  // Sets (or replaces) the attribute `key`; numbers go as their decimal
  // text, as on the remote log records.
  void SetAttribute(const std::string& key, const std::string& value);
  // The first call ends the span; later ones do nothing.
  void End();

  const TraceId& trace_id() const { return trace_id_; }
  const SpanId& span_id() const { return span_id_; }
  // Sampled.
  uint8_t trace_flags() const { return 1; }

 private:
  const TraceId trace_id_;
  const SpanId span_id_;
  std::mutex mutex_;
  SpanData data_;       // Guarded by mutex_.
  bool ended_ = false;  // Guarded by mutex_.
  std::shared_ptr<Processor> processor_;
};

}  // namespace kora

#endif  // KORA_TELEMETRY_TRACE_SPAN_H_
