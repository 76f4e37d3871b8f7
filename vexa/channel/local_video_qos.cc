/*
 * Turns the server's QoS instructions and the channel's own measurements into encoder targets, FEC
 * ratios and pacer settings, all applied through the host. Most public setters only post; the
 * posted halves run on the host's thread, while server statistics arrive on another thread and
 * meet the rest in atomics and under `samples_lock_`. Each server instruction sets the pacer and
 * decides who steers the encoder bitrate. In server mode the instruction itself reaches the
 * encoder; in client mode a periodic pass derives the bitrate from the pacing rate, queue delay
 * and loss. Both modes write `qos_encode_bitrate_`, so either continues from the other's last
 * value.
 */
#include "vexa/channel/local_video_qos.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <iomanip>
#include <limits>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/time/default_tick_clock.h"
#include "mavel_base/log/log_message.h"

namespace vexa {

namespace {

// The local channels' lines: five per 20 s, fifty in all, per statement
// and channel.
constexpr mav_logging::LogConfig kLocalChannelLogConfig{true, 20000, 5,
                                                        50,   false, false};
// The padding warning goes online once.
constexpr mav_logging::LogConfig kPaddingLimitLogConfig{true, 5000,  5,
                                                        1,    false, false};
constexpr mav_logging::LogConfig kZeroPacingLogConfig{true, 5000,  1,
                                                      50,   false, false};
constexpr mav_logging::LogConfig kClientAdjustLogConfig{true, 20000, 1,
                                                        1000, false, false};

// A padding mode of 2 switches rate limiting off, but the padding threshold check in
// DoOnVideoQosChanged can still switch it back on.
constexpr uint32_t kLimitRateNever = 2;
constexpr int32_t kUnlimitedGopOn = 1;
constexpr int64_t kPacingSampleAgeUs = 2000000;
constexpr int64_t kFrameRateSampleAgeUs = 4000000;
constexpr int64_t kFrameRateWarmUpUs = 10000000;
constexpr int64_t kDelaySwitchUs = 20000000;
// A client-side change of 50000 bps or less is not sent to the encoder, unless it lands exactly on
// the target bitrate.
constexpr int64_t kMinClientStepBps = 50000;

// Server statistics positions.
constexpr int kExpected = 0;
constexpr int kReceived = 1;
constexpr int kFinalLost = 4;
constexpr int kServerFrameRate = 5;

// Saturates instead of wrapping: 3,000,000,000 becomes 2,147,483,647 rather than a negative
// bitrate.
int32_t ToInt32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max()));
}

}  // namespace

LocalVideoQos::LocalVideoQos(Host* host,
                             StreamType stream_type,
                             scoped_refptr<mavel::OnlineLogger> logger,
                             const mav_base::TickClock* clock)
    : host_(host),
      stream_type_(stream_type),
      logger_(std::move(logger)),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()) {
  // Other stream types have no monitor, so each use of `monitor_` has to check for null first.
  if (stream_type_ == kStreamTypeBigVideo)
    monitor_ = std::make_unique<VideoEncoderBitrateMonitor>(host_);
}

LocalVideoQos::~LocalVideoQos() = default;

mav_base::TimeTicks LocalVideoQos::Now() const {
  return clock_->NowTicks();
}

std::string LocalVideoQos::Prefix() const {
  return host_->ToString() + " ";
}

// --- setters ---

void LocalVideoQos::OnVideoQosChanged(const VideoQoSControl& control) {
  // The binding does not keep this object alive, so the host must have run or dropped the task
  // before the object is destroyed. The same holds for the other posting setters.
  host_->PostTask(mav_base::BindOnce(&LocalVideoQos::DoOnVideoQosChanged,
                                     mav_base::Unretained(this), control));
}

void LocalVideoQos::SetQosAppScene(internal::QosAppScene scene) {
  host_->PostTask(mav_base::BindOnce(&LocalVideoQos::DoSetQosAppScene,
                                     mav_base::Unretained(this), scene));
}

void LocalVideoQos::DoSetQosAppScene(internal::QosAppScene scene) {
  // Takes effect with the next server instruction: `can_limit_rate` and `adjust_by_client_` are
  // worked out there, not here.
  app_scene_ = scene;
}

void LocalVideoQos::DisableVideoBitrateAdjustByDashAlgorithm(bool disable) {
  host_->PostTask(mav_base::BindOnce(
      &LocalVideoQos::DoDisableVideoBitrateAdjustByDashAlgorithm,
      mav_base::Unretained(this), disable));
}

