// A decoder and factory that stand in for AAC in the live audio tests: a
// configuration packet sets the input format from its metadata; a coded
// packet whose first byte is 0xFF fails, any other gives one 1024-sample
// frame of a 480 Hz tone at the output format (second byte: amplitude in
// hundreds; third byte 1: the second channel is the first one negated).
#ifndef SDK_LIVE_COMMON_AUDIO_TEST_FAKE_AUDIO_DECODER_H_
#define SDK_LIVE_COMMON_AUDIO_TEST_FAKE_AUDIO_DECODER_H_

#include <math.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "common_audio/codec/audio_decoder.h"
#include "sdk/live/common/audio/live_audio_environment.h"

namespace mavel {
namespace live {
namespace testing_support {

// Belongs to the factory and is shared by the decoders it makes, so entries from hardware and
// software decoders stand in one sequence. The decoders keep a plain pointer to it, so the factory
// must outlive them.
struct FakeDecoderLog {
  // Payloads of the configurations each decoder was given, "hw:" or "sw:"
  // before them.
  std::vector<std::string> configs;
  // Counts decoders handed out; refused requests are not included.
  int created = 0;
};

class FakeAudioDecoder : public audio::AudioDecoderInterface {
 public:
  FakeAudioDecoder(audio::AudioCodecType type, FakeDecoderLog* log)
      : type_(type), log_(log) {}

  audio::AudioCodecType GetCodecType() const override { return type_; }
  void SetOutputSampleRate(int rate) override { out_rate_ = rate; }
  void SetOutputChannels(int channels) override { out_channels_ = channels; }
  bool Decode(const audio::AudioPacket& in, audio::AudioPacket* out) override {
    const uint8_t* b = in.payload.cdata();
    // Tested before the failure byte, so a configuration starting with 0xFF is still recorded. It
    // sets the input format and leaves the output format alone.
    if (in.payload_kind == audio::kAudioPayloadKindAacConfig) {
      in_rate_ = in.metadata.sample_rate;
      in_channels_ = in.metadata.channels;
      log_->configs.push_back(
          std::string(type_ == audio::kAudioCodecTypeHardware ? "hw:" : "sw:") +
          std::string(reinterpret_cast<const char*>(b), in.payload.size()));
      // A configuration yields no audio, so the result is the same as for a failed packet; callers
      // have to tell them apart by payload kind.
      return false;
    }
    // The size is tested first because an empty payload has no first byte to read.
    if (in.payload.size() == 0 || b[0] == 0xFF)
      return false;
    // The default byte 50 gives a peak of 5000, also used when the byte is absent. The largest
    // byte, 255, gives 25500, which fits int16_t with either sign.
    const int amplitude = (in.payload.size() > 1 ? b[1] : 50) * 100;
    const bool negate = in.payload.size() > 2 && b[2] == 1;
    const size_t frames = 1024;
    // Two bytes per sample: 2048 bytes for mono, 4096 for stereo.
    out->payload.SetSize(frames * out_channels_ * 2);
    int16_t* pcm = reinterpret_cast<int16_t*>(out->payload.data());
    // The phase counts frames and runs on from packet to packet, so the tone has no jump where two
    // decoded frames meet. At 48000 Hz one period is 100 frames. Failed packets and configurations
    // return earlier and do not advance it.
    for (size_t i = 0; i < frames; ++i, ++phase_) {
      const int16_t v = static_cast<int16_t>(
          amplitude * sin(2 * M_PI * 480.0 * phase_ / out_rate_));
      pcm[i * out_channels_] = v;
      if (out_channels_ > 1)
        pcm[i * out_channels_ + 1] = negate ? static_cast<int16_t>(-v) : v;
    }
    return true;
  }
  int GetInputSampleRate() const override { return in_rate_; }
  int GetInputChannels() const override { return in_channels_; }
  int GetOutputSampleRate() const override { return out_rate_; }
  int GetOutputChannels() const override { return out_channels_; }
  // Must match the frame count used in Decode.
  int GetInFrameLenInSamples() const override { return 1024; }
  int GetCacheSizeInMs() const override { return 0; }

