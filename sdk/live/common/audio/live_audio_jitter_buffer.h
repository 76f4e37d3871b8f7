// LiveAudioJitterBuffer: the normal audio buffer of the live player.
// Encoded packets are kept undecoded in arrival order; each pull decodes
// as many as it needs, runs them through a tempo changer and reads the
// result back at the rate the controller chooses. The cache stays between
// the controller's limits by pausing ("loading") when empty, playing
// faster when too full, and dropping packets when nobody reads or when it
// passes 30 s. It also undoes a stereo stream whose channels are inverted.
//
// Owned by the player network. PutPacket comes from the network's thread
// and GetFrame from the playout thread; both take the buffer lock, which
// also guards the controller, decoder and tempo changer. GetSyncInfo reads
// atomics only. The pull allocates nothing once warm and neither logs nor
// calls out under the lock: the decoder, tempo changer and resampler are
// made off the playout thread (the decoder and tempo changer by PutPacket,
// the resampler with the buffer), what a pull would log is noted and
// written by the next PutPacket or GetStats, and the client's block and
// error calls come after the lock is released. The decoder's own client
// calls (type changed, creation failed) come from PutPacket, under the
// lock: a client must post rather than call back in.
#ifndef SDK_LIVE_COMMON_AUDIO_LIVE_AUDIO_JITTER_BUFFER_H_
#define SDK_LIVE_COMMON_AUDIO_LIVE_AUDIO_JITTER_BUFFER_H_

#include <stdint.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/mavel_base/base/throtter.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/rate_statistics.h"
#include "sdk/live/common/audio/audio_decoder_controller.h"
#include "sdk/live/common/audio/audio_jitter_buffer.h"
#include "sdk/live/common/audio/audio_jitter_buffer_controller.h"
#include "sdk/live/common/audio/live_audio_config.h"
#include "sdk/live/common/audio/live_audio_environment.h"

