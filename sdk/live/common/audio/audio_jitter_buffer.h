// AudioJitterBuffer: what every live audio buffer offers its player
// network. Encoded packets go in on the network's thread; 16-bit
// interleaved PCM comes out on the playout pull. Implementations guard
// their state with one lock and call their Client with it held, so a
// network posts what it must do in answer to its own runner.
#ifndef SDK_LIVE_COMMON_AUDIO_AUDIO_JITTER_BUFFER_H_
#define SDK_LIVE_COMMON_AUDIO_AUDIO_JITTER_BUFFER_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "common_audio/codec/audio_encoder.h"
#include "mavel_base/core/audio_packet.h"
#include "sdk/live/common/live_defines.h"

namespace mavel {
namespace live {

class AudioJitterBufferControllerFactoryInterface;

class AudioJitterBuffer : public Loggable {
 public:
  enum Error : int32_t {
    // A packet failed to decode before any AAC configuration arrived.
    kErrorDecodeWithoutConfig = 1,
    // A packet failed to decode after one had arrived.
    kErrorDecodeWithConfig = 2,
  };

  struct CacheParams {
    bool force_loading = false;
    int32_t target_cache_ms = 0;  // The starting target.
    int32_t min_cache_ms = 0;
    int32_t max_cache_ms = 0;
  };

  // For A/V sync.
  struct SyncInfo {
    uint32_t playing_timestamp_ms = 0;  // Stream time now audible.
    uint32_t received_timestamp_ms = 0;
    uint32_t cache_ms = 0;
    int64_t packet_tag = 0;
  };

  // Counts cover the time since the previous GetStats unless noted.
  struct Stats {
    int32_t received_packet_count = 0;
    int32_t avg_cache_ms = 0;
    int32_t cache_ms = 0;         // Now.
    int32_t target_cache_ms = 0;  // 0 without a controller.
    int32_t network_jitter_ms = 0;
    int32_t discard_count = 0;
    int32_t speed_change_count = 0;
    // Stalls below 60 ms, 60-199, 200-499, 500-999, 1000-1999, 2000-4999,
    // 5000-9999, 10000-19999 and 20000 ms or more.
    int32_t block_interval_counts[9] = {};
    int32_t block_count = 0;  // Stalls longer than the block threshold.
    // Both 0 on the first call, whose interval has no start.
    int32_t block_duration_ms = 0;
    int32_t block_percent = 0;
    int32_t max_block_ms = 0;
    int32_t audio_bitrate = 0;  // bit/s of the decoded input.
    // Not reset by GetStats.
    int32_t input_sample_rate = 0;
    int32_t input_channels = 0;
    int32_t output_sample_rate = 0;
    int32_t output_channels = 0;
    int32_t decode_fail_count = 0;
    // Text of an app-supplied controller.
    std::string custom_interval_statistics;
    std::string custom_end_statistics;
  };

  class Client {
   public:
    virtual void OnBlockBegin() = 0;
    virtual void OnBlockEnd() = 0;
    virtual void OnDecoderTypeChanged(mavel::audio::AudioCodecType type) = 0;
    virtual void OnAudioJitterBufferError(Error error) = 0;
    virtual ~Client() = default;
  };

  ~AudioJitterBuffer() override;

  virtual void SetCacheParams(const CacheParams& params) = 0;
  // The decoder kind asked for when the decoder is made (hardware first).
  virtual void SetDecoderType(mavel::audio::AudioCodecType type) = 0;
  // Not owned; the controller is made anew from it.
  virtual void SetControllerFactory(
      AudioJitterBufferControllerFactoryInterface* factory) = 0;
  virtual void PutPacket(std::unique_ptr<mavel::audio::AudioPacket> packet) = 0;
  // Fills `out` with PCM; returns the byte count.
  virtual int32_t GetFrame(mavel::audio::AudioPacket* out) = 0;
  virtual void SetBlockThreshold(unsigned ms) = 0;
  virtual void SetJitterCycle(unsigned ms) = 0;
  virtual SyncInfo GetSyncInfo() const = 0;
  virtual Stats GetStats() = 0;
  virtual void Reset() = 0;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_AUDIO_AUDIO_JITTER_BUFFER_H_
