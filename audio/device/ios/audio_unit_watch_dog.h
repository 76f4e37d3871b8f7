// AudioUnitWatchDog: finds an audio unit that has silently stopped
// working. Every interval it asks its client whether capture or playout is
// wanted; a wanted direction with no callback since the last tick, or
// capture whose samples were all zero, is reported as abnormal.
//
// Start, Stop and the ticks run on the sequence that called Start (the
// device's work thread); NotifyPlay and NotifyCapture come from the audio
// thread and only write the two atomics.
#ifndef AUDIO_DEVICE_IOS_AUDIO_UNIT_WATCH_DOG_H_
#define AUDIO_DEVICE_IOS_AUDIO_UNIT_WATCH_DOG_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/timer/timer.h"

namespace mav_base {
class TickClock;
}

namespace mavel {
namespace audio {

class AudioUnitWatchDog {
 public:
  class Client {
   public:
    virtual void OnAudioUnitIsAbnormal() = 0;
    virtual bool OnGetShouldRecording() = 0;
    virtual bool OnGetShouldPlaying() = 0;
    virtual ~Client() = default;
  };

  // `client` is not owned and outlives the watchdog. `clock` and `runner`
  // (tests) time the ticks and carry them; by default the system's clock
  // and the sequence that calls Start.
  explicit AudioUnitWatchDog(
      Client* client,
      const mav_base::TickClock* clock = nullptr,
      scoped_refptr<mav_base::SequencedTaskRunner> runner = nullptr);
  AudioUnitWatchDog(const AudioUnitWatchDog&) = delete;
  AudioUnitWatchDog& operator=(const AudioUnitWatchDog&) = delete;
  ~AudioUnitWatchDog();

  // Nothing for an interval of 0 or less, or while running.
  void Start(int interval_ms);
  void Stop();
  bool IsRunning() const { return timer_.IsRunning(); }

  // Audio thread.
  void NotifyPlay();
  void NotifyCapture(const void* data, size_t bytes);

 private:
  void OnTick();

  Client* const client_;
  std::atomic<uint16_t> peak_{0};
  std::atomic<bool> io_active_{true};
  mav_base::RepeatingTimer timer_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_IOS_AUDIO_UNIT_WATCH_DOG_H_
