// LocalVideoChannel: the sending channel of one local video stream (big 2,
// small 3, custom data 4 or sub 7). It takes the encoded frames of its video
// source, holds them back until the first IDR frame (asking the source for
// one meanwhile), stashes what comes before the start, gives every frame a
// strictly rising timestamp and the stream's frame id, remembers which
// encoder frame an id stands for so that reference-picture
// acknowledgements reach the encoder, puts pending SEI messages in front of
// frames, cuts frames into UDT packets with FEC, seals every copy that goes
// out, keeps the media packets in the send history for retransmission
// answers, redundancy copies and padding, and sends them straight to the
// manager or through a pacer that pulls whole frames from a frame queue
// (dropping frames when the queue grows too long).
//
// Made and owned by the LocalChannelManager; reference-counted. Its own
// work runs on the video channel thread ("Vexa_LocalVideoChannel",
// `task_runner_`); the public setters post to it. OnArqRequest and
// OnKeyFrameRequest run on the manager's thread, and so do the SendPacket
// calls of resends; the statistics reads run on the statistics thread. The
// rate meters, the ability options, the cached encoder parameters and the
// SPS parser are guarded by `stats_lock_`, the history and the last ARQ
// request by `history_lock_` (never both at once); the figures read across
// threads (FEC ratios, queue span and the rest listed below) are atomics.
//
// The channel owns its quality control (`qos_`, a LocalVideoQos with the big
// stream's encoder bitrate monitor) and is its Host: the server's QoS
// instructions, the heartbeat's statistics, the app scene and the server's
// switches go to it, and the channel feeds it admitted frames, the enable
// changes, the pacer timer, stops and pacer restarts. The QoS values (max
// pacing delay, adjustment mode, server statistics, encoder values) live
// there alone.
#ifndef VEXA_CHANNEL_LOCAL_VIDEO_CHANNEL_H_
#define VEXA_CHANNEL_LOCAL_VIDEO_CHANNEL_H_

#include <stdint.h>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mavel_base/base/throtter.h"
#include "base/optional.h"
#include "base/timer/timer.h"
#include "mavel_base/core/rate_statistics.h"
#include "mavel_base/core/seq_num_unwrapper.h"
#include "vexa/channel/local_channel_base.h"
#include "vexa/channel/local_video_qos.h"
#include "vexa/internal/heartbeat_stats.h"
#include "vexa/internal/internal_types.h"
#include "vexa/pacing/paced_sender.h"
#include "vexa/qos/control_options.h"
#include "vexa/stats/channel_stats.h"
#include "vexa/video/h264_sps_parser.h"
#include "vexa/video/muted_video_producer.h"
#include "vexa/video/video_packetizer.h"
#include "vexa/video/video_source_interface.h"
#include "video/common/video_frame.h"

namespace mav_base {
class WaitableEvent;
}  // namespace mav_base

