// AudioCallbackDataProcessing: delivers an engine PCM stream to one client
// in the client's callback format, and for a writable format writes what
// the client changed back into the engine's frames. At the engine's own
// format the frame itself (writable) or a copy (read-only) is handed over;
// otherwise a converter makes the client's blocks, and a second one turns
// the changed blocks back into the engine's format, which delays the
// returned audio by both converters' buffering (silence until then).
//
// Owned by a holder that serialises every call with its lock; the client
// is called on the calling (audio) thread, under that lock. Delivery
// allocates nothing once running at a steady format.
#ifndef COMMON_AUDIO_DATA_CALLBACK_AUDIO_CALLBACK_DATA_PROCESSING_H_
#define COMMON_AUDIO_DATA_CALLBACK_AUDIO_CALLBACK_DATA_PROCESSING_H_

#include <memory>

#include "common_audio/data_callback/pcm_format.h"
#include "common_audio/data_callback/pcm_format_converter.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioCallbackDataProcessing {
 public:
  class Client {
   public:
    virtual ~Client() = default;
    virtual void OnAudioFrame(AudioFrame* frame) = 0;
  };

  // `client` must outlive this object.
  explicit AudioCallbackDataProcessing(Client* client);
  AudioCallbackDataProcessing(const AudioCallbackDataProcessing&) = delete;
  AudioCallbackDataProcessing& operator=(const AudioCallbackDataProcessing&) =
      delete;
  ~AudioCallbackDataProcessing();

  // False, with an info log line naming the refused format, for a format
  // the apps may not ask for; the format in force stays.
  bool SetCallbackFormat(const DataCallbackFormat& format);
  const DataCallbackFormat& callback_format() const { return format_; }

  // Empty, non-PCM or undescribed frames are ignored.
  void RequestProcessing(AudioFrame* frame);
  void Clear();
  // Silences the buffered audio of both converters.
  void ZeroBuffer();

 private:
  Client* const client_;
  DataCallbackFormat format_;
  PcmFormat client_format_;
  std::unique_ptr<PcmFormatConverter> client_converter_;
  PcmFormat return_format_;
  std::unique_ptr<PcmFormatConverter> return_converter_;
  AudioFrame scratch_;
  AudioFrame block_;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_DATA_CALLBACK_AUDIO_CALLBACK_DATA_PROCESSING_H_
