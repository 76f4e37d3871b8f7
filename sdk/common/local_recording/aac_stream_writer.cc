/*
 * Appends each audio packet to the file as an ADTS header followed by its payload.
 * SetAudioMetaData turns the sample rate into a table index, which GetAdtsHeader later combines
 * with the stored channel count and the packet's size, so metadata has to come before the first
 * packet.
 */
#include "sdk/common/local_recording/aac_stream_writer.h"

#include <utility>

#include "base/logging.h"

namespace mavel {
namespace recording {

namespace {

// The order is the format: the position is what the header stores, so 48000 gives 3.
constexpr int32_t kSampleRates[] = {96000, 88200, 64000, 48000, 44100,
                                    32000, 24000, 22050, 16000, 12000,
                                    11025, 8000,  7350};

}  // namespace

AacStreamWriter::AacStreamWriter() = default;

AacStreamWriter::~AacStreamWriter() = default;

int32_t AacStreamWriter::SampleRateIndex(int32_t sample_rate) {
  for (size_t i = 0; i < sizeof(kSampleRates) / sizeof(kSampleRates[0]); ++i) {
    if (kSampleRates[i] == sample_rate)
      return static_cast<int32_t>(i);
  }
  return -1;
}

void AacStreamWriter::SetAudioMetaData(const audio::AudioMetadata& metadata) {
  MediaStreamWriterImplBase::SetAudioMetaData(metadata);
  const int32_t index = SampleRateIndex(metadata.sample_rate);
  if (index >= 0)
    sample_rate_index_ = index;
}

bool AacStreamWriter::GetAdtsHeader(size_t payload_size,
                                    uint8_t out[kAdtsHeaderSize]) const {
  if (sample_rate_index_ < 0)
    return false;
  // The length field counts the header too: a 200-byte payload gives 207, so out[4] is 25 and
  // out[5] is 0xFF.
  const size_t length = payload_size + kAdtsHeaderSize;
  const int channels = audio_metadata_ ? audio_metadata_->channels : 0;
  out[0] = 0xFF;
  // The lowest bit says there is no CRC, which keeps the header at 7 bytes.
  out[1] = 0xF9;
  // 0x40 is the AAC-LC profile; index 3 makes the byte 0x4C.
  out[2] = static_cast<uint8_t>(0x40 | (sample_rate_index_ << 2));
  out[3] = static_cast<uint8_t>((channels << 6) | ((length >> 11) & 0x03));
  out[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
  out[5] = static_cast<uint8_t>(((length & 0x07) << 5) | 0x1F);
  out[6] = 0xFC;
  return true;
}

int32_t AacStreamWriter::WriteAudioPacket(
    std::unique_ptr<audio::AudioFrame> frame) {
  if (!frame)
    return -1;
  uint8_t header[kAdtsHeaderSize];
  // A header without a valid frequency index would make the whole file
  // unreadable from this frame on.
  if (!GetAdtsHeader(frame->GetSize(), header)) {
    LOG(ERROR) << "no adts sample rate index for "
               << (audio_metadata_ ? audio_metadata_->sample_rate : 0);
    return -1;
  }
  // The payload is tried only after its header went out.
  const int header_written = WriteToFile(header, kAdtsHeaderSize);
  if (header_written < 0)
    return -1;
  const int payload_written = WriteToFile(frame->GetData(), frame->GetSize());
  if (payload_written < 0)
    return -1;
  return header_written + payload_written;
}

}  // namespace recording
}  // namespace mavel
