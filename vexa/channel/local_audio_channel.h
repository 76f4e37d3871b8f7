// LocalAudioChannel: the sending channel of the local audio stream. It takes
// one audio packet per captured or encoded frame, encodes raw PCM with its
// own default encoder when it has no outside source, wraps each frame in a
// Sonq packet, adds audio FEC packets, frames everything as encrypted UDT
// packets, keeps them in the send history for retransmission answers and
// redundancy copies, and hands them to the local channel manager. While
// muted it sends end-of-stream markers or silent frames as the mute settings
// ask. On a TCP connection its packets wait in a send queue; while the video
// channel paces with a long delay, audio running ahead of video is held back
// (LocalAudioPacer).
//
// Made by the LocalChannelManager. Every step runs on the channel's thread
// ("Vexa_LocalAudioChannel", `task_runner_`) except the entry points, which
// post to it, and OnArqRequest, which answers on the manager's thread; so
// SendPacket and the rate counters it feeds are shared by two threads: the
// counters, the encode parameters, the ability options and the source
// statistics are guarded by `stats_lock_`, the history by `history_lock_`,
// and the figures read across threads are atomics.
//
// Frames handed over from another thread (the capture thread, any number of
// them) wait in a fixed ring guarded by `intake_lock_`, a leaf lock held only
// to move a pointer, and one kept drain task takes them on the channel's
// thread: SendFrame allocates nothing per frame. Each waiting frame notes how
// many of the channel's own posted tasks came before it, so that a caller's
// frames and settings still take effect in the order it made them.
#ifndef VEXA_CHANNEL_LOCAL_AUDIO_CHANNEL_H_
#define VEXA_CHANNEL_LOCAL_AUDIO_CHANNEL_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/optional.h"
#include "base/synchronization/lock.h"
#include "mavel_base/core/audio_encode_params.h"
#include "mavel_base/core/audio_packet.h"
#include "mavel_base/core/kept_task.h"
#include "mavel_base/core/rate_statistics.h"
#include "vexa/audio/audio_source_interface.h"
#include "vexa/audio/default_audio_encoder.h"
#include "vexa/audio/muted_audio_producer.h"
#include "vexa/audio/sonq/fec_encoder.h"
#include "vexa/audio/sonq/sonq_packetizer.h"
#include "vexa/channel/local_audio_pacer.h"
#include "vexa/channel/local_audio_tcp_queue.h"
#include "vexa/channel/local_channel_base.h"
#include "vexa/internal/heartbeat_stats.h"
#include "vexa/internal/room_records.h"
#include "vexa/stats/channel_stats.h"

namespace mavel {
struct ServerAudioConfig;
}  // namespace mavel

