/*
 * Guards the platform writer with two flags: started_ lets packets through once startWriting has
 * returned 0, and stopped_ makes a second Stop return 0.
 */
#include "sdk/common/local_recording/mp4_stream_writer.h"

#include <utility>

namespace mavel {
namespace recording {

Mp4StreamWriter::Mp4StreamWriter() : writer_(Mp4StreamWriterApple::Create()) {}

Mp4StreamWriter::~Mp4StreamWriter() {
  // The frame loop keeps the platform writer alive until it is stopped.
  if (started_ && !stopped_)
    writer_->stopWriting();
}

int32_t Mp4StreamWriter::Start(const std::string& path) {
  path_ = path;
  writer_->setOuputFilePath(path);
  // Descriptions must be in place before startWriting, which adds a track only for those it finds.
  if (audio_metadata_)
    writer_->setAudioMetadata(*audio_metadata_);
  if (video_metadata_)
    writer_->setVideoMetadata(*video_metadata_);
  const int32_t result = writer_->startWriting();
  started_ = result == 0;
  return result;
}

int64_t Mp4StreamWriter::Stop() {
  if (!started_ || stopped_)
    return 0;
  stopped_ = true;
  return writer_->stopWriting();
}

int32_t Mp4StreamWriter::WriteVideoPacket(
    std::unique_ptr<video::VideoFrame> frame) {
  if (!started_ || !frame)
    return 0;
  // The format descriptions declare 4-byte NAL lengths, so start codes are replaced before the
  // frame is handed over. Frames sent after Stop still get here and are dropped on the platform
  // writer's queue.
  AVCCFrameFromAnnexBFrame(frame.get());
  writer_->enqueueVideoFrame(std::move(frame));
  return 1;
}

int32_t Mp4StreamWriter::WriteAudioPacket(
    std::unique_ptr<audio::AudioFrame> frame) {
  if (!started_ || !frame)
    return 0;
  writer_->enqueueAudioFrame(std::move(frame));
  return 1;
}

}  // namespace recording
}  // namespace mavel
