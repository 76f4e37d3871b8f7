// SlowPcmAudioDecoderFactory: the PCM test decoder taking a fixed stretch of
// wall time per frame, for the jitter buffer tests whose NACK tracker
// spaces its repeat requests by the process clock. Header only; one thread.
#ifndef VEXA_AUDIO_JITTER_TEST_SLOW_PCM_AUDIO_DECODER_H_
#define VEXA_AUDIO_JITTER_TEST_SLOW_PCM_AUDIO_DECODER_H_

#include <chrono>
#include <memory>
#include <thread>

#include "testing/pcm_audio_decoder.h"

namespace vexa {
namespace test {

class SlowPcmAudioDecoder : public mav_testing::PcmAudioDecoder {
 public:
  explicit SlowPcmAudioDecoder(std::chrono::milliseconds per_frame)
      : per_frame_(per_frame) {}
  bool Decode(const mavel::audio::AudioPacket& in,
              mavel::audio::AudioPacket* out) override {
    std::this_thread::sleep_for(per_frame_);
    return PcmAudioDecoder::Decode(in, out);
  }

 private:
  const std::chrono::milliseconds per_frame_;
};

class SlowPcmAudioDecoderFactory : public mavel::audio::AudioDecoderFactory {
 public:
  explicit SlowPcmAudioDecoderFactory(std::chrono::milliseconds per_frame)
      : per_frame_(per_frame) {}
  std::unique_ptr<mavel::audio::AudioDecoderInterface> CreateAudioDecoder(
      mavel::audio::AudioCodecFormat) override {
    return std::make_unique<SlowPcmAudioDecoder>(per_frame_);
  }
  std::unique_ptr<mavel::audio::AudioDecoderInterface> CreateAudioDecoder(
      mavel::audio::AudioCodecFormat,
      mavel::audio::AudioCodecType) override {
    return std::make_unique<SlowPcmAudioDecoder>(per_frame_);
  }

 private:
  const std::chrono::milliseconds per_frame_;
};

}  // namespace test
}  // namespace vexa

#endif  // VEXA_AUDIO_JITTER_TEST_SLOW_PCM_AUDIO_DECODER_H_
