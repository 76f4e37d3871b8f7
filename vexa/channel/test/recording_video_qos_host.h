// RecordingVideoQosHost: a LocalVideoQos::Host for tests. It records every
// call the QoS control and the encoder bitrate monitor make on their channel
// and its source, answers the channel's questions from plain fields the test
// sets, runs posted tasks on a MockTimeTaskRunner, and starts or stops its
// pretend pacer by the pacing bitrate as the channel does. Channel-thread
// fields are the test thread's; the paced frame rate is atomic because
// OnGotServerStats reads it on the caller's thread.
#ifndef VEXA_CHANNEL_TEST_RECORDING_VIDEO_QOS_HOST_H_
#define VEXA_CHANNEL_TEST_RECORDING_VIDEO_QOS_HOST_H_

#include <stdint.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/synchronization/lock.h"
#include "testing/mock_time_task_runner.h"
#include "testing/scoped_log_recorder.h"
#include "vexa/channel/local_video_qos.h"

namespace vexa {

// The audio channel's side of the pacing sync bridge.
class FakeAudioPacing : public PacingSyncInterface {
 public:
  void NotifyVideoPacketSent(int64_t) override {}
  void NotifyAudioPacketSent(int64_t) override {}
  int GetVideoMaxPacingDelayMs() override { return 0; }
  int GetAudioPacingBitrate() override { return audio_bitrate; }
  int64_t GetAudioCacheBytes() override { return audio_cache_bytes; }
  bool IsVideoBitrateAdjustByClient() override { return false; }
  bool IsAudioPacingSend() override { return audio_pacing; }

  bool audio_pacing = false;
  int audio_bitrate = 0;
  int64_t audio_cache_bytes = 0;
};

class RecordingVideoQosHost : public LocalVideoQos::Host {
 public:
  explicit RecordingVideoQosHost(
      scoped_refptr<mav_base::MockTimeTaskRunner> runner)
      : runner_(std::move(runner)) {}
  ~RecordingVideoQosHost() override = default;

  // VideoEncoderBitrateMonitor::Delegate:
  std::string ToString() const override { return "[local-vexa] BigStream"; }
  void SetQosEncodeParams(
      const VideoSourceInterface::QosEncodeParams& params) override {
    if (source_alive)
      qos_params.push_back(params);
  }
  mav_base::Optional<VideoSourceInterface::EncodeParams> GetSourceEncodeParams()
      override {
    if (!source_alive)
      return mav_base::nullopt;
    return source_params;
  }
  void RestartCaptureEncoder(
      const VideoSourceInterface::EncodeParams& params) override {
    if (source_alive)
      restarts.push_back(params);
  }
  void SetCaptureEncoderStrategy(int strategy) override {
    if (source_alive)
      strategies.push_back(strategy);
  }

  // LocalVideoQos::Host:
  void PostTask(mav_base::OnceClosure task) override {
    runner_->PostTask(FROM_HERE, std::move(task));
  }
  bool IsSourceAlive() override { return source_alive; }
  void SetFecRatio(uint32_t video, uint32_t redundancy) override {
    fec_ratios.emplace_back(video, redundancy);
  }
  void SetPacerConfig(const PacedSender::PacingConfig& config) override {
    if (config.target_bitrate != 0 && !pacing_enabled)
      pacing_enabled = true;
    else if (config.target_bitrate == 0 && pacing_enabled && !tcp)
      pacing_enabled = false;
    pacer_configs.push_back(config);
  }
  void SetHistoryArqRates(uint32_t arq_bps, uint32_t extra_bps) override {
    arq_rates.emplace_back(arq_bps, extra_bps);
  }
  bool IsPacingEnabled() override { return pacing_enabled; }
  uint64_t GetQueuedBytes() override { return queued_bytes; }
  bool IsTcp() override { return tcp; }
  VideoAbilityOptions GetStoredAbilityOptions() override { return options; }
  mav_base::Optional<VideoSourceInterface::EncodeParams> GetCachedEncodeParams()
      override {
    return cached_params;
  }
  mav_base::Optional<uint32_t> GetArqSendRate() override {
    return arq_send_rate;
  }
  mav_base::Optional<uint32_t> GetMediaSendRate() override {
    return media_send_rate;
  }
  mav_base::Optional<uint32_t> GetPacedFrameRate() override {
    const int64_t rate = paced_frame_rate.load();
    if (rate < 0)
      return mav_base::nullopt;
    return static_cast<uint32_t>(rate);
  }
  mav_base::TimeTicks GetFirstPacketTime() override {
    return first_packet_time;
  }
  PacingSyncInterface* GetPacingSync() override { return &audio; }

  // Target bitrate (bps) of the stream as the ability options carry it.
  void SetTarget(uint32_t bps,
                 uint32_t width = 640,
                 uint32_t height = 480,
                 uint32_t fps = 15) {
    internal::VideoSettings settings;
    settings.stream_type = kStreamTypeBigVideo;
    settings.encode_bitrate = bps;
    settings.frame_rate = fps;
    settings.width = width;
    settings.height = height;
    options.video_settings = settings;
  }

  // Answers.
  bool source_alive = true;
  mav_base::Optional<VideoSourceInterface::EncodeParams> source_params;
  bool pacing_enabled = false;
  uint64_t queued_bytes = 0;
  bool tcp = false;
  VideoAbilityOptions options;
  mav_base::Optional<VideoSourceInterface::EncodeParams> cached_params;
  mav_base::Optional<uint32_t> arq_send_rate;
  mav_base::Optional<uint32_t> media_send_rate;
  std::atomic<int64_t> paced_frame_rate{-1};  // -1: unknown
  mav_base::TimeTicks first_packet_time;
  FakeAudioPacing audio;

  // Records.
  std::vector<VideoSourceInterface::QosEncodeParams> qos_params;
  std::vector<VideoSourceInterface::EncodeParams> restarts;
  std::vector<int> strategies;
  std::vector<std::pair<uint32_t, uint32_t>> fec_ratios;
  std::vector<PacedSender::PacingConfig> pacer_configs;
  std::vector<std::pair<uint32_t, uint32_t>> arq_rates;

 private:
  const scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
};

using LogLineRecorder = mav_testing::ScopedLogRecorder;

}  // namespace vexa

#endif  // VEXA_CHANNEL_TEST_RECORDING_VIDEO_QOS_HOST_H_