void LocalVideoQos::DoDisableVideoBitrateAdjustByDashAlgorithm(bool disable) {
  // The flag is stored inverted, and like the scene it changes the published mode only when the
  // next instruction is processed.
  client_adjust_allowed_ = !disable;
  LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, this)
      << Prefix() << "allow client adjust encode bitrate in server config: "
      << client_adjust_allowed_;
}

void LocalVideoQos::SetBitrateAdjust(uint32_t value) {
  host_->PostTask(mav_base::BindOnce(&LocalVideoQos::DoSetBitrateAdjust,
                                     mav_base::Unretained(this), value));
}

void LocalVideoQos::DoSetBitrateAdjust(uint32_t value) {
  if (monitor_)
    monitor_->SetBitrateAdjust(value);
}

int LocalVideoQos::GetVideoMaxPacingDelayMs() const {
  return static_cast<int>(max_pacing_delay_ms_.load());
}

bool LocalVideoQos::IsVideoBitrateAdjustByClient() const {
  return adjust_by_client_.load();
}

// The live answer, computed from current host state; `adjust_by_client_` is the published copy for
// other threads and for the periodic pass. The two can differ until DoOnVideoQosChanged ends,
// because applying the pacer configuration may itself start or stop pacing.
bool LocalVideoQos::AllowAdjustEncodeBitrateByClient() const {
  return host_->IsPacingEnabled() && app_scene_ == internal::kQosAppSceneLive &&
         !host_->IsTcp() && client_adjust_allowed_;
}

// --- server-directed ---

