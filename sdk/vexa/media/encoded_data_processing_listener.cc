/*
 * Routes four engine hooks, for encoded and not yet decoded video and audio, into Process, which
 * wraps the payload, calls the matching app method and swaps in the app's buffer if it gave one.
 * The hooks differ only in the user id and stream type they pass: local media has a null user id,
 * and audio has stream type 0. Without a listener the payload passes through untouched.
 */
#include "sdk/vexa/media/encoded_data_processing_listener.h"

#include <utility>

#include "sdk/vexa/media/zy_mavel_buffer_with_copy_on_write.h"

namespace mavel {
namespace vexa {

// static
int32_t EncodedDataProcessingListener::ToAppStreamType(
    ::vexa::StreamType type) {
  switch (type) {
    case ::vexa::kStreamTypeBigVideo:
      return 0;
    case ::vexa::kStreamTypeSmallVideo:
      return 1;
    case ::vexa::kStreamTypeSubVideo:
      return 2;
    default:
      return -1;
  }
}

void EncodedDataProcessingListener::Reset(
    IZyMavelEncodedDataProcessingListener* listener) {
  mav_base::subtle::AutoWriteLock hold(lock_);
  listener_ = listener;
}

void EncodedDataProcessingListener::Process(Hook hook,
                                            const char* user_id,
                                            int32_t stream_type,
                                            CopyOnWriteBuffer* payload) {
  // Declared outside the locked block because the app fills it under the read lock, while the
  // payload is replaced after the lock is released.
  ZyMavelBufferWithCopyOnWrite processed;
  bool use = false;
  {
    mav_base::subtle::AutoReadLock hold(lock_);
    if (!listener_)
      return;
    ZyMavelBufferWithCopyOnWrite unprocessed(*payload);
    EncodedDataRecord record{user_id, stream_type, &unprocessed, &processed};
    switch (hook) {
      case kVideoEncoded:
        use = listener_->OnVideoEncoded(record);
        break;
      case kVideoBeforeDecode:
        use = listener_->OnVideoBeforeDecode(record);
        break;
      case kAudioEncoded:
        use = listener_->OnAudioEncoded(record);
        break;
      case kAudioBeforeDecode:
        use = listener_->OnAudioBeforeDecode(record);
        break;
    }
  }
  // Both are needed: if the app returns true but leaves the buffer empty, the original payload
  // stays.
  if (use && processed.size() > 0)
    *payload = std::move(processed.buffer());
}

void EncodedDataProcessingListener::DidEncodeVideo(uint32_t type,
                                                   video::VideoFrame* frame) {
  if (frame)
    Process(kVideoEncoded, nullptr,
            ToAppStreamType(static_cast<::vexa::StreamType>(type)),
            &frame->data);
}

void EncodedDataProcessingListener::WillDecodeVideo(const std::string& user_id,
                                                    uint32_t type,
                                                    video::VideoFrame* frame) {
  if (frame) {
    // An empty id reaches the app as null, the same as for local media.
    Process(kVideoBeforeDecode, user_id.empty() ? nullptr : user_id.c_str(),
            ToAppStreamType(static_cast<::vexa::StreamType>(type)),
            &frame->data);
  }
}

void EncodedDataProcessingListener::DidEncodeAudio(audio::AudioPacket* packet) {
  if (packet)
    Process(kAudioEncoded, nullptr, 0, &packet->payload);
}

void EncodedDataProcessingListener::WillDecodeAudio(
    const std::string& user_id,
    audio::AudioPacket* packet) {
  if (packet) {
    Process(kAudioBeforeDecode, user_id.empty() ? nullptr : user_id.c_str(), 0,
            &packet->payload);
  }
}

}  // namespace vexa
}  // namespace mavel
