// WavStreamWriter: a RIFF/WAVE file (16-bit PCM, 44-byte header) through the
// audio engine's WavWriter, which rewrites the header with the final sizes
// when it closes. Stop gives the PCM data size without the header.
// One thread at a time (the recorder's).
#ifndef SDK_COMMON_LOCAL_RECORDING_WAV_STREAM_WRITER_H_
#define SDK_COMMON_LOCAL_RECORDING_WAV_STREAM_WRITER_H_

#include <memory>
#include <string>

#include "common_audio/wav_file.h"
#include "sdk/common/local_recording/media_stream_writer_impl_base.h"

namespace mavel {
namespace recording {

class WavStreamWriter : public MediaStreamWriterImplBase {
 public:
  WavStreamWriter();

  // MediaStreamWriter:
  int32_t Start(const std::string& path) override;
  int64_t Stop() override;
  // The number of samples written.
  int32_t WriteAudioPacket(std::unique_ptr<audio::AudioFrame> frame) override;

 private:
  ~WavStreamWriter() override;

  std::unique_ptr<audio::WavWriter> wav_writer_;
};

}  // namespace recording
}  // namespace mavel

#endif  // SDK_COMMON_LOCAL_RECORDING_WAV_STREAM_WRITER_H_