void LocalVideoQos::DoOnVideoQosChanged(const VideoQoSControl& control) {
  // An instruction that arrives after the source is gone is dropped whole; `last_control_` keeps
  // the previous one.
  if (!host_->IsSourceAlive())
    return;
  last_control_ = control;

  // Custom data has no encoder to steer, so the server's numbers go straight to FEC, history and
  // pacer. The early return leaves the published delay, the adjustment mode and the encoder values
  // untouched.
  if (stream_type_ == kStreamTypeCustomData) {
    host_->SetFecRatio(control.fec_ratio, control.fec_ratio);
    host_->SetHistoryArqRates(control.max_arq_bitrate,
                              control.high_priority_extra_arq_bitrate);
    PacedSender::PacingConfig config;
    config.target_bitrate = static_cast<int>(control.pacing_send_bitrate);
    config.max_queue_delay_ms = static_cast<int>(control.pacing_max_delay_ms);
    config.padding_percent = static_cast<int>(control.pacing_padding_ratio);
    config.headroom_percent = static_cast<int>(control.fec_ratio);
    config.can_limit_rate = true;
    host_->SetPacerConfig(config);
    return;
  }

  const VideoAbilityOptions options = host_->GetStoredAbilityOptions();
  // Without video settings there is no target bitrate to compare against, so nothing is applied.
  // `last_control_` has already been replaced by then.
  if (!options.video_settings)
    return;
  const uint32_t target = options.video_settings->encode_bitrate;

  qos_fec_ratio_.store(control.fec_ratio);
  // Must run before SetPacerConfig: when this instruction is the one that turns pacing on, the
  // server's bitrate is still applied here and seeds `qos_encode_bitrate_`, from which the client
  // mode then starts.
  AdjustEncodeBitrateByServerIfNeeded(control, options);
  host_->SetFecRatio(control.fec_ratio, control.fec_ratio);
  host_->SetHistoryArqRates(control.max_arq_bitrate,
                            control.high_priority_extra_arq_bitrate);

  const bool client = AllowAdjustEncodeBitrateByClient();
  uint32_t pacing_bitrate = control.pacing_send_bitrate;
  uint32_t delay = control.pacing_max_delay_ms;
  if (client)
    delay = GetPacingMaxDelayMsIfClientAdjusBitrate(delay, target);
  PacedSender::PacingConfig config;
  config.max_queue_delay_ms = static_cast<int>(delay);
  config.padding_percent = static_cast<int>(control.pacing_padding_ratio);
  config.headroom_percent = static_cast<int>(control.fec_ratio);
  config.boost_bitrate =
      static_cast<int>(control.bandwidth_probe_extra_bitrate);
  config.boost_duration_ms =
      static_cast<int>(control.bandwidth_probe_duration_ms);
  // With a target of 1,000,000 bps, an instructed 900,000 counts as a weak network and 980,000
  // does not.
  config.weak_network = static_cast<float>(control.encode_bitrate) <=
                        0.95f * static_cast<float>(target);
  config.can_limit_rate = control.padding_mode != kLimitRateNever &&
                          app_scene_ != internal::kQosAppSceneLive;

  if (client && pacing_bitrate != 0) {
    const mav_base::TimeTicks now = Now();
    // Sampled before the audio share is added below, because GetQosStatus adds the audio rate on
    // its own; sampling the sum would count audio twice.
    pacing_rate_samples_.emplace_back(now, pacing_bitrate);
    while (!pacing_rate_samples_.empty() &&
           (now - pacing_rate_samples_.front().first).InMicroseconds() >
               kPacingSampleAgeUs) {
      pacing_rate_samples_.pop_front();
    }
    PacingSyncInterface* sync = host_->GetPacingSync();
    if (sync && sync->IsAudioPacingSend()) {
      // The clamp keeps a negative audio rate from turning into a huge unsigned addition.
      pacing_bitrate +=
          static_cast<uint32_t>(std::max(sync->GetAudioPacingBitrate(), 0));
    }
  }
  config.target_bitrate = static_cast<int>(pacing_bitrate);
  max_pacing_delay_ms_.store(delay);

  if (!config.can_limit_rate) {
    // The ceiling is 2.5 times the ARQ limit plus the target with its FEC. For a target of
    // 1,000,000, FEC of 20 and ARQ of 200,000 that is 2.5 * 1,400,000 = 3,500,000 bps. A probe
    // extra of 1,000,000 plus pacing of 3,000,000 at a padding ratio of 100 gives 4,000,000, so
    // limiting is switched on.
    const float threshold_f =
        (static_cast<float>(control.max_arq_bitrate) +
         static_cast<float>(target) *
             static_cast<float>(control.fec_ratio + 100) / 100.0f) *
        2.5f;
    const int64_t threshold = static_cast<int64_t>(threshold_f);
    // Widening the first operand keeps both the sum and the product in 64 bits. `pacing_bitrate`
    // already includes the audio share in client mode.
    const uint64_t padding_bitrate =
        (static_cast<uint64_t>(control.bandwidth_probe_extra_bitrate) +
         pacing_bitrate) *
        control.pacing_padding_ratio / 100;
    if (static_cast<int64_t>(padding_bitrate) > threshold) {
      config.can_limit_rate = true;
      mavel::LogMessage(__FILE__, __LINE__, mavel::kLogMessageLevelWarning,
                        logger_, __func__, true, this, kPaddingLimitLogConfig)
              .stream()
          << "Manual enable limit rate because padding bitrate is too large"
          << ", target_encode_bitrate(kbps):" << target / 1024
          << ", encode_bitrate(kbps):" << control.encode_bitrate / 1024
          << ", fec_ratio:" << control.fec_ratio
          << ", max_arq_bitrate(kbps):" << control.max_arq_bitrate / 1024
          << ", high_priority_packet_extra_arq_bitrate(kbps):"
          << control.high_priority_extra_arq_bitrate / 1024
          << ", pacing_send_bitrate(kbps):" << pacing_bitrate / 1024
          << ", pacing_padding_ratio:" << control.pacing_padding_ratio
          << ", bandwidth_probe_extra_bitrate(kbps):"
          << control.bandwidth_probe_extra_bitrate / 1024
          << ", padding_send_br_threshold(kbps):" << threshold / 1024;
    }
  }

  host_->SetPacerConfig(config);

  // Asked again after SetPacerConfig, since that call can start or stop pacing and so change the
  // answer obtained above.
  const bool now_client = AllowAdjustEncodeBitrateByClient();
  if (now_client != adjust_by_client_.load()) {
    LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, this)
        << Prefix() << "Encode bitrate adjust change to: "
        << (now_client ? "AdjustByClient" : "AdjustByServer");
    adjust_by_client_.store(now_client);
  }
}

// Copies the encoder switches of an instruction into `params` for both modes. Bitrate and frame
// rate are not touched, so callers may set them before or after the call.
void LocalVideoQos::FillControlParams(
    const VideoQoSControl& control,
    const VideoAbilityOptions& options,
    bool tcp,
    VideoSourceInterface::QosEncodeParams* params) const {
  if (control.encoder_mode == kUnlimitedGopOn)
    params->unlimited_gop = true;
  bool rps = control.encoder_option_switch != 0;
  if (rps)
    params->rps_nearest_size =
        static_cast<int32_t>(control.encoder_option_value);
  // Has to come before `svc` is derived: over TCP a request for both features ends up with layered
  // coding, whereas otherwise RPS wins and layered coding stays off.
  if (tcp) {
    rps = false;
    params->rps_nearest_size = 0;
  }
  params->rps = rps;
  params->svc = !rps && control.layered_coding_switch != 0;
  params->full_iframe = control.encoder_flag != 0;
  params->encoder_value = control.encoder_value;
  params->encoder_switch = control.encoder_switch;
  // With `adjust_res` at zero, width and height stay unset and the server's resolution is not
  // passed on.
  if (options.adjust_res != 0) {
    params->width = static_cast<int32_t>(control.width);
    params->height = static_cast<int32_t>(control.height);
  }
}

