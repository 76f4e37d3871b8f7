// LocalVideoQos: the quality control of one local video channel.
//  - Server-directed: each VideoQoSControl the server sends for the stream
//    sets the encoder (through the video source), the FEC ratio, the ARQ
//    rate limits of the send history and the pacer configuration.
//  - Client-directed: when the server allows it, the app scene is "live",
//    the channel paces and the transport is UDP, the channel itself picks
//    the encoder bitrate every 2 s from the pacer's rate, the queue delay
//    and the loss the server reports.
//  - The big stream's encoder bitrate monitor (VideoEncoderBitrateMonitor).
// It also keeps the server's view of the upstream (loss ratios, frame
// rates) from the heartbeat answers.
//
// Owned by the LocalVideoChannel, which it reaches through Host (the
// channel, not owned, outlives it). Runs on the channel's thread, except:
// OnGotServerStats (the manager's thread), GetVideoMaxPacingDelayMs and
// IsVideoBitrateAdjustByClient (the audio channel's thread, through the
// pacing sync bridge), GetQosStats and GetServerStats (the statistics
// thread). The values those read or write are atomics; the frame-rate
// samples are guarded by `samples_lock_`, which is never held while the
// host is called. OnVideoQosChanged and the setters marked "posted" may be
// called on any thread: they run through Host::PostTask.
//
// The channel implements Host and calls, on its thread: OnFrameAdmitted for
// every frame it admits (before muting drops it), OnVideoEnabledChanged from
// its enable task, AdjustEncodeBitrateByClientIfNeeded from the pacer timer
// after syncing the pacer's rates, ResetOnStop when it stops (the first
// packet time is its own to clear) and ResetOnRestart when it restarts its
// pacer. Its statistics take GetServerStats and GetQosStats.
#ifndef VEXA_CHANNEL_LOCAL_VIDEO_QOS_H_
#define VEXA_CHANNEL_LOCAL_VIDEO_QOS_H_

#include <stdint.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "base/functional/callback.h"
#include "base/optional.h"
#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/channel/video_encoder_bitrate_monitor.h"
#include "vexa/internal/heartbeat_stats.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stream_type.h"
#include "vexa/pacing/paced_sender.h"
#include "vexa/pacing/pacing_sync_interface.h"
#include "vexa/qos/control_options.h"
#include "vexa/stats/channel_stats.h"
#include "vexa/video/video_source_interface.h"

namespace vexa {

class LocalVideoQos {
 public:
  // What the QoS control needs of its channel. The source calls (the
  // monitor's delegate) go to the channel's video source for its stream
  // type and do nothing once the source is gone. Called on the channel's
  // thread, except GetPacedFrameRate (from OnGotServerStats) and ToString.
  class Host : public VideoEncoderBitrateMonitor::Delegate {
   public:
    // Runs `task` on the channel's thread, keeping the channel (and so
    // this object) alive until it ran.
    virtual void PostTask(mav_base::OnceClosure task) = 0;
    virtual bool IsSourceAlive() = 0;

    // The packetizer's FEC ratios; the channel's FEC ratio takes
    // `redundancy` and keeps the old one as previous.
    virtual void SetFecRatio(uint32_t video, uint32_t redundancy) = 0;
    // Starts or stops the pacer as the pacing bitrate asks, then hands the
    // configuration to a running pacer.
    virtual void SetPacerConfig(const PacedSender::PacingConfig& config) = 0;
    // Under the history lock: the history's ARQ rate and high-priority
    // extra ARQ rate (bps).
    virtual void SetHistoryArqRates(uint32_t arq_bps,
                                    uint32_t high_priority_extra_bps) = 0;

    virtual bool IsPacingEnabled() = 0;
    // Payload bytes waiting in the frame queue.
    virtual uint64_t GetQueuedBytes() = 0;
    virtual bool IsTcp() = 0;

