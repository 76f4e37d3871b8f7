// RecordAudioJitterBuffer: the receive buffer of one remote audio stream in
// record playout. Where the RTC buffer conceals and time-stretches, this
// one keeps packets in order, waits until the buffered audio reaches the
// delay manager's target, decodes one packet at a time and serves the PCM
// unchanged in 20 ms pieces. Parsing, FEC recovery, wrap, end-of-stream and
// selection follow the RTC buffer's rules.
//
// Threads: PutPacket on the network thread and GetFrame on the playout
// thread hold the buffer lock for their whole work; the statistics lock is
// taken inside it or alone. Sync values are atomic for GetSyncInfo.
#ifndef VEXA_AUDIO_JITTER_RECORD_AUDIO_JITTER_BUFFER_H_
#define VEXA_AUDIO_JITTER_RECORD_AUDIO_JITTER_BUFFER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "common_audio/neteq/delay_manager.h"
#include "common_audio/neteq/delay_peak_detector.h"
#include "common_audio/neteq/nack_tracker.h"
#include "common_audio/neteq/packet_buffer.h"
#include "common_audio/neteq/tick_timer.h"
#include "mavel_base/core/rate_statistics.h"
#include "mavel_base/core/seq_num_unwrapper.h"
#include "vexa/audio/decoder/audio_decoder.h"
#include "vexa/audio/energy_calculator.h"
#include "vexa/audio/jitter/audio_jitter_buffer.h"
#include "vexa/audio/jitter/audio_mute_detector.h"
#include "vexa/audio/jitter/audio_packet_receive_statistics.h"
#include "vexa/audio/jitter/audio_stutter_statistics.h"
#include "vexa/audio/sonq/sonq_parser.h"
#include "vexa/common/loggable.h"

namespace vexa {

class RecordAudioJitterBuffer : public AudioJitterBuffer, public Loggable {
 public:
  RecordAudioJitterBuffer(
      const Config& config,
      const internal::InnerChannelId& channel_id,
      std::unique_ptr<mavel::audio::AudioDecoderFactory> decoder_factory,
      const mav_base::TickClock* clock = nullptr);
  RecordAudioJitterBuffer(const RecordAudioJitterBuffer&) = delete;
  RecordAudioJitterBuffer& operator=(const RecordAudioJitterBuffer&) = delete;
  ~RecordAudioJitterBuffer() override;

  // AudioJitterBuffer:
  void OnRttUpdated(int rtt_ms) override;
  void SetCacheParams(const CacheParams& params) override;
  void SetNetEQParams(const NetEQParams&) override {}
  void PutPacket(std::unique_ptr<mavel::audio::AudioPacket> packet) override;
  int GetFrame(mavel::audio::AudioPacket* out) override;
  void SetAVSyncDelay(int) override {}
  SyncInfo GetSyncInfo() const override;
  void ResetState() override;
  void SetStutterThreshold(uint32_t ms) override;
  AudioJitterBufferStats GetStats() override;
  void Close() override;
  void SetDefaultSelected(bool) override {}
  void SetEncodedDataProcessingListener(
      std::optional<std::weak_ptr<EncodedDataInterface>>) override {}
  void UpdateId(const internal::InnerChannelId& id) override;
  void OnLossRatioUpdated(uint32_t) override {}
  void UpdateReceiveJitter(int) override {}
  void UpdateRemoteAnchorInfo(const internal::AnchorNetInfo&) override {}

  // Loggable:
  std::string ToString() const override;

  struct Inspect {
    int min_cache = 0;
    int max_cache = 0;
    int bytes_20ms = 0;
    bool started = false;
    bool eos_mode = false;
    size_t buffered_packets = 0;
  };
  Inspect InspectForTesting() const;

