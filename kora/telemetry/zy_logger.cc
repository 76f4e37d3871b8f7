#include "kora/telemetry/zy_logger.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "kora/config/workstation_config.h"
#include "kora/sip/sipx/log.h"
#include "kora/sip/sipx/random.h"
#include "kora/telemetry/telemetry_provider.h"

namespace kora {

namespace {

constexpr char kLoginUserId[] = "client.loginUserId";
constexpr char kLoginType[] = "client.loginType";
constexpr char kLoginAppId[] = "client.loginSDKAppID";

std::mutex g_totals_mutex;
ZyLogger::Totals g_totals;

template <size_t N>
std::array<uint8_t, N> RandomId() {
  std::array<uint8_t, N> id;
  const std::string bytes = sipx::Random::getCryptoRandom(N);
  memcpy(id.data(), bytes.data(), N);
  return id;
}

// Flushes and stops a provider taken out of use, adding up what it did.
void Retire(std::shared_ptr<TelemetryProvider> provider) {
  if (!provider)
    return;
  provider->FlushAndShutdown();
  std::lock_guard<std::mutex> hold(g_totals_mutex);
  g_totals.spans_exported += provider->spans_exported();
  g_totals.logs_exported += provider->logs_exported();
  g_totals.dropped += provider->dropped();
}

}  // namespace

std::mutex ZyLogger::instance_mutex_;
ZyLogger* ZyLogger::instance_ = nullptr;

ZyLogger* ZyLogger::getInstance() {
  std::lock_guard<std::mutex> hold(instance_mutex_);
  if (!instance_)
    instance_ = new ZyLogger;
  return instance_;
}

void ZyLogger::destroyInstance() {
  std::lock_guard<std::mutex> hold(instance_mutex_);
  delete instance_;
  instance_ = nullptr;
}

ZyLogger::Totals ZyLogger::GetTotals() {
  std::lock_guard<std::mutex> hold(g_totals_mutex);
  return g_totals;
}

const std::string& ZyLogger::Uui() {
  static const std::string* uui =
      new std::string(sipx::Random::getCryptoRandomHex(8));
  return *uui;
}

ZyLogger::ZyLogger() {
  const auto config = WorkstationConfig::Current();
  init(config->telemetry_default, kDefaultTenant);
}

ZyLogger::~ZyLogger() {
  cleanupLogger();
  CleanupTracer();
}

void ZyLogger::SetAttribute(const std::string& key, const std::string& value) {
  auto next = attributes_ ? std::make_shared<TelemetryAttributes>(*attributes_)
                          : std::make_shared<TelemetryAttributes>();
  auto it = std::lower_bound(
      next->begin(), next->end(), key,
      [](const auto& entry, const std::string& k) { return entry.first < k; });
  if (it != next->end() && it->first == key)
    it->second = value;
  else
    next->insert(it, {key, value});
  attributes_ = std::move(next);
}

void ZyLogger::initInternalLogger() {
  mav_base::AutoLock hold(lock_);
  SetAttribute("client.platform", "ios");
  SetAttribute("client.sdkversion", kSdkVersion);
  SetAttribute("client.uui", Uui());
  SetAttribute(kLoginUserId, "-");
  SetAttribute(kLoginType, "-");
  SetAttribute(kLoginAppId, "-");
}

void ZyLogger::init(const std::string& host, const std::string& tenant) {
  initInternalLogger();
  auto provider = std::make_shared<TelemetryProvider>(host, tenant);
  mav_base::AutoLock hold(lock_);
  provider_ = std::move(provider);
  host_ = host;
  tenant_ = tenant;
}

// Both pipelines live in one provider: the logger's clean-up retires it and
// the tracer's finds nothing left to do.
void ZyLogger::cleanupLogger() {
  std::shared_ptr<TelemetryProvider> provider;
  {
    mav_base::AutoLock hold(lock_);
    provider = std::move(provider_);
  }
  Retire(std::move(provider));
}

void ZyLogger::CleanupTracer() {
  cleanupLogger();
}

void ZyLogger::updateReportDomain(bool international) {
  const auto config = WorkstationConfig::Current();
  const std::string host = international ? config->telemetry_international
                                         : config->telemetry_default;
  const std::string tenant =
      international ? kInternationalTenant : kDefaultTenant;
  if (currentHost() == host)
    return;
  if (international)
    KORA_APP_LOG(kDebug, "cleanupLogger & CleanupTracer");
  cleanupLogger();
  CleanupTracer();
  init(host, tenant);
  const char* line =
      international ? "set report url to singapore" : "set report url to china";
  if (international)
    KORA_APP_LOG(kDebug, line);
  reportInfo(line);
}

void ZyLogger::setLoginInfo(const char* user_id,
                            int32_t type,
                            uint32_t sdk_app_id) {
  mav_base::AutoLock hold(lock_);
  SetAttribute(kLoginUserId, user_id ? user_id : "");
  SetAttribute(kLoginType, std::to_string(type));
  SetAttribute(kLoginAppId, std::to_string(sdk_app_id));
}

void ZyLogger::setUserAgentStr(const char* text) {
  mav_base::AutoLock hold(lock_);
  SetAttribute("client.userAgentStr", text ? text : "");
}

void ZyLogger::addLogAttribute(const std::string& key, int32_t value) {
  mav_base::AutoLock hold(lock_);
  SetAttribute("client." + key, std::to_string(value));
}

void ZyLogger::removeLogAttribute(const std::string& key) {
  const std::string full = "client." + key;
  mav_base::AutoLock hold(lock_);
  if (!attributes_)
    return;
  auto next = std::make_shared<TelemetryAttributes>(*attributes_);
  next->erase(std::remove_if(
                  next->begin(), next->end(),
                  [&full](const auto& entry) { return entry.first == full; }),
              next->end());
  attributes_ = std::move(next);
}

std::shared_ptr<TraceSpan> ZyLogger::StartSpan(const std::string& name,
                                               const TraceId* trace_id,
                                               const SpanId* parent) {
  SpanData data;
  data.name = name;
  data.trace_id = trace_id ? *trace_id : RandomId<16>();
  data.span_id = RandomId<8>();
  if (parent)
    data.parent_span_id = *parent;
  data.start_ns = WallClockNowNs();
  std::shared_ptr<BatchProcessor<SpanData>> processor;
  {
    mav_base::AutoLock hold(lock_);
    data.attributes = attributes_;
    if (provider_)
      processor = provider_->spans();
  }
  return std::make_shared<TraceSpan>(std::move(data), std::move(processor));
}

std::shared_ptr<TraceSpan> ZyLogger::getTraceSpan(const std::string& name) {
  return StartSpan(name, nullptr, nullptr);
}

std::shared_ptr<TraceSpan> ZyLogger::getTraceSpan(const std::string& name,
                                                  const uint8_t trace_id[16],
                                                  const uint8_t span_id[8]) {
  TraceId trace;
  SpanId parent;
  memcpy(trace.data(), trace_id, trace.size());
  memcpy(parent.data(), span_id, parent.size());
  return StartSpan(name, &trace, &parent);
}

void ZyLogger::Emit(LogSeverity severity,
                    const std::string& text,
                    const TraceSpan* span) {
  LogRecordData record;
  record.time_ns = WallClockNowNs();
  record.severity = severity;
  record.body = text;
  if (span) {
    record.has_span = true;
    record.trace_id = span->trace_id();
    record.span_id = span->span_id();
    record.trace_flags = span->trace_flags();
  }
  std::shared_ptr<BatchProcessor<LogRecordData>> processor;
  {
    mav_base::AutoLock hold(lock_);
    record.attributes = attributes_;
    if (provider_)
      processor = provider_->logs();
  }
  if (processor)
    processor->OnEnd(std::move(record));
}

void ZyLogger::reportInfo(const std::string& text) {
  Emit(LogSeverity::kInfo, text, nullptr);
}

void ZyLogger::reportWarning(const std::string& text) {
  Emit(LogSeverity::kWarn, text, nullptr);
}

void ZyLogger::reportError(const std::string& text) {
  Emit(LogSeverity::kError, text, nullptr);
}

void ZyLogger::reportSpanLog(const std::string& text,
                             const std::shared_ptr<TraceSpan>& span) {
  if (!span)
    return;
  span->SetStatus(SpanStatus::kUnset, "Info");
  Emit(LogSeverity::kInfo, text, span.get());
}

void ZyLogger::reportSpanError(const std::string& text,
                               const std::shared_ptr<TraceSpan>& span) {
  if (!span)
    return;
  span->SetStatus(SpanStatus::kError, "Error");
  Emit(LogSeverity::kError, text, span.get());
}

std::string ZyLogger::currentHost() const {
  mav_base::AutoLock hold(lock_);
  return host_;
}

std::string ZyLogger::currentTenant() const {
  mav_base::AutoLock hold(lock_);
  return tenant_;
}

TelemetryAttributes ZyLogger::attributesForTesting() const {
  mav_base::AutoLock hold(lock_);
  return attributes_ ? *attributes_ : TelemetryAttributes();
}

}  // namespace kora
