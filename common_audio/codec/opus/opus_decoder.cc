/*
 * Turns one Opus packet into 16-bit PCM through the glue functions. The library decoder is built
 * lazily from the packet's metadata, kept while rate and channels stay the same, and its result is
 * checked against the announced duration before anything reaches the caller.
 */
#include "common_audio/codec/opus/opus_decoder.h"

#include <opus.h>

#include "base/logging.h"

namespace mavel {
namespace audio {

namespace {

constexpr int kMaxDeliveredMs = 60;

}  // namespace

OpusDecoder::OpusDecoder() = default;

OpusDecoder::~OpusDecoder() {
  Free();
}

// The buffer goes with the instance because its size depends on the channel count.
void OpusDecoder::Free() {
  if (instance_) {
    WebRtcOpus_DecoderFree(instance_);
    instance_ = nullptr;
  }
  buffer_.reset();
}

bool OpusDecoder::Decode(const AudioPacket& in, AudioPacket* out) {
  if (in.payload.empty() || !out)
    return false;
  const AudioPacketMetadata& m = in.metadata;
  const Format wanted{m.sample_rate, m.channels, kAudioCodecFormatPCM};
  if (!(wanted == format_))
    Free();
  if (!instance_) {
    // The count is tested before the cast, which would turn a negative value into a huge size_t.
    const int16_t code = m.channels > 0 ? WebRtcOpus_DecoderCreate(
                                              &instance_, m.sample_rate,
                                              static_cast<size_t>(m.channels))
                                        : static_cast<int16_t>(OPUS_BAD_ARG);
    if (code != 0) {
      Free();
      format_ = Format();
      LOG(INFO) << "create OpusDecoder failed " << opus_strerror(code);
      return false;
    }
    WebRtcOpus_DecoderInit(instance_);
    format_ = wanted;
  }
  if (!buffer_) {
    buffer_ = std::make_unique<int16_t[]>(
        static_cast<size_t>(kWebRtcOpusMaxFrameSamples) * format_.channels);
  }
  int16_t speech_type = 0;
  const int samples =
      WebRtcOpus_Decode(instance_, in.payload.cdata(), in.payload.size(),
                        buffer_.get(), &speech_type);
  // Stored before the checks below, so the getter also reports a decode that is then withheld.
  frame_samples_ = samples;
  if (samples < 0) {
    LOG(ERROR) << "OpusDecoder decode failed " << opus_strerror(samples);
    return false;
  }
  const int64_t channels = format_.channels;
  const int64_t rate = format_.sample_rate;
  const int64_t bytes = static_cast<int64_t>(samples) * channels * 2;
  const int64_t announced =
      static_cast<int64_t>(m.frame_length_ms) * rate / 1000 * channels * 2;
  // For 20 ms of 48 kHz stereo, 960 samples give 3840 bytes, equal to the announced 20 * 48000 /
  // 1000 * 2 * 2. An 80 ms packet has 3840 samples per channel, above the 2880 of 60 ms, and is
  // refused.
  if (samples * channels > channels * rate * kMaxDeliveredMs / 1000 ||
      bytes != announced)
    return false;
  out->CopyDescription(in);
  out->metadata.codec_format = kAudioCodecFormatPCM;
  out->payload.SetData(reinterpret_cast<const uint8_t*>(buffer_.get()),
                       static_cast<size_t>(bytes));
  return true;
}

}  // namespace audio
}  // namespace mavel
