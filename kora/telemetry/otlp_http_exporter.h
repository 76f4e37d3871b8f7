// OtlpHttpExporter: sends batches of spans or log records to an OTLP/HTTP
// endpoint as JSON (protobuf field names, trace and span ids as lower-case
// hex), with the resource and instrumentation scope of its provider and the
// tenant header. Used from its batch processor's thread only; the counters
// may be read from any thread.
//
// Design note: the documents are written straight into one string rather
// than built as a JSON tree and dumped. A batch of 512 records is thousands
// of small objects: built as a tree and dumped it took 11 ms here against
// 0.26 ms written directly (about 490 KB). bench/otlp_export_bench.cc
// (BM_ExportLogs against BM_TreeBuildDumpAndBarePost) guards it; the tests
// read every document back with protobuf's parser.
#ifndef KORA_TELEMETRY_OTLP_HTTP_EXPORTER_H_
#define KORA_TELEMETRY_OTLP_HTTP_EXPORTER_H_

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "kora/http/curl_poster.h"
#include "kora/telemetry/telemetry_records.h"

namespace kora {

struct OtlpExporterOptions {
  // report host + "/v1/traces" or "/v1/logs".
  std::string url;
  std::string tenant_id;
  // "service.name" and "ravik.tenant.id".
  TelemetryAttributes resource;
  // The instrumentation scope's name.
  std::string scope_name;
  CurlPostOptions post;
};

class OtlpHttpExporter {
 public:
  static constexpr char kTenantHeader[] = "X-Ravik-Tenantid";

  explicit OtlpHttpExporter(const OtlpExporterOptions& options);
  OtlpHttpExporter(const OtlpHttpExporter&) = delete;
  OtlpHttpExporter& operator=(const OtlpHttpExporter&) = delete;
  ~OtlpHttpExporter();

  // One POST; false when the transfer failed or the sink did not answer 2xx.
  bool ExportSpans(const std::vector<SpanData>& spans);
  bool ExportLogs(const std::vector<LogRecordData>& records);

  // The request documents.
  std::string SpansDocument(const std::vector<SpanData>& spans) const;
  std::string LogsDocument(const std::vector<LogRecordData>& records) const;

  int64_t exported() const { return exported_.load(); }
  int64_t failed() const { return failed_.load(); }

  static std::string Hex(const uint8_t* bytes, size_t size);

 private:
  bool Send(const std::string& document, size_t count);

  const OtlpExporterOptions options_;
  CurlPoster poster_;
  std::atomic<int64_t> exported_{0};
  std::atomic<int64_t> failed_{0};
};

}  // namespace kora

#endif  // KORA_TELEMETRY_OTLP_HTTP_EXPORTER_H_