    // Copies taken under the channel's statistics lock: the ability
    // options as the stream set them (not completed from the encoder), the
    // cached encoder parameters, the send rates (bps) and the paced frame
    // rate (frames per second), each empty while unknown.
    virtual VideoAbilityOptions GetStoredAbilityOptions() = 0;
    virtual mav_base::Optional<VideoSourceInterface::EncodeParams>
    GetCachedEncodeParams() = 0;
    virtual mav_base::Optional<uint32_t> GetArqSendRate() = 0;
    virtual mav_base::Optional<uint32_t> GetMediaSendRate() = 0;
    virtual mav_base::Optional<uint32_t> GetPacedFrameRate() = 0;

    // When the first packet since the start went out; null before.
    virtual mav_base::TimeTicks GetFirstPacketTime() = 0;
    // The pacing sync bridge (the audio channel's pacing); may be null.
    virtual PacingSyncInterface* GetPacingSync() = 0;

   protected:
    ~Host() override = default;
  };

  static constexpr uint32_t kDefaultMaxPacingDelayMs = 600;
  static constexpr uint32_t kClientMaxPacingDelayMs = 2000;

  // `host` and `clock` (not owned) outlive this; `clock` null means the
  // process tick clock. The monitor exists for the big stream only.
  LocalVideoQos(Host* host,
                StreamType stream_type,
                scoped_refptr<mavel::OnlineLogger> logger,
                const mav_base::TickClock* clock = nullptr);
  LocalVideoQos(const LocalVideoQos&) = delete;
  LocalVideoQos& operator=(const LocalVideoQos&) = delete;
  ~LocalVideoQos();

  // Any thread; posted.
  void OnVideoQosChanged(const VideoQoSControl& control);
  void SetQosAppScene(internal::QosAppScene scene);
  void DisableVideoBitrateAdjustByDashAlgorithm(bool disable);
  void SetBitrateAdjust(uint32_t value);

  // The manager's thread: the heartbeat answer's record of this stream.
  void OnGotServerStats(const RemoteVideoStats& stats);

  // Any thread.
  int GetVideoMaxPacingDelayMs() const;
  bool IsVideoBitrateAdjustByClient() const;
  // The server's last record of the stream (zero, stream type 2, before
  // the first).
  RemoteVideoStats GetServerStats() const;
  // {encode bitrate, FEC ratio of the server control, encode frame rate}
  // once QoS set the encoder.
  mav_base::Optional<LocalVideoQosStats> GetQosStats() const;
  uint32_t server_loss_ratio() const { return server_loss_ratio_.load(); }
  uint32_t server_final_loss_ratio() const {
    return server_final_loss_ratio_.load();
  }

  // Channel thread.
  void DoOnVideoQosChanged(const VideoQoSControl& control);
  // Every 2 s from the pacer timer: the client-directed bitrate.
  void AdjustEncodeBitrateByClientIfNeeded();
  // Every admitted frame (big stream): feeds the encoder bitrate monitor.
  void OnFrameAdmitted(uint64_t timestamp_ms, size_t payload_size);
  // The video was enabled or disabled: the monitor measures afresh.
  void OnVideoEnabledChanged();
  // The channel stopped: every QoS value back to its start value; the
  // monitor, the pacing rate samples and the mode stay.
  void ResetOnStop();
  // The pacer and QoS restart (start, protocol change): the mode goes back
  // to server-directed and the pacing rate samples are dropped.
  void ResetOnRestart();

  bool AllowAdjustEncodeBitrateByClient() const;
  QosStatus GetQosStatus();
  // `bitrate` (bps) to the encoder with the frame rate that suits it.
  void SetEncoderParams(int64_t bitrate, const QosStatus& status);
  int64_t CorrectBitrateByServerDeliveryRateIfNeeded(int64_t bitrate,
                                                     const QosStatus& status);
  // The max pacing delay (ms) in client mode for the server's `delay_ms`
  // and the target bitrate.
  uint32_t GetPacingMaxDelayMsIfClientAdjusBitrate(uint32_t delay_ms,
                                                   uint32_t target_bps);
  int64_t GetEstimatePacingSendBps();
  int64_t GetEstimatePacingDelayMs(int64_t bitrate, double factor);
  static int GetEstimateFramerate(int width,
                                  int height,
                                  int target_kbps,
                                  int frame_rate,
                                  int kbps);