namespace mavel {
namespace audio {
class AudioResampleInterface;
}

namespace live {

class SoundTouchWrapper;

class LiveAudioJitterBuffer : public AudioJitterBuffer,
                              public AudioDecoderController::Client {
 public:
  // The cache is cut back to the maximum above this.
  static constexpr int32_t kMaxCacheLimitMs = 30000;
  static constexpr int kPlayoutSampleRate = 48000;
  static constexpr int kPlayoutChannels = 2;

  explicit LiveAudioJitterBuffer(AudioJitterBuffer::Client* client,
                                 const LiveAudioEnvironment& env = {});
  ~LiveAudioJitterBuffer() override;

  // AudioJitterBuffer:
  void SetCacheParams(const CacheParams& params) override;
  void SetDecoderType(audio::AudioCodecType type) override;
  void SetControllerFactory(
      AudioJitterBufferControllerFactoryInterface* factory) override;
  void PutPacket(std::unique_ptr<audio::AudioPacket> packet) override;
  int32_t GetFrame(audio::AudioPacket* out) override;
  void SetBlockThreshold(unsigned ms) override;
  void SetJitterCycle(unsigned ms) override;
  SyncInfo GetSyncInfo() const override;
  Stats GetStats() override;
  void Reset() override;

  // AudioDecoderController::Client:
  void OnAudioDecoderCreateFailed(audio::AudioCodecFormat format) override;
  void OnAudioDecoderTypeChanged(audio::AudioCodecType from,
                                 audio::AudioCodecType to) override;

  // For tests and tools; each takes the lock.
  AudioJitterBufferControllerParams GetControllerParams() const;
  float GetCurrentSpeedRate() const;
  bool IsInverting() const;
  size_t GetPacketCount() const;
  int32_t GetCacheMs() const;

 private:
  struct Counters {
    std::atomic<int32_t> received{0};
    std::atomic<int32_t> cache_samples{0};
    std::atomic<int32_t> cache_sum{0};
    std::atomic<int32_t> discarded{0};
    std::atomic<int32_t> speed_changes{0};
    std::atomic<int32_t> buckets[9] = {};
    std::atomic<int32_t> blocks{0};
    std::atomic<int32_t> block_total_ms{0};
    std::atomic<int32_t> max_block_ms{0};
    std::atomic<int32_t> decode_failures{0};
    void Clear();
  };

  // What pulls saw that is logged later, off the playout thread.
  struct PullNotes {
    int32_t block_begins = 0;
    int64_t block_end_ms = -1;  // The last stall's length, -1 for none.
    int32_t speed_changes = 0;  // The last one's figures follow.
    float rate = 0;
    float previous_rate = 0;
    int32_t speed_cache_ms = 0;
    int32_t decode_failures = 0;
    bool failed_without_config = false;
    int32_t invalid_channels = -1;  // The last refused value, -1 for none.
    int32_t invalid_rate = -1;
    int32_t rate_from = 0;  // Both 0 when unchanged.
    int32_t rate_to = 0;
    int32_t channels_from = 0;
    int32_t channels_to = 0;
    bool type_changed = false;
    audio::AudioCodecType type_from{};
    audio::AudioCodecType type_to{};
    AudioDecoderController::Notes decoder;
  };
  // The client calls a pull owes, made once the lock is released.
  struct PullEvents {
    bool block_begin = false;
    bool block_end = false;
    bool error = false;
    Error error_code = kErrorDecodeWithConfig;
    bool type_changed = false;
    audio::AudioCodecType type_to{};
  };

  int32_t GetFrameLocked(audio::AudioPacket* out);
  // Under the lock, on the network's thread: the decoder for `packet` and
  // a tempo changer ready for its output.
  void PrepareDecodingLocked(const audio::AudioPacket& packet);
  PullNotes TakeNotesLocked();
  void LogNotes(const PullNotes& notes) const;
  int64_t NowMs() const;
  int32_t CacheMsLocked() const;
  void ApplyRemoteConfigLocked();
  void CreateControllerLocked();
  void DestroyControllerLocked();
  void HandParamsLocked();
  bool NeedLoadingLocked(int64_t now);
  void CloseShortReadLocked(int64_t now);
  size_t ReadPcmLocked(uint8_t* buffer, size_t length);
  // False when nothing decoded; a configuration packet is not a failure.
  bool DecodeLocked(const audio::AudioPacket& packet, bool* is_config);
  void CheckFormatLocked();
  void HandleInversionLocked(uint8_t* pcm, size_t bytes);
  void DiscardRuleLocked(int64_t now);
  bool DiscardOneLocked();
  void SampleCacheLocked();
  void ResetStatsLocked();

  AudioJitterBuffer::Client* const client_;
  const LiveAudioEnvironment env_;

  mutable mav_base::Lock lock_;
  std::unique_ptr<AudioDecoderController> decoder_;
  audio::AudioCodecType decoder_type_ = audio::kAudioCodecTypeHardware;
  std::unique_ptr<SoundTouchWrapper> tempo_;
  // Made by PutPacket for the pull to take once the input format is known.
  std::unique_ptr<SoundTouchWrapper> spare_tempo_;
  PullNotes notes_;
  PullEvents events_;
  AudioJitterBufferControllerFactoryInterface* factory_ = nullptr;
  // Made by `controller_factory_` when that is set, else built in.
  AudioJitterBufferControllerInterface* controller_ = nullptr;
  AudioJitterBufferControllerFactoryInterface* controller_factory_ = nullptr;

  std::deque<std::unique_ptr<audio::AudioPacket>> packets_;
  int input_sample_rate_ = kPlayoutSampleRate;
  int input_channels_ = kPlayoutChannels;

  bool force_loading_ = true;
  int32_t target_cache_ms_ = 5000;
  NormalBufferTuning tuning_;
  int32_t jitter_cycle_ms_ = 500;

  std::atomic<uint32_t> playing_timestamp_ms_{0};
  std::atomic<uint32_t> received_timestamp_ms_{0};
  std::atomic<uint32_t> cache_ms_{0};
  mav_base::TimeTicks playing_receive_time_;

  int32_t block_state_ = 0;
  bool waiting_first_data_ = true;
  bool aac_header_received_ = false;
  int64_t last_get_frame_ms_ = 0;
  int64_t short_read_begin_ms_ = 0;
  int64_t block_begin_ms_ = 0;

  bool inverting_ = false;
  int32_t inverting_check_ms_ = 0;
  int32_t negative_correlation_count_ = 0;
  int32_t total_correlation_count_ = 0;

  mavel::Throtter discard_log_gate_;
  mavel::Throtter spare_log_gate_;

  std::vector<char> custom_text_;
  audio::AudioPacket decoded_;
  std::unique_ptr<audio::AudioResampleInterface> resampler_;
  audio::AudioFrame resample_in_;
  audio::AudioFrame resample_out_;

  // Guards the bitrate meter and the copy-and-clear of the counters.
  mutable mav_base::Lock stats_lock_;
  Counters counters_;
  RateStatistics bitrate_;
  int64_t last_stats_ms_ = 0;
  int64_t last_custom_report_ms_ = 0;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_AUDIO_LIVE_AUDIO_JITTER_BUFFER_H_