void LocalVideoQos::AdjustEncodeBitrateByServerIfNeeded(
    const VideoQoSControl& control,
    const VideoAbilityOptions& options) {
  if (AllowAdjustEncodeBitrateByClient())
    return;
  // The plain server figure is kept here. The monitor's offset is added later and goes to the
  // encoder alone, so statistics and the client mode do not see it.
  qos_encode_bitrate_.store(control.encode_bitrate);
  qos_encode_frame_rate_.store(control.frame_rate);

  VideoSourceInterface::QosEncodeParams params;
  int64_t bitrate = control.encode_bitrate;
  FillControlParams(control, options, host_->IsTcp(), &params);
  // A zero frame rate means no instruction: the field stays unset rather than asking the encoder
  // for 0 fps.
  if (control.frame_rate != 0)
    params.frame_rate = static_cast<int32_t>(control.frame_rate);
  if (monitor_ && control.encode_bitrate > 0 &&
      monitor_->mode() != VideoEncoderBitrateMonitor::kModeOff) {
    monitor_->SetServerTargetBitrate(control.encode_bitrate);
    bitrate += monitor_->offset();
  }
  params.bitrate = ToInt32(bitrate);
  host_->SetQosEncodeParams(params);
  qos_encoder_set_.store(true);

  if (control.frame_rate != last_frame_rate_control_.frame_rate) {
    LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, this)
        << Prefix() << "Qos SetEncodeBitrate: " << control.encode_bitrate
        << " SetFps:" << control.frame_rate;
    last_frame_rate_control_ = control;
  }
}

// Chooses between the server's delay and the larger client maximum, with a 20 s hold in each
// direction so that a bitrate hovering around the target does not flip the pacer back and forth. A
// delay of 0 passes through unchanged.
uint32_t LocalVideoQos::GetPacingMaxDelayMsIfClientAdjusBitrate(
    uint32_t delay_ms,
    uint32_t target_bps) {
  if (delay_ms == 0)
    return 0;
  const mav_base::TimeTicks now = Now();
  // The first check has no earlier time to measure from, so it starts at the client maximum. A
  // server delay that is already at or above that maximum is used as it is.
  if (delay_ms >= kClientMaxPacingDelayMs || delay_check_time_.is_null()) {
    delay_check_time_ = now;
    return std::max(delay_ms, kClientMaxPacingDelayMs);
  }
  const mav_base::TimeDelta elapsed = now - delay_check_time_;
  // The whole interval since the last check is credited to the state seen now, and the opposite
  // sum restarts at zero. With an instruction every 2 s and the bitrate below target, the eleventh
  // interval makes 22 s and allows the switch.
  if (qos_encode_bitrate_.load() < target_bps) {
    below_target_time_ += elapsed;
    above_target_time_ = mav_base::TimeDelta();
  } else {
    above_target_time_ += elapsed;
    below_target_time_ = mav_base::TimeDelta();
  }
  delay_check_time_ = now;
  // The value published by the previous instruction tells which side is in force, so
  // `max_pacing_delay_ms_` must be stored after this method has returned.
  if (max_pacing_delay_ms_.load() == kClientMaxPacingDelayMs) {
    return below_target_time_.InMicroseconds() > kDelaySwitchUs
               ? delay_ms
               : kClientMaxPacingDelayMs;
  }
  return above_target_time_.InMicroseconds() > kDelaySwitchUs
             ? kClientMaxPacingDelayMs
             : delay_ms;
}

// --- server statistics ---

