// LocalChannelBase: the common base of the local audio and video channels.
// It keeps what every sending channel needs besides its media path: the
// UDT header identity and the packet key given by the channel manager, the
// send history that retransmission answers and redundancy copies come
// from, the statistics record, the watch on send activity that the media
// state logic reads, and the sending of redundancy copies.
//
// Made and owned by the LocalChannelManager (on its main sequence) and
// reference-counted across threads. The derived channel runs its media
// path on `task_runner_`, the manager's worker thread of its kind; the
// header identity is only touched there. `history_` is guarded by
// `history_lock_`, `stats_` by `stats_lock_` (never both held at once). The
// crypto state and the packet crypto are guarded by `crypto_lock_`, a leaf
// lock, because retransmission answers seal their packets on the manager's
// thread. The round-trip time, the channel state, the redundancy rate and the
// send-activity watch are atomics, because the RTT source, the QoS side, the
// manager and the send path each run on their own thread.
#ifndef VEXA_CHANNEL_LOCAL_CHANNEL_BASE_H_
#define VEXA_CHANNEL_LOCAL_CHANNEL_BASE_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/arq/udt_packet_history.h"
#include "vexa/channel/local_channel.h"
#include "vexa/common/rtt_observer.h"
#include "vexa/common/transport_protocol.h"
#include "vexa/crypto/packet_crypto.h"
#include "vexa/internal/heartbeat_stats.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/media_records.h"
#include "vexa/pacing/pacing_sync_interface.h"
#include "vexa/qos/control_options.h"
#include "vexa/udt/udt_packetizer.h"