namespace vexa {

class LocalVideoChannel : public LocalChannelBase,
                          public VideoPacketizer::Client,
                          public MutedVideoProducer::Client,
                          public PacedSender::Delegate,
                          public LocalVideoQos::Host {
 public:
  static constexpr int kStashSpanMs = 1500;
  static constexpr size_t kMaxRpsFrames = 80;
  // SEI messages waiting for frames: two seconds of one message a frame at
  // 60 fps. More waiting means frames stopped coming (or the timestamps run
  // far ahead), and the oldest go first.
  static constexpr size_t kMaxSeiMessages = 120;
  static constexpr int kPacerTimerMs = 2000;

  // `manager` and `pacing_sync` (not owned) outlive the channel. `clock`
  // (not owned) is the process tick clock unless a test injects one.
  LocalVideoChannel(LocalChannelManager* manager,
                    PacingSyncInterface* pacing_sync,
                    std::weak_ptr<VideoSourceInterface> source,
                    StreamType type,
                    scoped_refptr<mav_base::SequencedTaskRunner> task_runner,
                    scoped_refptr<mavel::OnlineLogger> logger,
                    const mav_base::TickClock* clock = nullptr);

  // LocalChannel (any thread):
  std::string ToString() const override;
  void SendFrame(std::unique_ptr<mavel::video::VideoFrame> frame) override;
  using LocalChannelBase::SendFrame;
  void SetAbilityOptions(const VideoAbilityOptions& options) override;
  using LocalChannelBase::SetAbilityOptions;
  void MuteVideo(
      bool mute,
      const mav_base::Optional<VideoMuteSettings>& settings) override;
  void EnableVideo(bool enabled) override;
  bool GetVideoEnabled() override;
  void SendSeiMessage(const mavel::CopyOnWriteBuffer& payload,
                      const SeiSendOptions& options) override;

  // PacingSyncInterface (the audio channel's thread):
  void NotifyAudioPacketSent(int64_t bytes) override;
  int GetVideoMaxPacingDelayMs() override;
  bool IsVideoBitrateAdjustByClient() override;

  // LocalChannelBase:
  void Start() override;
  // Blocks until the channel's thread ran the stop; never call it there
  // from a task of another object that the stop waits on.
  void Stop() override;
  std::vector<uint32_t> OnArqRequest(
      const std::vector<uint32_t>& sequence_numbers) override;
  mav_base::Optional<LocalChannelStats> GetStatsInternal() override;
  void OnConnectionServerChanged(TransportProtocol protocol) override;
  void SetEncodedDataProcessingListener(
      const mav_base::Optional<std::weak_ptr<EncodedDataInterface>>& listener)
      override;
  mav_base::Optional<ChannelStatistics> GetChannelStatistics(
      StreamType type) override;
  bool IsMutedWithoutData() override;
  bool IsMuted() override { return muted_flag_.load(); }
  void SetChorusParam(const ChorusParam& param) override;
  void SetChorusBgmDelay(uint32_t) override {}
  void OnVideoQosChanged(const VideoQoSControl& control) override;
  void OnKeyFrameRequest() override;
  void OnRpsAck(const internal::RpsAck& ack) override;
  void UpdateLoss(int loss) override;
  void SetQosAppScene(internal::QosAppScene scene) override;
  void DisableVideoBitrateAdjustByDashAlgorithm(bool disable) override;

  // Any thread.
  // A copy of the stored options, completed from the encoder parameters
  // when they carry no video settings.
  VideoAbilityOptions GetAbilityOptions();
  // The source's current parameters, when complete.
  mav_base::Optional<VideoSourceInterface::EncodeParams> GetEncodeParams();
  // The heartbeat answer's record of this stream (the manager's thread).
  using LocalChannelBase::OnGotServerStats;
  void OnGotServerStats(const RemoteVideoStats& stats);
  void SetBitrateAdjust(uint32_t value);

  // LocalVideoQos::Host, the channel's side of QoS (channel thread unless
  // noted): the packetizer's FEC ratios and the redundancy rate; the
  // pacer's configuration, starting or stopping the pacer as the pacing
  // bitrate asks.
  void SetFecRatio(uint32_t video_ratio, uint32_t redundancy_ratio) override;
  void SetPacerConfig(const PacedSender::PacingConfig& config) override;
  void PostTask(mav_base::OnceClosure task) override;
  bool IsSourceAlive() override;
  void SetHistoryArqRates(uint32_t arq_bps,
                          uint32_t high_priority_extra_bps) override;
  bool IsPacingEnabled() override { return pacing_enabled_.load(); }
  uint64_t GetQueuedBytes() override { return queued_bytes_; }
  bool IsTcp() override;
  VideoAbilityOptions GetStoredAbilityOptions() override;
  mav_base::Optional<VideoSourceInterface::EncodeParams> GetCachedEncodeParams()
      override;
  mav_base::Optional<uint32_t> GetArqSendRate() override;
  mav_base::Optional<uint32_t> GetMediaSendRate() override;
  // Also on the manager's thread (OnGotServerStats).
  mav_base::Optional<uint32_t> GetPacedFrameRate() override;
  mav_base::TimeTicks GetFirstPacketTime() override;
  PacingSyncInterface* GetPacingSync() override { return pacing_sync_; }
  // VideoEncoderBitrateMonitor::Delegate: this stream's encoder.
  void SetQosEncodeParams(
      const VideoSourceInterface::QosEncodeParams& params) override;
  mav_base::Optional<VideoSourceInterface::EncodeParams> GetSourceEncodeParams()
      override;
  void RestartCaptureEncoder(
      const VideoSourceInterface::EncodeParams& params) override;
  void SetCaptureEncoderStrategy(int strategy) override;

  // VideoPacketizer::Client (channel thread):
  void OnPacket(std::unique_ptr<UdtPacketizer> packet,
                udt::PacketPriority priority) override;
  uint32_t NextRawSequence(StreamType type) override;
  uint32_t NextFecSequence(StreamType type) override;
  uint32_t NextMixedSequence(StreamType type) override;
  // MutedVideoProducer::Client (channel thread):
  void OnMutedVideoFrame(
      std::unique_ptr<mavel::video::VideoFrame> frame) override;
  // PacedSender::Delegate (channel thread; SendPacket also from
  // OnArqRequest on the manager's thread). SendPacket returns the bytes
  // handed to the manager, redundancy copies included; 0 unless started.
  int SendPacket(std::unique_ptr<udt::UdtPacket> packet, bool probe) override;
  void DropFrameIfNeeded(int64_t target_size, int max_delay_ms) override;
  int SendPadding(int64_t bytes, bool probe, bool recent) override;
  bool EnqueuePacket() override;
  std::optional<uint64_t> GetTransportSendCacheByte() override;
  int GetRtt() override;

  // Tests (channel thread unless atomic).
  bool pacing_enabled() const { return pacing_enabled_.load(); }
  PacedSender* pacer() const { return pacer_.get(); }
  bool pacer_timer_running() const {
    return pacer_timer_ && pacer_timer_->IsRunning();
  }
  size_t queued_frame_count() const { return frame_queue_.size(); }
  std::vector<int64_t> queued_timestamps() const {
    std::vector<int64_t> out;
    for (const auto& frame : frame_queue_)
      out.push_back(frame->pts);
    return out;
  }
  uint64_t queued_bytes() const { return queued_bytes_; }
  uint32_t queue_span_ms() const { return queue_span_ms_.load(); }
  bool restart_pending() const { return restart_pending_; }
  bool key_frame_passed() const { return key_frame_passed_; }
  size_t stashed_frame_count() const { return stash_.size(); }
  size_t sei_queue_size() const { return sei_queue_.size(); }
  uint64_t sei_messages_dropped() const { return sei_dropped_; }
  const std::map<int64_t, uint32_t>& rps_frames() const { return rps_frames_; }
  uint32_t ack_miss_count() const { return ack_miss_count_; }
  uint32_t previous_fec_ratio() const { return previous_fec_ratio_.load(); }
  bool muted_producer_running() const { return muted_producer_ != nullptr; }
  const VideoPacketizer& packetizer() const { return packetizer_; }
  LocalVideoQos* qos() const { return qos_.get(); }

 protected:
  ~LocalVideoChannel() override;

 private:
  // LocalChannelBase: the packetizer takes the new identity too.
  void DoUpdateUdtInfo(const internal::SelfSettings& settings,
                       const internal::CryptoState& crypto) override;

  // Runs `task` on the channel's thread: at once when already there or
  // without a runner, else posted.
  void Run(mav_base::OnceClosure task);

  // Locks the source; null once it is gone.
  std::shared_ptr<VideoSourceInterface> LockSource() const;
  void RequestKeyFrame();

  void DoStart();
  void DoStop(mav_base::WaitableEvent* event);
  void RestartPacerAndQos();
  // `by_config`: a pacing configuration starts it (its log line goes
  // online).
  void StartPacer(bool by_config = false);
  void StopPacer();
  void DestroyPacer();
  void DoWorkOnPacerTimer();
  void DoSyncChannelState();
  void DoNotifyPacketsSent(int64_t bytes);
  void DoSendFrame(std::unique_ptr<mavel::video::VideoFrame> frame);
  void CheckAndStashFrames(std::unique_ptr<mavel::video::VideoFrame> frame);
  void DoMute(bool mute, const mav_base::Optional<VideoMuteSettings>& settings);
  void DoEnable(bool enabled);
  void DoSendSeiMessage(const mavel::CopyOnWriteBuffer& payload,
                        const SeiSendOptions& options);
  void AppendSeiMessage(mavel::video::VideoFrame* frame);
  void DoSendFrameInternal(std::unique_ptr<mavel::video::VideoFrame> frame);
  void DoDispatchRpsAck(const internal::RpsAck& ack);
  void StopMutedProducer();
  void ResetRateMeters();  // Under `stats_lock_`.
  // Newest minus oldest queued timestamp; 0 below two frames.
  uint32_t QueueSpan() const;
  // Seals a copy of `stored`'s bytes and sends it as `kind`; the bytes
  // sent, 0 when the copy could not be sealed.
  int ResendStored(const UdtPacketHistory::StoredPacket& stored,
                   udt::UdtPacket::Kind kind,
                   bool probe);
  void CheckTimestampSync(LocalVideoNetStats* net);

  const std::weak_ptr<VideoSourceInterface> source_;
  VideoPacketizer packetizer_;
  uint64_t last_frame_timestamp_ = 0;
  std::unique_ptr<MutedVideoProducer> muted_producer_;
  // Whether `muted_producer_` exists, for other threads.
  std::atomic<bool> producer_running_{false};
  bool key_frame_passed_ = false;
  VideoAbilityOptions ability_options_;  // Guarded by `stats_lock_`.
  // Guarded by `stats_lock_`.
  mav_base::Optional<VideoSourceInterface::EncodeParams> encode_params_;
  std::list<internal::SeiMessage> sei_queue_;
  // Dropped from a full SEI queue.
  uint64_t sei_dropped_ = 0;
  // A full-queue episode was logged; it ends once the queue has drained to
  // half.
  bool sei_overflow_ = false;
  // Read by the statistics.
  std::atomic<bool> pacing_enabled_{false};
  std::unique_ptr<PacedSender> pacer_;
  // Guarded by `stats_lock_`.
  mavel::RateStatistics total_send_rate_{1000, 8000};
  mavel::RateStatistics fec_send_rate_{1000, 8000};
  mavel::RateStatistics media_send_rate_{1000, 8000};
  mavel::RateStatistics arq_send_rate_{1000, 8000};
  mavel::RateStatistics encoded_input_rate_{1000, 8000};
  mavel::RateStatistics padding_send_rate_{1000, 8000};
  mavel::RateStatistics input_frame_rate_{1000, 1000};
  mavel::RateStatistics paced_frame_rate_{1000, 1000};
  mavel::RateStatistics pacer_output_rate_{3000, 8000};
  std::atomic<bool> parse_sps_{false};
  H264SpsParser sps_parser_;  // Guarded by `stats_lock_`.
  std::atomic<uint32_t> resent_packet_count_{0};
  std::atomic<uint32_t> report_counter_{0};
  bool restart_pending_ = false;
  uint64_t queued_bytes_ = 0;
  std::atomic<uint32_t> queue_span_ms_{0};
  mav_base::TimeTicks last_dequeue_time_;
  uint64_t last_key_frame_timestamp_ = 0;
  std::vector<uint32_t> last_arq_request_;  // Guarded by `history_lock_`.
  std::atomic<uint32_t> reference_distance_{0};
  std::atomic<uint32_t> previous_fec_ratio_{0};
  std::list<std::unique_ptr<mavel::video::VideoFrame>> frame_queue_;
  mavel::Throtter drop_log_gate_;
  std::unique_ptr<mav_base::RepeatingTimer> pacer_timer_;
  mavel::TruncatedSeqNumUnwrapper<uint16_t, 256, 65535> frame_id_unwrapper_;
  // Unwrapped frame id -> the encoder's frame index, RPS frames only.
  std::map<int64_t, uint32_t> rps_frames_;
  mavel::Throtter ack_miss_gate_;
  uint32_t ack_miss_count_ = 0;
  // Written by SendFrame on the source's thread.
  std::atomic<uint32_t> last_video_timestamp_{0};
  // Timestamp-sync check, statistics thread only.
  mav_base::TimeTicks av_report_time_;
  mav_base::TimeTicks out_of_sync_start_;
  uint32_t last_audio_timestamp_ = 0;
  bool video_enabled_ = false;  // Guarded by `stats_lock_`.
  std::vector<std::unique_ptr<mavel::video::VideoFrame>> stash_;
  std::atomic<bool> muted_flag_{false};
  // The first packet since the start was reported; SendPacket also runs on
  // the manager's thread.
  std::atomic<bool> first_packet_notified_{false};

  // Tick-clock microseconds of the first packet since the start; 0 before.
  std::atomic<int64_t> first_packet_time_us_{0};

  // Last: it calls back into the members above while it lives.
  std::unique_ptr<LocalVideoQos> qos_;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_LOCAL_VIDEO_CHANNEL_H_