namespace vexa {

class AudioPacketExtraDataInterface;

class LocalAudioChannel : public LocalChannelBase,
                          public audio::FecEncoder::Client,
                          public MutedAudioProducer::Client,
                          public LocalAudioPacer::Delegate,
                          public LocalAudioTcpQueue::Delegate {
 public:
  // `source` (not owned; null: the channel's own default encoder) outlives
  // the channel. `clock` (not owned) is the process tick clock unless a test
  // injects one.
  LocalAudioChannel(LocalChannelManager* manager,
                    PacingSyncInterface* pacing_sync,
                    AudioSourceInterface* source,
                    scoped_refptr<mav_base::SequencedTaskRunner> task_runner,
                    scoped_refptr<mavel::OnlineLogger> logger,
                    const mav_base::TickClock* clock = nullptr);

  // LocalChannel / Loggable:
  std::string ToString() const override;
  void SetAudioEncodeParams(
      const mavel::audio::AudioEncodeParams& params) override;
  void SetAudioEncodeBitrate(int bitrate_bps) override;
  void SendFrame(std::unique_ptr<mavel::audio::AudioPacket> frame) override;
  using LocalChannelBase::SendFrame;
  void SetAbilityOptions(const AudioAbilityOptions& options) override;
  using LocalChannelBase::SetAbilityOptions;
  void MuteAudio(
      bool mute,
      const mav_base::Optional<AudioMuteSettings>& settings) override;

  // PacingSyncInterface (the video side's thread):
  void NotifyVideoPacketSent(int64_t timestamp) override;
  int GetAudioPacingBitrate() override;
  int64_t GetAudioCacheBytes() override;
  bool IsAudioPacingSend() override;

  // LocalChannelBase:
  void Start() override;
  void Stop() override;
  void Pause() override;
  void Resume() override;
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
  int GetAudioMuteMode() override;
  void SetChorusParam(const ChorusParam& param) override;
  void SetChorusBgmDelay(uint32_t ms) override;
  void OnAudioQosChanged(const AudioQoSControl& control) override;
  void UpdateLoss(int loss) override;

  // Any thread.
  void SetAudioPacketExtraDataListener(
      const mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>>&
          listener) override;
  // The heartbeat's audio report (manager's thread).
  void OnGotServerStats(const AudioStats& stats) override;
  mavel::audio::AudioEncodeParams GetEncodeParams() const;
  // A copy, taken under the statistics lock: the options are rewritten on
  // other threads.
  AudioAbilityOptions GetAbilityOptions() const;
  void Configure(const mavel::ServerAudioConfig&) {}

  // FecEncoder::Client / MutedAudioProducer::Client (channel thread):
  void OnFecPacketGenerated(
      std::unique_ptr<mavel::audio::AudioPacket> packet) override;
  void OnMutedAudioFrame(
      std::unique_ptr<mavel::audio::AudioPacket> packet) override;

  // LocalAudioPacer::Delegate / LocalAudioTcpQueue::Delegate (channel
  // thread; SendPacket also from OnArqRequest on the manager's thread).
  int RequestedFrameLengthMs() override;
  bool IsFecGroupCollectionComplete() override;
  void SendEncodedPacket(
      std::unique_ptr<mavel::audio::AudioPacket> packet) override;
  void PacketizeAndSendEos(std::unique_ptr<mavel::audio::AudioPacket> packet,
                           uint32_t sequence) override;
  std::optional<uint64_t> GetTransportSendCacheSize() override;
  void SendPacket(std::unique_ptr<udt::UdtPacket> packet) override;

  // Frames waiting for the channel's thread at most; a full ring lets go of
  // its oldest frame for the new one: the receiver wants current speech, and
  // a backlog would only become standing delay. 640 ms of 20 ms frames: room
  // for the half second of capture queued before the channel exists, and
  // half the capture chain's pool of frame copies, so that a send thread
  // behind does not drive the capture thread to the heap.
  static constexpr size_t kIntakeSlots = 32;
  // Frames let go of because the ring was full (any thread).
  uint64_t intake_dropped_frames() const;

  // Tests.
  const LocalAudioPacer& pacer() const { return pacer_; }
  const LocalAudioTcpQueue& tcp_queue() const { return tcp_queue_; }
  bool fec_enabled() const { return fec_enabled_; }
  int fec_count() const { return fec_count_; }
  int server_loss() const { return pacer_.server_loss(); }

 protected:
  ~LocalAudioChannel() override;

 private:
  // Runs `task` on the channel's thread: at once when already there or
  // without a runner, else posted (counted: frames handed over later wait
  // for it).
  void Run(mav_base::OnceClosure task);
  // Like Run, but the caller waits until the task ran.
  void RunAndWait(mav_base::OnceClosure task);
  // Posts `task` counted in posting order (see `posts_queued_`).
  void PostCounted(mav_base::OnceClosure task);
  void RunCounted(mav_base::OnceClosure task);

  // The frame intake. PushFrame returns true when the caller has to post
  // the drain (none is pending).
  bool PushFrame(std::unique_ptr<mavel::audio::AudioPacket> frame);
  void PostDrain();
  // On the channel's thread: sends the waiting frames in order, stopping
  // ("parked") at one that a posted task not yet run has to precede.
  void DrainIntake();
  // Lets go of every waiting frame; with `end_drain`, also of the pending
  // mark of a drain that will not run.
  void ClearIntake(bool end_drain);

  void DoSendFrame(std::unique_ptr<mavel::audio::AudioPacket> packet);
  void DoSetAudioEncodeParams(const mavel::audio::AudioEncodeParams& params);
  void DoSetAudioEncodeBitrate(int bitrate_bps);
  void DoMute(bool mute, const mav_base::Optional<AudioMuteSettings>& settings);
  void DoStart();
  void DoStop();
  void DoPause();
  void DoResume();
  void DoAudioQosChanged(const AudioQoSControl& control);
  void DoConnectionServerChanged(TransportProtocol protocol);
  void RestartTimerAndQos();

  void ProcessFrame(std::unique_ptr<mavel::audio::AudioPacket> packet);
  void TrySendEncodedPacket(std::optional<uint32_t> reference,
                            std::unique_ptr<mavel::audio::AudioPacket> packet);
  void PacketizeAndSend(std::unique_ptr<mavel::audio::AudioPacket> packet,
                        uint32_t sequence,
                        const mavel::CopyOnWriteBuffer& extra_data);
  bool EnsureEncoderInitialized();
  void UpdateEncodeBitrate(bool muted);
  // Raises the packet's timestamp above the last one sent and stores it.
  void MakeTimestampMonotonic(mavel::audio::AudioPacket* packet);
  void RecordEncodeCost(const mavel::audio::AudioPacket& packet);
  void StopMutedProducer();
  void NotifyAbilityOptionsChanged();
  AudioSourceInterface* source() const;
  int RequestedBitrate() const;

  // Audio source: the outside one, else `own_encoder_`.
  AudioSourceInterface* const outside_source_;
  // Guarded by `stats_lock_`.
  mavel::audio::AudioEncodeParams applied_params_;
  std::optional<mavel::audio::AudioEncodeParams> requested_params_;
  std::unique_ptr<DefaultAudioEncoder> own_encoder_;
  bool encoder_initialized_ = false;
  AudioSourceStats source_stats_;  // Guarded by `stats_lock_`.
  // Read by the statistics on the manager's thread.
  std::atomic<int> encoder_sample_rate_{48000};
  audio::SonqPacketizer sonq_;
  bool fec_enabled_ = true;
  int fec_source_count_ = 4;
  int fec_count_ = 1;
  audio::FecEncoder fec_encoder_;
  mavel::audio::AudioPacketMetadata last_description_;
  int64_t last_timestamp_ = -1;
  std::unique_ptr<MutedAudioProducer> muted_producer_;
  // Whether `muted_producer_` exists, for the manager's thread.
  std::atomic<bool> producer_running_{false};
  AudioAbilityOptions ability_options_;  // Guarded by `stats_lock_`.
  std::atomic<bool> muted_flag_{false};
  std::optional<AudioMuteSettings> mute_settings_;
  std::atomic<int> mute_mode_{0};
  std::optional<bool> last_muted_for_bitrate_;
  AudioStats server_stats_;  // Guarded by `stats_lock_`.
  // Guarded by `stats_lock_`.
  mavel::RateStatistics all_sent_rate_{1000, 8000};
  mavel::RateStatistics fec_rate_{1000, 8000};
  mavel::RateStatistics media_rate_{1000, 8000};
  mavel::RateStatistics arq_rate_{1000, 8000};
  mavel::RateStatistics encoded_rate_{1000, 8000};
  std::atomic<uint32_t> frame_duration_ms_{0};
  int64_t encode_cost_sum_ms_ = 0;  // Guarded by `stats_lock_`.
  int64_t encode_cost_count_ = 0;   // Guarded by `stats_lock_`.
  std::atomic<uint32_t> resend_count_{0};
  uint32_t resend_reads_ = 0;  // Guarded by `stats_lock_`.
  bool custom_encryption_ = false;
  std::optional<std::weak_ptr<AudioPacketExtraDataInterface>>
      extra_data_listener_;
  // The first packet was reported; SendPacket also runs on the manager's
  // thread.
  std::atomic<bool> first_packet_notified_{false};
  LocalAudioPacer pacer_;
  LocalAudioTcpQueue tcp_queue_;

  struct IntakeSlot {
    std::unique_ptr<mavel::audio::AudioPacket> packet;
    // `posts_queued_` when the frame was handed over.
    uint64_t after_posts = 0;
  };
  mutable mav_base::Lock intake_lock_;
  // Guarded by `intake_lock_`.
  IntakeSlot intake_[kIntakeSlots];
  size_t intake_head_ = 0;
  size_t intake_count_ = 0;
  // A drain is queued, running or parked; it holds a reference to the
  // channel, given back when it finds the ring empty.
  bool drain_pending_ = false;
  bool drain_parked_ = false;
  uint64_t intake_dropped_ = 0;
  // A drop episode (from a drop until the drain catches up): one warning
  // each, logged by the drain.
  bool intake_dropping_ = false;
  bool drop_warning_due_ = false;
  // Tasks posted through PostCounted that the runner took, counted under
  // `post_lock_` right after each post, so the count follows the queue's
  // order; `posts_run_` (channel thread) counts those that have run.
  mav_base::Lock post_lock_;
  std::atomic<uint64_t> posts_queued_{0};
  uint64_t posts_run_ = 0;
  // Re-posted without allocating; runs DrainIntake.
  mavel::KeptTask drain_task_;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_LOCAL_AUDIO_CHANNEL_H_
