#include "sdk/common/local_recording/wav_stream_writer.h"

#include <utility>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"

namespace mavel {
namespace recording {

WavStreamWriter::WavStreamWriter() = default;

WavStreamWriter::~WavStreamWriter() = default;

int32_t WavStreamWriter::Start(const std::string& path) {
  path_ = path;
  if (started_) {
    LOG(ERROR) << "WavWriter have been started";
    return -1;
  }
  if (!audio_metadata_) {
    LOG(ERROR) << "Must set AudioMetadata before starting";
    return -2;
  }
  // The WavWriter opens without truncating, so an older file would keep
  // its tail past what this recording writes.
  const mav_base::FilePath file_path = mav_base::FilePath::FromUTF8Unsafe(path);
  if (mav_base::PathExists(file_path) &&
      !mav_base::DeleteFile(file_path, false)) {
    LOG(ERROR) << "Delete file " << path << "failed";
    return -3;
  }
  wav_writer_ = std::make_unique<audio::WavWriter>(
      path, audio_metadata_->sample_rate,
      static_cast<size_t>(audio_metadata_->channels), audio::WavFormat::kInt16);
  // A file that did not open would take every sample and keep none.
  if (!wav_writer_->is_open()) {
    LOG(ERROR) << "create file " << path << " failed, "
               << mav_base::File::GetLastFileError();
    wav_writer_.reset();
    return -1;
  }
  started_ = true;
  return 0;
}

int64_t WavStreamWriter::Stop() {
  if (!started_ || !wav_writer_) {
    LOG(ERROR) << "WavStreamWriter is not started yet.";
    return -4;
  }
  const int64_t samples = static_cast<int64_t>(wav_writer_->num_samples());
  wav_writer_.reset();
  started_ = false;
  return samples * 2;
}

int32_t WavStreamWriter::WriteAudioPacket(
    std::unique_ptr<audio::AudioFrame> frame) {
  if (!frame || !wav_writer_)
    return -1;
  const size_t samples = frame->GetSize() / 2;
  // A failed write counts against the recording, which gives up and warns
  // after a few in a row.
  if (!wav_writer_->WriteSamples(
          reinterpret_cast<const int16_t*>(frame->GetData()), samples))
    return -1;
  return static_cast<int32_t>(samples);
}

}  // namespace recording
}  // namespace mavel
