// LocalAudioPacer: the local audio channel's pacing against video. When the
// local video channel paces its packets with a long delay and sets its
// bitrate itself, audio that runs ahead of the video's last sent packet is
// held in a queue and released in step with video, so that both streams
// leave the device close together; the video pacer learns from it how many
// bytes audio will need.
//
// Owned by the local audio channel. Everything runs on the channel's thread
// ("Vexa_LocalAudioChannel") except the pacing-sync answers
// (IsAudioPacingSend, GetAudioPacingBitrate, GetAudioCacheBytes) and
// NotifyVideoPacketSent, which the video side calls from its own thread.
// Every figure those read is atomic: the pacing-send flag, the pacing
// bitrate, the video reference timestamp, the resend ratio, the smoothed
// server loss and the cached duration and bytes. The queue, the last
// media-send time and the hold start are the channel thread's alone.
#ifndef VEXA_CHANNEL_LOCAL_AUDIO_PACER_H_
#define VEXA_CHANNEL_LOCAL_AUDIO_PACER_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <deque>
#include <memory>
#include <optional>

#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/audio_packet.h"
#include "vexa/common/loggable.h"
#include "vexa/pacing/pacing_sync_interface.h"

namespace vexa {

class LocalAudioPacer {
 public:
  // The channel's side; called on the channel's thread.
  class Delegate : public Loggable {
   public:
    // The frame length of the requested encode parameters, 20 when none
    // were requested.
    virtual int RequestedFrameLengthMs() = 0;
    // False while the audio FEC encoder's current group still collects.
    virtual bool IsFecGroupCollectionComplete() = 0;
    // Sends a released encoded packet (a first-time media packet).
    virtual void SendEncodedPacket(
        std::unique_ptr<mavel::audio::AudioPacket> packet) = 0;
    // Sends a released end-of-stream packet (already packed) with the raw
    // sequence number drawn for it.
    virtual void PacketizeAndSendEos(
        std::unique_ptr<mavel::audio::AudioPacket> packet,
        uint32_t sequence) = 0;

   protected:
    ~Delegate() override = default;
  };

  // `delegate`, `pacing_sync` (the manager's pacing bridge; may be null) and
  // `clock` (null: the process clock) are not owned and outlive the pacer.
  LocalAudioPacer(Delegate* delegate,
                  PacingSyncInterface* pacing_sync,
                  const mav_base::TickClock* clock = nullptr);
  LocalAudioPacer(const LocalAudioPacer&) = delete;
  LocalAudioPacer& operator=(const LocalAudioPacer&) = delete;
  ~LocalAudioPacer();

  // --- channel thread ---
  // Pacing send is on while the video sets its bitrate itself, its maximum
  // pacing delay is above 600 ms and the audio pacing bitrate is not 0.
  void UpdateAudioPacingSendStatus();
  // Whether a packet of timestamp `ts` (ms) may go out now, given the video
  // reference timestamp (`reference`, absent while unknown).
  bool AllowSendAudioPacketInPacingMode(std::optional<uint32_t> reference,
                                        uint32_t ts);
  // Sends queued packets from the front while admission allows them (all
  // of them while pacing send is off).
  void SendCachedAudioPacketIfNeeded(std::optional<uint32_t> reference);
  // Drops the newest queued packets when far more than the video's pacing
  // delay is queued.
  void DropSomeCachedAudioPacketIfFull();
  // Queues a packet admission refused; `eos_sequence` is the raw sequence
  // of an end-of-stream packet (type 4).
  void AppendCachedAudioPacket(
      std::unique_ptr<mavel::audio::AudioPacket> packet,
      uint32_t eos_sequence = 0);
  // A first-time media packet left the channel.
  void OnMediaPacketSent();
  // The channel stopped: pacing off, every figure 0, the queue emptied.
  void Reset();
  // The video reference timestamp; absent while 0.
  std::optional<uint32_t> video_reference() const;
  size_t queued_count() const { return queue_.size(); }

  // --- any thread ---
  // The video side sent a packet of timestamp `ts`. True when pacing send
  // is on and `ts` is a new reference: the channel then posts
  // SendCachedAudioPacketIfNeeded(ts) to its thread.
  bool NotifyVideoPacketSent(uint32_t ts);
  bool IsAudioPacingSend() const { return pacing_send_.load(); }
  int GetAudioPacingBitrate() const { return audio_pacing_bitrate_.load(); }
  void SetAudioPacingBitrate(int bps) { audio_pacing_bitrate_.store(bps); }
  // The bytes the video pacer should expect audio to need: the cached bytes
  // with 40 % framing overhead, grown by the redundancy rate (percent) and
  // the larger of resend ratio and server loss.
  int64_t GetAudioCacheBytes(uint32_t redundancy_rate) const;
  // Percent: ARQ-resend rate × 100 / media rate.
  void SetResendRatio(double percent) { resend_ratio_.store(percent); }
  // Percent, smoothed from the heartbeat's audio report.
  void SetServerLoss(int percent) { server_loss_.store(percent); }
  int server_loss() const { return server_loss_.load(); }
  uint32_t cached_duration_ms() const { return cached_duration_ms_.load(); }
  uint32_t cached_bytes() const { return cached_bytes_.load(); }

 private:
  struct CachedPacket {
    std::unique_ptr<mavel::audio::AudioPacket> packet;
    uint32_t eos_sequence = 0;
  };

  void Uncount(const mavel::audio::AudioPacket& packet);

  Delegate* const delegate_;
  PacingSyncInterface* const pacing_sync_;
  const mav_base::TickClock* const clock_;

  std::atomic<bool> pacing_send_{false};
  std::atomic<int> audio_pacing_bitrate_{0};
  std::atomic<uint32_t> video_reference_ts_{0};
  std::atomic<double> resend_ratio_{0};
  std::atomic<int> server_loss_{0};
  std::atomic<uint32_t> cached_duration_ms_{0};
  std::atomic<uint32_t> cached_bytes_{0};

  std::deque<CachedPacket> queue_;
  // Absent until a media packet went out, and while not holding.
  std::optional<mav_base::TimeTicks> last_media_sent_;
  std::optional<mav_base::TimeTicks> hold_start_;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_LOCAL_AUDIO_PACER_H_
