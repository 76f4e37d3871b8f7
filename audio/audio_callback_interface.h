// AudioCallbackInterface: the apps' audio data callbacks of the engine
// (GetAudioCallbackInterface): the captured audio after processing, the
// audio played, and the two mixed together, each with the format the app
// asks for. Callbacks are not owned; one stays registered until removed and
// must outlive its registration. Any thread; the callbacks themselves run
// on the audio threads.
#ifndef AUDIO_AUDIO_CALLBACK_INTERFACE_H_
#define AUDIO_AUDIO_CALLBACK_INTERFACE_H_

#include "common_audio/data_callback/audio_data_callbacks.h"
#include "common_audio/data_callback/pcm_format.h"

namespace mavel {
namespace audio {

class AudioCallbackInterface {
 public:
  virtual void AddCapture3AProcessedDataCallback(
      AudioCaptureProcessedDataCallback* callback) = 0;
  virtual void RemoveCapture3AProcessedDataCallback(
      AudioCaptureProcessedDataCallback* callback) = 0;
  // The app's format; it wins over the engine's default until Reset.
  virtual void SetCapture3AProcessedDataCallbackFormat(
      const DataCallbackFormat& format) = 0;
  // The engine's default, taken only while no app format was set.
  virtual void SetCapture3AProcessedDataCallbackDefaultFormat(
      const DataCallbackFormat& format) = 0;
  virtual void AddPlayoutDataCallback(AudioPlayoutDataCallback* callback) = 0;
  virtual void RemovePlayoutDataCallback(
      AudioPlayoutDataCallback* callback) = 0;
  virtual void SetPlayoutDataCallbackFormat(
      const DataCallbackFormat& format) = 0;
  virtual void AddMixAllDataCallback(AudioMixedAllDataCallback* callback) = 0;
  virtual void RemoveMixAllDataCallback(
      AudioMixedAllDataCallback* callback) = 0;
  // False for a format the apps may not ask for; the old one stays.
  virtual bool SetMixAllDataCallbackFormat(
      const DataCallbackFormat& format) = 0;

  virtual ~AudioCallbackInterface() = default;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_AUDIO_CALLBACK_INTERFACE_H_
