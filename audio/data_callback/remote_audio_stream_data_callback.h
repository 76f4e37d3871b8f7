// RemoteAudioStreamDataCallback: an app's view of one remote user's audio
// as it is played. Called on the playout thread with a read-only copy in
// the format the app asked for; it must return quickly and must not change
// the callback it is called through.
#ifndef AUDIO_DATA_CALLBACK_REMOTE_AUDIO_STREAM_DATA_CALLBACK_H_
#define AUDIO_DATA_CALLBACK_REMOTE_AUDIO_STREAM_DATA_CALLBACK_H_

#include <string>

#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class RemoteAudioStreamDataCallback {
 public:
  virtual void OnRemoteAudioStreamData(AudioFrame* frame,
                                       const std::string& user_id) = 0;
  virtual ~RemoteAudioStreamDataCallback() = default;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DATA_CALLBACK_REMOTE_AUDIO_STREAM_DATA_CALLBACK_H_
