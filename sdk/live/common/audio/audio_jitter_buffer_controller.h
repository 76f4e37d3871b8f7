// The policy an audio jitter buffer consults on every packet and every
// decoded block: the target cache, stalls ("loading") and the playback
// speed rate. An app may supply its own through the factory; the buffer
// owns the controller and calls it only under its own lock.
#ifndef SDK_LIVE_COMMON_AUDIO_AUDIO_JITTER_BUFFER_CONTROLLER_H_
#define SDK_LIVE_COMMON_AUDIO_AUDIO_JITTER_BUFFER_CONTROLLER_H_

#include <stdint.h>

namespace mavel {
namespace live {

struct AudioJitterBufferControllerParams {
  bool force_loading = false;
  int32_t target_cache_ms = 0;
  int32_t min_cache_ms = 0;
  int32_t max_cache_ms = 0;
  int32_t block_threshold_ms = 0;
};

class AudioJitterBufferControllerInterface {
 public:
  virtual ~AudioJitterBufferControllerInterface() = default;

  // One packet of `frame_duration_ms` was put in.
  virtual void NotifyRecvData(int frame_duration_ms) = 0;
  // A packet was decoded; the cache now holds `cache_ms`. Returns the
  // playback speed rate.
  virtual float NotifyDecodedData(const char* pcm,
                                  unsigned size,
                                  unsigned cache_ms) = 0;
  // Asked before every read: true means output silence and keep filling.
  virtual bool NeedLoading(unsigned cache_ms) = 0;
  virtual void SetParams(const AudioJitterBufferControllerParams& params) = 0;
  virtual AudioJitterBufferControllerParams GetParams() const = 0;
  // Text for the statistics; with a null `buffer` only `*length` is set.
  virtual void GetCustomIntervalStatistics(char* buffer, int* length) = 0;
  virtual void GetCustomEndStatistics(char* buffer, int* length) = 0;
  virtual void SetFastSpeedRate(float rate) = 0;
  virtual void SetNormalSpeedRate(float rate) = 0;
  virtual void SetJitterCycle(unsigned cycle_ms) = 0;
};

// Implemented by the app. A controller it creates is given back to its
// DestroyController.
class AudioJitterBufferControllerFactoryInterface {
 public:
  virtual ~AudioJitterBufferControllerFactoryInterface() = default;

  // Null leaves the buffer without a controller.
  virtual AudioJitterBufferControllerInterface* CreateController() = 0;
  virtual void DestroyController(
      AudioJitterBufferControllerInterface* controller) = 0;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_AUDIO_AUDIO_JITTER_BUFFER_CONTROLLER_H_
