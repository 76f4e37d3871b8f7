// MediaStreamWriterImplBase: the file-backed writer the others build on. It
// creates the output file anew (0600), appends audio payloads as they come
// and, at Stop, removes a file that ended up empty. Video is ignored here.
//
// One thread at a time (the recorder's).
#ifndef SDK_COMMON_LOCAL_RECORDING_MEDIA_STREAM_WRITER_IMPL_BASE_H_
#define SDK_COMMON_LOCAL_RECORDING_MEDIA_STREAM_WRITER_IMPL_BASE_H_

#include <memory>
#include <optional>
#include <string>

#include "base/files/file.h"
#include "sdk/common/local_recording/media_stream_writer.h"

namespace mavel {
namespace recording {

class MediaStreamWriterImplBase : public MediaStreamWriter {
 public:
  MediaStreamWriterImplBase();
  MediaStreamWriterImplBase(const MediaStreamWriterImplBase&) = delete;
  MediaStreamWriterImplBase& operator=(const MediaStreamWriterImplBase&) =
      delete;

  // MediaStreamWriter:
  int32_t Start(const std::string& path) override;
  // The file length in bytes.
  int64_t Stop() override;
  void SetAudioMetaData(const audio::AudioMetadata& metadata) override;
  void SetVideoMetaData(const VideoMetadata& metadata) override;
  int32_t WriteVideoPacket(std::unique_ptr<video::VideoFrame> frame) override;
  int32_t WriteAudioPacket(std::unique_ptr<audio::AudioFrame> frame) override;

 protected:
  ~MediaStreamWriterImplBase() override;

  bool OpenFile();
  bool RemoveFile();
  // Bytes written, negative on failure (logged).
  int WriteToFile(const uint8_t* data, size_t size);

  std::optional<VideoMetadata> video_metadata_;
  std::optional<audio::AudioMetadata> audio_metadata_;
  std::string path_;
  bool started_ = false;
  std::unique_ptr<mav_base::File> file_;
};

}  // namespace recording
}  // namespace mavel

#endif  // SDK_COMMON_LOCAL_RECORDING_MEDIA_STREAM_WRITER_IMPL_BASE_H_
