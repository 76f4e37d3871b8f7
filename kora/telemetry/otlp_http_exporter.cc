#include "kora/telemetry/otlp_http_exporter.h"

#include "base/json/string_escape.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "kora/telemetry/internal_log_handle.h"

namespace kora {

namespace {

void AppendText(const std::string& text, std::string* out) {
  // Texts reported by the workstation are UTF-8; a stray byte becomes
  // U+FFFD rather than losing the batch.
  mav_base::EscapeJSONString(text, /*put_in_quotes=*/true, out);
}

void AppendNumberText(uint64_t value, std::string* out) {
  *out += '"';
  *out += std::to_string(value);
  *out += '"';
}

void AppendHex(const uint8_t* bytes, size_t size, std::string* out) {
  *out += '"';
  *out += mav_base::ToLowerASCII(mav_base::HexEncode(bytes, size));
  *out += '"';
}

void AppendAttributes(const TelemetryAttributes& attributes, std::string* out) {
  *out += '[';
  bool first = true;
  for (const auto& [key, value] : attributes) {
    if (!first)
      *out += ',';
    first = false;
    *out += "{\"key\":";
    AppendText(key, out);
    *out += ",\"value\":{\"string_value\":";
    AppendText(value, out);
    *out += "}}";
  }
  *out += ']';
}

// {"resource_X":[{"resource":{"attributes":[...]},"scope_X":[{"scope":
// {"name":...},"ITEMS":[ ... the caller's items ... ]}]}]}
void OpenDocument(const char* resource_key,
                  const char* scope_key,
                  const char* items_key,
                  const TelemetryAttributes& resource,
                  const std::string& scope_name,
                  std::string* out) {
  *out += "{\"";
  *out += resource_key;
  *out += "\":[{\"resource\":{\"attributes\":";
  AppendAttributes(resource, out);
  *out += "},\"";
  *out += scope_key;
  *out += "\":[{\"scope\":{\"name\":";
  AppendText(scope_name, out);
  *out += "},\"";
  *out += items_key;
  *out += "\":[";
}

void CloseDocument(std::string* out) {
  *out += "]}]}]}";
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

}  // namespace

OtlpHttpExporter::OtlpHttpExporter(const OtlpExporterOptions& options)
    : options_(options) {}

OtlpHttpExporter::~OtlpHttpExporter() = default;

std::string OtlpHttpExporter::Hex(const uint8_t* bytes, size_t size) {
  return mav_base::ToLowerASCII(mav_base::HexEncode(bytes, size));
}

std::string OtlpHttpExporter::SpansDocument(
    const std::vector<SpanData>& spans) const {
  std::string out;
  out.reserve(512 + spans.size() * 768);
  OpenDocument("resource_spans", "scope_spans", "spans", options_.resource,
               options_.scope_name, &out);
  bool first = true;
  for (const SpanData& s : spans) {
    if (!first)
      out += ',';
    first = false;
    out += "{\"trace_id\":";
    AppendHex(s.trace_id.data(), s.trace_id.size(), &out);
    out += ",\"span_id\":";
    AppendHex(s.span_id.data(), s.span_id.size(), &out);
    if (!IsZero(s.parent_span_id)) {
      out += ",\"parent_span_id\":";
      AppendHex(s.parent_span_id.data(), s.parent_span_id.size(), &out);
    }
    out += ",\"name\":";
    AppendText(s.name, &out);
    out += ",\"kind\":1";  // SPAN_KIND_INTERNAL
    out += ",\"start_time_unix_nano\":";
    AppendNumberText(s.start_ns, &out);
    out += ",\"end_time_unix_nano\":";
    AppendNumberText(s.end_ns, &out);
    out += ",\"attributes\":";
    AppendAttributes(s.attributes ? *s.attributes : TelemetryAttributes(),
                     &out);
    out += ",\"events\":[";
    for (size_t i = 0; i < s.events.size(); ++i) {
      if (i)
        out += ',';
      out += "{\"time_unix_nano\":";
      AppendNumberText(s.events[i].time_ns, &out);
      out += ",\"name\":";
      AppendText(s.events[i].name, &out);
      out += '}';
    }
    out += "],\"status\":{\"code\":";
    out += std::to_string(static_cast<int>(s.status));
    out += ",\"message\":";
    AppendText(s.status_message, &out);
    out += "}}";
  }
  CloseDocument(&out);
  return out;
}

std::string OtlpHttpExporter::LogsDocument(
    const std::vector<LogRecordData>& records) const {
  std::string out;
  out.reserve(512 + records.size() * 768);
  OpenDocument("resource_logs", "scope_logs", "log_records", options_.resource,
               options_.scope_name, &out);
  bool first = true;
  for (const LogRecordData& r : records) {
    if (!first)
      out += ',';
    first = false;
    out += "{\"time_unix_nano\":";
    AppendNumberText(r.time_ns, &out);
    out += ",\"observed_time_unix_nano\":";
    AppendNumberText(r.time_ns, &out);
    out += ",\"severity_number\":";
    out += std::to_string(static_cast<int>(r.severity));
    out += ",\"severity_text\":\"";
    out += SeverityText(r.severity);
    out += "\",\"body\":{\"string_value\":";
    AppendText(r.body, &out);
    out += "},\"attributes\":";
    AppendAttributes(r.attributes ? *r.attributes : TelemetryAttributes(),
                     &out);
    if (r.has_span) {
      out += ",\"trace_id\":";
      AppendHex(r.trace_id.data(), r.trace_id.size(), &out);
      out += ",\"span_id\":";
      AppendHex(r.span_id.data(), r.span_id.size(), &out);
      out += ",\"flags\":";
      out += std::to_string(r.trace_flags);
    }
    out += '}';
  }
  CloseDocument(&out);
  return out;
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