void LocalVideoQos::OnGotServerStats(const RemoteVideoStats& stats) {
  for (int i = 0; i < 7; ++i)
    server_stats_[i].store(stats.values[i]);
  const uint64_t expected = stats.values[kExpected];
  const uint64_t received = stats.values[kReceived];
  const uint64_t final_lost = stats.values[kFinalLost];
  double loss = 0;
  double final_loss = 0;
  if (expected > 0) {
    // Whole percent first, then weighted by 0.8: 200 expected and 180 received give 10, then 8.
    // Receiving more than expected counts as no loss, which avoids an unsigned wrap.
    loss = static_cast<double>(
               (expected > received ? (expected - received) * 100 : 0) /
               expected) *
           0.8;
    final_loss = static_cast<double>(final_lost * 100 / expected) * 0.8;
  }
  // A fifth of the old value is kept and the result truncated, so a stored 8 followed by another
  // 10 percent becomes 9. With nothing expected, the ratio decays to a fifth per report.
  server_loss_ratio_.store(
      static_cast<uint32_t>(server_loss_ratio_.load() * 0.2 + loss));
  // From zero, a final loss of 1 percent gives 0.8 and is stored as 0; 2 percent gives 1.6 and is
  // stored as 1. CorrectBitrateByServerDeliveryRateIfNeeded reacts to any value other than 0.
  server_final_loss_ratio_.store(static_cast<uint32_t>(
      server_final_loss_ratio_.load() * 0.2 + final_loss));

  if (!adjust_by_client_.load())
    return;
  // Asked before `samples_lock_` is taken, so that lock is not held across a call into the host.
  const mav_base::Optional<uint32_t> paced = host_->GetPacedFrameRate();
  const mav_base::TimeTicks now = Now();
  mav_base::AutoLock lock(samples_lock_);
  DropOldFrameRateSamples(now);
  if (paced) {
    FrameRateSample sample;
    sample.time = now;
    sample.client_send_rate = *paced;
    sample.server_receive_rate = stats.values[kServerFrameRate];
    frame_rate_samples_.push_back(sample);
  }
}

// The caller must hold `samples_lock_`, and must check for an empty queue afterwards, since all
// samples may be too old.
void LocalVideoQos::DropOldFrameRateSamples(mav_base::TimeTicks now) {
  while (!frame_rate_samples_.empty() &&
         (now - frame_rate_samples_.front().time).InMicroseconds() >
             kFrameRateSampleAgeUs) {
    frame_rate_samples_.pop_front();
  }
}

size_t LocalVideoQos::frame_rate_sample_count() const {
  mav_base::AutoLock lock(samples_lock_);
  return frame_rate_samples_.size();
}

RemoteVideoStats LocalVideoQos::GetServerStats() const {
  RemoteVideoStats stats;
  for (int i = 0; i < 7; ++i)
    stats.values[i] = server_stats_[i].load();
  return stats;
}

mav_base::Optional<LocalVideoQosStats> LocalVideoQos::GetQosStats() const {
  // Stays empty until one of the two modes has applied encoder parameters, so zeros from before
  // the first instruction are not reported as QoS values.
  if (!qos_encoder_set_.load())
    return mav_base::nullopt;
  LocalVideoQosStats stats;
  stats.value_1 = qos_encode_bitrate_.load();
  stats.value_2 = qos_fec_ratio_.load();
  stats.value_3 = qos_encode_frame_rate_.load();
  return stats;
}

// --- client-directed ---

int64_t LocalVideoQos::GetEstimatePacingSendBps() {
  const mav_base::TimeTicks now = Now();
  // The newest sample is kept however old it is, so the last known rate still serves when
  // instructions pause. Samples of 1,000,000 and 2,000,000 average 1,500,000 and yield about
  // 1,425,000 bps.
  while (pacing_rate_samples_.size() >= 2 &&
         (now - pacing_rate_samples_.front().first).InMicroseconds() >
             kPacingSampleAgeUs) {
    pacing_rate_samples_.pop_front();
  }
  if (pacing_rate_samples_.empty())
    return 0;
  uint64_t sum = 0;
  for (const auto& sample : pacing_rate_samples_)
    sum += sample.second;
  const uint64_t mean = sum / pacing_rate_samples_.size();
  return static_cast<int64_t>(static_cast<double>(mean) * 0.95);
}

// Time needed to drain the queue at `bitrate`. Queued video is enlarged by `factor` and 4 percent,
// while cached audio is added as it is. 50,000 bytes with a factor of 1.2 become 62,400, which
// take 249 ms at 2,000,000 bps.
int64_t LocalVideoQos::GetEstimatePacingDelayMs(int64_t bitrate,
                                                double factor) {
  if (bitrate < 1 || !host_->IsPacingEnabled())
    return 0;
  int64_t bytes = static_cast<int64_t>(
      static_cast<double>(host_->GetQueuedBytes()) * 1.04 * factor);
  PacingSyncInterface* sync = host_->GetPacingSync();
  if (sync && sync->IsAudioPacingSend())
    bytes += sync->GetAudioCacheBytes();
  return bytes * 8000 / bitrate;
}

