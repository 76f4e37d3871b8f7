#include "kora/telemetry/otlp_http_exporter.h"

#include "kora/telemetry/internal_log_handle.h"
#include "nlohmann/json.hpp"

namespace kora {

namespace {

using Json = nlohmann::json;

Json Attributes(const TelemetryAttributes& attributes) {
  Json list = Json::array();
  for (const auto& [key, value] : attributes)
    list.push_back({{"key", key}, {"value", {{"string_value", value}}}});
  return list;
}

const char* SeverityText(LogSeverity severity) {
  switch (severity) {
    case LogSeverity::kInfo:
      return "INFO";
    case LogSeverity::kWarn:
      return "WARN";
    case LogSeverity::kError:
      return "ERROR";
  }
  return "INFO";
}

bool IsZero(const SpanId& id) {
  for (uint8_t b : id) {
    if (b)
      return false;
  }
  return true;
}

std::string Dump(const Json& document) {
  // Texts reported by the workstation are UTF-8; a stray byte is replaced
  // rather than losing the batch.
  return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

OtlpHttpExporter::OtlpHttpExporter(const OtlpExporterOptions& options)
    : options_(options) {}

OtlpHttpExporter::~OtlpHttpExporter() = default;

std::string OtlpHttpExporter::Hex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xf];
  }
  return hex;
}

std::string OtlpHttpExporter::SpansDocument(
    const std::vector<SpanData>& spans) const {
  Json list = Json::array();
  for (const SpanData& s : spans) {
    Json span = {
        {"trace_id", Hex(s.trace_id.data(), s.trace_id.size())},
        {"span_id", Hex(s.span_id.data(), s.span_id.size())},
        {"name", s.name},
        {"kind", 1},  // SPAN_KIND_INTERNAL
        {"start_time_unix_nano", std::to_string(s.start_ns)},
        {"end_time_unix_nano", std::to_string(s.end_ns)},
        {"attributes", Attributes(s.attributes)},
        {"status",
         {{"code", static_cast<int>(s.status)}, {"message", s.status_message}}},
    };
    if (!IsZero(s.parent_span_id)) {
      span["parent_span_id"] =
          Hex(s.parent_span_id.data(), s.parent_span_id.size());
    }
    Json events = Json::array();
    for (const SpanEventData& e : s.events) {
      events.push_back(
          {{"time_unix_nano", std::to_string(e.time_ns)}, {"name", e.name}});
    }
    span["events"] = std::move(events);
    list.push_back(std::move(span));
  }
  const Json document = {
      {"resource_spans",
       {{{"resource", {{"attributes", Attributes(options_.resource)}}},
         {"scope_spans",
          {{{"scope", {{"name", options_.scope_name}}},
            {"spans", std::move(list)}}}}}}}};
  return Dump(document);
}

std::string OtlpHttpExporter::LogsDocument(
    const std::vector<LogRecordData>& records) const {
  Json list = Json::array();
  for (const LogRecordData& r : records) {
    Json record = {
        {"time_unix_nano", std::to_string(r.time_ns)},
        {"observed_time_unix_nano", std::to_string(r.time_ns)},
        {"severity_number", static_cast<int>(r.severity)},
        {"severity_text", SeverityText(r.severity)},
        {"body", {{"string_value", r.body}}},
        {"attributes", Attributes(r.attributes)},
    };
    if (r.has_span) {
      record["trace_id"] = Hex(r.trace_id.data(), r.trace_id.size());
      record["span_id"] = Hex(r.span_id.data(), r.span_id.size());
      record["flags"] = r.trace_flags;
    }
    list.push_back(std::move(record));
  }
  const Json document = {
      {"resource_logs",
       {{{"resource", {{"attributes", Attributes(options_.resource)}}},
         {"scope_logs",
          {{{"scope", {{"name", options_.scope_name}}},
            {"log_records", std::move(list)}}}}}}}};
  return Dump(document);
}

bool OtlpHttpExporter::Send(const std::string& document, size_t count) {
  const std::vector<std::string> headers = {
      "Content-Type: application/json",
      std::string(kTenantHeader) + ": " + options_.tenant_id,
  };
  const CurlPostResult result =
      poster_.Post(options_.url, headers, document, options_.post);
  if (!result.ok || result.http_status < 200 || result.http_status >= 300) {
    failed_ += static_cast<int64_t>(count);
    InternalLogHandle::Get().Handle(
        InternalLogHandle::kError, __FILE__, __LINE__,
        ("OTLP export to " + options_.url + " failed: " +
         (result.ok ? "HTTP " + std::to_string(result.http_status)
                    : result.error))
            .c_str());
    return false;
  }
  exported_ += static_cast<int64_t>(count);
  return true;
}

bool OtlpHttpExporter::ExportSpans(const std::vector<SpanData>& spans) {
  return Send(SpansDocument(spans), spans.size());
}

bool OtlpHttpExporter::ExportLogs(const std::vector<LogRecordData>& records) {
  return Send(LogsDocument(records), records.size());
}

}  // namespace kora
