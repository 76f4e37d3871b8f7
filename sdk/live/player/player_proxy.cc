#include "sdk/live/player/player_proxy.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <sstream>
#include <utility>

#include "base/base64.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/values.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/system/system_info.h"
#include "sdk/live/common/url_parser.h"

namespace mavel {
namespace live {

namespace {

constexpr int kJsonDepth = 200;
constexpr char kTokenKey[] = "ZyEncryptionToken";
// The room service's own hosts; their addresses go to the room player.
constexpr const char* kRoomServicePrefixes[] = {"room://cloud.mavel.localhost",
                                                "room://rtc.mavel.localhost"};

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = strlen(prefix);
  return text.size() >= n && strncasecmp(text.data(), prefix, n) == 0;
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos)
      return parts;
    start = at + 1;
  }
}

// The JSON object of a C string, or empty.
mav_base::Optional<mav_base::Value> ReadObject(const char* text) {
  mav_base::Optional<mav_base::Value> value =
      mav_base::JSONReader::Read(text, mav_base::JSON_PARSE_RFC, kJsonDepth);
  if (!value || !value->is_dict())
    return mav_base::nullopt;
  return value;
}

bool IsEmpty(const void* value) {
  return !value || *static_cast<const char*>(value) == '\0';
}

}  // namespace

PlayerProxy::PlayerProxy(std::weak_ptr<Client> client,
                         scoped_refptr<mav_base::SequencedTaskRunner> runner,
                         mav_base::Optional<ModuleVersion> version,
                         CoreFactory core_factory)
    : client_(std::move(client)),
      runner_(std::move(runner)),
      version_(version),
      core_factory_(std::move(core_factory)) {
  kept_.render.render_mode = 0;
  LogCall("PlayerProxy", "");
}

PlayerProxy::~PlayerProxy() {
  LOG(INFO) << "~PlayerProxy";
  mav_base::AutoLock hold(lock_);
  player_.reset();
}