  // Tests.
  VideoEncoderBitrateMonitor* monitor() { return monitor_.get(); }
  uint32_t app_scene() const { return app_scene_; }
  bool client_adjust_allowed() const { return client_adjust_allowed_; }
  const mav_base::Optional<VideoQoSControl>& last_control() const {
    return last_control_;
  }
  uint32_t qos_encode_bitrate() const { return qos_encode_bitrate_.load(); }
  uint32_t qos_encode_frame_rate() const {
    return qos_encode_frame_rate_.load();
  }
  size_t pacing_rate_sample_count() const {
    return pacing_rate_samples_.size();
  }
  size_t frame_rate_sample_count() const;
  mav_base::TimeDelta below_target_time() const { return below_target_time_; }
  mav_base::TimeDelta above_target_time() const { return above_target_time_; }

 private:
  struct FrameRateSample {
    mav_base::TimeTicks time;
    uint32_t client_send_rate = 0;
    uint32_t server_receive_rate = 0;
  };

  mav_base::TimeTicks Now() const;
  std::string Prefix() const;
  void DoSetQosAppScene(internal::QosAppScene scene);
  void DoDisableVideoBitrateAdjustByDashAlgorithm(bool disable);
  void DoSetBitrateAdjust(uint32_t value);
  void AdjustEncodeBitrateByServerIfNeeded(const VideoQoSControl& control,
                                           const VideoAbilityOptions& options);
  // The control's encoder fields shared by the server and the client path.
  void FillControlParams(const VideoQoSControl& control,
                         const VideoAbilityOptions& options,
                         bool tcp,
                         VideoSourceInterface::QosEncodeParams* params) const;
  // Drops the frame-rate samples older than 4 s. Under `samples_lock_`.
  void DropOldFrameRateSamples(mav_base::TimeTicks now);

  Host* const host_;
  const StreamType stream_type_;
  const scoped_refptr<mavel::OnlineLogger> logger_;
  const mav_base::TickClock* const clock_;
  std::unique_ptr<VideoEncoderBitrateMonitor> monitor_;

  uint32_t app_scene_ = internal::kQosAppSceneUnknown;
  bool client_adjust_allowed_ = true;
  std::atomic<bool> adjust_by_client_{false};
  std::atomic<uint32_t> max_pacing_delay_ms_{kDefaultMaxPacingDelayMs};
  // (time, pacing bitrate) of recent instructions in client mode.
  std::deque<std::pair<mav_base::TimeTicks, uint32_t>> pacing_rate_samples_;
  mav_base::Optional<VideoQoSControl> last_control_;
  std::atomic<bool> qos_encoder_set_{false};
  std::atomic<uint32_t> qos_encode_bitrate_{0};
  std::atomic<uint32_t> qos_encode_frame_rate_{0};
  std::atomic<uint32_t> qos_fec_ratio_{0};
  // Written by OnGotServerStats.
  std::atomic<uint32_t> server_loss_ratio_{0};
  std::atomic<uint32_t> server_final_loss_ratio_{0};
  std::atomic<uint32_t> server_stats_[7] = {
      0, 0, 0, 0, 0, 0, kStreamTypeBigVideo};
  mutable mav_base::Lock samples_lock_;
  std::deque<FrameRateSample> frame_rate_samples_;  // Guarded by the lock.
  mav_base::TimeTicks delay_check_time_;
  mav_base::TimeDelta below_target_time_;
  mav_base::TimeDelta above_target_time_;
  mav_base::Optional<TargetEncoderSetting> last_target_setting_;
  VideoQoSControl last_frame_rate_control_;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_LOCAL_VIDEO_QOS_H_