 private:
  void Reset();
  void CheckSeqWrap(const mavel::audio::AudioPacket& packet);
  bool CheckEOS(const mavel::audio::AudioPacket& packet);
  bool ValidateMetadata(const mavel::audio::AudioPacketMetadata& m);
  bool IsChannelSelected(const mavel::audio::AudioPacket& packet);
  void DoInsertPacket(std::unique_ptr<mavel::audio::AudioPacket> packet);
  int GetAudio(uint8_t* buffer, int bytes, uint32_t* ts);
  int GetAudioInternal(uint8_t* dst, uint32_t* ts);
  bool Decode();
  void SendNackList();

  const mav_base::TickClock* const clock_;
  const bool nack_enabled_ = true;
  const bool fec_recovery_ = true;
  Client* const client_;
  mutable mav_base::Lock lock_;
  bool closed_ = false;
  int max_cache_ = 3000;
  int min_cache_ = 200;
  int sample_rate_ = 48000;
  int channels_ = 2;
  int frame_length_ms_ = 20;
  mav_webrtc::TickTimer tick_timer_{10};
  std::unique_ptr<mavel::audio::AudioDecoderFactory> decoder_factory_;
  std::unique_ptr<mavel::audio::AudioDecoderInterface> decoder_;
  int decoder_format_ = mavel::audio::kAudioCodecFormatOpus;
  std::unique_ptr<mav_webrtc::PacketBuffer> packet_buffer_;
  std::unique_ptr<mav_webrtc::NackTracker> nack_;
  bool nack_active_ = false;
  bool nack_initialised_ = false;
  std::unique_ptr<mav_webrtc::TickTimer::Stopwatch> nack_stopwatch_;
  bool started_ = false;
  bool first_packet_seen_ = false;
  bool eos_mode_ = false;
  bool new_stream_ = false;
  std::unique_ptr<audio::SonqParser> parser_;
  mavel::SeqNumUnwrapper<uint32_t> timestamp_unwrapper_;
  int64_t eos_timestamp_ = 0;
  int64_t current_unwrapped_timestamp_ = 0;
  int64_t last_unwrapped_timestamp_ = 0;
  bool has_last_timestamp_ = false;
  uint16_t last_sequence_ = 0;
  mav_base::TimeTicks decoded_receive_time_;
  std::atomic<uint32_t> playing_timestamp_{0};
  std::atomic<uint32_t> received_timestamp_{0};
  std::atomic<int> estimated_delay_{0};
  uint32_t reference_timestamp_ = 0;
  uint32_t playout_timestamp_ = 0;
  std::atomic<int> rtt_{0};
  // The decoded PCM not yet served, from `holding_offset_` on.
  mavel::audio::AudioPacket holding_;
  size_t holding_offset_ = 0;
  mavel::CopyOnWriteBuffer side_buffer_1_;
  std::unique_ptr<mav_webrtc::DelayPeakDetector> peak_detector_;
  std::unique_ptr<mav_webrtc::DelayManager> delay_manager_;

  mutable mav_base::Lock stats_lock_;
  AudioPacketReceiveStatistics receive_stats_;
  mavel::RateStatistics bitrate_{1000, 8000};
  AudioStutterStatistics stutter_;
  AudioMuteDetector mute_detector_;
  std::atomic<int> fec_ratio_{0};
  std::atomic<int> buffer_duration_{0};
  mavel::audio::EnergyCalculator energy_;

  internal::InnerChannelId channel_id_;
  mutable mav_base::Lock id_lock_;
  std::string id_text_;
  scoped_refptr<mavel::OnlineLogger> logger_;
  scoped_refptr<AudioChannelSelector> selector_;
  std::atomic<bool> selection_applies_{true};
  int bytes_20ms_ = 3840;
  // Numbers to request (each once, however many NACK intervals the pull
  // spans) made under the buffer lock, sent after it.
  std::vector<uint32_t> pending_nacks_;
};

}  // namespace vexa

#endif  // VEXA_AUDIO_JITTER_RECORD_AUDIO_JITTER_BUFFER_H_
