#include "sdk/live/player/player_reporter.h"

#include <chrono>
#include <utility>

#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/data_report/event_4x_report_channel.h"
#include "mavel_base/data_report/event_4x_reporter.h"
#include "mavel_base/system/system_info.h"
#include "mavel_base/system/time_format.h"
#include "sdk/common/irisel_config/iirisel_config_service.h"
#include "sdk/live/common/live_setting.h"
#include "sdk/live/player/reporter_white_list.h"

namespace mavel {
namespace live {
namespace {

constexpr int32_t kModuleQuality = 1005;
constexpr int32_t kModuleExtra = 1004;
constexpr int32_t kIntervalNormal = 40100;
constexpr int32_t kBeginNormal = 40101;
constexpr int32_t kEndNormal = 40102;
constexpr int32_t kIntervalAccelerate = 40500;
constexpr int32_t kBeginAccelerate = 40501;
constexpr int32_t kEndAccelerate = 40502;
constexpr int32_t kExtraEnd = 40402;
// The error-list text keeps the latest entries only.
constexpr size_t kMaxErrorsInText = 10;
// Checks without a first video frame before the begin report may go out.
constexpr int64_t kReadyChecksWithoutVideo = 4;
constexpr int64_t kBlackScreenMs = 10000;

const char* const kStallKeys[9] = {
    "u32_audio_block_time_0_60ms_cnt",
    "u32_audio_block_time_60_200ms_cnt",
    "u32_audio_block_time_200_500ms_cnt",
    "u32_audio_block_time_500_1000ms_cnt",
    "u32_audio_block_time_1000_2000ms_cnt",
    "u32_audio_block_time_2000_5000ms_cnt",
    "u32_audio_block_time_5000_10000ms_cnt",
    "u32_audio_block_time_10000_20000ms_cnt",
    "u32_audio_block_time_biger_20000ms_cnt",
};
const char* const kRecvIntervalKeys[10] = {
    "u32_audio_receive_internal_0_500ms",
    "u32_audio_receive_internal_500_1000ms",
    "u32_audio_receive_internal_1000_1500ms",
    "u32_audio_receive_internal_1500_2000ms",
    "u32_audio_receive_internal_2000_3000ms",
    "u32_audio_receive_internal_3000_5000ms",
    "u32_audio_receive_internal_5000_8000ms",
    "u32_audio_receive_internal_8000_11000ms",
    "u32_audio_receive_internal_11000_15000ms",
    "u32_audio_receive_internal_biger_15000ms",
};

template <typename T>
void KeepFirst(std::optional<T>* stored, const std::optional<T>& in) {
  if (!stored->has_value() && in.has_value())
    *stored = in;
}

template <typename T>
void Latest(std::optional<T>* stored, const std::optional<T>& in) {
  if (in.has_value())
    *stored = in;
}

template <typename T>
void AddTo(int64_t* sum, const std::optional<T>& in) {
  if (in.has_value())
    *sum += static_cast<int64_t>(*in);
}

template <typename T>
void MaxOf(int64_t* max, const std::optional<T>& in) {
  if (in.has_value() && static_cast<int64_t>(*in) > *max)
    *max = static_cast<int64_t>(*in);
}

void MaxOf(uint32_t* max, const std::optional<uint32_t>& in) {
  if (in.has_value() && *in > *max)
    *max = *in;
}

template <typename T>
std::string Num(const std::optional<T>& value) {
  return value.has_value() ? std::to_string(static_cast<int64_t>(*value)) : "0";
}

std::string Num(int64_t value) {
  return std::to_string(value);
}

std::string Flag(const std::optional<bool>& value) {
  return value.value_or(false) ? "1" : "0";
}

std::string DecoderText(
    const std::optional<PlayerReporter::VideoDecoderType>& type) {
  return type.has_value() ? std::to_string(static_cast<int32_t>(*type)) : "-1";
}

std::string Text(const std::optional<std::string>& value) {
  return value.value_or(std::string());
}

// The sum itself when nothing was counted.
int64_t Average(int64_t sum, int64_t count) {
  return count ? sum / count : sum;
}

int64_t Load(double fraction) {
  return static_cast<int64_t>(fraction * 1000);
}

std::string NetworkTypeText() {
  const uint32_t type = SystemInfo::GetNetworkType();
  return type <= 6 ? std::to_string(type) : "0";
}

void SetText(mav_base::Value* dict, const char* key, std::string value) {
  dict->SetStringKey(key, std::move(value));
}

}  // namespace

PlayerReporter::PlayerReporter() : PlayerReporter(Environment()) {}

PlayerReporter::PlayerReporter(Environment environment)
    : env_(std::move(environment)),
      timer_(env_.clock),
      token_(GenerateUuidV4()),
      device_uuid_(SystemInfo::GetDeviceUuid()),
      app_name_(SystemInfo::GetAppName().empty()
                    ? SystemInfo::GetAppPackageName()
                    : SystemInfo::GetAppName()),
      app_version_(SystemInfo::GetAppVersion()),
      sdk_version_(GetSDKVersion()),
      app_and_bundle_(SystemInfo::GetAppName() + ":" +
                      SystemInfo::GetAppPackageName()) {
  if (env_.runner)
    timer_.SetTaskRunner(env_.runner);
}

PlayerReporter::~PlayerReporter() {
  timer_.AbandonAndStop();
}

int64_t PlayerReporter::NowMs() const {
  return env_.clock ? env_.clock->NowMs() : mav_base::TimeTicks::NowMs();
}

int64_t PlayerReporter::UnixMs() const {
  if (env_.unix_ms)
    return env_.unix_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

IIriselConfigService* PlayerReporter::Config() const {
  return env_.config ? env_.config : IIriselConfigService::GetInstance();
}

void PlayerReporter::Start(ReporterType type) {
  if (started_)
    return;
  started_ = true;
  type_ = type;
  StartTimer(report_interval_ms_);
}

void PlayerReporter::StartTimer(uint32_t period_ms) {
  if (type_ != kNormal && type_ != kRtmpAccelerate)
    return;
  timer_.Start(FROM_HERE, mav_base::TimeDelta::FromMilliseconds(period_ms),
               this, &PlayerReporter::OnTimer);
}

void PlayerReporter::OnTimer() {
  SendInterval();
}

int32_t PlayerReporter::IntervalCommand() const {
  return type_ == kRtmpAccelerate ? kIntervalAccelerate : kIntervalNormal;
}

void PlayerReporter::UpdateStats(const Stats& stats) {
  if (!started_)
    return;
  Merge(stats);
  if (!begin_sent_ && IsReadyForBegin()) {
    SendBegin();
    // Starts the name lookup of a host not yet cached early; the answer
    // counts only for the interval reports.
    ReporterWhiteList::CheckUrl(Text(stored_.url));
  }
  const VideoStats& v = stats.video;
  const AudioStats& a = stats.audio;
  MaxOf(&max_avg_cache_frames_, v.avg_cache_frame_count);
  MaxOf(&max_video_block_ms_, v.max_block_ms);
  MaxOf(&max_audio_block_ms_, a.max_block_ms);
  MaxOf(&max_recv_interval_ms_, a.max_recv_interval_ms);
  Add(stats, &total_);
  Add(stats, &interval_);
  if (a.interval_statistics.has_value())
    interval_text_ += *a.interval_statistics;
  MaxOf(&interval_max_audio_origin_loss_, a.origin_loss_rate);
  MaxOf(&interval_max_audio_final_loss_, a.final_loss_rate);
  MaxOf(&interval_max_video_origin_loss_, v.origin_loss_rate);
  MaxOf(&interval_max_video_final_loss_, v.final_loss_rate);
  MaxOf(&interval_max_rtt_, stats.network.rtt_ms);
}

void PlayerReporter::Merge(const Stats& in) {
  Stats& s = stored_;
  // Errors before the connection also make the fail report's list; the
  // connect time of this same record does not count yet.
  const bool connected = s.network.connect_ms.has_value();

  KeepFirst(&s.start_ms, in.start_ms);
  KeepFirst(&s.audio.first_frame_ms, in.audio.first_frame_ms);
  KeepFirst(&s.video.first_recv_ms, in.video.first_recv_ms);
  KeepFirst(&s.video.first_decoded_ms, in.video.first_decoded_ms);
  KeepFirst(&s.video.first_rendered_ms, in.video.first_rendered_ms);
  KeepFirst(&s.video.first_jitter_ms, in.video.first_jitter_ms);
  KeepFirst(&s.network.dns_ms, in.network.dns_ms);
  KeepFirst(&s.network.connect_ms, in.network.connect_ms);
  KeepFirst(&s.video.decoder_startup_ms, in.video.decoder_startup_ms);

  Latest(&s.user_id, in.user_id);
  Latest(&s.url, in.url);
  Latest(&s.session_id, in.session_id);
  Latest(&s.stream_id, in.stream_id);
  Latest(&s.bizid, in.bizid);
  Latest(&s.audio.decoder_type, in.audio.decoder_type);
  Latest(&s.audio.thread_health, in.audio.thread_health);
  Latest(&s.audio.play_thread_cost_ms, in.audio.play_thread_cost_ms);
  Latest(&s.audio.end_statistics, in.audio.end_statistics);
  Latest(&s.video.decoder_type, in.video.decoder_type);
  Latest(&s.video.width, in.video.width);
  Latest(&s.video.height, in.video.height);
  Latest(&s.video.av_play_diff_ms, in.video.av_play_diff_ms);
  Latest(&s.video.module_version, in.video.module_version);
  Latest(&s.network.is_real_time, in.network.is_real_time);
  Latest(&s.network.is_p2p, in.network.is_p2p);
  Latest(&s.network.server_type, in.network.server_type);
  Latest(&s.network.channel_type, in.network.channel_type);
  Latest(&s.network.server_ip, in.network.server_ip);
  Latest(&s.network.av_recv_diff_ms, in.network.av_recv_diff_ms);
  Latest(&s.network.stream_uuid, in.network.stream_uuid);
  Latest(&s.network.stream_response_info, in.network.stream_response_info);

  for (int64_t error : in.errors) {
    s.errors.push_back(error);
    if (!connected)
      fail_list_.push_back(error);
  }
  if (in.audio.error_code.value_or(0) != 0)
    s.errors.push_back(*in.audio.error_code);
  if (in.video.error_code.value_or(0) != 0)
    s.errors.push_back(*in.video.error_code);
  if (in.network.error_code.has_value())
    s.errors.push_back(*in.network.error_code);
}

void PlayerReporter::Add(const Stats& in, Sums* sums) {
  const AudioStats& a = in.audio;
  const VideoStats& v = in.video;
  ++sums->ticks;
  sums->memory_mb += SystemInfo::GetAppMemoryUsage();
  sums->cpu += SystemInfo::GetAppCpuUsage();
  AddTo(&sums->decode_fps, v.decode_fps);
  AddTo(&sums->recv_fps, v.recv_fps);
  AddTo(&sums->output_fps, v.output_fps);
  AddTo(&sums->render_fps, v.render_fps);
  AddTo(&sums->avg_audio_cache_ms, a.avg_cache_ms);
  AddTo(&sums->audio_energy, a.avg_energy);
  AddTo(&sums->audio_bitrate, a.bitrate);
  AddTo(&sums->video_bitrate, v.bitrate);
  AddTo(&sums->received_frames, v.received_frame_count);
  AddTo(&sums->cache_decoder_ms, v.avg_cache_decoder_ms);
  AddTo(&sums->avg_cache_frames, v.avg_cache_frame_count);
  AddTo(&sums->block_200, v.block_200_count);
  AddTo(&sums->block_500, v.block_500_count);
  AddTo(&sums->block_1000, v.block_1000_count);
  AddTo(&sums->block_count, v.block_count);
  AddTo(&sums->block_time_ms, v.block_time_ms);
  AddTo(&sums->drop, v.drop_count);
  AddTo(&sums->decoder_cache, v.decoder_cache_count);
  AddTo(&sums->avg_video_cache_ms, v.avg_cache_ms);
  AddTo(&sums->dts_rollback_count, v.dts_rollback_count);
  AddTo(&sums->dts_rollback_ms, v.dts_rollback_ms);
  AddTo(&sums->speed_change, a.speed_change_count);
  AddTo(&sums->audio_decode_fail, a.decode_fail_count);
  AddTo(&sums->discard, a.discard_count);
  for (int i = 0; i < 9; ++i)
    AddTo(&sums->stall[i], a.block_interval_counts[i]);
  AddTo(&sums->stall_time_ms, a.block_time_ms);
  AddTo(&sums->load_stall_time_ms, a.load_block_time_ms);
  AddTo(&sums->audio_block_count, a.block_count);
  AddTo(&sums->received_packets, a.received_packet_count);
  for (int i = 0; i < 10; ++i)
    AddTo(&sums->recv_intervals[i], a.recv_interval_counts[i]);
  AddTo(&sums->slow_receive, in.network.slow_receive_count);
}

bool PlayerReporter::IsReadyForBegin() {
  if (stored_.audio.first_frame_ms.has_value() &&
      stored_.video.first_recv_ms.has_value())
    return true;
  // Audio-only streams: give the video a few ticks to show up first.
  const int64_t checks = ready_checks_++;
  return stored_.audio.first_frame_ms.has_value() &&
         checks > kReadyChecksWithoutVideo;
}

int64_t PlayerReporter::PlayTimeMs() const {
  const int64_t now = NowMs();
  const int64_t start = stored_.start_ms.value_or(0);
  return start > 0 && start <= now ? now - start : 0;
}

std::string PlayerReporter::Diff(const std::optional<int64_t>& time) const {
  if (!time.has_value() || !stored_.start_ms.has_value() ||
      *time - *stored_.start_ms < 0)
    return "-1";
  return std::to_string(*time - *stored_.start_ms);
}

int64_t PlayerReporter::StartUnixMs() const {
  return UnixMs() + stored_.start_ms.value_or(0) - NowMs();
}

std::string PlayerReporter::ErrorText(
    const std::vector<int64_t>& errors) const {
  mav_base::Value list(mav_base::Value::Type::LIST);
  const size_t first =
      errors.size() > kMaxErrorsInText ? errors.size() - kMaxErrorsInText : 0;
  for (size_t i = first; i < errors.size(); ++i)
    list.Append(static_cast<long long>(errors[i]));
  std::string text;
  mav_base::JSONWriter::Write(list, &text);
  return text;
}

void PlayerReporter::RefreshCommon() {
  const Stats& s = stored_;
  mav_base::Value* c = &common_;
  SetText(c, "dev_uuid", device_uuid_);
  SetText(c, "str_device_type", SystemInfo::GetPlatformInfo());
  SetText(c, "str_os_info", SystemInfo::GetSystemOSVersion());
  SetText(c, "str_package_name", app_name_);
  SetText(c, "str_app_version", app_version_);
  SetText(c, "str_user_id", s.user_id.value_or(device_uuid_));
  SetText(c, "str_session_id", s.session_id.value_or(token_));
  SetText(c, "u32_network_type", NetworkTypeText());
  SetText(c, "u32_server_ip", Text(s.network.server_ip));
  SetText(c, "u32_link_type", Num(s.network.server_type));
  SetText(c, "u32_channel_type", Num(s.network.channel_type));
  SetText(c, "str_stream_url", Text(s.url));
  SetText(c, "u64_timestamp", Num(UnixMs()));
}

void PlayerReporter::SendBegin() {
  int32_t command;
  if (type_ == kNormal)
    command = kBeginNormal;
  else if (type_ == kRtmpAccelerate)
    command = kBeginAccelerate;
  else
    return;
  const Stats& s = stored_;
  RefreshCommon();
  mav_base::Value* b = &begin_;
  SetText(b, "u32_video_decode_type", DecoderText(s.video.decoder_type));
  SetText(b, "u32_first_frame_down", Diff(s.video.first_recv_ms));
  SetText(b, "u32_first_video_decode_time", Diff(s.video.first_decoded_ms));
  SetText(b, "u32_first_i_frame", Diff(s.video.first_rendered_ms));
  SetText(b, "u32_first_video_jitter_time", Diff(s.video.first_jitter_ms));
  SetText(b, "u32_first_audio_frame_down", Diff(s.audio.first_frame_ms));
  SetText(b, "u32_first_audio_render_time", Diff(s.audio.first_frame_ms));
  SetText(b, "u32_dns_time", Num(s.network.dns_ms));
  SetText(b, "u32_connect_server_time", Diff(s.network.connect_ms));
  SetText(b, "u32_isp2p", Flag(s.network.is_p2p));
  SetText(b, "u32_video_decoder_startup", Num(s.video.decoder_startup_ms));
  if (!Text(s.network.stream_response_info).empty())
    SetText(b, "str_stream_rsp_info", *s.network.stream_response_info);
  b->SetUint32Key("u32_time_used", static_cast<uint32_t>(PlayTimeMs()));
  mav_base::Value report = common_.Clone();
  report.MergeDictionary(&begin_);
  DoSend(command, kModuleQuality, report);
  begin_sent_ = true;
}

void PlayerReporter::SendInterval() {
  if (!started_)
    return;
  // The channel may ask for another pace; the timer follows from here.
  const uint32_t channel_interval = Event4XReportChannel::GetReportInterval();
  if (channel_interval != 0 && channel_interval != report_interval_ms_) {
    report_interval_ms_ = channel_interval;
    if (timer_.IsRunning())
      StartTimer(report_interval_ms_);
  }
  const int64_t now = NowMs();
  if (interval_start_ms_ == 0)
    interval_start_ms_ = stored_.start_ms.value_or(now);
  const Stats& s = stored_;
  const Sums& in = interval_;
  const int64_t n = in.ticks;
  RefreshCommon();
  mav_base::Value* r = &interval_report_;
  SetText(r, "u32_recv_av_diff_time", Num(s.network.av_recv_diff_ms));
  SetText(r, "u32_play_av_diff_time", Num(s.video.av_play_diff_ms));
  SetText(r, "u64_playtime", Num(PlayTimeMs() / 1000));
  SetText(r, "u32_video_decode_type", DecoderText(s.video.decoder_type));
  SetText(r, "u32_video_net_fps", Num(Average(in.recv_fps, n)));
  SetText(r, "u32_video_recv_fps", Num(Average(in.output_fps, n)));
  SetText(r, "u32_fps", Num(Average(in.decode_fps, n)));
  SetText(r, "u32_video_render_fps", Num(Average(in.render_fps, n)));
  SetText(r, "u32_video_cache_time", Num(Average(in.cache_decoder_ms, n)));
  SetText(r, "u32_avg_cache_count", Num(Average(in.avg_cache_frames, n)));
  SetText(r, "u32_video_cache_count", Num(Average(in.avg_cache_frames, n)));
  SetText(r, "u32_video_block_count", Num(in.block_1000));
  SetText(r, "u32_avg_video_bitrate", Num(Average(in.video_bitrate, n)));
  SetText(r, "u32_video_light_block_count", Num(in.block_200));
  SetText(r, "u32_video_large_block_count", Num(in.block_500));
  SetText(r, "u32_video_interval_block_time", Num(in.block_time_ms));
  SetText(r, "u32_video_decode_fail", "0");
  SetText(r, "u32_audio_decode_fail", "0");
  SetText(r, "u32_video_drop_count", Num(in.drop));
  SetText(r, "u32_video_decoder_cache_count",
          Num(Average(in.decoder_cache, n)));
  SetText(r, "u32_video_jitter_cache_duration",
          Num(Average(in.avg_video_cache_ms, n)));
  SetText(r, "u32_video_origin_loss_rate",
          Num(interval_max_video_origin_loss_));
  SetText(r, "u32_video_final_loss_rate", Num(interval_max_video_final_loss_));
  SetText(r, "u32_audio_decode_fail_cnt", Num(in.audio_decode_fail));
  SetText(r, "u32_audio_decode_type", Num(s.audio.decoder_type));
  SetText(r, "u32_audio_thread_healthy", Num(s.audio.thread_health));
  SetText(r, "u32_audio_thread_cost", Num(s.audio.play_thread_cost_ms));
  SetText(r, "u32_audio_cache_time", Num(Average(in.avg_audio_cache_ms, n)));
  SetText(r, "u32_audio_energy", Num(Average(in.audio_energy, n)));
  SetText(r, "u32_audio_drop", Num(in.discard));
  SetText(r, "u32_avg_audio_bitrate", Num(Average(in.audio_bitrate, n)));
  SetText(r, "u32_isp2p", Flag(s.network.is_p2p));
  if (!Text(s.network.stream_response_info).empty())
    SetText(r, "str_stream_rsp_info", *s.network.stream_response_info);
  // Nothing elapsed: the totals wait for the next tick.
  if (now - interval_start_ms_ <= 0)
    return;
  SetText(r, "u32_internal_time_in_ms", Num(now - interval_start_ms_));
  int64_t from_60ms = 0;
  for (int i = 0; i < 9; ++i) {
    SetText(r, kStallKeys[i], Num(in.stall[i]));
    if (i > 0)
      from_60ms += in.stall[i];
  }
  SetText(r, "u32_audio_jitter_60ms_count", Num(from_60ms));
  SetText(r, "u32_audio_total_block_time_in_ms", Num(in.stall_time_ms));
  SetText(r, "u32_audio_receive_pkt_cnt", Num(in.received_packets));
  for (int i = 0; i < 10; ++i)
    SetText(r, kRecvIntervalKeys[i], Num(in.recv_intervals[i]));
  SetText(r, "string_remote_report_all", interval_text_);
  SetText(r, "u32_audio_origin_loss_rate",
          Num(interval_max_audio_origin_loss_));
  SetText(r, "u32_audio_final_loss_rate", Num(interval_max_audio_final_loss_));
  const int64_t net_speed =
      Average(in.audio_bitrate, n) + Average(in.video_bitrate, n);
  SetText(r, "u32_avg_net_speed", Num(net_speed));
  SetText(r, "u32_net_speed", Num(net_speed));
  SetText(r, "u32_rtt", Num(interval_max_rtt_));
  SetText(r, "u32_cpu_usage", Num(Load(SystemInfo::GetSysCpuUsage())));
  SetText(r, "u32_app_cpu_usage", Num(Load(SystemInfo::GetAppCpuUsage())));
  SetText(r, "u32_avg_memory",
          Num(Average(total_.memory_mb, total_.ticks) * 1024));
  SetText(r, "u32_avg_cpu_usage",
          Num(Load(total_.ticks ? total_.cpu / total_.ticks : total_.cpu)));
  SetText(r, "u32_audio_block_count", Num(in.audio_block_count));
  SetText(r, "str_error_code_arr", ErrorText(s.errors));
  SetText(r, "u32_video_dts_rollback_cnt", Num(in.dts_rollback_count));
  SetText(r, "u32_video_dts_rollback_time", Num(in.dts_rollback_ms));
  mav_base::Value report = common_.Clone();
  report.MergeDictionary(&interval_report_);
  DoSend(IntervalCommand(), kModuleQuality, report);

  interval_start_ms_ = now;
  interval_ = Sums();
  interval_text_.clear();
  interval_max_audio_origin_loss_ = 0;
  interval_max_audio_final_loss_ = 0;
  interval_max_video_origin_loss_ = 0;
  interval_max_video_final_loss_ = 0;
  interval_max_rtt_ = 0;
  stored_.errors.clear();
}

void PlayerReporter::SendEnd() {
  const Stats& s = stored_;
  const Sums& t = total_;
  const int64_t n = t.ticks;
  const int64_t play_ms = PlayTimeMs();
  RefreshCommon();
  mav_base::Value* e = &end_;
  SetText(e, "u64_begin_timestamp",
          s.start_ms.has_value() ? Num(StartUnixMs()) : "0");
  SetText(e, "u32_result", Num(play_ms / 1000));
  SetText(e, "u64_playtime", Num(play_ms / 1000));
  SetText(e, "u64_end_timestamp", Num(UnixMs()));
  SetText(e, "u32_first_i_frame", Diff(s.video.first_rendered_ms));
  SetText(e, "u32_video_width", Num(s.video.width));
  SetText(e, "u32_video_height", Num(s.video.height));
  SetText(e, "u32_video_avg_fps", Num(Average(t.decode_fps, n)));
  SetText(e, "u64_block_count", Num(t.block_count));
  SetText(e, "u32_video_block_time", Num(t.block_time_ms));
  SetText(e, "u32_avg_block_time",
          Num(t.block_count ? t.block_time_ms / t.block_count : 0));
  SetText(e, "u64_jitter_cache_max", Num(max_avg_cache_frames_));
  SetText(e, "u64_block_duration_max", Num(max_video_block_ms_));
  SetText(e, "u64_jitter_cache_avg", Num(Average(t.avg_cache_frames, n)));
  SetText(e, "u32_video_dts_rollback_cnt", Num(t.dts_rollback_count));
  SetText(e, "u32_video_dts_rollback_time", Num(t.dts_rollback_ms));
  bool black = false;
  if (s.start_ms.has_value() && play_ms > kBlackScreenMs) {
    black = !s.video.first_decoded_ms.has_value() ||
            *s.video.first_decoded_ms - *s.start_ms > kBlackScreenMs;
  }
  SetText(e, "u32_first_frame_black", black ? "1" : "0");
  SetText(e, "u32_speed_cnt", Num(t.speed_change));
  SetText(e, "u32_audio_decode_type", Num(s.audio.decoder_type));
  const int64_t audio_cache = Average(t.avg_audio_cache_ms, n);
  SetText(e, "u32_avg_cache_time", Num(audio_cache));
  SetText(e, "u64_audio_cache_avg", Num(audio_cache));
  SetText(e, "u32_is_real_time", Flag(s.network.is_real_time));
  SetText(e, "u32_avg_cpu_usage", Num(Load(n ? t.cpu / n : t.cpu)));
  SetText(e, "u32_avg_memory", Num(Average(t.memory_mb, n) * 1024));
  SetText(e, "u32_audio_decode_fail_cnt", Num(t.audio_decode_fail));
  SetText(e, "u32_isp2p", Flag(s.network.is_p2p));
  SetText(e, "u32_audio_total_drop_receive_pkt_cnt", Num(t.discard));
  int64_t loads = 0;
  for (int i = 0; i < 9; ++i) {
    SetText(e, kStallKeys[i], Num(t.stall[i]));
    if (i >= 4)
      loads += t.stall[i];
  }
  SetText(e, "u32_audio_total_block_time_in_ms", Num(t.stall_time_ms));
  SetText(e, "u64_audio_receive_pkt_cnt", Num(t.received_packets));
  for (int i = 0; i < 10; ++i)
    SetText(e, kRecvIntervalKeys[i], Num(t.recv_intervals[i]));
  SetText(e, "u32_audio_max_receive_internal_inms", Num(max_recv_interval_ms_));
  SetText(e, "u32_max_load", Num(max_audio_block_ms_));
  SetText(e, "u32_load_cnt", Num(loads));
  SetText(e, "u32_nodata_cnt", Num(loads));
  SetText(e, "u32_audio_block_time", Num(t.load_stall_time_ms));
  SetText(e, "u32_avg_load", Num(loads ? t.load_stall_time_ms / loads : 0));
  SetText(e, "string_total_remote_report_all", Text(s.audio.end_statistics));
  SetText(e, "u32_audio_block_count", Num(t.audio_block_count));
  mav_base::Value report = common_.Clone();
  report.MergeDictionary(&end_);
  DoSend(type_ == kRtmpAccelerate ? kEndAccelerate : kEndNormal, kModuleQuality,
         report);
}

void PlayerReporter::SendFail() {
  const Stats& s = stored_;
  mav_base::Value f(mav_base::Value::Type::DICTIONARY);
  SetText(&f, "str_user_id", s.user_id.value_or(device_uuid_));
  SetText(&f, "dev_uuid", device_uuid_);
  SetText(&f, "str_device_type", SystemInfo::GetPlatformInfo());
  SetText(&f, "str_package_name", app_name_);
  SetText(&f, "str_app_version", app_version_);
  SetText(&f, "u32_server_ip", Text(s.network.server_ip));
  SetText(&f, "u64_timestamp", Num(UnixMs()));
  SetText(&f, "u32_network_type", NetworkTypeText());
  SetText(&f, "u32_stream_begin", "-1");
  SetText(&f, "u32_first_frame_down", Diff(s.video.first_recv_ms));
  SetText(&f, "u32_first_i_frame", Diff(s.video.first_rendered_ms));
  SetText(&f, "u32_dns_time", Num(s.network.dns_ms));
  SetText(&f, "u32_connect_server_time", Diff(s.network.connect_ms));
  SetText(&f, "u32_link_type", Num(s.network.server_type));
  SetText(&f, "str_stream_url", Text(s.url));
  SetText(&f, "u32_video_decoder_startup", Num(s.video.decoder_startup_ms));
  SetText(&f, "str_error_code_arr", ErrorText(fail_list_));
  fail_list_.clear();
  f.SetUint32Key("u32_time_used", static_cast<uint32_t>(PlayTimeMs()));
  int32_t command;
  if (type_ == kRtmpAccelerate) {
    command = kBeginAccelerate;
    SetText(&f, "u32_channel_type", Num(s.network.channel_type));
    SetText(&f, "u32_max_cache_time", "0");
    SetText(&f, "u32_min_cache_time", "0");
  } else {
    command = kBeginNormal;
    SetText(&f, "u32_first_video_jitter_time", Diff(s.video.first_jitter_ms));
    SetText(&f, "str_os_info", SystemInfo::GetSystemOSVersion());
    SetText(&f, "u32_isp2p", Flag(s.network.is_p2p));
    SetText(&f, "str_session_id", s.session_id.value_or(token_));
  }
  DoSend(command, kModuleQuality, f);
}

void PlayerReporter::SendExtraEnd() {
  const Stats& s = stored_;
  const int64_t now = NowMs();
  const int64_t unix_now = UnixMs();
  const int64_t start = s.start_ms.value_or(0);
  const char* const kFormat = "yyyy-MM-dd HH:mm:ss";
  mav_base::Value x(mav_base::Value::Type::DICTIONARY);
  SetText(&x, "bizid", Text(s.bizid));
  SetText(&x, "stream_id", Text(s.stream_id));
  SetText(&x, "start_time",
          TimeFormat::Format(start > 0 ? StartUnixMs() : unix_now, kFormat));
  SetText(&x, "end_time", TimeFormat::Format(unix_now, kFormat));
  SetText(&x, "total_time", Num(start > 0 && now >= start ? now - start : 0));
  SetText(&x, "block_count", Num(total_.block_1000));
  SetText(&x, "block_duration_max", Num(max_video_block_ms_));
  SetText(&x, "block_duration_avg",
          Num(total_.block_1000 ? total_.block_time_ms / total_.block_1000
                                : total_.block_time_ms));
  SetText(&x, "jitter_cache_max", "0");
  SetText(&x, "jitter_cache_avg", "0");
  SetText(&x, "event_comm", "LINKMIC");
  SetText(&x, "stream_url", Text(s.url));
  SetText(&x, "app_name", app_and_bundle_);
  SetText(&x, "channel_type", Num(s.network.channel_type));
  SetText(&x, "dev_id", device_uuid_);
  SetText(&x, "dev_type", SystemInfo::GetPlatformInfo());
  SetText(&x, "dev_uuid", device_uuid_);
  SetText(&x, "net_type", NetworkTypeText());
  SetText(&x, "sys_version", SystemInfo::GetSystemOSVersion());
  SetText(&x, "sdk_id", "1");
  DoSend(kExtraEnd, kModuleExtra, x);
}

void PlayerReporter::DoSend(int32_t command,
                            int32_t module,
                            const mav_base::Value& report) {
  IIriselConfigService* config = Config();
  if (config) {
    const mav_base::Optional<bool> enable =
        config->GetBool(IIriselConfigService::kDatareportEnable);
    if (enable.has_value() && !*enable) {
      if (env_.on_dropped)
        env_.on_dropped(command, "disabled");
      return;
    }
  }
  if (command == kIntervalNormal &&
      !ReporterWhiteList::CheckUrl(Text(stored_.url))) {
    if (env_.on_dropped)
      env_.on_dropped(command, "whitelist");
    return;
  }
  uint64_t app_id = 0;
  if (!mav_base::StringToUint64(LiveSetting::GetInstance()->GetAppId(),
                                &app_id))
    app_id = 0;
  const std::string stream_id = Text(stored_.stream_id);

  mav_base::Value data(mav_base::Value::Type::DICTIONARY);
  data.SetIntKey("uint32_service", 1);
  data.SetUint32Key("uint32_platform", platform_);
  data.SetStringKey("bytes_version", sdk_version_);
  if (stored_.video.module_version.has_value())
    data.SetIntKey("uint32_video_version",
                   *stored_.video.module_version != 0 ? 2 : 1);
  data.SetUint64Key("uint64_appid", app_id);
  data.SetStringKey("bytes_bizid", "5000");
  data.SetStringKey("bytes_stream_id", stream_id);
  data.SetIntKey("uint32_module_id", module);
  data.SetIntKey("uint32_command", command);
  if (stored_.network.stream_uuid.has_value())
    data.SetStringKey("str_ice_info", *stored_.network.stream_uuid);
  data.SetIntKey(
      "uint32_data_type",
      command == kIntervalNormal || command == kIntervalAccelerate ? 2 : 1);
  data.SetStringKey("bytes_token", token_);
  data.SetInt64Key("uint64_data_time", UnixMs() / 1000);
  data.MergeDictionary(&report);

  mav_base::Value envelope(mav_base::Value::Type::DICTIONARY);
  envelope.SetUint64Key("app_id", app_id);
  envelope.SetStringKey("stream_id", stream_id);
  envelope.SetIntKey("module_id", module);
  envelope.SetIntKey("command", command);
  mav_base::Value list(mav_base::Value::Type::LIST);
  list.Append(std::move(data));
  envelope.SetKey("data", std::move(list));

  std::string text;
  if (!mav_base::JSONWriter::Write(envelope, &text, 200))
    return;
  if (command == kBeginNormal || command == kBeginAccelerate)
    LOG(INFO) << ToString() << " token:" << token_;
  Event4XReportChannel::SendPacket(text.data(), text.size(), true, false);
}

void PlayerReporter::Stop() {
  if (!started_)
    return;
  if (!begin_sent_ && stored_.network.connect_ms.has_value())
    SendBegin();
  if (type_ == kNormal || type_ == kRtmpAccelerate) {
    if (begin_sent_) {
      SendInterval();
      SendEnd();
    } else {
      SendFail();
    }
    if (type_ == kRtmpAccelerate)
      SendExtraEnd();
  }
  timer_.AbandonAndStop();
  Reset();
  started_ = false;
}

void PlayerReporter::Reset() {
  token_ = GenerateUuidV4();
  stored_.Reset();
  begin_sent_ = false;
  interval_start_ms_ = 0;
  ready_checks_ = 0;
  total_ = Sums();
  interval_ = Sums();
  max_avg_cache_frames_ = 0;
  max_video_block_ms_ = 0;
  max_audio_block_ms_ = 0;
  max_recv_interval_ms_ = 0;
  interval_text_.clear();
  interval_max_audio_origin_loss_ = 0;
  interval_max_audio_final_loss_ = 0;
  interval_max_video_origin_loss_ = 0;
  interval_max_video_final_loss_ = 0;
  interval_max_rtt_ = 0;
  fail_list_.clear();
  common_ = mav_base::Value(mav_base::Value::Type::DICTIONARY);
  begin_ = mav_base::Value(mav_base::Value::Type::DICTIONARY);
  interval_report_ = mav_base::Value(mav_base::Value::Type::DICTIONARY);
  end_ = mav_base::Value(mav_base::Value::Type::DICTIONARY);
}

void ConvertStats(PlayerReporter::Stats* out, const PlayerStats& in) {
  const PlayerNetworkStats& net = in.network;
  PlayerReporter::AudioStats& a = out->audio;
  PlayerReporter::VideoStats& v = out->video;
  PlayerReporter::NetworkStats& n = out->network;
  n.server_ip = net.server_ip;
  v.bitrate = net.video_bitrate;
  a.bitrate = net.audio_bitrate;
  if (net.first_video_frame_ms > 0)
    v.first_recv_ms = net.first_video_frame_ms;
  n.av_recv_diff_ms = net.av_recv_interval_ms;
  a.final_loss_rate = static_cast<uint32_t>(net.audio_final_loss_rate);
  v.final_loss_rate = static_cast<uint32_t>(net.video_final_loss_rate);
  a.origin_loss_rate = static_cast<uint32_t>(net.audio_origin_loss_rate);
  v.origin_loss_rate = static_cast<uint32_t>(net.video_origin_loss_rate);
  n.rtt_ms = static_cast<uint32_t>(net.rtt_ms);
  n.dns_ms = net.dns_ms;
  n.slow_receive_count = net.slow_receive_count;
  a.max_recv_interval_ms = net.max_audio_recv_interval_ms;
  for (int i = 0; i < 10; ++i)
    a.recv_interval_counts[i] = net.recv_interval_counts[i];
  n.stream_response_info = net.stream_response_info;

  const AudioJitterBuffer::Stats& aj = net.audio_jitter;
  a.received_packet_count = aj.received_packet_count;
  a.avg_cache_ms = aj.avg_cache_ms;
  a.discard_count = aj.discard_count;
  a.speed_change_count = aj.speed_change_count;
  for (int i = 0; i < 9; ++i)
    a.block_interval_counts[i] = aj.block_interval_counts[i];
  a.block_count = aj.block_count;
  a.block_time_ms = aj.block_duration_ms;
  a.max_block_ms = aj.max_block_ms;
  a.decode_fail_count = aj.decode_fail_count;
  a.interval_statistics = aj.custom_interval_statistics;
  a.end_statistics = aj.custom_end_statistics;

  const LiveVideoJitterBuffer::Stats& vj = net.video_jitter;
  const video::RangedStats& ranged = in.video_stream.ranged;
  v.output_fps = vj.output_fps;
  v.received_frame_count = vj.received_frame_count;
  v.recv_fps = vj.received_fps;
  v.avg_cache_frame_count = vj.avg_cache_frame_count;
  v.avg_cache_ms = vj.avg_cache_duration_ms;
  v.avg_cache_decoder_ms = vj.avg_cache_and_decoder_duration_ms;
  v.drop_count = int64_t{vj.dropped_frame_count} + ranged.frame_6001_count;
  v.av_play_diff_ms = vj.av_diff_ms;
  v.dts_rollback_ms = static_cast<uint32_t>(vj.dts_rollback_total_ms);
  v.dts_rollback_count = static_cast<uint32_t>(vj.dts_rollback_count);

  const PlayerAudioStreamStats& as = in.audio_stream;
  if (as.first_frame_ms > 0)
    a.first_frame_ms = as.first_frame_ms;
  a.thread_health = as.thread_health;
  a.play_thread_cost_ms = as.play_thread_cost_ms;
  a.avg_energy = as.average_energy;

  const PlayerVideoStreamStats& vs = in.video_stream;
  v.module_version = static_cast<ModuleVersion>(vs.module_version);
  v.decoder_startup_ms = static_cast<uint32_t>(ranged.value_4007);
  v.decode_fps = ranged.decode_fps;
  v.width = ranged.decoded_width;
  v.height = ranged.decoded_height;
  v.decoder_cache_count = ranged.value_4005;
  v.render_fps = ranged.render_fps;
  v.max_block_ms = ranged.max_render_gap_ms;
  v.block_count = ranged.freeze_count;
  v.block_time_ms = ranged.freeze_ms;
  v.block_200_count = ranged.gaps_over_200ms;
  v.block_500_count = ranged.gaps_over_500ms;
  v.block_1000_count = ranged.gaps_over_1000ms;
  if (vs.first_frame_received_ms > 0)
    v.first_jitter_ms = vs.first_frame_received_ms;
  if (vs.first_frame_decoded_ms > 0)
    v.first_decoded_ms = vs.first_frame_decoded_ms;
  if (vs.first_frame_rendered_ms > 0)
    v.first_rendered_ms = vs.first_frame_rendered_ms;
  v.error_code = vs.last_error_code;
  using VD = PlayerReporter::VideoDecoderType;
  if (vs.decoder_type == 0)
    v.decoder_type = VD::kVideoDecoderSoftware;
  else if (vs.decoder_type == 2)
    v.decoder_type = VD::kVideoDecoderCustom;
  else if (vs.decoder_type == 1 && vs.codec == 0)
    v.decoder_type = VD::kVideoDecoderHardwareH264;
  else if (vs.decoder_type == 1 && vs.codec == 1)
    v.decoder_type = VD::kVideoDecoderHardwareH265;
}

}  // namespace live
}  // namespace mavel
