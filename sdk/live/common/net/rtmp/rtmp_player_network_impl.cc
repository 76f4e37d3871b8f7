#include "sdk/live/common/net/rtmp/rtmp_player_network_impl.h"

#include <strings.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/time/time.h"
#include "mavel_base/system/system_info.h"
#include "sdk/live/common/audio/live_audio_jitter_buffer.h"
#include "sdk/live/common/audio/quor_audio_jitter_buffer.h"
#include "sdk/live/common/net/rtmp/rtmp_room_interface.h"
#include "sdk/live/common/net/rtmp/sync_socket_factory.h"
#include "sdk/live/common/stream_metadata.h"
#include "sdk/live/common/url_parser.h"

#define NET_LOG(severity) LOG(severity) << ToString() << " "

namespace mavel {
namespace live {
namespace {

using AccURL = RTMPAccURLFetcher::AccURL;

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const size_t n = strlen(prefix);
  return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

// This system's QUIC socket is a placeholder, so RTMP always runs on TCP.
bool QuicAvailable() {
  return !QuicSyncSocket().IsDummy();
}

const char* ChannelTypeName(const std::optional<int>& type) {
  if (type == RTMPAccURLFetcher::kSRT)
    return "SRT";
  if (type == RTMPAccURLFetcher::kQUIC)
    return "QUIC";
  return "TCP";
}

AccURL Entry(const std::string& url, int type) {
  AccURL entry;
  entry.url = url;
  entry.type = type;
  return entry;
}

}  // namespace

RTMPPlayerNetworkImpl::RTMPPlayerNetworkImpl(
    PlayerNetwork::Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : PlayerNetworkBase(client, std::move(runner), nullptr) {
  cache_params_.force = false;
  cache_params_.target = 5000;
  cache_params_.min = 1000;
  cache_params_.max = 5000;
}

RTMPPlayerNetworkImpl::~RTMPPlayerNetworkImpl() {
  // The video buffer's timer and time-source queries reach this object.
  video_jitter_.reset();
  if (connection_)
    connection_->Stop();
  SetAudioJitter(nullptr);
}

void RTMPPlayerNetworkImpl::Start(const Config& config) {
  if (config.url.empty() || !(StartsWithNoCase(config.url, "rtmp://") ||
                              StartsWithNoCase(config.url, "rtmps://") ||
                              StartsWithNoCase(config.url, "room://"))) {
    NET_LOG(ERROR) << "Start failed. Invaild url:" << config.url;
    return;
  }
  if (state_ != kStateNone) {
    NET_LOG(ERROR) << "Do start failed. Invaild state. state:"
                   << StateToString(state_);
    return;
  }
  NET_LOG(INFO) << "Prepare to start. config:" << config.ToString();
  config_ = config;
  SetStreamId(GetStreamId(config_.url));
  const URLParser::Result parsed = URLParser::Parse(config_.url);
  auto quic = parsed.query_params.find("quvane_use_quic");
  rtmp_over_quic_ =
      quic != parsed.query_params.end() &&
      (quic->second == "1" || strcasecmp(quic->second.c_str(), "true") == 0);
  is_rtmps_ = StartsWithNoCase(config_.url, "rtmps://");
  is_room_ = StartsWithNoCase(config_.url, "room://");

  video_jitter_->SetStreamId(stream_id());
  std::unique_ptr<AudioJitterBuffer> audio;
  if (config_.enable_realtime) {
    audio = std::make_unique<QuorAudioJitterBuffer>(
        QuorAudioJitterBuffer::kModePlain, this);
  } else {
    audio = std::make_unique<LiveAudioJitterBuffer>(this);
    audio->SetControllerFactory(controller_factory_);
  }
  audio->SetStreamId(stream_id());
  audio->SetDecoderType(
      static_cast<audio::AudioCodecType>(config_.audio_decoder_type));
  SetAudioJitter(std::move(audio));
  ApplyCacheParams();

  BuildURLList();
  const AccURL entry = NextURL();
  if (!entry.url.empty())
    StartConnection(entry.url, entry.type.value_or(RTMPAccURLFetcher::kTCP));
  {
    mav_base::AutoLock hold(lock_);
    audio_packet_count_ = 0;
  }
  NET_LOG(INFO) << "Do start success. stream_id:" << stream_id()
                << " is_rtmp_over_quic_:" << rtmp_over_quic_;
}

void RTMPPlayerNetworkImpl::Stop() {
  NET_LOG(INFO) << "Stop.";
  // A connection that has not reported yet leaves the state at none; it is
  // stopped all the same, so that no event follows.
  if (state_ == kStateNone && !connection_ && !fetcher_)
    return;
  state_ = kStateNone;
  retry_count_ = 0;
  ReleaseConnection();
  SetAudioJitter(nullptr);
  {
    mav_base::AutoLock hold(lock_);
    audio_packet_count_ = 0;
  }
  video_jitter_->Reset();
  fetcher_.reset();
  NET_LOG(INFO) << "Stop success. state:" << StateToString(state_);
}

void RTMPPlayerNetworkImpl::Switch(const std::string& url) {
  NET_LOG(INFO) << "Switch ignored. Currently unsupported.";
}

void RTMPPlayerNetworkImpl::SetAESCodecParams(const AESCodecParams& params) {
  NET_LOG(INFO) << "SetAESCodecParams ignored. Currently unsupported.";
}

void RTMPPlayerNetworkImpl::SetCacheParams(const CacheParams& params) {
  cache_params_ = params;
  ApplyCacheParams();
}

void RTMPPlayerNetworkImpl::ApplyCacheParams() {
  CacheParams p = cache_params_;
  if (config_.enable_realtime) {
    p.min = std::min(p.min, 200);
    p.max = std::min(p.max, 1200);
    p.target = p.min;
    p.force = false;
  }
  PlayerNetworkBase::ApplyCacheParams(p, &applied_audio_params_);
}

void RTMPPlayerNetworkImpl::ApplySEIMessage(bool enable, int payload_type) {
  if (connection_)
    connection_->EnableSEIMessage(enable, payload_type);
}

PlayerNetworkStats RTMPPlayerNetworkImpl::GetStats() {
  PlayerNetworkStats stats;
  if (connection_)
    stats = connection_->GetStats();
  return AddJitterStats(stats);
}

void RTMPPlayerNetworkImpl::BuildURLList() {
  url_list_.clear();
  next_index_ = 0;
  const bool quic = QuicAvailable();
  if (!config_.enable_realtime || is_rtmps_ || is_room_) {
    if (quic && rtmp_over_quic_) {
      // The TCP fall-back drops the port the QUIC address names.
      std::string tcp_url = config_.url;
      const size_t scheme = tcp_url.find("://");
      const size_t colon =
          tcp_url.find(':', scheme == std::string::npos ? 0 : scheme + 3);
      if (colon != std::string::npos) {
        size_t end = colon + 1;
        while (end < tcp_url.size() && isdigit(tcp_url[end]))
          ++end;
        tcp_url.erase(colon, end - colon);
      }
      NET_LOG(INFO) << "RTMPOverQuic raw_url: " << config_.url
                    << " tcp_url: " << tcp_url;
      url_list_.push_back(Entry(config_.url, RTMPAccURLFetcher::kQUIC));
      url_list_.push_back(Entry(tcp_url, RTMPAccURLFetcher::kTCP));
    } else if (quic && is_room_) {
      url_list_.push_back(
          Entry(rtmp_room::RTMPRoomInterface::GetRealPlayUrl(config_.url),
                RTMPAccURLFetcher::kQUIC));
    } else {
      url_list_.push_back(Entry(config_.url, RTMPAccURLFetcher::kTCP));
    }
    return;
  }
  // Real-time plain RTMP: the connection starts with the fetcher's answer.
  network_type_ = SystemInfo::GetNetworkType();
  fetcher_ = std::make_unique<RTMPAccURLFetcher>(this, runner_, false, 0);
  fetcher_->SetStreamId(stream_id());
  fetcher_->Fetch(RTMPAccURLFetcher::kPlay, config_.url, quic ? 3 : 1);
}

AccURL RTMPPlayerNetworkImpl::NextURL() {
  if (url_list_.empty()) {
    current_ = AccURL();
    return current_;
  }
  if (next_index_ >= url_list_.size())
    next_index_ = 0;
  current_ = url_list_[next_index_];
  next_index_ = (next_index_ + 1) % url_list_.size();
  return current_;
}

void RTMPPlayerNetworkImpl::StartConnection(const std::string& url, int type) {
  if (connection_)
    return;
  connection_ = RTMPConnection::Create(url, this, runner_);
  if (!connection_)
    return;
  for (int sei : sei_types_)
    connection_->EnableSEIMessage(true, sei);
  connection_->EnableMetaData(config_.enable_meta_data);
  connection_->SetStreamId(stream_id());
  RTMPChannel::Config channel;
  channel.url = url;
  channel.domain_url = config_.url;
  channel.publish = 0;
  channel.channel_type =
      type == RTMPAccURLFetcher::kSRT    ? RTMPChannel::kChannelSrt
      : type == RTMPAccURLFetcher::kQUIC ? RTMPChannel::kChannelQuic
                                         : RTMPChannel::kChannelTcp;
  connection_->Start(channel);
}

void RTMPPlayerNetworkImpl::ReleaseConnection() {
  if (!connection_)
    return;
  connection_->Stop();
  connection_ = nullptr;
}

void RTMPPlayerNetworkImpl::OnFetchURLListComplete(
    RTMPAccURLFetcher::ResultCode code,
    const std::string& message,
    std::list<AccURL> list) {
  NET_LOG(INFO) << "OnFetchURLListComplete. [result_code:"
                << RTMPAccURLFetcher::ResultCodeToString(code)
                << "][result_msg:" << message
                << "][enable_realtime:" << config_.enable_realtime
                << "][url_list_size:" << list.size() << "]";
  for (const AccURL& entry : list)
    NET_LOG(INFO) << entry.ToString();
  if (!config_.enable_realtime)
    return;
  network_type_ = SystemInfo::GetNetworkType();
  url_list_.assign(list.begin(), list.end());
  next_index_ = 0;
  if (url_list_.empty()) {
    url_list_.push_back(Entry(config_.url, RTMPAccURLFetcher::kTCP));
    NET_LOG(WARNING) << "OnFetchURLListComplete failed.";
  }
  AccURL entry = NextURL();
  if (!entry.type) {
    NET_LOG(INFO) << "OnFetchURLListComplete, url:" << entry.url
                  << ", unkown url type, treating as TCP.";
    entry.type = RTMPAccURLFetcher::kTCP;
  }
  if (state_ == kStateReconnecting)
    RetryWith(entry);
  else
    StartConnection(entry.url, *entry.type);
}

void RTMPPlayerNetworkImpl::OnState(State state, RTMPChannel::ErrorCode error) {
  if (state < kStateConnecting || state > kStateDisconnected)
    return;
  if (state == kStateConnected) {
    state_ = kStateConnected;
    retry_count_ = 0;
    ReportState(state_);
  } else if (state == kStateDisconnected) {
    HandleDisconnected(error);
  } else if (state_ != kStateReconnecting) {
    state_ = state;
    ReportState(state_);
  }
}

void RTMPPlayerNetworkImpl::HandleDisconnected(RTMPChannel::ErrorCode error) {
  if (retry_count_ >= config_.retry_limits) {
    NET_LOG(WARNING) << "[retry] Exceed the retry_limits:"
                     << config_.retry_limits
                     << ", retry_count_:" << retry_count_ << ", stop retry.";
    Stop();
    ReportState(kStateDisconnected);
    return;
  }
  state_ = kStateReconnecting;
  AccURL entry;
  if (error == RTMPChannel::kErrorStreamEof) {
    NET_LOG(INFO) << "[retry] OnState disconnected, StreamEOF error occurred, "
                     "use same url reconnect.";
    entry = current_;
  } else {
    NET_LOG(INFO) << "[retry] OnState disconnected, use next url reconnect.";
    entry = NextURL();
  }
  const uint32_t now_type = SystemInfo::GetNetworkType();
  if (now_type == network_type_ || !config_.enable_realtime || is_rtmps_ ||
      is_room_) {
    NET_LOG(INFO)
        << "[retry] network type unchanged or not in realtime mode, retry.";
    RetryWith(entry);
    return;
  }
  NET_LOG(INFO) << "[retry] network type from " << network_type_
                << " change to " << now_type
                << ", re-fetch url list before retry.";
  network_type_ = now_type;
  if (!fetcher_)
    fetcher_ = std::make_unique<RTMPAccURLFetcher>(this, runner_, false, 0);
  fetcher_->Fetch(RTMPAccURLFetcher::kPlay, config_.url,
                  QuicAvailable() ? 3 : 1);
}

void RTMPPlayerNetworkImpl::RetryWith(const AccURL& entry) {
  const int type = entry.type.value_or(RTMPAccURLFetcher::kTCP);
  int delay = config_.retry_intervals_ms;
  if (QuicAvailable() && rtmp_over_quic_ && type == RTMPAccURLFetcher::kTCP)
    delay = 0;
  ++retry_count_;
  NET_LOG(INFO) << "[retry] OnState disconnected, retry url:" << entry.url
                << ", retry_count_:" << retry_count_;
  runner_->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(&RTMPPlayerNetworkImpl::RetryConnectionInner,
                         weak_factory_.GetWeakPtr(), entry.url, type),
      mav_base::TimeDelta::FromMilliseconds(delay > 0 ? delay : 0));
}

void RTMPPlayerNetworkImpl::RetryConnectionInner(std::string url, int type) {
  if (state_ != kStateReconnecting)
    return;
  ReportState(kStateReconnecting);
  ReleaseConnection();
  StartConnection(url, type);
}

void RTMPPlayerNetworkImpl::ReportState(State state) {
  mav_base::DictionaryValue values;
  values.SetStringKey("CHANNEL_TYPE", ChannelTypeName(current_.type));
  client_->OnState(this, state, std::move(values));
}

void RTMPPlayerNetworkImpl::OnVideoFrame(
    std::unique_ptr<video::VideoFrame> frame) {
  if (state_ != kStateConnected)
    return;
  video_jitter_->PushFrame(std::move(frame));
}

void RTMPPlayerNetworkImpl::OnAudioPacket(
    std::unique_ptr<audio::AudioPacket> packet) {
  mav_base::AutoLock hold(lock_);
  if (!audio_jitter_)
    return;
  packet->metadata.sequence_number = ++audio_packet_count_;
  audio_jitter_->PutPacket(std::move(packet));
}

void RTMPPlayerNetworkImpl::OnMetaData(
    std::unique_ptr<std::map<std::string, std::string>> metadata) {
  client_->OnMetaData(this, std::move(metadata));
}

void RTMPPlayerNetworkImpl::OnRequestKeyFrame() {
  if (is_room_)
    rtmp_room::RTMPRoomInterface::RequestKeyFrame(config_.url);
}

}  // namespace live
}  // namespace mavel
