#include "sdk/live/player/live_player.h"

#include <strings.h>

#include <sstream>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/time/time.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/system/system_info.h"
#include "sdk/common/dashboard/ios/dashboard_manager.h"
#include "sdk/live/common/audio/audio_jitter_buffer_controller.h"
#include "sdk/live/common/live_setting.h"
#include "sdk/live/common/url_parser.h"
#include "sdk/live/player/live_player_client_wrapper.h"
#include "sdk/live/player/player_audio_stream.h"
#include "sdk/live/player/player_video_stream.h"

namespace mavel {
namespace live {

namespace {

constexpr int64_t kStatsIntervalMs = 2000;
// Network error codes as the reports file them, by network kind.
constexpr int64_t kFlvErrorBase = 100000;
constexpr int64_t kQuorErrorBase = 200000;

const char* AudioCodecTypeName(audio::AudioCodecType type) {
  switch (type) {
    case audio::kAudioCodecTypeHardware:
      return "hardware";
    case audio::kAudioCodecTypeSoftware:
      return "software";
  }
  return "unknown";
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

}  // namespace

LivePlayer::LivePlayer(mav_base::Optional<ModuleVersion> version,
                       Type type,
                       std::weak_ptr<Player::Client> client,
                       scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : LivePlayer(version, type, std::move(client), std::move(runner), Parts()) {
}

LivePlayer::LivePlayer(mav_base::Optional<ModuleVersion> version,
                       Type type,
                       std::weak_ptr<Player::Client> client,
                       scoped_refptr<mav_base::SequencedTaskRunner> runner,
                       Parts parts)
    : type_(type),
      version_(version.value_or(kModuleVersion1)),
      runner_(std::move(runner)),
      dashboard_(parts.dashboard ? parts.dashboard
                                 : dashboard::DashboardManager::GetInstance()),
      stats_timer_(parts.clock) {
  std::ostringstream id;
  id << "Player-" << static_cast<const void*>(this);
  player_id_ = id.str();
  dashboard_->AddDashboard(player_id_);
  wrapper_ = std::make_shared<LivePlayerClientWrapper>(std::move(client),
                                                       player_id_, dashboard_);
  network_ = parts.network_factory
                 ? parts.network_factory(type_, this, runner_)
                 : PlayerNetwork::Create(type_, this, runner_);
  audio_stream_ = mav_base::MakeRefCounted<PlayerAudioStream>(
      wrapper_, runner_, parts.audio_engine, parts.clock);
  video_stream_ = PlayerVideoStream::Create(version_, wrapper_, runner_);
  reporter_ = std::make_unique<PlayerReporter>(std::move(parts.reporter));
  video_stream_->EnableHardwareDecoder(true);
  Dashboard("[SDK version:" + GetSDKVersion() +
            "][Module version:" + ModuleVerionToString(version_) + "]");
  recorder_ = LiveRecorder::Create(this, runner_);
  stats_timer_.SetTaskRunner(runner_);
}

LivePlayer::~LivePlayer() {
  if (playing_)
    Stop(false);
  weak_factory_.InvalidateWeakPtrs();
  stats_timer_.AbandonAndStop();
  network_ = nullptr;
  audio_stream_ = nullptr;
  video_stream_ = nullptr;
  reporter_ = nullptr;
  wrapper_ = nullptr;
  dashboard_->RemoveDashboard(player_id_);
  dashboard_->ShowDashboard(false);
}

void LivePlayer::Dashboard(const std::string& message) {
  AppendDashboardMsg(player_id_, message);
}

void LivePlayer::SetView(
    std::shared_ptr<video::ObjcWrapper<zy_shim::UIView>> view) {
  video_stream_->SetView(std::move(view));
}

void LivePlayer::FillReportStart(const Config& config) {
  PlayerReporter::Stats& r = report_stats_;
  r.Reset();
  r.start_ms = mav_base::TimeTicks::NowMs();
  r.url = config.url;
  r.stream_id = stream_id();
  const URLParser::Result url = URLParser::Parse(config.url);
  auto bizid = url.query_params.find("bizid");
  if (bizid != url.query_params.end())
    r.bizid = bizid->second;
  const std::string user = LiveSetting::GetInstance()->GetUserId();
  if (!user.empty())
    r.user_id = user;
  if (config.url.find(kP2PRelayHost) != std::string::npos &&
      config.url.find("127.0.0.1") != std::string::npos) {
    r.network.is_p2p = true;
  }

  PlayerReporter::NetworkStats& n = r.network;
  const bool realtime = config.enable_realtime;
  reporter_type_ = PlayerReporter::kNormal;
  switch (type_) {
    case kTypeFlv:
    case kTypeHls:
      n.is_real_time = false;
      n.server_type = PlayerReporter::kServerPlain;
      n.channel_type = PlayerReporter::kChannelPlain;
      break;
    case kTypeRtmp:
      if (StartsWith(config.url, "room://")) {
        n.is_real_time = true;
        n.server_type = PlayerReporter::kServerRtmpRoom;
        reporter_type_ = PlayerReporter::kRtmpAccelerate;
      } else {
        n.is_real_time = realtime;
        n.server_type = realtime ? PlayerReporter::kServerRtmpRealTime
                                 : PlayerReporter::kServerPlain;
        reporter_type_ = realtime ? PlayerReporter::kRtmpAccelerate
                                  : PlayerReporter::kNormal;
      }
      n.channel_type = realtime ? PlayerReporter::kChannelRtmpRealTime
                                : PlayerReporter::kChannelPlain;
      break;
    case kTypeQuor:
      n.is_real_time = true;
      n.server_type = PlayerReporter::kServerLowLatency;
      n.channel_type = PlayerReporter::kChannelLowLatencyRtp;
      break;
    default:
      break;
  }
}

int LivePlayer::Start(const Config& config) {
  if (playing_)
    return -3;
  Dashboard("Start play.");
  playing_ = true;
  SetStreamId(GetStreamId(config.url));
  FillReportStart(config);
  LOG(INFO) << ToString() << " Start success. stream_id:" << stream_id();
  wrapper_->Reset();
  wrapper_->SetUserId(config.url + "-" +
                      std::to_string(mav_base::TimeTicks::NowMs() % 10000));
  network_->Start(config);
  audio_stream_->SetStreamId(stream_id());
  video_stream_->SetStreamId(stream_id());
  video_stream_->Start(network_);
  audio_stream_->AttachNetwork(network_);
  reporter_->Start(reporter_type_);
  stats_timer_.Start(FROM_HERE,
                     mav_base::TimeDelta::FromMilliseconds(kStatsIntervalMs),
                     this, &LivePlayer::UpdateStats);
  return 0;
}

void LivePlayer::Stop(bool clear) {
  StopPlaying(clear, true);
}

void LivePlayer::StopPlaying(bool clear, bool dashboard) {
  if (!playing_)
    return;
  if (dashboard)
    Dashboard("Stop play.");
  playing_ = false;
  StopRecord();
  UpdateStats();
  reporter_->Stop();
  video_stream_->Stop(clear);
  audio_stream_->DetachNetwork();
  network_->Stop();
  stats_timer_.AbandonAndStop();
  LOG(INFO) << ToString() << " Stop player finish.";
}

bool LivePlayer::IsPlaying() {
  return playing_;
}

bool LivePlayer::Switch(const std::string& url) {
  if (playing_)
    network_->Switch(url);
  return playing_;
}

std::vector<StreamInfo> LivePlayer::GetStreamList() {
  return stream_list_;
}

bool LivePlayer::SetCacheParams(const CacheParams& params) {
  network_->SetCacheParams(params);
  return true;
}

void LivePlayer::EnableSEIMessage(bool enable, int payload_type) {
  network_->EnableSEIMessage(enable, payload_type);
}

void LivePlayer::ShowDashboard(bool show) {
  dashboard_->ShowDashboard(show);
}

void LivePlayer::SetRenderParams(const video::RenderParams& params) {
  video_stream_->SetRenderParams(params);
}

void LivePlayer::MuteVideo(bool mute) {
  Dashboard(mute ? "Mute video." : "Unmute video.");
  video_stream_->Mute(mute);
}

void LivePlayer::Snapshot(video::SnapshotSourceType source) {
  video_stream_->Snapshot(source);
}

void LivePlayer::EnableHardwareDecoder(bool enable) {
  video_stream_->EnableHardwareDecoder(enable);
}

void LivePlayer::EnableBackgroundDecoding(bool enable) {
  video_stream_->EnableBackgroundDecoding(enable);
}

void LivePlayer::EnableCustomRender(bool enable,
                                    video::PixelFormat format,
                                    video::BufferType type) {
  video_stream_->EnableCustomRender(enable, format, type);
}

void LivePlayer::SetSharedEGLContext(
    std::shared_ptr<video::ObjcWrapper<EAGLContext>> context) {
  video_stream_->SetSharedEGLContext(std::move(context));
}

void LivePlayer::MuteAudio(bool mute) {
  Dashboard(mute ? "Mute audio." : "Unmute audio.");
  audio_stream_->Mute(mute);
}

void LivePlayer::EnableCustomAudioProcess(bool enable) {
  audio_stream_->EnableCustomProcess(enable);
}

bool LivePlayer::SetVolume(int volume) {
  audio_stream_->SetVolume(static_cast<unsigned>(volume < 0 ? 0 : volume));
  return true;
}

void LivePlayer::EnableVolumeEvaluation(int interval) {
  audio_stream_->EnableVolumeEvaluation(interval);
}

void LivePlayer::SetVideoBlockThreshold(int threshold) {
  video_stream_->SetVideoBlockThreshold(threshold);
}

int64_t LivePlayer::GetRenderingTimestamp() {
  return video_stream_->GetRenderingTimestamp();
}

void LivePlayer::SetAESCodecParams(const AESCodecParams& params) {
  network_->SetAESCodecParams(params);
}

void LivePlayer::StartRecord(const std::string& path, int a, int b) {
  if (recording_ || !recorder_)
    return;
  recording_ = true;
  recorder_->StartRecord(path, a, b);
  video_stream_->AddEncodedVideoFrameCallback(recorder_);
  audio_stream_->AddMixAudioFrameCallback(recorder_);
}

void LivePlayer::StopRecord() {
  if (!recording_)
    return;
  recording_ = false;
  if (!recorder_)
    return;
  audio_stream_->RemoveMixAudioFrameFrameCallback(recorder_);
  video_stream_->RemoveEncodedVideoFrameCallback(recorder_);
  recorder_->StopRecord();
}

int LivePlayer::SetProperty(const std::string& key, const void* value) {
  if (strcasecmp(key.c_str(), "setAudioJitterBufferFactory") == 0) {
    network_->SetAudioJitterBufferControllerFactory(
        static_cast<AudioJitterBufferControllerFactoryInterface*>(
            const_cast<void*>(value)));
    return 0;
  }
  LOG(WARNING) << ToString()
               << " SetProperty error, not support property. key:" << key
               << ", value:" << value;
  return -4;
}

void LivePlayer::UpdateStats() {
  PlayerStats stats;
  stats.app_cpu = static_cast<uint32_t>(SystemInfo::GetAppCpuUsage() * 100);
  stats.device_cpu = static_cast<uint32_t>(SystemInfo::GetSysCpuUsage() * 100);
  stats.network = network_->GetStats();
  stats.network.is_p2p = report_stats_.network.is_p2p.value_or(false);
  stats.video_stream = video_stream_->GetStats();
  stats.audio_stream = audio_stream_->GetStats();
  wrapper_->HandleStatus(stats);
  if (stats.IsInvalid())
    LOG(WARNING) << ToString() << " stats: " << stats.ToFormatString(true);
  ConvertStats(&report_stats_, stats);
  reporter_->UpdateStats(report_stats_);
  report_stats_.Reset();
}

void LivePlayer::OnBlockBegin(scoped_refptr<PlayerNetwork>) {
  wrapper_->HandleBlockBegin();
}

void LivePlayer::OnBlockEnd(scoped_refptr<PlayerNetwork>) {
  wrapper_->HandleBlockEnd();
}

void LivePlayer::OnState(scoped_refptr<PlayerNetwork>,
                         State state,
                         mav_base::DictionaryValue&& info) {
  if (type_ == kTypeQuor) {
    if (const std::string* uuid = info.FindStringKey("Quor_STREAM_UUID"))
      report_stats_.network.stream_uuid = *uuid;
    if (const std::string* channel = info.FindStringKey("CHANNEL_TYPE")) {
      report_stats_.network.channel_type =
          *channel == "RTP" ? PlayerReporter::kChannelLowLatencyRtp
                            : PlayerReporter::kChannelLowLatencyOther;
    }
  }
  if (state == kStateDisconnected)
    StopPlaying(false, false);
  else if (state == kStateConnected)
    report_stats_.network.connect_ms = mav_base::TimeTicks::NowMs();
  wrapper_->HandleState(state, std::move(info));
}

void LivePlayer::OnSwitchFinish(scoped_refptr<PlayerNetwork>,
                                SwitchResult result) {
  wrapper_->HandleSwitchFinish(result);
}

void LivePlayer::OnSEIMessage(scoped_refptr<PlayerNetwork>,
                              int payload_type,
                              std::unique_ptr<CopyOnWriteBuffer> payload) {
  wrapper_->HandleSEIMessage(payload_type, std::move(payload));
}

void LivePlayer::OnFLVSessionId(scoped_refptr<PlayerNetwork>,
                                const std::string& session_id) {
  report_stats_.session_id = session_id;
  wrapper_->HandleFLVSessionId(session_id);
}

void LivePlayer::OnStreamListUpdate(scoped_refptr<PlayerNetwork>,
                                    const std::vector<StreamInfo>& list) {
  stream_list_ = list;
}

void LivePlayer::OnAudioDecoderTypeChanged(scoped_refptr<PlayerNetwork>,
                                           audio::AudioCodecType type) {
  PlayerReporter::AudioDecoderType kind = PlayerReporter::kAudioDecoderOther;
  if (type == audio::kAudioCodecTypeSoftware)
    kind = PlayerReporter::kAudioDecoder2;
  else if (type == audio::kAudioCodecTypeHardware)
    kind = PlayerReporter::kAudioDecoder1;
  report_stats_.audio.decoder_type = kind;
  Dashboard(std::string("Start ") + AudioCodecTypeName(type) +
            " audio decoder.");
}

void LivePlayer::OnError(scoped_refptr<PlayerNetwork>, int code) {
  if (!playing_)
    return;
  if (type_ == kTypeFlv)
    report_stats_.errors.push_back(kFlvErrorBase + code);
  else if (type_ == kTypeQuor)
    report_stats_.errors.push_back(kQuorErrorBase + code);
}

void LivePlayer::OnMetaData(
    scoped_refptr<PlayerNetwork>,
    std::unique_ptr<std::map<std::string, std::string>> metadata) {
  wrapper_->HandleMetaData(std::move(metadata));
}

void LivePlayer::OnLiveRecordingStart(int error, const std::string& path) {
  LOG(WARNING) << ToString() << " OnLiveRecordingStart error_code: " << error
               << ",storage_path:" << path;
  wrapper_->HandleRecordingStart(error, path);
}

void LivePlayer::OnLiveRecordingProgress(long long progress,
                                         const std::string& path) {
  wrapper_->HandleRecordingProgress(progress, path);
}

void LivePlayer::OnLiveRecordingComplete(int error, const std::string& path) {
  LOG(WARNING) << ToString() << " OnLiveRecordingComplete error_code: " << error
               << ",storage_path:" << path;
  wrapper_->HandleRecordingComplete(error, path);
}

}  // namespace live
}  // namespace mavel
