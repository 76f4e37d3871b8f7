// RecordAudioJitterBuffer: the receive buffer of one remote audio stream in
// record playout. Where the RTC buffer conceals and time-stretches, this
// one keeps packets in order, waits until the buffered audio reaches the
// delay manager's target, decodes one packet at a time and serves the PCM
// unchanged in 20 ms pieces. Parsing, FEC recovery, wrap, end-of-stream,
// selection and NACK are AudioJitterBufferBase's, shared with the RTC
// buffer.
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

#include "base/time/tick_clock.h"
#include "vexa/audio/jitter/audio_jitter_buffer_base.h"

namespace vexa {

class RecordAudioJitterBuffer : public AudioJitterBufferBase {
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
  void ResetState() override;
  AudioJitterBufferStats GetStats() override;
  void SetDefaultSelected(bool) override {}
  void SetEncodedDataProcessingListener(
      std::optional<std::weak_ptr<EncodedDataInterface>>) override {}
  void OnLossRatioUpdated(uint32_t) override {}
  void UpdateReceiveJitter(int) override {}
  void UpdateRemoteAnchorInfo(const internal::AnchorNetInfo&) override {}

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
  // AudioJitterBufferBase:
  void Reset() override;
  void DoInsertPacket(
      std::unique_ptr<mavel::audio::AudioPacket> packet) override;
  bool IsPlayedOut(uint32_t timestamp) const override;

  bool ValidateMetadata(const mavel::audio::AudioPacketMetadata& m);
  int GetAudio(uint8_t* buffer, int bytes, uint32_t* ts);
  int GetAudioInternal(uint8_t* dst, uint32_t* ts);
  bool Decode();

  int max_cache_ = 3000;
  int min_cache_ = 200;
  bool new_stream_ = false;
  uint32_t reference_timestamp_ = 0;
  std::atomic<int> rtt_{0};
  // The decoded PCM not yet served, from `holding_offset_` on.
  mavel::audio::AudioPacket holding_;
  size_t holding_offset_ = 0;
  int bytes_20ms_ = 3840;
};

}  // namespace vexa

#endif  // VEXA_AUDIO_JITTER_RECORD_AUDIO_JITTER_BUFFER_H_
