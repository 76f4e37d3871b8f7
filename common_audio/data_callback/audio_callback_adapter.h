// AudioCallbackAdapter: one registered callback of the capture-processed,
// playout or mixed kind behind one call, for code that keeps callbacks of
// several kinds together. Does not own the callback; used on the audio
// thread that delivers.
#ifndef COMMON_AUDIO_DATA_CALLBACK_AUDIO_CALLBACK_ADAPTER_H_
#define COMMON_AUDIO_DATA_CALLBACK_AUDIO_CALLBACK_ADAPTER_H_

#include "common_audio/data_callback/audio_data_callbacks.h"

namespace mavel {
namespace audio {

class AudioCallbackAdapter {
 public:
  explicit AudioCallbackAdapter(AudioCaptureProcessedDataCallback* callback);
  explicit AudioCallbackAdapter(AudioPlayoutDataCallback* callback);
  explicit AudioCallbackAdapter(AudioMixedAllDataCallback* callback);

  // Calls the wrapped callback's operation; nothing for a null one.
  void OnAudioFrame(AudioFrame* frame) const;
  // The wrapped callback, whatever its kind.
  const void* callback() const;

 private:
  AudioCaptureProcessedDataCallback* capture_ = nullptr;
  AudioPlayoutDataCallback* playout_ = nullptr;
  AudioMixedAllDataCallback* mixed_ = nullptr;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_DATA_CALLBACK_AUDIO_CALLBACK_ADAPTER_H_
