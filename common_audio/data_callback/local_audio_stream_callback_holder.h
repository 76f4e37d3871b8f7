// LocalAudioStreamCallbackHolder: the one app callback of the audio sent
// (local-processed), writable by default, and the processing that brings
// the stream's blocks to its format and writes changes back.
//
// Thread-safe: the send path forwards frames, any thread sets the callback
// and its format; one lock serialises them and the callback runs under it,
// so a replaced callback is never called once SetDataCallback returned. The
// callback must not call back into the holder.
#ifndef COMMON_AUDIO_DATA_CALLBACK_LOCAL_AUDIO_STREAM_CALLBACK_HOLDER_H_
#define COMMON_AUDIO_DATA_CALLBACK_LOCAL_AUDIO_STREAM_CALLBACK_HOLDER_H_

#include "base/synchronization/lock.h"
#include "common_audio/data_callback/audio_callback_data_processing.h"
#include "common_audio/data_callback/audio_data_callbacks.h"

namespace mavel {
namespace audio {

class LocalAudioStreamCallbackHolder
    : public AudioCallbackDataProcessing::Client {
 public:
  LocalAudioStreamCallbackHolder();
  LocalAudioStreamCallbackHolder(const LocalAudioStreamCallbackHolder&) =
      delete;
  LocalAudioStreamCallbackHolder& operator=(
      const LocalAudioStreamCallbackHolder&) = delete;
  ~LocalAudioStreamCallbackHolder() override;

  // Null removes the callback.
  void SetDataCallback(LocalAudioStreamDataCallback* callback);
  // See AudioCallbackDataProcessing::SetCallbackFormat.
  bool SetDataCallbackFormat(const DataCallbackFormat& format);
  DataCallbackFormat GetDataCallbackFormat();
  // Nothing while no callback is set.
  void ForwardAudioFrameToProcess(AudioFrame* frame);
  // Silences the audio buffered for the callback and for the way back.
  void ZeroBuffer();

 private:
  // AudioCallbackDataProcessing::Client, under `lock_`.
  void OnAudioFrame(AudioFrame* frame) override;

  mav_base::Lock lock_;
  AudioCallbackDataProcessing processing_;
  LocalAudioStreamDataCallback* callback_ = nullptr;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_DATA_CALLBACK_LOCAL_AUDIO_STREAM_CALLBACK_HOLDER_H_
