#include "common_audio/wav_file.h"

#include <algorithm>
#include <limits>

#include "base/logging.h"

namespace mavel {
namespace audio {

namespace {

constexpr size_t kMaxChunkSamples = 4096;

}  // namespace

WavWriter::WavWriter(const std::string& path,
                     int sample_rate,
                     size_t num_channels,
                     WavFormat sample_format)
    : sample_rate_(sample_rate),
      num_channels_(num_channels),
      format_(sample_format) {
  Open(path);
}

WavWriter::WavWriter(const mav_base::FilePath& path,
                     int sample_rate,
                     size_t num_channels,
                     WavFormat sample_format)
    : WavWriter(path.AsUTF8Unsafe(), sample_rate, num_channels, sample_format) {
}

WavWriter::~WavWriter() {
  Close();
}

int WavWriter::sample_rate() const {
  return sample_rate_;
}

size_t WavWriter::num_channels() const {
  return num_channels_;
}

size_t WavWriter::num_samples() const {
  return num_samples_;
}

void WavWriter::Open(const std::string& path) {
  // "wb" cuts an older, longer file: its samples must not outlive the new
  // data behind the new header.
  file_ = fopen(path.c_str(), "wb");
  if (!file_) {
    LOG(WARNING) << "Invalid file. Could not create wav file.";
    return;
  }
  if (!CheckWavParameters(num_channels_, sample_rate_, format_, 0)) {
    LOG(WARNING) << "Check wav parameters failed.";
    fclose(file_);
    file_ = nullptr;
    return;
  }
  // A provisional header; the real one is written at Close.
  const uint8_t zeros[kWavHeaderSize] = {};
  if (fwrite(zeros, 1, kWavHeaderSize, file_) != kWavHeaderSize) {
    LOG(WARNING) << "write at currentPos failed.";
    fclose(file_);
    file_ = nullptr;
  }
}

bool WavWriter::WriteSamples(const int16_t* samples, size_t count) {
  if (!file_ || ferror(file_))
    return false;
  for (size_t done = 0; done < count;) {
    const size_t piece = std::min(count - done, kMaxChunkSamples);
    if (num_samples_ > std::numeric_limits<size_t>::max() - piece)
      return false;
    const size_t written =
        fwrite(samples + done, sizeof(int16_t), piece, file_);
    if (written != piece) {
      LOG(WARNING) << "Write samples failed.";
      return false;
    }
    num_samples_ += piece;
    done += piece;
  }
  return true;
}

void WavWriter::Close() {
  if (!file_)
    return;
  if (fseek(file_, 0, SEEK_SET) != 0) {
    LOG(WARNING) << "Seek file failed.";
  } else {
    uint8_t header[kWavHeaderSize];
    if (!WriteWavHeader(header, num_channels_, sample_rate_, format_,
                        num_samples_)) {
      LOG(WARNING) << "CheckWavParameters failed.";
    } else if (fwrite(header, 1, kWavHeaderSize, file_) != kWavHeaderSize) {
      LOG(WARNING) << "Write wav file size failed.";
    }
  }
  fclose(file_);
  file_ = nullptr;
}

}  // namespace audio
}  // namespace mavel
