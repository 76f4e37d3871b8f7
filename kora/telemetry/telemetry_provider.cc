#include "kora/telemetry/telemetry_provider.h"

#include "kora/config/workstation_config.h"
#include "kora/telemetry/zy_logger.h"

namespace kora {

namespace {

OtlpExporterOptions ExporterOptions(const std::string& url,
                                    const std::string& tenant,
                                    const std::string& scope) {
  const auto config = WorkstationConfig::Current();
  OtlpExporterOptions options;
  options.url = url;
  options.tenant_id = tenant;
  options.resource = {{"ravik.tenant.id", tenant},
                      {"service.name", ZyLogger::kServiceName}};
  options.scope_name = scope;
  options.post.ca_bundle = config->ca_bundle;
  options.post.connect_timeout_ms = config->connect_timeout_ms;
  options.post.transfer_timeout_ms = config->export_timeout_ms;
  return options;
}

}  // namespace

TelemetryProvider::TelemetryProvider(const std::string& host,
                                     const std::string& tenant)
    : span_exporter_(std::make_shared<OtlpHttpExporter>(
          ExporterOptions(host + "/v1/traces", tenant, ZyLogger::kTracerName))),
      log_exporter_(std::make_shared<OtlpHttpExporter>(
          ExporterOptions(host + "/v1/logs",
                          tenant,
                          ZyLogger::kLoggerLibraryName))) {
  const BatchOptions batch;
  spans_ = std::make_shared<BatchProcessor<SpanData>>(
      batch, [exporter = span_exporter_](std::vector<SpanData>&& spans) {
        exporter->ExportSpans(spans);
      });
  logs_ = std::make_shared<BatchProcessor<LogRecordData>>(
      batch, [exporter = log_exporter_](std::vector<LogRecordData>&& logs) {
        exporter->ExportLogs(logs);
      });
}

TelemetryProvider::~TelemetryProvider() {
  FlushAndShutdown();
}

void TelemetryProvider::FlushAndShutdown() {
  spans_->Shutdown();
  logs_->Shutdown();
}

int64_t TelemetryProvider::dropped() const {
  return spans_->dropped() + logs_->dropped() + span_exporter_->failed() +
         log_exporter_->failed();
}

}  // namespace kora
