// The apps' audio data callbacks: the captured audio after processing, the
// audio played, capture and playout mixed together, and the audio sent.
// Each is called on an audio thread with one block in the format the app
// asked for, and must return quickly; a writable block may be changed in
// place.
#ifndef COMMON_AUDIO_DATA_CALLBACK_AUDIO_DATA_CALLBACKS_H_
#define COMMON_AUDIO_DATA_CALLBACK_AUDIO_DATA_CALLBACKS_H_

#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioCaptureProcessedDataCallback {
 public:
  virtual void OnCaptureProcessedData(AudioFrame* frame) = 0;
  virtual ~AudioCaptureProcessedDataCallback() = default;
};

class AudioPlayoutDataCallback {
 public:
  virtual void OnPlayoutData(AudioFrame* frame) = 0;
  virtual ~AudioPlayoutDataCallback() = default;
};

class AudioMixedAllDataCallback {
 public:
  virtual void OnMixedAllData(AudioFrame* frame) = 0;
  virtual ~AudioMixedAllDataCallback() = default;
};

class LocalAudioStreamDataCallback {
 public:
  virtual void OnLocalAudioStreamData(AudioFrame* frame) = 0;
  virtual ~LocalAudioStreamDataCallback() = default;
};

// Calls the one operation of a callback, whatever its kind.
inline void InvokeDataCallback(AudioCaptureProcessedDataCallback* callback,
                               AudioFrame* frame) {
  callback->OnCaptureProcessedData(frame);
}
inline void InvokeDataCallback(AudioPlayoutDataCallback* callback,
                               AudioFrame* frame) {
  callback->OnPlayoutData(frame);
}
inline void InvokeDataCallback(AudioMixedAllDataCallback* callback,
                               AudioFrame* frame) {
  callback->OnMixedAllData(frame);
}
inline void InvokeDataCallback(LocalAudioStreamDataCallback* callback,
                               AudioFrame* frame) {
  callback->OnLocalAudioStreamData(frame);
}

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_DATA_CALLBACK_AUDIO_DATA_CALLBACKS_H_