QosStatus LocalVideoQos::GetQosStatus() {
  QosStatus status;
  const int64_t video_pacing = GetEstimatePacingSendBps();
  status.pacing_send_rate =
      static_cast<uint64_t>(std::max<int64_t>(0, video_pacing));
  int64_t audio_pacing = 0;
  PacingSyncInterface* sync = host_->GetPacingSync();
  if (sync && sync->IsAudioPacingSend())
    audio_pacing = std::max(sync->GetAudioPacingBitrate(), 0);
  status.second_rate = static_cast<uint64_t>(audio_pacing);

  const VideoAbilityOptions options = host_->GetStoredAbilityOptions();
  // The configured settings come first and the encoder's own parameters are the fallback, where
  // missing or negative fields count as 0.
  if (options.video_settings) {
    const internal::VideoSettings& s = *options.video_settings;
    status.target = {s.encode_bitrate, s.width, s.height, s.frame_rate};
  } else if (const auto params = host_->GetCachedEncodeParams()) {
    auto get = [](const mav_base::Optional<int32_t>& v) {
      return v ? static_cast<uint32_t>(std::max(*v, 0)) : 0u;
    };
    status.target = {get(params->bitrate), get(params->width),
                     get(params->height), get(params->framerate)};
  }

  uint64_t arq_share = 0;
  const mav_base::Optional<uint32_t> arq = host_->GetArqSendRate();
  const mav_base::Optional<uint32_t> media = host_->GetMediaSendRate();
  if (arq && media && *arq != 0 && *media != 0)
    arq_share = static_cast<uint64_t>(*arq) * 100 / *media;
  // The larger of the two shares is used, not their sum, as losses and the retransmissions they
  // cause overlap. FEC of 20 and a share of 10 give a factor of 1.3; it cannot fall below 1.0, so
  // dividing by it is well defined.
  const uint64_t loss_share =
      std::max<uint64_t>(arq_share, server_loss_ratio_.load());
  status.bitrate_factor =
      static_cast<double>(qos_fec_ratio_.load() + 100 + loss_share) / 100.0;

  const mav_base::TimeTicks first_packet = host_->GetFirstPacketTime();
  const mav_base::TimeTicks now = Now();
  // Frame rates are compared only after 10 s of sending; until then the averages are not filled
  // in.
  if (!first_packet.is_null() &&
      (now - first_packet).InMicroseconds() > kFrameRateWarmUpUs) {
    mav_base::AutoLock lock(samples_lock_);
    DropOldFrameRateSamples(now);
    if (!frame_rate_samples_.empty()) {
      uint64_t client = 0, server = 0;
      for (const FrameRateSample& s : frame_rate_samples_) {
        client += s.client_send_rate;
        server += s.server_receive_rate;
      }
      status.values[1] =
          static_cast<uint32_t>(client / frame_rate_samples_.size());
      status.values[2] =
          static_cast<uint32_t>(server / frame_rate_samples_.size());
    }
  }

  uint32_t max_delay = max_pacing_delay_ms_.load();
  if (max_delay == 0)
    max_delay = kDefaultMaxPacingDelayMs;
  // These bounds form the band in which the client leaves the bitrate alone: for a maximum of 500
  // ms it runs from 50 to 400 ms, for 1000 ms from 80 to 800 ms because the lower bound is capped.
  status.delay_limit_ms = static_cast<uint64_t>(0.8 * max_delay);
  status.delay_budget =
      std::min<uint64_t>(static_cast<uint64_t>(0.1 * max_delay), 80);
  // Audio's rate joins the divisor because the estimate also counts audio's cached bytes.
  status.pacing_delay = static_cast<uint64_t>(
      std::max<int64_t>(0, GetEstimatePacingDelayMs(video_pacing + audio_pacing,
                                                    status.bitrate_factor)));

  if (last_control_ && last_control_->bitrate_limit) {
    status.values[0] = *last_control_->bitrate_limit;
  } else {
    // Without a server limit, the lowest bitrate follows from the picture size: 1280x720 has a
    // root of 960, times 0.4 is 384, so 393,216 bps.
    const double area = static_cast<double>(status.target.width) *
                        static_cast<double>(status.target.height);
    status.values[0] =
        static_cast<uint32_t>(static_cast<int>(sqrt(area) * 0.4) * 1024);
  }
  return status;
}

