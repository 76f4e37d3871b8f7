// WavWriter: writes a 16-bit PCM WAV file for local recording. The file is
// created (or an older one cut to nothing) at construction, gets a zero
// header at once, the samples as they come, and its real header when the
// writer is destroyed. Failures are logged as warnings and leave the writer
// doing nothing; they never stop the caller.
//
// Used from one thread at a time.
#ifndef COMMON_AUDIO_WAV_FILE_H_
#define COMMON_AUDIO_WAV_FILE_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "base/files/file_path.h"
#include "common_audio/wav_header.h"

namespace mavel {
namespace audio {

class WavWriter {
 public:
  // `path` is UTF-8.
  WavWriter(const std::string& path,
            int sample_rate,
            size_t num_channels,
            WavFormat sample_format = WavFormat::kInt16);
  WavWriter(const mav_base::FilePath& path,
            int sample_rate,
            size_t num_channels,
            WavFormat sample_format = WavFormat::kInt16);
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  // Writes the final header and closes the file.
  virtual ~WavWriter();

  virtual int sample_rate() const;
  virtual size_t num_channels() const;
  // Samples written so far, all channels together.
  virtual size_t num_samples() const;

  // Interleaved samples; `count` counts all channels together. False when
  // the samples were not all written: the file is closed, a write failed now
  // or an earlier one did (a buffered write may fail only when a later one
  // flushes it, and a file with a hole in it stays failed).
  bool WriteSamples(const int16_t* samples, size_t count);

  // Whether the file is open (construction went well and it is not closed).
  bool is_open() const { return file_ != nullptr; }

 private:
  void Open(const std::string& path);
  void Close();

  const int sample_rate_;
  const size_t num_channels_;
  const WavFormat format_;
  size_t num_samples_ = 0;
  FILE* file_ = nullptr;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_WAV_FILE_H_
