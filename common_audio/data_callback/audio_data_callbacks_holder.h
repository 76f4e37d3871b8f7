// AudioDataCallbacksHolder: the registered app callbacks of one kind
// (captured audio after processing, or audio played) and the processing
// that brings the engine's blocks to their format. Callbacks are called in
// the order they were added, each with the same block.
//
// Thread-safe: the capture (or playout) thread forwards frames, any thread
// adds, removes and sets the format; one lock serialises them, and the
// callbacks run under it, so that a removed callback is never called once
// RemoveCallback returned. A callback must not call back into its holder.
#ifndef COMMON_AUDIO_DATA_CALLBACK_AUDIO_DATA_CALLBACKS_HOLDER_H_
#define COMMON_AUDIO_DATA_CALLBACK_AUDIO_DATA_CALLBACKS_HOLDER_H_

#include <stddef.h>

#include <atomic>

#include "base/observer_list.h"
#include "base/synchronization/lock.h"
#include "common_audio/data_callback/audio_callback_data_processing.h"
#include "common_audio/data_callback/audio_data_callbacks.h"

namespace mavel {
namespace audio {

template <typename Callback>
class AudioDataCallbacksHolder : public AudioCallbackDataProcessing::Client {
 public:
  AudioDataCallbacksHolder() : processing_(this) {}
  AudioDataCallbacksHolder(const AudioDataCallbacksHolder&) = delete;
  AudioDataCallbacksHolder& operator=(const AudioDataCallbacksHolder&) = delete;
  ~AudioDataCallbacksHolder() override = default;

  // Adding one already there, or null, does nothing.
  void AddCallback(Callback* callback) {
    if (!callback)
      return;
    mav_base::AutoLock lock(lock_);
    if (callbacks_.HasObserver(callback))
      return;
    callbacks_.AddObserver(callback);
    ++count_;
    has_callbacks_.store(true, std::memory_order_relaxed);
  }

  void RemoveCallback(Callback* callback) {
    if (!callback)
      return;
    mav_base::AutoLock lock(lock_);
    if (!callbacks_.HasObserver(callback))
      return;
    callbacks_.RemoveObserver(callback);
    if (--count_ == 0)
      has_callbacks_.store(false, std::memory_order_relaxed);
  }

  // See AudioCallbackDataProcessing::SetCallbackFormat.
  bool SetCallbackFormat(const DataCallbackFormat& format) {
    mav_base::AutoLock lock(lock_);
    return processing_.SetCallbackFormat(format);
  }

  DataCallbackFormat GetCallbackFormat() {
    mav_base::AutoLock lock(lock_);
    return processing_.callback_format();
  }

  // Nothing while no callback is registered.
  void ForwardAudioFrameToProcess(AudioFrame* frame) {
    if (!has_callbacks_.load(std::memory_order_relaxed))
      return;
    mav_base::AutoLock lock(lock_);
    if (count_ == 0)
      return;
    processing_.RequestProcessing(frame);
  }

 private:
  // AudioCallbackDataProcessing::Client, under `lock_`.
  void OnAudioFrame(AudioFrame* frame) override {
    for (Callback& callback : callbacks_)
      InvokeDataCallback(&callback, frame);
  }

  mav_base::Lock lock_;
  // Read without the lock to skip the work while nobody listens.
  std::atomic<bool> has_callbacks_{false};
  size_t count_ = 0;
  AudioCallbackDataProcessing processing_;
  mav_base::ObserverList<Callback> callbacks_;
};

using AudioCaptureProcessedDataCallbacksHolder =
    AudioDataCallbacksHolder<AudioCaptureProcessedDataCallback>;
using AudioPlayoutDataCallbacksHolder =
    AudioDataCallbacksHolder<AudioPlayoutDataCallback>;

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_DATA_CALLBACK_AUDIO_DATA_CALLBACKS_HOLDER_H_