void LocalVideoQos::AdjustEncodeBitrateByClientIfNeeded() {
  if (!adjust_by_client_.load())
    return;
  const QosStatus status = GetQosStatus();
  const int64_t p = static_cast<int64_t>(status.pacing_send_rate);
  // Going on with a zero rate would compute 0 and push the encoder down to its minimum, so the
  // pass leaves it as it is.
  if (p <= 0) {
    LOG_WITH_CONFIG(WARNING, kZeroPacingLogConfig, this)
        << Prefix()
        << "Adjust encode bitrate by client, but pacing send rate is zero!";
    return;
  }
  const int64_t current = qos_encode_bitrate_.load();
  if (!last_target_setting_) {
    last_target_setting_ = status.target;
  } else if (!(*last_target_setting_ == status.target)) {
    // A changed target resends the current bitrate with the new size and frame rate; the bitrate
    // itself is reconsidered in the next pass. The first pass merely records the target.
    SetEncoderParams(current, status);
    last_target_setting_ = status.target;
    return;
  }

  const double f = status.bitrate_factor;
  const int64_t e = static_cast<int64_t>(status.pacing_delay);
  const int64_t lo = static_cast<int64_t>(status.delay_budget);
  const int64_t hi = static_cast<int64_t>(status.delay_limit_ms);
  // Each division truncates before the next step.
  auto scaled = [f](int64_t v) {
    // Undoes the overhead assumed by the delay estimate, turning a pacing rate into an encoder
    // rate: 2,000,000 with a factor of 1.25 gives 1,600,000, then 1,538,461.
    const int64_t by_factor = static_cast<int64_t>(static_cast<double>(v) / f);
    return static_cast<int64_t>(static_cast<double>(by_factor) / 1.04);
  };
  int64_t next = 0;
  if (e < hi) {
    if (e > lo)
      return;
    const int64_t a1 = scaled(p + (lo - e) * p / 2000);
    const int64_t a2 = scaled(p);
    next = std::min(a1, a2);
    // A rise is held to double the current bitrate per pass; a result below the current one is
    // left as it is.
    if (next > current)
      next = std::min(next, 2 * current);
  } else {
    // Here `hi - e` is zero or negative, so the rate is cut by the excess delay's share of 2000
    // ms. With 2,000,000 bps, a limit of 400 and a delay of 600 ms, 1,800,000 remains before
    // scaling. A very long delay makes it negative, which the clamp to 0 below catches.
    next = scaled(p + (hi - e) * p / 2000);
    next = std::min(next, current);
  }
  next = std::max<int64_t>(next, 0);
  next = std::max<int64_t>(next, status.values[0]);
  // Applied after the minimum, so the target wins when the minimum lies above it.
  next = std::min<int64_t>(next, status.target.bitrate);
  // Runs after the clamps, so a fallback to the server's bitrate is not raised to the minimum
  // again.
  next = CorrectBitrateByServerDeliveryRateIfNeeded(next, status);

  // Small steps are skipped, but the last one onto the target passes: from 1,970,000 to a target
  // of 2,000,000 is sent although it is just 30,000.
  if (llabs(next - current) > kMinClientStepBps ||
      (next != current && next == status.target.bitrate)) {
    SetEncoderParams(next, status);
  }
}

// Vets raises that go beyond both the current and the server's bitrate; anything else passes
// unchanged. A refused raise returns the server's figure, which may be lower than the current
// bitrate, or 0 without an instruction.
int64_t LocalVideoQos::CorrectBitrateByServerDeliveryRateIfNeeded(
    int64_t bitrate,
    const QosStatus& status) {
  const int64_t current = qos_encode_bitrate_.load();
  const int64_t server =
      last_control_ ? static_cast<int64_t>(last_control_->encode_bitrate) : 0;
  if (!(bitrate > current && bitrate > server))
    return bitrate;
  if (server_final_loss_ratio_.load() != 0)
    bitrate = server;
  const int64_t client_rate = status.values[1];
  const int64_t server_rate = status.values[2];
  if (client_rate == 0 && server_rate == 0)
    return bitrate;
  // Low frame rates get a narrower tolerance. Sending 15 fps, the raise stands if the server sees
  // 13 and is refused if it sees 12; at 5 fps a gap of 2 is enough.
  const int64_t gap = client_rate <= 5 ? 2 : 3;
  if (client_rate - server_rate >= gap)
    return server;
  return bitrate;
}