namespace vexa {

class EncodedDataInterface;
class LocalChannelManager;

class LocalChannelBase : public LocalChannel,
                         public RttObserver,
                         public PacingSyncInterface {
 public:
  // Figures only the video channel fills.
  struct ChannelStatistics {
    mav_base::Optional<uint32_t> value_1;
    mav_base::Optional<uint32_t> value_2;
    mav_base::Optional<uint32_t> value_3;
  };

  // `manager` and `pacing_sync` (not owned) outlive the channel. Without a
  // task runner the header identity is applied at once. `clock` (not
  // owned) is the process tick clock unless a test injects one.
  LocalChannelBase(LocalChannelManager* manager,
                   PacingSyncInterface* pacing_sync,
                   StreamType type,
                   scoped_refptr<mav_base::SequencedTaskRunner> task_runner,
                   scoped_refptr<mavel::OnlineLogger> logger,
                   const mav_base::TickClock* clock = nullptr);

  // LocalChannel. The operations of the other media kind drop what they
  // are given, without a log line.
  std::string ToString() const override;
  StreamType GetType() const override { return stream_type_; }
  void SetAudioEncodeParams(const mavel::audio::AudioEncodeParams&) override {}
  void SetAudioEncodeBitrate(int) override {}
  void SendFrame(std::unique_ptr<mavel::audio::AudioPacket>) override {}
  void SendFrame(std::unique_ptr<mavel::video::VideoFrame>) override {}
  void SetAbilityOptions(const AudioAbilityOptions&) override {}
  void SetAbilityOptions(const VideoAbilityOptions&) override {}
  void MuteAudio(bool, const mav_base::Optional<AudioMuteSettings>&) override {}
  void MuteVideo(bool, const mav_base::Optional<VideoMuteSettings>&) override {}
  void EnableVideo(bool) override {}
  bool GetVideoEnabled() override { return false; }
  void SendSeiMessage(const mavel::CopyOnWriteBuffer&,
                      const SeiSendOptions&) override {}
  LocalChannelStats GetStats() const override;

  // RttObserver: any thread.
  void OnRttUpdated(int rtt_ms) override;

  // PacingSyncInterface: the answers of a channel that does not pace.
  void NotifyVideoPacketSent(int64_t) override {}
  void NotifyAudioPacketSent(int64_t) override {}
  int GetVideoMaxPacingDelayMs() override { return 0; }
  int GetAudioPacingBitrate() override { return 0; }
  int64_t GetAudioCacheBytes() override { return 0; }
  bool IsVideoBitrateAdjustByClient() override { return false; }
  bool IsAudioPacingSend() override { return false; }

  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Pause() {}
  virtual void Resume() {}
  // Resends what the send history holds of `sequence_numbers` and returns
  // the numbers it does not hold.
  virtual std::vector<uint32_t> OnArqRequest(
      const std::vector<uint32_t>& sequence_numbers) = 0;
  virtual mav_base::Optional<LocalChannelStats> GetStatsInternal() = 0;
  virtual void OnConnectionServerChanged(TransportProtocol protocol) = 0;
  virtual void SetEncodedDataProcessingListener(
      const mav_base::Optional<std::weak_ptr<EncodedDataInterface>>&
          listener) = 0;
  virtual mav_base::Optional<ChannelStatistics> GetChannelStatistics(
      StreamType type) = 0;
  virtual bool IsMutedWithoutData() = 0;
  virtual bool IsMuted() { return muted_; }
  virtual int GetAudioMuteMode() { return 0; }
  virtual void SetChorusParam(const ChorusParam& param) = 0;
  virtual void SetChorusBgmDelay(uint32_t ms) = 0;
  // What the manager passes on of the server's and the application's
  // settings; each channel kind takes the calls of its kind.
  virtual void OnAudioQosChanged(const AudioQoSControl&) {}
  virtual void OnVideoQosChanged(const VideoQoSControl&) {}
  virtual void OnKeyFrameRequest() {}
  virtual void OnRpsAck(const internal::RpsAck&) {}
  virtual void UpdateLoss(int) {}
  // The heartbeat answer's report on the audio stream (audio channel).
  virtual void OnGotServerStats(const AudioStats&) {}
  virtual void SetQosAppScene(internal::QosAppScene) {}
  virtual void DisableVideoBitrateAdjustByDashAlgorithm(bool) {}

  // Manager, main sequence. The records are copied when the work is
  // posted, so the manager may change its own afterwards.
  void UpdateUdtInfo(const internal::SelfSettings* settings,
                     const internal::CryptoState* crypto);
  // Clamped by the history to 2,000 to 4,000 ms.
  void SetArqCacheDuration(uint32_t ms);

  mav_base::TimeDelta TimeSinceLastSentData() const;
  // True: a first-time media packet or frame just went out. False: the
  // manager found no data sent within its window; warns once per silence.
  void NotifySentData(bool sent);

  // Sends the redundancy copies of a first-time media packet, made from
  // `stored` (the packet's builder as the send history keeps it, which this
  // marks as a retransmission); returns the bytes handed to the manager.
  // `probe` marks the copies as bandwidth-probe packets.
  uint32_t SendRedundancyPacket(UdtPacketizer* stored, bool probe = false);

  bool IsAddedCallbackNotified() const { return added_callback_notified_; }
  void SetAddedCallback(bool notified) { added_callback_notified_ = notified; }

  uint32_t redundancy_rate() const { return redundancy_rate_.load(); }
  void set_redundancy_rate(uint32_t rate) { redundancy_rate_.store(rate); }
  uint32_t rtt_ms() const { return rtt_ms_.load(); }
  int32_t state() const { return state_.load(); }
  bool send_stalled() const { return send_stalled_.load(); }

 protected:
  ~LocalChannelBase() override;

  // Channel thread.
  virtual void DoUpdateUdtInfo(const internal::SelfSettings& settings,
                               const internal::CryptoState& crypto);

  mav_base::TimeTicks Now() const { return clock_->NowTicks(); }
  // Seals a finished packet in place when encryption is on. False when it
  // is on and sealing fails: the packet must not go out in clear.
  bool SealPacket(mavel::CopyOnWriteBuffer* packet);
  bool crypto_enabled() const;

  LocalChannelManager* const manager_;
  PacingSyncInterface* const pacing_sync_;
  const StreamType stream_type_;
  const scoped_refptr<mav_base::SequencedTaskRunner> task_runner_;
  const mav_base::TickClock* const clock_;
  std::atomic<int32_t> state_{0};
  mutable mav_base::Lock stats_lock_;
  mav_base::Lock history_lock_;
  UdtPacketHistory history_;  // Guarded by `history_lock_`.
  LocalChannelStats stats_;   // Guarded by `stats_lock_`.
  bool muted_ = false;
  // Microseconds of the tick clock.
  std::atomic<int64_t> last_sent_data_time_us_;
  std::atomic<bool> send_stalled_{false};
  const scoped_refptr<mavel::OnlineLogger> logger_;
  TransportProtocol transport_protocol_ = kTransportProtocolUdp;
  bool first_packet_sent_ = false;
  bool first_frame_sent_ = false;
  // Percent, set by the channel's QoS handling.
  std::atomic<uint32_t> redundancy_rate_{0};
  internal::SelfSettings self_settings_;
  mutable mav_base::Lock crypto_lock_;
  internal::CryptoState crypto_state_;  // Guarded by `crypto_lock_`.
  PacketCrypto packet_crypto_;          // Guarded by `crypto_lock_`.
  mav_base::Optional<std::weak_ptr<EncodedDataInterface>>
      encoded_data_listener_;
  bool added_callback_notified_ = false;
  ChorusParam chorus_param_;
  uint32_t chorus_bgm_delay_ms_ = 0;
  std::atomic<uint32_t> rtt_ms_{0};
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_LOCAL_CHANNEL_BASE_H_
