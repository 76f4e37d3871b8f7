#include "sdk/live/player/live_player_client_wrapper.h"

#include <stdio.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/time/time.h"
#include "sdk/common/dashboard/ios/dashboard_manager.h"

namespace mavel {
namespace live {

namespace {

constexpr char kEvtMsg[] = "EVT_MSG";

std::string Size(unsigned width, unsigned height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

void CopyKey(const mav_base::DictionaryValue& from,
             const char* key,
             mav_base::DictionaryValue* to) {
  if (const mav_base::Value* v = from.FindKey(key))
    to->SetKey(key, v->Clone());
}

std::string StringOf(const mav_base::DictionaryValue& info, const char* key) {
  const mav_base::Value* v = info.FindKey(key);
  if (!v)
    return std::string();
  if (v->is_string())
    return v->GetString();
  if (v->is_int())
    return std::to_string(v->GetInt());
  return std::string();
}

// ", errCode:..." detail of a reconnect or disconnect line.
std::string Detail(const mav_base::DictionaryValue& info) {
  if (!info.FindKey("server_ip") || !info.FindKey("disconnected_code") ||
      !info.FindKey("disconnected_msg")) {
    return std::string();
  }
  return "ServerIp:" + StringOf(info, "server_ip") +
         ",errCode:" + StringOf(info, "disconnected_code") +
         ",errInfo:" + StringOf(info, "disconnected_msg");
}

}  // namespace

LivePlayerClientWrapper::LivePlayerClientWrapper(
    std::weak_ptr<Player::Client> client,
    const std::string& dashboard_id,
    dashboard::DashboardManager* dashboard)
    : dispatcher_(PlatformDispatcher::Create()),
      client_(std::move(client)),
      dashboard_id_(dashboard_id),
      dashboard_(dashboard) {}

LivePlayerClientWrapper::~LivePlayerClientWrapper() = default;

void LivePlayerClientWrapper::Post(
    std::function<void(LivePlayerClientWrapper*, Player::Client*)> fn) {
  dispatcher_->DispatchAsync(
      FROM_HERE,
      mav_base::BindOnce(
          [](std::shared_ptr<LivePlayerClientWrapper> self,
             std::function<void(LivePlayerClientWrapper*, Player::Client*)>
                 fn) {
            if (std::shared_ptr<Player::Client> client = self->client_.lock())
              fn(self.get(), client.get());
          },
          shared_from_this(), std::move(fn)));
}

void LivePlayerClientWrapper::Dashboard(const std::string& text) {
  if (!dashboard_)
    return;
  mav_base::Time::Exploded now;
  mav_base::Time::Now().LocalExplode(&now);
  char stamp[32];
  snprintf(stamp, sizeof(stamp), "[%02d:%02d:%02d.%03d]", now.hour, now.minute,
           now.second, now.millisecond);
  dashboard_->AppendLog(dashboard_id_, stamp + text);
}

mav_base::DictionaryValue LivePlayerClientWrapper::Common(
    const std::string& message) const {
  mav_base::DictionaryValue dict;
  const int64_t now = mav_base::Time::Now().ToJavaTime();
  dict.SetStringKey(kEvtMsg, message);
  dict.SetInt64Key("EVT_UTC_TIME", now);
  dict.SetInt64Key("EVT_TIME", now);
  dict.SetStringKey("EVT_USERID", user_id_);
  return dict;
}

void LivePlayerClientWrapper::Event(Player::Client* client,
                                    int code,
                                    const std::string& message) {
  client->OnEvent(code, Common(message));
}

void LivePlayerClientWrapper::EndLoading(Player::Client* client) {
  Dashboard("Loading finish.");
  loading_ = false;
  Event(client, 2004, "Loading finish");
  if (audio_started_)
    client->OnAudioPlaying(false, {});
  if (video_started_)
    client->OnVideoPlaying(false, {});
}

void LivePlayerClientWrapper::BeginPlay(Player::Client* client) {
  if (!begin_play_pending_)
    return;
  begin_play_pending_ = false;
  Event(client, 2004, "Begin play");
}

mav_base::DictionaryValue LivePlayerClientWrapper::SizeDictionary(
    const std::string& message,
    unsigned width,
    unsigned height) const {
  mav_base::DictionaryValue dict = Common(message);
  dict.SetIntKey("EVT_PARAM1", static_cast<int>(width));
  dict.SetIntKey("EVT_WIDTH", static_cast<int>(width));
  dict.SetIntKey("EVT_PARAM2", static_cast<int>(height));
  dict.SetIntKey("EVT_HEIGHT", static_cast<int>(height));
  return dict;
}

void LivePlayerClientWrapper::SetUserId(const std::string& user_id) {
  dispatcher_->DispatchAsync(
      FROM_HERE,
      mav_base::BindOnce([](std::shared_ptr<LivePlayerClientWrapper> self,
                            std::string id) { self->user_id_ = std::move(id); },
                         shared_from_this(), user_id));
}

void LivePlayerClientWrapper::Reset() {
  Post([](LivePlayerClientWrapper* self, Player::Client*) {
    self->loading_ = false;
    self->begin_play_pending_ = true;
    self->audio_sample_rate_ = 0;
    self->audio_channels_ = 0;
    self->audio_started_ = false;
    self->video_started_ = false;
  });
}

void LivePlayerClientWrapper::HandleState(State state,
                                          mav_base::DictionaryValue&& info) {
  auto shared = std::make_shared<mav_base::DictionaryValue>(std::move(info));
  Post([state, shared](LivePlayerClientWrapper* self, Player::Client* client) {
    const mav_base::DictionaryValue& info = *shared;
    std::string message;
    int code = 0;
    switch (state) {
      case kStateConnecting:
        self->Dashboard("Connecting server.");
        return;
      case kStateConnected:
        message = "Connect server success.";
        if (info.FindKey("server_ip"))
          message += "ServerIp:" + StringOf(info, "server_ip");
        code = 2001;
        break;
      case kStateReconnecting:
        message = "Reconnecting server." + Detail(info);
        code = 2103;
        break;
      case kStateDisconnected:
        message = "Disconnect server." + Detail(info);
        code = -2301;
        break;
      default:
        return;
    }
    self->Dashboard(message);
    mav_base::DictionaryValue dict = self->Common(message);
    CopyKey(info, "CHANNEL_TYPE", &dict);
    CopyKey(info, "reason", &dict);
    client->OnEvent(code, std::move(dict));
    if (state == kStateConnected) {
      self->Event(client, 2002, "Begin receiving stream");
      if (self->loading_)
        self->EndLoading(client);
      mav_base::DictionaryValue extra;
      CopyKey(info, "CHANNEL_TYPE", &extra);
      client->OnConnected(std::move(extra));
    } else if (state == kStateDisconnected) {
      mav_base::DictionaryValue extra;
      CopyKey(info, "reason", &extra);
      CopyKey(info, "disconnected_code", &extra);
      CopyKey(info, "disconnected_msg", &extra);
      client->OnError(-8,
                      "The network is disconnected, and the rescue is invalid "
                      "after multiple reconnections",
                      std::move(extra));
    }
  });
}

void LivePlayerClientWrapper::HandleBlockBegin() {
  Post([](LivePlayerClientWrapper* self, Player::Client* client) {
    self->Dashboard("Start loading.");
    self->loading_ = true;
    self->Event(client, 2007, "Start loading");
    if (self->audio_started_)
      client->OnAudioLoading({});
    if (self->video_started_)
      client->OnVideoLoading({});
  });
}

void LivePlayerClientWrapper::HandleBlockEnd() {
  Post([](LivePlayerClientWrapper* self, Player::Client* client) {
    if (self->loading_)
      self->EndLoading(client);
  });
}

void LivePlayerClientWrapper::HandleSwitchFinish(SwitchResult result) {
  Post([result](LivePlayerClientWrapper* self, Player::Client* client) {
    const bool failed = result > 1;
    const std::string message =
        failed ? "Switch stream failed" : "Switch stream successed";
    self->Dashboard(message + ".");
    mav_base::DictionaryValue dict = self->Common(message);
    dict.SetIntKey("EVT_PARAM1", result);
    client->OnEvent(failed ? -2307 : 2015, std::move(dict));
  });
}

void LivePlayerClientWrapper::HandleSEIMessage(
    int payload_type,
    std::unique_ptr<CopyOnWriteBuffer> data) {
  auto shared =
      std::make_shared<std::unique_ptr<CopyOnWriteBuffer>>(std::move(data));
  Post(
      [payload_type, shared](LivePlayerClientWrapper*, Player::Client* client) {
        client->OnSEIMessage(payload_type, std::move(*shared));
      });
}

void LivePlayerClientWrapper::HandleFLVSessionId(const std::string& id) {
  Post([id](LivePlayerClientWrapper* self, Player::Client* client) {
    self->Dashboard("Receive flv session id. id:" + id);
    self->Event(client, 2031, id);
  });
}

void LivePlayerClientWrapper::HandleError(int32_t code,
                                          const std::string& message) {
  int event = 0;
  int error = 0;
  switch (code) {
    case -3308:
      event = -2301;
      error = -6;
      break;
    case -3340:
    case -3320:
    case -3319:
    case -3318:
    case -3317:
    case -3307:
    case -3301:
    case -100018:
    case -100013:
    case -100006:
      event = -2301;
      error = -7;
      break;
    case -2304:
      event = -2304;
      error = -2304;
      break;
    case -2:
      error = -2;
      break;
    default:
      return;
  }
  Post([event, error, message](LivePlayerClientWrapper* self,
                               Player::Client* client) {
    if (event)
      self->Event(client, event, message);
    client->OnError(error, message, {});
  });
}

void LivePlayerClientWrapper::HandleVideoRenderBlock(unsigned ms) {
  Post([ms](LivePlayerClientWrapper* self, Player::Client* client) {
    const std::string text =
        "Current video block duration:" + std::to_string(ms) + " ms.";
    self->Dashboard(text);
    mav_base::DictionaryValue dict = self->Common(text);
    dict.SetInt64Key("EVT_BLOCK_DURATION", ms);
    client->OnEvent(2105, std::move(dict));
    client->OnWarning(2105, text, {});
  });
}

void LivePlayerClientWrapper::HandleRendingFirstVideoFrame(unsigned width,
                                                           unsigned height) {
  Post([width, height](LivePlayerClientWrapper* self, Player::Client* client) {
    const std::string text =
        "Render thre first video packet(IDR). resolution:" +
        Size(width, height);
    self->Dashboard(text);
    self->video_started_ = true;
    self->BeginPlay(client);
    client->OnEvent(2003, self->SizeDictionary(text, width, height));
    client->OnVideoPlaying(true, {});
  });
}

void LivePlayerClientWrapper::HandleRendingFirstVideoFrameOnView(
    unsigned width,
    unsigned height) {
  Post([width, height](LivePlayerClientWrapper* self, Player::Client* client) {
    const std::string text =
        "Render first frame on view. resolution:" + Size(width, height);
    self->Dashboard(text);
    client->OnEvent(2033, self->SizeDictionary(text, width, height));
  });
}

void LivePlayerClientWrapper::HandleVideoResolutionChanged(unsigned width,
                                                           unsigned height) {
  Post([width, height](LivePlayerClientWrapper* self, Player::Client* client) {
    const std::string text =
        "Resolution changed. resolution:" + Size(width, height);
    self->Dashboard(text);
    client->OnEvent(2009, self->SizeDictionary(text, width, height));
    client->OnVideoResolutionChanged(static_cast<int>(width),
                                     static_cast<int>(height));
  });
}

void LivePlayerClientWrapper::HandleDecoderCodecTypeChanged(
    const video::DecoderProperty& property) {
  std::string message;
  int param1 = 0;
  int param2 = 0;
  if (property.type == 0) {
    const bool av1 = property.codec == 3;
    message = av1 ? "Enables AV1 software decoding"
                  : "Enables H264 software decoding";
    param1 = 2;
    param2 = av1 ? 5 : 2;
  } else if (property.type == 1) {
    if (property.codec == 1) {
      message = "Enables H265 hardware decoding";
      param1 = 1;
      param2 = 3;
    } else if (property.codec == 0) {
      message = "Enables H264 hardware decoding";
      param1 = 1;
      param2 = 1;
    }
  } else if (property.type == 2) {
    message = "Enables H265 software decoding";
    param1 = 2;
    param2 = 4;
  } else {
    message = "Enables unknown decoding";
  }
  Post([message, param1, param2](LivePlayerClientWrapper* self,
                                 Player::Client* client) {
    self->Dashboard(message);
    mav_base::DictionaryValue dict = self->Common(message);
    dict.SetIntKey("EVT_PARAM1", param1);
    dict.SetIntKey("EVT_PARAM2", param2);
    client->OnEvent(2008, std::move(dict));
  });
}

void LivePlayerClientWrapper::HandleCustomRenderFrame(
    std::shared_ptr<video::NativePixelFrame> frame) {
  if (std::shared_ptr<Player::Client> client = client_.lock())
    client->OnCustomRenderFrame(std::move(frame));
}

void LivePlayerClientWrapper::HandleSnapshot(
    std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>> image) {
  Post([image](LivePlayerClientWrapper*, Player::Client* client) {
    client->OnSnapshot(image);
  });
}

void LivePlayerClientWrapper::HandleRecordingStart(int code,
                                                   const std::string& path) {
  Post([code, path](LivePlayerClientWrapper*, Player::Client* client) {
    client->OnRecordStart(code, path);
  });
}

void LivePlayerClientWrapper::HandleRecordingProgress(long long progress,
                                                      const std::string& path) {
  Post([progress, path](LivePlayerClientWrapper*, Player::Client* client) {
    client->OnRecordProgress(progress, path);
  });
}

void LivePlayerClientWrapper::HandleRecordingComplete(int code,
                                                      const std::string& path) {
  Post([code, path](LivePlayerClientWrapper*, Player::Client* client) {
    client->OnRecordComplete(code, path);
  });
}

void LivePlayerClientWrapper::HandlePlayingFirstAudioFrame() {
  Post([](LivePlayerClientWrapper* self, Player::Client* client) {
    self->audio_started_ = true;
    self->Dashboard("Play first audio frame.");
    self->BeginPlay(client);
    self->Event(client, 2026, "Audio playback starts");
    client->OnAudioPlaying(true, {});
  });
}

void LivePlayerClientWrapper::HandleAudioFrame(uint8_t* data,
                                               size_t size,
                                               uint32_t pts,
                                               int sample_rate,
                                               int channels,
                                               int format) {
  std::shared_ptr<Player::Client> client = client_.lock();
  if (!client)
    return;
  if (audio_sample_rate_ != sample_rate || audio_channels_ != channels) {
    audio_sample_rate_ = sample_rate;
    audio_channels_ = channels;
    client->OnAudioInfoChanged(sample_rate, channels);
  }
  client->OnAudioFrame(data, size, pts, sample_rate, channels, format);
}

void LivePlayerClientWrapper::HandleAudioVolume(int volume) {
  Post([volume](LivePlayerClientWrapper*, Player::Client* client) {
    client->OnAudioVolume(volume);
  });
}

void LivePlayerClientWrapper::HandleMetaData(
    std::unique_ptr<std::map<std::string, std::string>> map) {
  auto shared =
      std::make_shared<std::unique_ptr<std::map<std::string, std::string>>>(
          std::move(map));
  Post([shared](LivePlayerClientWrapper*, Player::Client* client) {
    client->OnMetaData(std::move(*shared));
  });
}

// static
mav_base::DictionaryValue LivePlayerClientWrapper::NetStatus(
    const PlayerStats& stats) {
  mav_base::DictionaryValue dict;
  const PlayerNetworkStats& net = stats.network;
  dict.SetStringKey("SERVER_IP", net.server_ip);
  dict.SetStringKey("CPU_USAGE", std::to_string(stats.app_cpu));
  dict.SetStringKey("CPU_USAGE_DEVICE", std::to_string(stats.device_cpu));
  dict.SetIntKey("VIDEO_GOP", static_cast<int>(net.gop_s));
  dict.SetIntKey("VIDEO_BITRATE", static_cast<int>(net.video_bitrate));
  dict.SetIntKey("AUDIO_BITRATE", static_cast<int>(net.audio_bitrate));
  dict.SetIntKey("NET_SPEED", static_cast<int>(net.net_speed));
  dict.SetIntKey("AUDIO_CACHE", net.audio_cache_ms);
  dict.SetIntKey("AV_RECV_INTERVAL", net.av_recv_interval_ms);
  dict.SetIntKey("IS_P2P", net.is_p2p ? 1 : 0);
  const video::RangedStats& ranged = stats.video_stream.ranged;
  const LiveVideoJitterBuffer::Stats& vjb = net.video_jitter;
  const AudioJitterBuffer::Stats& ajb = net.audio_jitter;
  dict.SetIntKey("VIDEO_WIDTH", ranged.decoded_width);
  dict.SetIntKey("VIDEO_HEIGHT", ranged.decoded_height);
  dict.SetIntKey("VIDEO_FPS", ranged.decode_fps);
  dict.SetIntKey("VIDEO_CACHE", vjb.avg_cache_and_decoder_duration_ms);
  dict.SetIntKey("VIDEO_DROP", vjb.dropped_frame_count);
  dict.SetIntKey("AUDIO_DROP", ajb.discard_count);
  dict.SetIntKey("V_DEC_CACHE_SIZE", static_cast<int>(ranged.value_4005));
  dict.SetIntKey("V_SUM_CACHE_SIZE",
                 static_cast<int>(vjb.cache_frame_count + ranged.value_4005));
  dict.SetIntKey("AV_PLAY_INTERVAL", vjb.av_diff_ms);
  dict.SetFloatKey("AUDIO_CACHE_THRESHOLD", ajb.target_cache_ms / 1000.0f);
  dict.SetIntKey("AUDIO_BLOCK_TIME", ajb.block_duration_ms);
  dict.SetIntKey("NET_JITTER", ajb.network_jitter_ms);
  dict.SetStringKey("AUDIO_PLAY_INFO",
                    "0|" + std::to_string(ajb.input_sample_rate) + "," +
                        std::to_string(ajb.input_channels) + "|" +
                        std::to_string(ajb.output_sample_rate) + "," +
                        std::to_string(ajb.output_channels));
  return dict;
}

void LivePlayerClientWrapper::HandleStatus(const PlayerStats& stats) {
  Post([stats](LivePlayerClientWrapper* self, Player::Client* client) {
    if (self->dashboard_)
      self->dashboard_->SetStatus(self->dashboard_id_,
                                  stats.ToFormatString(false));
    client->OnStats(stats);
    client->OnNetStatus(NetStatus(stats));
  });
}

}  // namespace live
}  // namespace mavel
