// MediaStreamWriter: the file side of the local recorder. The recorder hands
// it rebased, interleaved frames; the writer owns the output file. Create
// picks the writer for a file format.
//
// Shared by reference (thread-safe count) but used from one thread at a
// time, the recorder's, in the order: metadata setters, Start, writes, Stop.
#ifndef SDK_COMMON_LOCAL_RECORDING_MEDIA_STREAM_WRITER_H_
#define SDK_COMMON_LOCAL_RECORDING_MEDIA_STREAM_WRITER_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "common_audio/base/audio_metadata.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "sdk/common/local_recording/media_format.h"
#include "video/common/video_frame.h"

namespace mavel {
namespace recording {

// What the MP4 writer needs to describe the video track. Parameter sets are
// NAL units without start code; `vps` only for H.265.
struct VideoMetadata {
  CopyOnWriteBuffer pps;
  CopyOnWriteBuffer sps;
  CopyOnWriteBuffer vps;
  int32_t codec = 0;  // video::VideoCodec
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t rotation = 0;  // degrees, the video track's transform
};

class MediaStreamWriter
    : public mav_base::RefCountedThreadSafe<MediaStreamWriter> {
 public:
  // Null for a format without a writer (0, and anything above 5).
  static scoped_refptr<MediaStreamWriter> Create(MediaFormat format);

  // 0, or negative on failure.
  virtual int32_t Start(const std::string& path) = 0;
  // A non-negative size (what it counts depends on the writer), or negative
  // on failure.
  virtual int64_t Stop() = 0;
  virtual void SetAudioMetaData(const audio::AudioMetadata& metadata) = 0;
  virtual void SetVideoMetaData(const VideoMetadata& metadata) = 0;
  // 1 or more is a successful write; 0 or less a failed one.
  virtual int32_t WriteVideoPacket(
      std::unique_ptr<video::VideoFrame> frame) = 0;
  virtual int32_t WriteAudioPacket(
      std::unique_ptr<audio::AudioFrame> frame) = 0;

 protected:
  friend class mav_base::RefCountedThreadSafe<MediaStreamWriter>;
  virtual ~MediaStreamWriter() = default;
};

}  // namespace recording
}  // namespace mavel

#endif  // SDK_COMMON_LOCAL_RECORDING_MEDIA_STREAM_WRITER_H_