// static
Type PlayerProxy::TypeOfUrl(const std::string& url) {
  Type type = kTypeFlv;
  if (StartsWithNoCase(url, kRoomServicePrefixes[0]) ||
      StartsWithNoCase(url, kRoomServicePrefixes[1])) {
    type = kTypeRoom;
  } else if (StartsWithNoCase(url, "vexa://")) {
    type = kTypeVexa;
  } else if (StartsWithNoCase(url, "rtmp://") ||
             StartsWithNoCase(url, "rtmps://") ||
             StartsWithNoCase(url, "room://")) {
    type = kTypeRtmp;
  } else if (StartsWithNoCase(url, "webrtc://")) {
    type = kTypeQuor;
  }
  if ((StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://")) &&
      url.find(".m3u8") != std::string::npos) {
    type = kTypeHls;
  }
  return type;
}

// static
mav_base::Optional<AESCodecParams> PlayerProxy::ParseAESCodecParams(
    const std::string& url) {
  if (url.empty())
    return mav_base::nullopt;
  const URLParser::Result parsed = URLParser::Parse(url);
  auto token = parsed.query_params.find(kTokenKey);
  if (token == parsed.query_params.end())
    return mav_base::nullopt;
  AESCodecParams params;
  params.mode = 8;
  std::string decoded;
  bool ok = mav_base::Base64Decode(token->second, &decoded) && !decoded.empty();
  const std::vector<std::string> parts = Split(decoded, '&');
  ok = ok && parts.size() >= 3;
  if (ok) {
    for (const std::string& part : parts) {
      const std::vector<std::string> pair = Split(part, '=');
      if (pair.size() != 2)
        break;
      if (mav_base::EqualsCaseInsensitiveASCII(pair[0], "encMode"))
        params.mode = atoi(pair[1].c_str());
      else if (mav_base::EqualsCaseInsensitiveASCII(pair[0], "encKey"))
        params.key = pair[1];
      else if (mav_base::EqualsCaseInsensitiveASCII(pair[0], "encIV"))
        params.iv = pair[1];
    }
    ok = params.IsValid();
  }
  if (!ok) {
    // The token itself is a secret.
    LOG(WARNING) << "Invalid encryption parameters: ***";
    return mav_base::nullopt;
  }
  std::string stripped = url.substr(0, url.find('?'));
  std::string query;
  for (const auto& [key, value] : parsed.query_params) {
    if (key == kTokenKey)
      continue;
    query += (query.empty() ? "" : "&") + key + "=" + value;
  }
  if (!query.empty())
    stripped += "?" + query;
  params.url = stripped;
  LOG(INFO) << "Encryption parameters found.";
  return params;
}

// static
std::string PlayerProxy::Redact(const std::string& text) {
  std::string out = text;
  const std::string lower = mav_base::ToLowerASCII(text);
  // Collected first, replaced from the back so earlier offsets hold.
  std::vector<std::pair<size_t, size_t>> spans;
  for (const char* name : {"\"enckey\"", "\"enciv\""}) {
    for (size_t at = lower.find(name); at != std::string::npos;
         at = lower.find(name, at + 1)) {
      size_t i = at + strlen(name);
      while (i < text.size() && (text[i] == ' ' || text[i] == ':'))
        ++i;
      if (i >= text.size() || text[i] != '"')
        continue;
      size_t end = ++i;
      while (end < text.size() && text[end] != '"')
        end += text[end] == '\\' ? 2 : 1;
      spans.emplace_back(i, std::min(end, text.size()) - i);
    }
  }
  const std::string token = mav_base::ToLowerASCII(kTokenKey) + "=";
  for (size_t at = lower.find(token); at != std::string::npos;
       at = lower.find(token, at + 1)) {
    const size_t from = at + token.size();
    const size_t end = text.find_first_of("&#\"", from);
    spans.emplace_back(from,
                       (end == std::string::npos ? text.size() : end) - from);
  }
  std::sort(spans.begin(), spans.end());
  for (auto it = spans.rbegin(); it != spans.rend(); ++it)
    out.replace(it->first, it->second, "***");
  return out;
}

void PlayerProxy::LogCall(const std::string& name,
                          const std::string& args) const {
  LOG(INFO) << "[" << static_cast<const void*>(this) << "][" << name << "] "
            << Redact(args);
}

void PlayerProxy::Post(std::function<void()> fn) {
  runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce([](std::function<void()> f) { f(); }, std::move(fn)));
}

void PlayerProxy::WithPlayer(const std::function<void(Player*)>& fn) {
  mav_base::AutoLock hold(lock_);
  if (player_)
    fn(player_.get());
}

void PlayerProxy::PostAESCodecParams(const AESCodecParams& params) {
  Post([this, params] {
    kept_.aes = params;
    WithPlayer([&](Player* p) { p->SetAESCodecParams(params); });
  });
}

void PlayerProxy::SetView(
    std::shared_ptr<video::ObjcWrapper<zy_shim::UIView>> view) {
  std::ostringstream args;
  args << "view:" << view.get();
  LogCall("SetView", args.str());
  Post([this, view] {
    kept_.view = view;
    kept_.view_set = true;
    WithPlayer([&](Player* p) { p->SetView(view); });
  });
}

int PlayerProxy::Start(const Config& config) {
  LogCall("Start", "");
  SystemInfo::EnablePrivateSystemInfoGetting();
  if (!version_logged_.exchange(true)) {
    LOG(INFO) << "SDK Version:" << GetSDKVersion()
              << " Device Name:" << SystemInfo::GetPlatformInfo()
              << " System Version:" << SystemInfo::GetSystemOSVersion();
  }
  Config copy = config;
  if (mav_base::Optional<AESCodecParams> aes = ParseAESCodecParams(copy.url)) {
    copy.url = aes->url;
    PostAESCodecParams(*aes);
  }
  LOG(INFO) << "config:" << Redact(copy.ToString());
  if (copy.url.empty())
    return -2;
  start_state_ = kStartPosted;
  Post([this, copy] { DoStart(copy); });
  return 0;
}

