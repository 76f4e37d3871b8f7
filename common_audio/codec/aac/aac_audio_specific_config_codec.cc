/*
 * Reads the first two bytes of an AAC AudioSpecificConfig into plain fields, using two lookup
 * tables for the sample rate and the channel count. Any bytes after those two are logged but not
 * parsed.
 */
#include "common_audio/codec/aac/aac_audio_specific_config_codec.h"

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"

namespace mavel {
namespace audio {

namespace {

// One entry for each value of the 4-bit index, so the lookup needs no bounds check; 0 marks an
// index without a rate.
constexpr int32_t kSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000,
                                      24000, 22050, 16000, 12000, 11025, 8000,
                                      7350,  0,     0,     0};
constexpr int32_t kChannels[14] = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24};

}  // namespace

bool AACAudioSpecificConfigCodec::Decode(const uint8_t* data, size_t length) {
  if (!data || length < 2)
    return false;
  LOG(INFO) << "Decode data:" << mav_base::HexEncode(data, length);
  const int type = data[0] >> 3;
  profile = type == 29 ? 3 : type == 5 ? 2 : 1;
  // The index straddles the two bytes: three bits from the first, one from the second. For 0x12
  // 0x10 that is (2 << 1) | 0 = 4, hence 44100.
  const int rate_index = ((data[0] & 0x07) << 1) | (data[1] >> 7);
  sample_rate = kSampleRates[rate_index];
  const int channel_config = (data[1] >> 3) & 0x0f;
  // The 4-bit field reaches 15 but the table ends at 13, so this check keeps the read inside it.
  if (channel_config <= 13)
    channels = kChannels[channel_config];
  object_type = type;
  LOG(INFO) << "Decode AACAudioSpecificConfig success. audio_object_type:"
            << type << " profile:" << profile << " sample_rate:" << sample_rate
            << " channels:" << channels;
  return true;
}

void AACAudioSpecificConfigCodec::Reset() {
  channels = 0;
  sample_rate = 0;
  profile = 1;
}

std::string AACAudioSpecificConfigCodec::ToDebugString() const {
  return "object_type=" + std::to_string(object_type) +
         " profile=" + std::to_string(profile) +
         " sample_rate=" + std::to_string(sample_rate) +
         " channels=" + std::to_string(channels);
}

}  // namespace audio
}  // namespace mavel
