// AudioMixedAllDataCallbacksHolder: the app callbacks of capture and
// playout mixed together. Each side is converted to the callback format;
// blocks are then paired (the capture block added into the playout block)
// and delivered with timestamp 0. A side that runs ahead by more than
// max(2 blocks, 140 ms) is delivered unpaired, so a stopped side does not
// hold the other back.
//
// Thread-safe: the capture thread writes capture data, the playout thread
// playout data (each side from one thread at a time), any thread adds and
// removes callbacks and sets the format. The converter lock guards the
// converters and the format; delivery runs after it, under the callback
// lock. A callback must not call back into the holder.
#ifndef COMMON_AUDIO_DATA_CALLBACK_AUDIO_MIXED_ALL_DATA_CALLBACKS_HOLDER_H_
#define COMMON_AUDIO_DATA_CALLBACK_AUDIO_MIXED_ALL_DATA_CALLBACKS_HOLDER_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/observer_list.h"
#include "base/synchronization/lock.h"
#include "common_audio/data_callback/audio_data_callbacks.h"
#include "common_audio/data_callback/pcm_format.h"
#include "common_audio/data_callback/pcm_format_converter.h"

namespace mavel {
namespace audio {

class AudioMixedAllDataCallbacksHolder {
 public:
  AudioMixedAllDataCallbacksHolder();
  AudioMixedAllDataCallbacksHolder(const AudioMixedAllDataCallbacksHolder&) =
      delete;
  AudioMixedAllDataCallbacksHolder& operator=(
      const AudioMixedAllDataCallbacksHolder&) = delete;
  ~AudioMixedAllDataCallbacksHolder();

  void AddCallback(AudioMixedAllDataCallback* callback);
  void RemoveCallback(AudioMixedAllDataCallback* callback);

  // The format must name every field (the two sides share no source format
  // to complete it from) and pass the apps' rules; otherwise false with an
  // info log line, and the stored format stays. Default: 48000 Hz, 2
  // channels, 960 samples, read-only.
  bool SetCallbackFormat(const DataCallbackFormat& format);
  DataCallbackFormat GetCallbackFormat();

  // Nothing while no callback is registered.
  void WriteCaptureData(const AudioFrame* frame);
  void WritePlayoutData(const AudioFrame* frame);

  // Blocks delivered with both sides mixed, since creation.
  int64_t paired_blocks() const {
    return paired_blocks_.load(std::memory_order_relaxed);
  }

 private:
  // The blocks one writer delivers; each side has its own, so that
  // delivery needs no lock of the converters.
  struct Delivery {
    std::vector<AudioFrame> blocks;
    AudioFrame other;
  };

  void Write(const AudioFrame* frame, bool capture, Delivery* delivery);
  // Under `converter_lock_`: the blocks to deliver, paired where both
  // sides have one. Returns how many of `delivery->blocks` are filled.
  size_t CollectBlocks(Delivery* delivery);
  void Deliver(Delivery* delivery, size_t count);

  mav_base::Lock converter_lock_;
  std::unique_ptr<PcmFormatConverter> capture_converter_;
  std::unique_ptr<PcmFormatConverter> playout_converter_;
  DataCallbackFormat format_;
  std::atomic<bool> has_callbacks_{false};
  std::atomic<int64_t> paired_blocks_{0};

  mav_base::Lock callback_lock_;
  size_t count_ = 0;
  mav_base::ObserverList<AudioMixedAllDataCallback> callbacks_;

  Delivery capture_delivery_;
  Delivery playout_delivery_;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_DATA_CALLBACK_AUDIO_MIXED_ALL_DATA_CALLBACKS_HOLDER_H_
