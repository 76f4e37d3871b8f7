// The records the telemetry exports: finished spans and remote log records,
// with their text attributes. Plain values, moved from the reporting thread
// into a batch processor.
#ifndef KORA_TELEMETRY_TELEMETRY_RECORDS_H_
#define KORA_TELEMETRY_TELEMETRY_RECORDS_H_

#include <stdint.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kora {

using TraceId = std::array<uint8_t, 16>;
using SpanId = std::array<uint8_t, 8>;
// Text attributes in key order.
using TelemetryAttributes = std::vector<std::pair<std::string, std::string>>;
// A snapshot of the attributes, shared by every record and span made while
// it was current; never changed once made.
using SharedAttributes = std::shared_ptr<const TelemetryAttributes>;

// Nanoseconds since the Unix epoch, from the wall clock.
uint64_t WallClockNowNs();

enum class SpanStatus : int32_t {
  kUnset = 0,
  kOk = 1,
  kError = 2,
};

struct SpanEventData {
  uint64_t time_ns = 0;
  std::string name;
};

struct SpanData {
  TraceId trace_id = {};
  SpanId span_id = {};
  SpanId parent_span_id = {};  // All zero for a root span.
  std::string name;
  uint64_t start_ns = 0;
  uint64_t end_ns = 0;
  SharedAttributes attributes;
  std::vector<SpanEventData> events;
  SpanStatus status = SpanStatus::kUnset;
  std::string status_message;
};

// OTLP severity numbers of the three kinds of remote log record.
enum class LogSeverity : int32_t {
  kInfo = 9,
  kWarn = 13,
  kError = 17,
};

struct LogRecordData {
  uint64_t time_ns = 0;
  LogSeverity severity = LogSeverity::kInfo;
  std::string body;
  SharedAttributes attributes;
  // Set for a record tied to a span.
  bool has_span = false;
  TraceId trace_id = {};
  SpanId span_id = {};
  uint8_t trace_flags = 0;
};

}  // namespace kora

#endif  // KORA_TELEMETRY_TELEMETRY_RECORDS_H_
