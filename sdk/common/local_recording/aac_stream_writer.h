// AacStreamWriter: an AAC file in ADTS framing, one 7-byte header before
// each raw AAC-LC access unit. The sample-rate index and the channel count
// of the headers come from the audio metadata, set before the first packet.
// One thread at a time (the recorder's).
#ifndef SDK_COMMON_LOCAL_RECORDING_AAC_STREAM_WRITER_H_
#define SDK_COMMON_LOCAL_RECORDING_AAC_STREAM_WRITER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "sdk/common/local_recording/media_stream_writer_impl_base.h"

namespace mavel {
namespace recording {

class AacStreamWriter : public MediaStreamWriterImplBase {
 public:
  static constexpr size_t kAdtsHeaderSize = 7;

  AacStreamWriter();

  // MediaStreamWriter:
  void SetAudioMetaData(const audio::AudioMetadata& metadata) override;
  // 7 + the payload size, or -1 when a write fails or no header can be
  // made (a sample rate outside the ADTS table).
  int32_t WriteAudioPacket(std::unique_ptr<audio::AudioFrame> frame) override;

  // The header of a frame carrying `payload_size` bytes; false (and `out`
  // untouched) while the sample rate has no ADTS index.
  bool GetAdtsHeader(size_t payload_size, uint8_t out[kAdtsHeaderSize]) const;

  // The position of `sample_rate` in the ADTS sampling-frequency table, or
  // -1.
  static int32_t SampleRateIndex(int32_t sample_rate);

 private:
  ~AacStreamWriter() override;

  int32_t sample_rate_index_ = -1;
};

}  // namespace recording
}  // namespace mavel

#endif  // SDK_COMMON_LOCAL_RECORDING_AAC_STREAM_WRITER_H_
