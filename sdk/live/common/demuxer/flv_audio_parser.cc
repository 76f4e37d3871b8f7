/*
 * Reads the format from the first byte of an audio tag body and builds at most one packet from the
 * rest. MP3 needs no state, while AAC depends on order: a sequence header fills config_, and later
 * raw frames take their sample rate, channels and profile from it. AAC bytes are copied before any
 * decryption, so the caller's buffer stays as it was.
 */
#include "sdk/live/common/demuxer/flv_audio_parser.h"

#include <string.h>

#include "base/logging.h"
#include "base/time/time.h"

namespace mavel {
namespace live {

namespace {

// Decoders may read a little past a frame's end.
constexpr size_t kPadding = 32;

}  // namespace

FLVAudioParser::FLVAudioParser() = default;
FLVAudioParser::~FLVAudioParser() = default;

std::unique_ptr<audio::AudioPacket>
FLVAudioParser::DoParse(const uint8_t* data, size_t len, uint32_t timestamp) {
  if (!data || len == 0) {
    LOG(WARNING) << ToString() << "Invalid params.";
    return nullptr;
  }
  // The upper four bits hold the format: 0xAF gives 10, AAC, and 0x2F gives 2, MP3.
  const int32_t format = data[0] >> 4;
  if (format == kSoundFormatMP3) {
    if (len < 2)
      return nullptr;
    auto packet = std::make_unique<audio::AudioPacket>();
    packet->metadata.codec_format =
        static_cast<audio::AudioCodecFormat>(kSoundFormatMP3);
    packet->metadata.profile = 0;
    packet->payload_kind = audio::kAudioPayloadKindCoded;
    packet->timestamp = timestamp;
    packet->receive_time = mav_base::TimeTicks::Now();
    packet->payload.SetData(data + 1, len - 1);
    return packet;
  }
  if (format != kSoundFormatAAC || len < 2)
    return nullptr;
  audio::AudioPayloadKind kind;
  if (data[1] == 0) {
    config_.Decode(data + 2, len - 2);
    kind = audio::kAudioPayloadKindAacConfig;
  } else if (data[1] == 1) {
    kind = audio::kAudioPayloadKindCoded;
  } else {
    return nullptr;
  }
  // Applies to both kinds: a raw frame that comes before a usable sequence header is dropped here,
  // as is a header that decodes to no channels or no rate.
  if (config_.channels == 0 || config_.sample_rate == 0) {
    LOG(WARNING) << ToString() << "Invalid channels or samplerate.";
    return nullptr;
  }
  if (len == 2)
    return nullptr;
  auto packet = std::make_unique<audio::AudioPacket>();
  packet->metadata.codec_format =
      static_cast<audio::AudioCodecFormat>(kSoundFormatAAC);
  packet->metadata.sample_rate = config_.sample_rate;
  packet->metadata.channels = config_.channels;
  packet->metadata.profile = config_.profile;
  packet->payload_kind = kind;
  packet->timestamp = timestamp;
  packet->receive_time = mav_base::TimeTicks::Now();
  const size_t size = len - 2;
  CopyOnWriteBuffer payload(size, size + kPadding);
  memcpy(payload.data(), data + 2, size);
  // Of a 50-byte raw frame the first 48 bytes are decrypted and the last 2 stay as they came; a
  // sequence header is not decrypted.
  if (kind == audio::kAudioPayloadKindCoded && decryptor_ &&
      decryptor_->IsNeedDecodeAACRawData()) {
    decryptor_->Decode(payload.data(), size);
  }
  packet->payload = std::move(payload);
  return packet;
}

void FLVAudioParser::Reset() {
  config_.Reset();
}

void FLVAudioParser::SetAESCodecParams(const AESCodecParams& params) {
  decryptor_ = std::make_unique<FLVAESCodec>(params);
  LOG(INFO) << ToString() << "Audio enable aes crypt. mode:" << params.mode;
}

}  // namespace live
}  // namespace mavel