// Lowers the frame rate as the bitrate falls short of a cap, the smaller of the picture's root and
// the target. For 1280x720 with a target of 800 kbps the cap is 800: 700 gives 10 fps, 600 gives 8
// and 500 gives 5.
int LocalVideoQos::GetEstimateFramerate(int width,
                                        int height,
                                        int target_kbps,
                                        int frame_rate,
                                        int kbps) {
  const int cap = std::min(
      static_cast<int>(sqrt(static_cast<double>(width) * height)), target_kbps);
  if (kbps >= cap)
    return frame_rate;
  if (kbps > 0.8 * cap)
    return 10;
  if (kbps > 0.7 * cap)
    return 8;
  return 5;
}

void LocalVideoQos::SetEncoderParams(int64_t bitrate, const QosStatus& status) {
  if (!host_->IsSourceAlive())
    return;
  const int kbps = ToInt32(bitrate / 1024);
  const int frame_rate =
      GetEstimateFramerate(static_cast<int>(status.target.width),
                           static_cast<int>(status.target.height),
                           static_cast<int>(status.target.bitrate / 1024),
                           static_cast<int>(status.target.frame_rate), kbps);
  VideoSourceInterface::QosEncodeParams params;
  params.frame_rate = frame_rate;
  params.bitrate = ToInt32(bitrate);
  if (last_control_) {
    // The TCP restrictions are not needed here, because client mode is granted only while the
    // connection is not TCP.
    FillControlParams(*last_control_, host_->GetStoredAbilityOptions(),
                      /*tcp=*/false, &params);
  }
  host_->SetQosEncodeParams(params);

  LOG_WITH_CONFIG(INFO, kClientAdjustLogConfig, this)
      << std::fixed << std::setprecision(3) << Prefix()
      << "ClientQos adjust encode_kbps: " << bitrate / 1024.0
      << " framerate:" << frame_rate
      << " min_encode_kbps:" << status.values[0] / 1024.0
      << " video pacing_send_kbps:" << status.pacing_send_rate / 1024.0
      << " audio pacing_send_kbps:" << status.second_rate / 1024.0
      << " current estimate_delay_ms:" << status.pacing_delay
      << " pacing_max_delay_ms:" << max_pacing_delay_ms_.load()
      << " redundancy_ratio:" << status.bitrate_factor
      << " final_loss_ratio:" << server_final_loss_ratio_.load() << "%"
      << " client_send_framerate:" << status.values[1]
      << " server_receive_framerate:" << status.values[2];

  // The next pass and the delay choice read this as the current bitrate, so it is stored only
  // after the parameters went to a live source.
  qos_encode_bitrate_.store(
      static_cast<uint32_t>(std::max<int64_t>(0, bitrate)));
  qos_encode_frame_rate_.store(static_cast<uint32_t>(std::max(0, frame_rate)));
  qos_encoder_set_.store(true);
}

// --- monitor and lifecycle ---

void LocalVideoQos::OnFrameAdmitted(uint64_t timestamp_ms,
                                    size_t payload_size) {
  if (monitor_)
    monitor_->AdjustBitrate(timestamp_ms, payload_size);
}

void LocalVideoQos::OnVideoEnabledChanged() {
  if (monitor_)
    monitor_->ResetTargetAndRealBitrate();
}

// Forgets what the last session learned. With the scene back to unknown, client mode is refused
// until the live scene is set again. `adjust_by_client_` and the pacing samples are cleared by
// ResetOnRestart instead.
void LocalVideoQos::ResetOnStop() {
  app_scene_ = internal::kQosAppSceneUnknown;
  client_adjust_allowed_ = true;
  max_pacing_delay_ms_.store(kDefaultMaxPacingDelayMs);
  last_control_.reset();
  qos_encoder_set_.store(false);
  qos_encode_bitrate_.store(0);
  qos_encode_frame_rate_.store(0);
  qos_fec_ratio_.store(0);
  server_loss_ratio_.store(0);
  server_final_loss_ratio_.store(0);
  {
    // The manager's thread may be adding a sample at this moment, hence the lock.
    mav_base::AutoLock lock(samples_lock_);
    frame_rate_samples_.clear();
  }
  // A null time makes the next client-mode instruction begin at the client maximum again.
  delay_check_time_ = mav_base::TimeTicks();
  below_target_time_ = mav_base::TimeDelta();
  above_target_time_ = mav_base::TimeDelta();
  last_target_setting_.reset();
}

// Returns to server mode until the next instruction grants client mode anew, and drops the old
// pacing rates so they do not enter the new average.
void LocalVideoQos::ResetOnRestart() {
  adjust_by_client_.store(false);
  pacing_rate_samples_.clear();
}

}  // namespace vexa
