// RemoteAudioStreamCallbackHolder: the app's data callback of one remote
// stream and the processing that brings the stream's played frames to the
// callback's format. The callback always gets a copy (read-only, whatever
// format is set), so nothing it does reaches playout.
//
// Thread-safe: the playout thread forwards frames, any thread sets the
// callback and its format; one lock serialises them and the callback runs
// under it, so a replaced callback is never called once SetDataCallback
// returned. The callback must not call back into the holder.
#ifndef AUDIO_DATA_CALLBACK_REMOTE_AUDIO_STREAM_CALLBACK_HOLDER_H_
#define AUDIO_DATA_CALLBACK_REMOTE_AUDIO_STREAM_CALLBACK_HOLDER_H_

#include <string>

#include "audio/data_callback/remote_audio_stream_data_callback.h"
#include "base/synchronization/lock.h"
#include "common_audio/data_callback/audio_callback_data_processing.h"
#include "common_audio/data_callback/pcm_format.h"

namespace mavel {
namespace audio {

class RemoteAudioStreamCallbackHolder
    : public AudioCallbackDataProcessing::Client {
 public:
  // `id` is the remote user id handed to the callback.
  explicit RemoteAudioStreamCallbackHolder(const std::string& id);
  RemoteAudioStreamCallbackHolder(const RemoteAudioStreamCallbackHolder&) =
      delete;
  RemoteAudioStreamCallbackHolder& operator=(
      const RemoteAudioStreamCallbackHolder&) = delete;
  ~RemoteAudioStreamCallbackHolder() override;

  // Null removes the callback; not owned, kept until replaced.
  void SetDataCallback(RemoteAudioStreamDataCallback* callback);
  // Taken as read-only whatever `format` says; false (the format in force
  // stays) for a format apps may not ask for.
  bool SetDataCallbackFormat(const DataCallbackFormat& format);
  DataCallbackFormat GetDataCallbackFormat();
  // Nothing while no callback is set; the PCM of `frame` is never changed.
  void ForwardAudioFrameToProcess(AudioFrame* frame);

  // AudioCallbackDataProcessing::Client, under `lock_`.
  void OnAudioFrame(AudioFrame* frame) override;

 private:
  const std::string id_;
  mav_base::Lock lock_;
  AudioCallbackDataProcessing processing_;
  RemoteAudioStreamDataCallback* callback_ = nullptr;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DATA_CALLBACK_REMOTE_AUDIO_STREAM_CALLBACK_HOLDER_H_
