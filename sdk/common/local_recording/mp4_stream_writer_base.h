// Mp4StreamWriterBase: the MPEG-4 family's writer face (formats MP4 and
// M4A). Create makes the platform writer; this base writes nothing itself
// and offers the Annex B to length-prefixed conversion that MPEG-4 samples
// need. One thread at a time (the recorder's).
#ifndef SDK_COMMON_LOCAL_RECORDING_MP4_STREAM_WRITER_BASE_H_
#define SDK_COMMON_LOCAL_RECORDING_MP4_STREAM_WRITER_BASE_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "sdk/common/local_recording/media_stream_writer_impl_base.h"

namespace mavel {
namespace recording {

class Mp4StreamWriterBase : public MediaStreamWriterImplBase {
 public:
  static scoped_refptr<MediaStreamWriter> Create();

  // MediaStreamWriter: nothing is written at this level.
  int32_t Start(const std::string& path) override;
  int64_t Stop() override;
  int32_t WriteVideoPacket(std::unique_ptr<video::VideoFrame> frame) override;
  int32_t WriteAudioPacket(std::unique_ptr<audio::AudioFrame> frame) override;

  // Rewrites the frame's payload from start codes to 4-byte big-endian
  // lengths; a payload that does not begin with a start code is left as
  // it is (already length-prefixed). Parameter sets stay in the sample.
  static void AVCCFrameFromAnnexBFrame(video::VideoFrame* frame);
  // 00 00 01 or 00 00 00 01 at the start of `data`.
  static bool HasStartCodePrefix(const uint8_t* data, size_t size);

 protected:
  Mp4StreamWriterBase();
  ~Mp4StreamWriterBase() override;
};

}  // namespace recording
}  // namespace mavel

#endif  // SDK_COMMON_LOCAL_RECORDING_MP4_STREAM_WRITER_BASE_H_
