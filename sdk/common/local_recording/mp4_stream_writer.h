// Mp4StreamWriter: the MP4/M4A writer the factory makes. It keeps the
// metadata until Start, hands it to the platform writer, converts video to
// length-prefixed samples and queues every frame there; Stop finishes the
// file and waits for it.
//
// Called on the recorder's thread only; the platform writer does its work
// on its own queue.
#ifndef SDK_COMMON_LOCAL_RECORDING_MP4_STREAM_WRITER_H_
#define SDK_COMMON_LOCAL_RECORDING_MP4_STREAM_WRITER_H_

#include <memory>
#include <string>

#include "sdk/common/local_recording/mp4_stream_writer_apple.h"
#include "sdk/common/local_recording/mp4_stream_writer_base.h"

namespace mavel {
namespace recording {

class Mp4StreamWriter : public Mp4StreamWriterBase {
 public:
  Mp4StreamWriter();

  // MediaStreamWriter:
  // The platform writer's start result (0, or -1 / -2 / -3).
  int32_t Start(const std::string& path) override;
  // The bytes of all samples appended, or 0 when finishing failed, timed
  // out or the writer never started. Never negative.
  int64_t Stop() override;
  int32_t WriteVideoPacket(std::unique_ptr<video::VideoFrame> frame) override;
  int32_t WriteAudioPacket(std::unique_ptr<audio::AudioFrame> frame) override;

 private:
  ~Mp4StreamWriter() override;

  const std::shared_ptr<Mp4StreamWriterApple> writer_;
  bool stopped_ = false;
};

}  // namespace recording
}  // namespace mavel

#endif  // SDK_COMMON_LOCAL_RECORDING_MP4_STREAM_WRITER_H_
