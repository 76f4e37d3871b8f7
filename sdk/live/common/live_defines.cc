/*
 * Checks decryption settings, turns play URLs into short stream ids, and sends two kinds of
 * diagnostics: dashboard lines and JSON event reports. GetStreamId handles three URL forms and
 * returns an id without storing it; SetStreamId keeps one for ToString. LiveEventReporter::Send
 * does not use those ids: it asks the configuration first, then completes copies of two lazily
 * built templates and hands the serialized text to the report channel.
 */
#include "sdk/live/common/live_defines.h"

#include <stdio.h>
#include <string.h>

#include <utility>
#include <vector>

#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/time/time.h"
#include "base/values.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/data_report/event_4x_report_channel.h"
#include "mavel_base/data_report/event_4x_reporter.h"
#include "mavel_base/system/system_info.h"
#include "sdk/common/dashboard/ios/dashboard_manager.h"
#include "sdk/common/irisel_config/iirisel_config_service.h"
#include "sdk/live/common/live_setting.h"
#include "sdk/live/common/url_parser.h"

namespace mavel {
namespace live {

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = strlen(prefix);
  return text.size() >= n && strncasecmp(text.data(), prefix, n) == 0;
}

// Empty parts are kept, so `a,,b` gives three and an empty text gives one empty part; the result
// therefore has at least one element.
std::vector<std::string> SplitKeepEmpty(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t pos = text.find(sep, start);
    if (pos == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

std::string QueryParam(const URLParser::Result& result, const char* key) {
  auto it = result.query_params.find(key);
  return it == result.query_params.end() ? std::string() : it->second;
}

uint64_t AppIdNumber() {
  const std::string text = LiveSetting::GetInstance()->GetAppId();
  return text.empty() ? 0 : strtoull(text.c_str(), nullptr, 10);
}

}  // namespace

// False covers both nothing to decrypt and unusable parameters; only the log tells them apart. The
// accepted key lengths are the hex digits of 16, 24 or 32 bytes, the AES key sizes, and the IV is
// one 16-byte block. On failure just the lengths are logged, not the key text.
bool AESCodecParams::IsValid() const {
  if (mode == 0) {
    LOG(INFO) << "Aes mode is none. No need to decode.";
    return false;
  }
  if (mode == 4 || mode > 7 || mode < 0) {
    LOG(INFO) << "Invalid aes mode:" << mode;
    return false;
  }
  const size_t k = key.size();
  if ((k == 32 || k == 48 || k == 64) && iv.size() == 32)
    return true;
  LOG(WARNING) << "Invalid aes iv or key. mode:" << mode
               << " iv size:" << iv.size() << " key size:" << k;
  return false;
}

std::string ModuleVerionToString(ModuleVersion version) {
  return version == kModuleVersion1 ? "1.0" : "2.0";
}

Loggable::Loggable() = default;
Loggable::~Loggable() = default;

std::string Loggable::GetStreamId(const std::string& url) {
  // Room URLs give three parameters joined by underscores, such as 1400_77_u1. A missing parameter
  // leaves its place empty but keeps the underscores.
  if (StartsWithNoCase(url, kRTMPRoomPrefix)) {
    const URLParser::Result result = URLParser::Parse(url);
    return QueryParam(result, "sdkappid") + "_" + QueryParam(result, "roomid") +
           "_" + QueryParam(result, "userid");
  }
  if (StartsWithNoCase(url, "srt://")) {
    // A piece `r=live/abc` between commas gives `abc`, the part after its last slash. A piece
    // without a slash is passed over, and if none fits the id is empty, for which
    // AppendDashboardMsg writes nothing.
    for (const std::string& piece : SplitKeepEmpty(url, ',')) {
      if (piece.compare(0, 2, "r=") != 0)
        continue;
      std::vector<std::string> parts = SplitKeepEmpty(piece, '/');
      if (parts.size() > 1)
        return parts.back();
    }
    return std::string();
  }
  // For other URLs the id is the last path element up to its first dot: `/live/abc.flv?k=v` gives
  // `abc.flv` and then `abc`. Text without a slash is returned whole.
  const size_t slash = url.rfind('/');
  if (slash == std::string::npos)
    return url;
  std::string id = url.substr(slash + 1);
  const size_t question = url.rfind('?');
  // Without the second test, a question mark ahead of the slash would make the unsigned length
  // wrap around.
  if (question != std::string::npos && question > slash)
    id = url.substr(slash + 1, question - slash - 1);
  const size_t dot = id.find('.');
  if (dot != std::string::npos)
    id.resize(dot);
  return id;
}

void Loggable::SetStreamId(const std::string& stream_id) {
  stream_id_ = stream_id;
}

std::string Loggable::ToString() const {
  return "(" + stream_id_ + ")";
}

void AppendDashboardMsg(const std::string& stream_id,
                        const std::string& message) {
  if (stream_id.empty())
    return;
  mav_base::Time::Exploded now;
  mav_base::Time::Now().LocalExplode(&now);
  char stamp[32];
  snprintf(stamp, sizeof(stamp), "[%02d:%02d:%02d.%03d]", now.hour, now.minute,
           now.second, now.millisecond);
  dashboard::DashboardManager::GetInstance()->AppendLog(stream_id,
                                                        stamp + message);
}

// static
void LiveEventReporter::Send(LiveReportEvent event, int code) {
  Send(event, code, IIriselConfigService::GetInstance());
}

// static
void LiveEventReporter::Send(LiveReportEvent event,
                             int code,
                             IIriselConfigService* config) {
  // A null configuration or an unset switch leaves reports on; only an explicit false stops them.
  const mav_base::Optional<bool> enabled =
      config ? config->GetBool(IIriselConfigService::kDatareportEnable)
             : mav_base::nullopt;
  if (enabled.has_value() && !*enabled)
    return;
  // Built once: later changes of the app or user id do not reach reports.
  static const mav_base::Value* const envelope = [] {
    // Never deleted, so the template stays valid until the process ends. If the first report is
    // built before the app id is set, app_id stays 0 in later ones too.
    auto* value = new mav_base::Value(mav_base::Value::Type::DICTIONARY);
    value->SetUint64Key("app_id", AppIdNumber());
    value->SetStringKey("stream_id", "");
    value->SetIntKey("module_id", 1004);
    value->SetIntKey("command", 49999);
    return value;
  }();
  static const mav_base::Value* const common = [] {
    auto* value = new mav_base::Value(mav_base::Value::Type::DICTIONARY);
    value->SetUint64Key("uint64_appid", AppIdNumber());
    value->SetIntKey("uint32_platform", 1);
    value->SetStringKey("bytes_version", GetSDKVersion());
    value->SetStringKey("dev_type", SystemInfo::GetPlatformInfo());
    value->SetStringKey("dev_uuid", SystemInfo::GetDeviceUuid());
    value->SetStringKey("dev_id", SystemInfo::GetDeviceUuid());
    value->SetStringKey("app_name", SystemInfo::GetAppPackageName());
    value->SetStringKey("sys_version", SystemInfo::GetSystemOSVersion());
    value->SetStringKey("uid", LiveSetting::GetInstance()->GetUserId());
    value->SetStringKey("app_version", SystemInfo::GetAppVersion());
    return value;
  }();
  // Works on a clone because the template is shared by all callers; event, code, token, network
  // type and time are filled in per report.
  mav_base::Value fields = common->Clone();
  fields.SetStringKey("event_id", std::to_string(event));
  fields.SetStringKey("err_code", std::to_string(code));
  fields.SetStringKey("bytes_token", GenerateUuidV4());
  fields.SetStringKey("net_type", std::to_string(SystemInfo::GetNetworkType()));
  // ToJavaTime counts milliseconds; the field gets seconds.
  fields.SetUint64Key(
      "uint64_data_time",
      static_cast<uint64_t>(mav_base::Time::Now().ToJavaTime() / 1000));
  mav_base::Value report = envelope->Clone();
  mav_base::Value list(mav_base::Value::Type::LIST);
  list.Append(std::move(fields));
  report.SetKey("data", std::move(list));
  std::string json;
  // A report that cannot be serialized is dropped, and the caller is not told.
  if (!mav_base::JSONWriter::Write(report, &json))
    return;
  Event4XReportChannel::SendPacket(json.data(), json.size(), true, false);
}

}  // namespace live
}  // namespace mavel
