/*
 * Judges an audio unit by what its callbacks leave in two atomics, an activity flag and the
 * loudest captured sample. The callbacks raise them and each timer tick takes and clears them, so
 * a tick judges just the interval since the last one.
 */
#include "audio/device/ios/audio_unit_watch_dog.h"

#include <stdlib.h>

#include <algorithm>
#include <utility>

#include "base/location.h"
#include "base/logging.h"

namespace mavel {
namespace audio {

AudioUnitWatchDog::AudioUnitWatchDog(
    Client* client,
    const mav_base::TickClock* clock,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : client_(client), timer_(clock) {
  if (runner)
    timer_.SetTaskRunner(std::move(runner));
}

AudioUnitWatchDog::~AudioUnitWatchDog() = default;

void AudioUnitWatchDog::Start(int interval_ms) {
  if (interval_ms <= 0)
    return;
  if (timer_.IsRunning()) {
    LOG(INFO) << "AudioUnitWatchDog has been started, call start after stop.";
    return;
  }
  // The raised flag spares a unit that has had no callback by the first tick when only playout is
  // wanted; wanted capture must still deliver a non-zero sample by then.
  io_active_.store(true);
  peak_.store(0);
  timer_.Start(FROM_HERE, mav_base::TimeDelta::FromMilliseconds(interval_ms),
               this, &AudioUnitWatchDog::OnTick);
  LOG(INFO) << "Start AudioUnitWatchDog interval=" << interval_ms;
}

void AudioUnitWatchDog::Stop() {
  if (timer_.IsRunning()) {
    timer_.Stop();
    LOG(INFO) << "Stop AudioUnitWatchDog " << this;
  } else {
    LOG(INFO) << "AudioUnitWatchDog has been stopped.";
  }
}

void AudioUnitWatchDog::NotifyPlay() {
  io_active_.store(true, std::memory_order_relaxed);
}

void AudioUnitWatchDog::NotifyCapture(const void* data, size_t bytes) {
  uint16_t level = 0;
  if (data) {
    const int16_t* samples = static_cast<const int16_t*>(data);
    for (size_t i = 0; i < bytes / 2; ++i) {
      // Widening to int first lets -32768 become 32768, which still fits uint16_t.
      level = std::max<uint16_t>(level,
                                 static_cast<uint16_t>(abs(int{samples[i]})));
    }
  }
  io_active_.store(true, std::memory_order_relaxed);
  uint16_t peak = peak_.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once the stored value is at least as large
  // and retries if a tick cleared it.
  while (level > peak &&
         !peak_.compare_exchange_weak(peak, level, std::memory_order_relaxed)) {
  }
}

void AudioUnitWatchDog::OnTick() {
  const bool should_record = client_->OnGetShouldRecording();
  const bool should_play = client_->OnGetShouldPlaying();
  const bool active = io_active_.exchange(false, std::memory_order_relaxed);
  const uint16_t peak = peak_.exchange(0, std::memory_order_relaxed);
  // Capture callbacks that carry only zeros leave active true and peak 0, which the second test
  // reports; silent playout is not reported.
  if (((should_record || should_play) && !active) ||
      (should_record && peak == 0)) {
    client_->OnAudioUnitIsAbnormal();
  }
}

}  // namespace audio
}  // namespace mavel
