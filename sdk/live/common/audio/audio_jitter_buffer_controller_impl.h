// AudioJitterBufferControllerImpl: the built-in controller. Raises the
// target cache quickly under heavy arrival jitter, lowers it slowly when
// calm, counts stalls, and speeds playback up while the cache is too full.
// No lock of its own: the buffer calls it under its lock, from the packet
// thread (NotifyRecvData) and the playout thread (the rest).
#ifndef SDK_LIVE_COMMON_AUDIO_AUDIO_JITTER_BUFFER_CONTROLLER_IMPL_H_
#define SDK_LIVE_COMMON_AUDIO_AUDIO_JITTER_BUFFER_CONTROLLER_IMPL_H_

#include <stdint.h>

#include <memory>

#include "sdk/live/common/audio/audio_jitter_buffer_controller.h"
#include "sdk/live/common/audio/jitter_calculator.h"
#include "sdk/live/common/live_defines.h"

namespace mav_base {
class TickClock;
}

namespace mavel {
namespace live {

class AudioJitterBufferControllerImpl
    : public AudioJitterBufferControllerInterface,
      public Loggable {
 public:
  // `clock` (not owned) must outlive the controller; null means the real
  // monotonic clock.
  explicit AudioJitterBufferControllerImpl(
      const mav_base::TickClock* clock = nullptr);
  ~AudioJitterBufferControllerImpl() override;

  void NotifyRecvData(int frame_duration_ms) override;
  float NotifyDecodedData(const char* pcm,
                          unsigned size,
                          unsigned cache_ms) override;
  bool NeedLoading(unsigned cache_ms) override;
  void SetParams(const AudioJitterBufferControllerParams& params) override;
  AudioJitterBufferControllerParams GetParams() const override;
  void GetCustomIntervalStatistics(char* buffer, int* length) override;
  void GetCustomEndStatistics(char* buffer, int* length) override;
  void SetFastSpeedRate(float rate) override;
  void SetNormalSpeedRate(float rate) override;
  void SetJitterCycle(unsigned cycle_ms) override;

  int32_t history_block_count() const { return history_block_count_; }
  int32_t good_jitter_count() const { return good_jitter_count_; }
  bool loading() const { return state_ == kStateLoading; }

 private:
  enum State : int32_t {
    kStateInitial = 0,
    kStateData = 1,
    kStateLoading = 2,
  };

  void UpdateTargetCache(int64_t now_ms);
  float ComputeSpeedRate(unsigned cache_ms, float current) const;

  const mav_base::TickClock* const clock_;
  AudioJitterBufferControllerParams params_;
  int32_t jitter_cycle_ms_ = 500;
  float fast_speed_rate_ = 1.1f;
  float normal_speed_rate_ = 1.02f;
  float speed_rate_ = 1.0f;
  std::unique_ptr<JitterCalculator> calculator_;
  State state_ = kStateInitial;
  bool waiting_first_data_ = true;
  int64_t block_begin_ms_ = 0;
  int64_t last_cycle_ms_ = 0;
  int64_t last_adjust_ms_ = 0;
  int64_t last_data_ms_ = 0;
  int64_t last_block_ms_ = 0;
  int32_t history_block_count_ = 0;
  int32_t good_jitter_count_ = 0;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_AUDIO_AUDIO_JITTER_BUFFER_CONTROLLER_IMPL_H_
