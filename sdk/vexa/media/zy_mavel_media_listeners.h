// The app's faces for watching and changing media data while the room
// engine sends and receives it: a byte buffer the app may read and write,
// the records handed to it (laid out as C structures), and the two
// listener interfaces the app implements. Their calls come on the room
// engine's channel threads and must not block them.
#ifndef SDK_VEXA_MEDIA_ZY_MAVEL_MEDIA_LISTENERS_H_
#define SDK_VEXA_MEDIA_ZY_MAVEL_MEDIA_LISTENERS_H_

#include <stddef.h>
#include <stdint.h>

namespace mavel {

// Bytes the app may read, replace or grow for the length of a call.
class ZyMavelBuffer {
 public:
  virtual ~ZyMavelBuffer() = default;
  // Writable bytes (null while the buffer has no storage: EnsureCapacity
  // first).
  virtual uint8_t* data() = 0;
  // Read-only bytes, null when the buffer has no storage.
  virtual const uint8_t* cdata() const = 0;
  virtual size_t size() const = 0;
  virtual void SetSize(size_t size) = 0;
  virtual void EnsureCapacity(size_t capacity) = 0;
};

struct AudioPacketRecord {
  // Zero-terminated; empty for a packet being sent.
  const char* user_id;
  ZyMavelBuffer* extra_data;
};

struct EncodedDataRecord {
  // Zero-terminated; null for local data and for a remote frame without one.
  const char* user_id;
  // 0 big video, 1 small video, 2 sub video, -1 other; 0 for audio.
  int32_t stream_type;
  ZyMavelBuffer* unprocessed_data;
  // Empty on entry; what the app fills replaces the payload when its call
  // returns true.
  ZyMavelBuffer* processed_data;
};

class IVexaAudioPacketListener {
 public:
  virtual ~IVexaAudioPacketListener() = default;
  // Extra data that came with a remote audio packet; the result is unused.
  virtual bool OnAudioPacketReceived(const AudioPacketRecord& record) = 0;
  // True: the bytes put into `record.extra_data` go with the local packet.
  virtual bool OnAudioPacketSending(AudioPacketRecord& record) = 0;
};

class IZyMavelEncodedDataProcessingListener {
 public:
  virtual ~IZyMavelEncodedDataProcessingListener() = default;
  // Each returns true when the processed data is to be used.
  virtual bool OnVideoEncoded(EncodedDataRecord& record) = 0;
  virtual bool OnVideoBeforeDecode(EncodedDataRecord& record) = 0;
  virtual bool OnAudioEncoded(EncodedDataRecord& record) = 0;
  virtual bool OnAudioBeforeDecode(EncodedDataRecord& record) = 0;
};

}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_ZY_MAVEL_MEDIA_LISTENERS_H_