void PlayerProxy::DoStart(Config config) {
  mav_base::AutoLock hold(lock_);
  if (player_ && player_->IsPlaying()) {
    if (config.url == last_url_) {
      LOG(WARNING) << "Ignore start play when new url the same as old url";
      return;
    }
    player_->Stop(true);
  }
  const Type type = TypeOfUrl(config.url);
  if (type_ && *type_ != type)
    player_.reset();
  if (!player_) {
    type_ = type;
    if (type == kTypeVexa)
      player_ = Player::CreateVexaPlayer(client_, runner_);
    else if (type == kTypeRoom)
      player_ = Player::CreateRoomPlayer(client_, runner_);
    else
      player_ = core_factory_(version_, type, client_, runner_);
    Replay(player_.get(), type);
  }
  if (kept_.headers) {
    for (const auto& [key, value] : *kept_.headers)
      config.header.emplace(key, value);
  }
  if (kept_.retry_limits)
    config.retry_limits = *kept_.retry_limits;
  else if (type == kTypeQuor)
    config.retry_limits = 0;
  if (kept_.retry_intervals_ms)
    config.retry_intervals_ms = *kept_.retry_intervals_ms;
  else if (type == kTypeQuor)
    config.retry_intervals_ms = 0;
  if (kept_.realtime)
    config.enable_realtime = *kept_.realtime;
  if (!kept_.quor_domain.empty())
    config.quor_domain = kept_.quor_domain;
  if (kept_.rsp_info_ids) {
    config.stream_rsp_info_ids.insert(kept_.rsp_info_ids->begin(),
                                      kept_.rsp_info_ids->end());
  }
  if (kept_.prefer_ip_stack)
    config.prefer_ip_stack = *kept_.prefer_ip_stack;
  if (kept_.audio_codec)
    config.audio_decoder_type = *kept_.audio_codec;
  last_url_ = config.url;
  player_->Start(config);
  int32_t expected = kStartPosted;
  start_state_.compare_exchange_strong(expected, kStarted);
}

void PlayerProxy::Replay(Player* p, Type type) {
  const Kept& k = kept_;
  if (k.egl_context_set)
    p->SetSharedEGLContext(k.egl_context);
  if (k.view_set)
    p->SetView(k.view);
  if (k.render_set)
    p->SetRenderParams(k.render);
  const mav_base::Optional<CacheParams>& cache =
      type == kTypeQuor ? k.quor_cache : k.cache;
  if (cache)
    p->SetCacheParams(*cache);
  for (int sei : k.sei_types)
    p->EnableSEIMessage(true, sei);
  if (k.dashboard)
    p->ShowDashboard(*k.dashboard);
  if (k.mute_video)
    p->MuteVideo(*k.mute_video);
  if (k.hardware_decoding)
    p->EnableHardwareDecoder(*k.hardware_decoding);
  if (k.background_decoding)
    p->EnableBackgroundDecoding(*k.background_decoding);
  if (k.custom_audio_process)
    p->EnableCustomAudioProcess(*k.custom_audio_process);
  if (k.custom_render && k.custom_render_format && k.custom_render_type) {
    p->EnableCustomRender(*k.custom_render, *k.custom_render_format,
                          *k.custom_render_type);
  }
  if (k.mute_audio)
    p->MuteAudio(*k.mute_audio);
  if (k.volume)
    p->SetVolume(*k.volume);
  if (k.volume_interval)
    p->EnableVolumeEvaluation(*k.volume_interval);
  if (k.block_threshold)
    p->SetVideoBlockThreshold(*k.block_threshold);
  if (k.aes)
    p->SetAESCodecParams(*k.aes);
  if (k.framework && k.component)
    p->SetFramework(*k.framework, *k.component);
  if (k.jitter_factory)
    p->SetProperty("setAudioJitterBufferFactory", *k.jitter_factory);
}

void PlayerProxy::Stop(bool clear) {
  LogCall("Stop", std::string("clear:") + (clear ? "1" : "0"));
  start_state_ = kStopPosted;
  Post([this, clear] {
    WithPlayer([&](Player* p) { p->Stop(clear); });
    int32_t expected = kStopPosted;
    start_state_.compare_exchange_strong(expected, kStopped);
  });
}

bool PlayerProxy::IsPlaying() {
  const int32_t state = start_state_;
  if (state == kStarted) {
    mav_base::AutoLock hold(lock_);
    return player_ && player_->IsPlaying();
  }
  return state == kStartPosted;
}

