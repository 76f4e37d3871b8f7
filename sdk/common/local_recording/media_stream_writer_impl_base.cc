/*
 * Puts audio payloads into one file back to back, adding no header or framing, and drops video.
 * Start opens the file, each write continues at the current position, and Stop measures and closes
 * it. The metadata setters just store their values; nothing here reads them.
 */
#include "sdk/common/local_recording/media_stream_writer_impl_base.h"

#include <utility>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"

namespace mavel {
namespace recording {

MediaStreamWriterImplBase::MediaStreamWriterImplBase() = default;

MediaStreamWriterImplBase::~MediaStreamWriterImplBase() = default;

int32_t MediaStreamWriterImplBase::Start(const std::string& path) {
  if (started_) {
    LOG(ERROR) << "had start to muxer";
    return -1;
  }
  path_ = path;
  if (!OpenFile())
    return -1;
  // Set only after a successful open, so a failed Start may be tried again. Stop leaves it set, so
  // a later Start on the same object returns -1.
  started_ = true;
  return 0;
}

int64_t MediaStreamWriterImplBase::Stop() {
  if (!started_ || !file_ || !file_->IsValid()) {
    LOG(ERROR) << "file not created, " << (started_ ? 1 : 0);
    return -1;
  }
  file_->Flush();
  // The length must be read while the file is still open.
  const int64_t length = file_->GetLength();
  file_->Close();
  file_.reset();
  // An empty file, or one whose length could not be read, is not kept. Deleting comes after Close
  // because Windows can refuse to delete an open file.
  if (length <= 0)
    RemoveFile();
  return length;
}

void MediaStreamWriterImplBase::SetAudioMetaData(
    const audio::AudioMetadata& metadata) {
  audio_metadata_ = metadata;
}

void MediaStreamWriterImplBase::SetVideoMetaData(
    const VideoMetadata& metadata) {
  video_metadata_ = metadata;
}

int32_t MediaStreamWriterImplBase::WriteVideoPacket(
    std::unique_ptr<video::VideoFrame> frame) {
  // By the interface's rule 0 counts as a failed write.
  return 0;
}

int32_t MediaStreamWriterImplBase::WriteAudioPacket(
    std::unique_ptr<audio::AudioFrame> frame) {
  if (!frame)
    return -1;
  // The result is the byte count: a 640-byte payload written whole gives 640, an empty one 0,
  // which callers take as a failure.
  return WriteToFile(frame->GetData(), frame->GetSize());
}

bool MediaStreamWriterImplBase::OpenFile() {
  // An existing file at this path loses its contents here.
  file_ = std::make_unique<mav_base::File>(
      mav_base::FilePath::FromUTF8Unsafe(path_),
      mav_base::File::kCreateOrTruncate | mav_base::File::kWrite);
  if (!file_->IsValid()) {
    LOG(ERROR) << "create file " << path_ << " failed, "
               << mav_base::File::GetLastFileError();
    file_.reset();
    return false;
  }
  return true;
}

bool MediaStreamWriterImplBase::RemoveFile() {
  if (!mav_base::DeleteFile(mav_base::FilePath::FromUTF8Unsafe(path_), false)) {
    LOG(ERROR) << "remove file " << path_ << "failed";
    return false;
  }
  return true;
}

int MediaStreamWriterImplBase::WriteToFile(const uint8_t* data, size_t size) {
  if (!file_ || !file_->IsValid())
    return -1;
  const int written = file_->WriteAtCurrentPos(
      reinterpret_cast<const char*>(data), static_cast<int>(size));
  if (written < 0) {
    LOG(ERROR) << "write audio stream failed, "
               << mav_base::File::GetLastFileError();
  }
  return written;
}

}  // namespace recording
}  // namespace mavel
