// EncodedDataProcessingListener: shows the app each local video frame and
// audio packet after encoding and each remote one before decoding, through
// its IZyMavelEncodedDataProcessingListener, and takes over the payload the
// app gives back. Payloads reach the app shared, not copied, and a
// replacement is taken over without a copy.
//
// Shared by whoever installs it on the engine. The hooks run on the
// channels' threads, several at once, each under the read lock across the
// app's call; Reset takes the write lock, so once it returns no hook is
// still inside the old listener.
#ifndef SDK_VEXA_MEDIA_ENCODED_DATA_PROCESSING_LISTENER_H_
#define SDK_VEXA_MEDIA_ENCODED_DATA_PROCESSING_LISTENER_H_

#include <stdint.h>

#include <string>

#include "base/synchronization/read_write_lock.h"
#include "mavel_base/core/audio_packet.h"
#include "sdk/vexa/media/zy_mavel_media_listeners.h"
#include "vexa/audio/jitter/audio_jitter_buffer.h"
#include "vexa/internal/stream_type.h"
#include "video/common/video_frame.h"

namespace mavel {
namespace vexa {

class EncodedDataProcessingListener : public ::vexa::EncodedDataInterface {
 public:
  // The app's stream type of an engine stream type: big 0, small 1, sub 2,
  // any other -1.
  static int32_t ToAppStreamType(::vexa::StreamType type);

  EncodedDataProcessingListener() = default;
  EncodedDataProcessingListener(const EncodedDataProcessingListener&) = delete;
  EncodedDataProcessingListener& operator=(
      const EncodedDataProcessingListener&) = delete;
  ~EncodedDataProcessingListener() override = default;

  // Not owned; null clears.
  void Reset(IZyMavelEncodedDataProcessingListener* listener);

  // ::vexa::EncodedDataInterface, on the channel threads; `type` is a
  // ::vexa::StreamType.
  void DidEncodeVideo(uint32_t type, video::VideoFrame* frame) override;
  void WillDecodeVideo(const std::string& user_id,
                       uint32_t type,
                       video::VideoFrame* frame) override;
  void DidEncodeAudio(audio::AudioPacket* packet) override;
  void WillDecodeAudio(const std::string& user_id,
                       audio::AudioPacket* packet) override;

 private:
  enum Hook {
    kVideoEncoded,
    kVideoBeforeDecode,
    kAudioEncoded,
    kAudioBeforeDecode
  };

  // Shows `payload` to the app; replaces it when the app says so.
  void Process(Hook hook,
               const char* user_id,
               int32_t stream_type,
               CopyOnWriteBuffer* payload);

  mav_base::subtle::ReadWriteLock lock_;
  IZyMavelEncodedDataProcessingListener* listener_ = nullptr;  // lock_
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_ENCODED_DATA_PROCESSING_LISTENER_H_