bool PlayerProxy::Switch(const std::string& url) {
  if (!IsPlaying()) {
    LogCall("Switch", "not playing");
    return false;
  }
  std::string trimmed =
      mav_base::TrimWhitespaceASCII(url, mav_base::TRIM_ALL).as_string();
  if (mav_base::Optional<AESCodecParams> aes = ParseAESCodecParams(trimmed)) {
    trimmed = aes->url;
    PostAESCodecParams(*aes);
  }
  LogCall("Switch", "url:" + trimmed);
  Post([this, trimmed] { WithPlayer([&](Player* p) { p->Switch(trimmed); }); });
  return true;
}

std::vector<StreamInfo> PlayerProxy::GetStreamList() {
  LogCall("GetStreamList", "");
  mav_base::AutoLock hold(lock_);
  return player_ ? player_->GetStreamList() : std::vector<StreamInfo>();
}

int64_t PlayerProxy::GetRenderingTimestamp() {
  mav_base::AutoLock hold(lock_);
  return player_ ? player_->GetRenderingTimestamp() : 0;
}

bool PlayerProxy::SetCacheParams(const CacheParams& params) {
  LogCall("SetCacheParams", params.ToString());
  if (params.target < 0 || params.min < 0 || params.max < 0)
    return false;
  Post([this, params] {
    kept_.cache = params;
    WithPlayer([&](Player* p) { p->SetCacheParams(params); });
  });
  return true;
}

void PlayerProxy::EnableSEIMessage(bool enable, int payload_type) {
  LogCall("EnableSEIMessage",
          "enable:" + std::to_string(enable) +
              " payload_type:" + std::to_string(payload_type));
  if (payload_type >= 256) {
    LOG(WARNING) << "Invalid payload type, must be within one byte.";
    return;
  }
  Post([this, enable, payload_type] {
    if (enable)
      kept_.sei_types.insert(payload_type);
    else
      kept_.sei_types.erase(payload_type);
    WithPlayer([&](Player* p) { p->EnableSEIMessage(enable, payload_type); });
  });
}