 private:
  const audio::AudioCodecType type_;
  FakeDecoderLog* const log_;
  // Values in force until told otherwise: input changes with a configuration packet, output with
  // the two setters. The output starts as mono although the input starts as stereo.
  int in_rate_ = 48000;
  int in_channels_ = 2;
  int out_rate_ = 48000;
  int out_channels_ = 1;
  int64_t phase_ = 0;
};

// Tests flip the two flags to make a decoder type unavailable. The flags are read at creation, so
// decoders already handed out go on working.
class FakeAudioDecoderFactory : public audio::AudioDecoderFactory {
 public:
  bool hardware = true;
  bool software = true;
  FakeDecoderLog log;

  // Without a type the request is for software, and it fails when that flag is off.
  std::unique_ptr<audio::AudioDecoderInterface> CreateAudioDecoder(
      audio::AudioCodecFormat format) override {
    return CreateAudioDecoder(format, audio::kAudioCodecTypeSoftware);
  }
  std::unique_ptr<audio::AudioDecoderInterface> CreateAudioDecoder(
      audio::AudioCodecFormat format,
      audio::AudioCodecType type) override {
    // Other formats are refused whatever the flags say.
    if (format != audio::kAudioCodecFormatAACAlt)
      return nullptr;
    if ((type == audio::kAudioCodecTypeHardware && !hardware) ||
        (type == audio::kAudioCodecTypeSoftware && !software)) {
      return nullptr;
    }
    ++log.created;
    return std::make_unique<FakeAudioDecoder>(type, &log);
  }
};

// Both readings are empty until a test sets them, which stands for a device that reports nothing.
class FakePlayoutDevice : public PlayoutDeviceInfo {
 public:
  std::optional<int> buffer_ms;
  std::optional<int> cost_ms;
  std::optional<int> GetPlayerBufferLengthMs() override { return buffer_ms; }
  std::optional<int> GetPlayThreadCostMs() override { return cost_ms; }
};

// The bytes serve as a label that turns up in the decoder log. Rate and channels travel in the
// metadata, where the fake decoder reads them, and are not encoded in the bytes.
inline std::unique_ptr<audio::AudioPacket> MakeConfig(const std::string& bytes,
                                                      int rate = 48000,
                                                      int channels = 2,
                                                      uint32_t ts = 0) {
  auto p = std::make_unique<audio::AudioPacket>();
  p->payload = CopyOnWriteBuffer(bytes.data(), bytes.size());
  p->payload_kind = audio::kAudioPayloadKindAacConfig;
  p->metadata.codec_format = audio::kAudioCodecFormatAACAlt;
  p->metadata.sample_rate = rate;
  p->metadata.channels = channels;
  p->timestamp = ts;
  return p;
}

// The defaults give a packet that decodes to a tone of peak 5000 with equal channels. Passing 0xFF
// as first makes it fail; the fourth byte is not read by the fake decoder.
inline std::unique_ptr<audio::AudioPacket> MakeCoded(uint32_t ts,
                                                     uint8_t first = 1,
                                                     uint8_t amplitude = 50,
                                                     uint8_t negate = 0) {
  auto p = std::make_unique<audio::AudioPacket>();
  const uint8_t bytes[] = {first, amplitude, negate, 0};
  p->payload = CopyOnWriteBuffer(bytes, sizeof(bytes));
  p->payload_kind = audio::kAudioPayloadKindCoded;
  p->metadata.codec_format = audio::kAudioCodecFormatAACAlt;
  p->timestamp = ts;
  return p;
}

}  // namespace testing_support
}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_AUDIO_TEST_FAKE_AUDIO_DECODER_H_