#define MAV_PROXY_KEEP_BOOL(Method, field)                         \
  void PlayerProxy::Method(bool value) {                           \
    LogCall(#Method, std::string("value:") + (value ? "1" : "0")); \
    Post([this, value] {                                           \
      kept_.field = value;                                         \
      WithPlayer([&](Player* p) { p->Method(value); });            \
    });                                                            \
  }
MAV_PROXY_KEEP_BOOL(ShowDashboard, dashboard)
MAV_PROXY_KEEP_BOOL(MuteVideo, mute_video)
MAV_PROXY_KEEP_BOOL(EnableHardwareDecoder, hardware_decoding)
MAV_PROXY_KEEP_BOOL(EnableBackgroundDecoding, background_decoding)
MAV_PROXY_KEEP_BOOL(MuteAudio, mute_audio)
MAV_PROXY_KEEP_BOOL(EnableCustomAudioProcess, custom_audio_process)
#undef MAV_PROXY_KEEP_BOOL

void PlayerProxy::SetRenderParams(const video::RenderParams& params) {
  LogCall("SetRenderParams", params.ToString());
  Post([this, params] {
    video::RenderParams& kept = kept_.render;
    if (params.render_mode)
      kept.render_mode = params.render_mode;
    if (params.mirror_mode)
      kept.mirror_mode = params.mirror_mode;
    if (params.rotation)
      kept.rotation = params.rotation;
    if (params.background_color)
      kept.background_color = params.background_color;
    kept_.render_set = true;
    WithPlayer([&](Player* p) { p->SetRenderParams(kept); });
  });
}

void PlayerProxy::Snapshot(video::SnapshotSourceType source) {
  LogCall("Snapshot", "source:" + std::to_string(source));
  Post([this, source] { WithPlayer([&](Player* p) { p->Snapshot(source); }); });
}

void PlayerProxy::EnableCustomRender(bool enable,
                                     video::PixelFormat format,
                                     video::BufferType type) {
  LogCall("EnableCustomRender", "enable:" + std::to_string(enable) +
                                    " format:" + std::to_string(format) +
                                    " type:" + std::to_string(type));
  Post([this, enable, format, type] {
    kept_.custom_render = enable;
    kept_.custom_render_format = format;
    kept_.custom_render_type = type;
    WithPlayer([&](Player* p) { p->EnableCustomRender(enable, format, type); });
  });
}

void PlayerProxy::SetSharedEGLContext(
    std::shared_ptr<video::ObjcWrapper<EAGLContext>> context) {
  std::ostringstream args;
  args << "context:" << context.get();
  LogCall("SetSharedEGLContext", args.str());
  Post([this, context] {
    kept_.egl_context = context;
    kept_.egl_context_set = true;
    WithPlayer([&](Player* p) { p->SetSharedEGLContext(context); });
  });
}

bool PlayerProxy::SetVolume(int volume) {
  LogCall("SetVolume", "volume:" + std::to_string(volume));
  if (volume < 0)
    return false;
  Post([this, volume] {
    kept_.volume = volume;
    WithPlayer([&](Player* p) { p->SetVolume(volume); });
  });
  return true;
}

void PlayerProxy::EnableVolumeEvaluation(int interval) {
  LogCall("EnableVolumeEvaluation", "interval:" + std::to_string(interval));
  Post([this, interval] {
    kept_.volume_interval = interval;
    WithPlayer([&](Player* p) { p->EnableVolumeEvaluation(interval); });
  });
}

void PlayerProxy::SetVideoBlockThreshold(int threshold) {
  LogCall("SetVideoBlockThreshold", "threshold:" + std::to_string(threshold));
  if (threshold <= 0)
    return;
  Post([this, threshold] {
    kept_.block_threshold = threshold;
    WithPlayer([&](Player* p) { p->SetVideoBlockThreshold(threshold); });
  });
}

void PlayerProxy::SetAESCodecParams(const AESCodecParams& params) {
  // The key and IV are secrets: only their lengths are logged.
  LogCall("SetAESCodecParams",
          "mode:" + std::to_string(params.mode) +
              " key_len:" + std::to_string(params.key.size()) +
              " iv_len:" + std::to_string(params.iv.size()));
  PostAESCodecParams(params);
}

void PlayerProxy::SetFramework(int framework, int component) {
  // The pair arrives through the "setFramework" property only.
  LogCall("SetFramework", "framework:" + std::to_string(framework) +
                              " component:" + std::to_string(component));
}

void PlayerProxy::StartRecord(const std::string& path, int a, int b) {
  LogCall("StartRecord",
          "path:" + path + " " + std::to_string(a) + " " + std::to_string(b));
  Post([this, path, a, b] {
    WithPlayer([&](Player* p) { p->StartRecord(path, a, b); });
  });
}

void PlayerProxy::StopRecord() {
  LogCall("StopRecord", "");
  Post([this] { WithPlayer([](Player* p) { p->StopRecord(); }); });
}

int PlayerProxy::SetHeaders(const char* text) {
  if (IsEmpty(text)) {
    LOG(WARNING) << "SetHeaders error, value is empty.";
    return -2;
  }
  mav_base::Optional<mav_base::Value> json = ReadObject(text);
  const mav_base::Value* list = json ? json->FindListKey("headers") : nullptr;
  if (!list) {
    LOG(WARNING) << "SetHeaders error, value is invalid. value:"
                 << Redact(text);
    return -2;
  }
  std::map<std::string, std::string> headers;
  for (const mav_base::Value& item : list->GetList()) {
    if (!item.is_dict())
      continue;
    const std::string* key = item.FindStringKey("key");
    const std::string* value = item.FindStringKey("value");
    if (key && value)
      headers[*key] = *value;
  }
  Post([this, headers] { kept_.headers = headers; });
  return 0;
}

int PlayerProxy::SetFrameworkJson(const char* text) {
  mav_base::Optional<mav_base::Value> json = ReadObject(text);
  mav_base::Optional<int> framework, component;
  if (json) {
    framework = json->FindIntKey("framework");
    component = json->FindIntKey("component");
  }
  if (!framework || !component) {
    LOG(WARNING) << "SetFramework error, value is invalid. value:"
                 << Redact(text);
    return -2;
  }
  Post([this, f = *framework, c = *component] {
    kept_.framework = f;
    kept_.component = c;
    WithPlayer([&](Player* p) { p->SetFramework(f, c); });
  });
  return 0;
}

int PlayerProxy::SetQuorCacheParams(const char* text) {
  mav_base::Optional<mav_base::Value> json = ReadObject(text);
  if (!json) {
    LOG(WARNING) << "SetQuorCacheParams error, value is invalid. value:"
                 << Redact(text);
    return -2;
  }
  CacheParams params;
  params.force = true;
  params.target = 5000;
  const mav_base::Optional<double> min = json->FindDoubleKey("min");
  const mav_base::Optional<double> max = json->FindDoubleKey("max");
  params.min = min ? static_cast<int32_t>(*min * 1000) : 500;
  params.max = max ? static_cast<int32_t>(*max * 1000) : 1500;
  Post([this, params] {
    kept_.quor_cache = params;
    if (type_ && *type_ == kTypeQuor)
      WithPlayer([&](Player* p) { p->SetCacheParams(params); });
  });
  return 0;
}

int PlayerProxy::SetEncryptionParams(const char* text) {
  mav_base::Optional<mav_base::Value> json = ReadObject(text);
  if (!json) {
    LOG(WARNING) << "SetEncryptionParams error, value is invalid. value:"
                 << Redact(text);
    return -2;
  }
  const mav_base::Optional<int> mode = json->FindIntKey("encMode");
  const std::string* url = json->FindStringKey("url");
  const std::string* key = json->FindStringKey("encKey");
  const std::string* iv = json->FindStringKey("encIV");
  if (!mode || !url || !key || !iv) {
    LOG(WARNING) << "SetEncryptionParams error, value is error.";
    return -2;
  }
  if (*mode < 0 || *mode > 7) {
    LOG(WARNING) << "SetEncryptionParams error, mode:" << *mode;
    return -2;
  }
  AESCodecParams params;
  params.mode = *mode;
  params.url = *url;
  params.key = *key;
  params.iv = *iv;
  SetAESCodecParams(params);
  return 0;
}

int PlayerProxy::EnableReportStreamRspInfo(const char* text) {
  mav_base::Optional<mav_base::Value> json = ReadObject(text);
  const mav_base::Value* list = json ? json->FindListKey("ids") : nullptr;
  if (!list) {
    LOG(WARNING) << "EnableReportStreamRspInfo error, value is invalid. value:"
                 << Redact(text);
    return -2;
  }
  std::set<std::string> ids;
  for (const mav_base::Value& item : list->GetList()) {
    if (item.is_string() && !item.GetString().empty())
      ids.insert(item.GetString());
  }
  if (ids.empty()) {
    LOG(WARNING) << "EnableReportStreamRspInfo error, ids empty.";
    return -2;
  }
  Post([this, ids] { kept_.rsp_info_ids = ids; });
  return 0;
}

int PlayerProxy::SetProperty(const std::string& key, const void* value) {
  LogCall("SetProperty", "key:" + key);
  if (key.empty()) {
    LOG(WARNING) << "SetProperty error, key is empty";
    return -2;
  }
  auto is = [&key](const char* name) {
    return mav_base::EqualsCaseInsensitiveASCII(key, name);
  };
  if (is("setAudioJitterBufferFactory")) {
    Post([this, value] {
      kept_.jitter_factory = value;
      WithPlayer([&](Player* p) {
        p->SetProperty("setAudioJitterBufferFactory", value);
      });
    });
    return 0;
  }
  if (!value) {
    LOG(WARNING) << "SetProperty error, value is empty. key:" << key;
    return -2;
  }
  const char* text = static_cast<const char*>(value);
  // Each key reads its value as its own kind only.
  auto as_int = [value] { return *static_cast<const int*>(value); };
  auto as_bool = [value] { return *static_cast<const bool*>(value); };
  if (is("setHeaders"))
    return SetHeaders(text);
  if (is("secondsBetweenReconnection")) {
    Post([this, seconds = as_int()] {
      kept_.retry_intervals_ms = seconds * 1000;
    });
    return 0;
  }
  if (is("maxNumberOfReconnection")) {
    Post([this, limit = as_int()] { kept_.retry_limits = limit; });
    return 0;
  }
  if (is("enableHardwareAcceleration")) {
    EnableHardwareDecoder(as_bool());
    return 0;
  }
  if (is("setFramework"))
    return SetFrameworkJson(text);
  if (is("setQuorEnvironment")) {
    if (IsEmpty(value)) {
      LOG(WARNING) << "SetQuorDomain error, value is empty.";
      return -2;
    }
    Post([this, domain = std::string(text)] { kept_.quor_domain = domain; });
    return 0;
  }
  if (is("enableRTMPAcc")) {
    Post([this, on = as_bool()] { kept_.realtime = on; });
    return 0;
  }
  if (is("setAudioRoute")) {
    const audio::AudioRouteType route = as_int() == 1
                                            ? audio::kAudioRouteEarPhone
                                            : audio::kAudioRouteSpeakerPhone;
    Post([route] { Player::SetAudioRoute(route); });
    return 0;
  }
  if (is("enableBackgroundDecoding")) {
    EnableBackgroundDecoding(as_bool());
    return 0;
  }
  if (is("setQuorCacheParams"))
    return SetQuorCacheParams(text);
  if (is("setEncryptionParams"))
    return SetEncryptionParams(text);
  if (is("enableReportStreamRspInfo"))
    return EnableReportStreamRspInfo(text);
  if (is("setPreferLocalIPStack") || is("setAudioCodecType")) {
    const int int_value = as_int();
    if (int_value != 1 && int_value != 2) {
      LOG(WARNING) << "SetProperty error, " << key
                   << " invalid value:" << int_value;
      return -2;
    }
    const bool stack = is("setPreferLocalIPStack");
    Post([this, stack, int_value] {
      (stack ? kept_.prefer_ip_stack : kept_.audio_codec) = int_value;
    });
    return 0;
  }
  LOG(WARNING) << "SetProperty error, " << key << " not support.";
  return -4;
}

int PlayerProxy::CallExperimentalAPI(const std::string& json) {
  if (json.empty()) {
    LOG(WARNING) << "CallExperimentalAPI error, json_params is empty.";
    return -2;
  }
  LOG(INFO) << "CallExperimentalAPI:" << Redact(json);
  mav_base::Optional<mav_base::Value> root =
      mav_base::JSONReader::Read(json, mav_base::JSON_PARSE_RFC, kJsonDepth);
  if (!root || !root->is_dict()) {
    LOG(WARNING) << "CallExperimentalAPI error, json_params is invalid.";
    return -2;
  }
  const std::string* api = root->FindStringKey("api");
  const mav_base::Value* params = root->FindDictKey("params");
  if (!api || !params) {
    LOG(WARNING) << "CallExperimentalAPI error, api or params is invalid.";
    return -2;
  }
  auto is = [api](const char* name) {
    return mav_base::EqualsCaseInsensitiveASCII(*api, name);
  };
  if (is("setEncryptionParams") || is("enableReportStreamRspInfo")) {
    std::string text;
    mav_base::JSONWriter::Write(*params, &text);
    return SetProperty(*api, text.c_str());
  }
  if (is("enableBackgroundDecoding")) {
    if (mav_base::Optional<int> enable = params->FindIntKey("enable")) {
      const bool flag = *enable != 0;
      return SetProperty(*api, &flag);
    }
  } else if (is("setAudioJitterBufferFactory")) {
    // Large integers arrive as doubles in the JSON reader.
    if (mav_base::Optional<double> factory =
            params->FindDoubleKey("controllerFactory")) {
      return SetProperty(
          *api, reinterpret_cast<const void*>(static_cast<intptr_t>(*factory)));
    }
  } else if (is("setPreferLocalIPStack") || is("setAudioCodecType")) {
    if (mav_base::Optional<int> v =
            params->FindIntKey(is("setAudioCodecType") ? "type" : "mode")) {
      const int value = *v;
      return SetProperty(*api, &value);
    }
  }
  LOG(WARNING) << "CallExperimentalAPI error, json_params is invalid.";
  return -2;
}

}  // namespace live
}  // namespace mavel
