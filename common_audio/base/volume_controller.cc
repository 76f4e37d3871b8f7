/*
 * Keeps a volume and its fixed-point gain in one atomic word and applies them to 16-bit PCM in
 * place. Setting a volume clamps it, works out the gain and stores both at once; the frame form of
 * Process loads that word once, so a block is not scaled with a mix of two settings. It then hands
 * the raw bytes to the buffer form, which chooses by volume: zeroing, integer attenuation, nothing
 * at 100, or the digital processor's boost, which carries state from block to block.
 */
#include "common_audio/base/volume_controller.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace mavel {
namespace audio {

namespace {

// The gain goes through uint32_t so that a negative value cannot spread its sign bits into the
// volume half.
uint64_t Pack(int volume, int32_t gain_q16) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(volume)) << 32) |
         static_cast<uint32_t>(gain_q16);
}

int UnpackVolume(uint64_t packed) {
  return static_cast<int>(static_cast<uint32_t>(packed >> 32));
}

int32_t UnpackGain(uint64_t packed) {
  return static_cast<int32_t>(static_cast<uint32_t>(packed));
}

int ClampVolume(int volume) {
  return std::clamp(volume, VolumeController::kMinVolume,
                    VolumeController::kMaxVolume);
}

// Attenuation in integers: (gain * s) / 65536 with arithmetic shifts.
void Attenuate(uint8_t* bytes, size_t samples, int32_t gain_q16) {
  const int32_t low = gain_q16 & 0xFFFF;
  const int32_t high = gain_q16 >> 16;
  if (high == 0) {
    // Every volume below 100: the result never outgrows the sample. The
    // product is taken as a signed 16 x 16 high half plus the sample once
    // more when the gain's top bit is set (the same value), a form the
    // compiler turns into a vector multiply on every target (guarded by
    // audio_chain_bench).
    const int16_t low16 = static_cast<int16_t>(low);
    // With gain 49152 (0.75) low16 is -16384 and carry is 1: a sample of 1000 gives -250 + 1000 =
    // 750. The shift rounds down, so a sample of -1 stays -1 at every gain above 0 in this branch.
    const int16_t carry = low >= 0x8000 ? 1 : 0;
    for (size_t i = 0; i < samples; ++i) {
      int16_t s;
      memcpy(&s, bytes + i * 2, 2);
      const int16_t out = static_cast<int16_t>(
          ((static_cast<int32_t>(s) * low16) >> 16) + carry * s);
      memcpy(bytes + i * 2, &out, 2);
    }
    return;
  }
  for (size_t i = 0; i < samples; ++i) {
    int16_t s;
    memcpy(&s, bytes + i * 2, 2);
    // The low product just fits 32 bits, being at most 65535 * 32768 in size. The high part needs
    // 64 bits, since a large gain would overflow before the clamp can saturate it.
    const int64_t v = ((low * static_cast<int32_t>(s)) >> 16) +
                      static_cast<int64_t>(high) * s;
    const int16_t out =
        static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
    memcpy(bytes + i * 2, &out, 2);
  }
}

}  // namespace

VolumeController::VolumeController()
    : volume_and_gain_(Pack(kUnityVolume, GetVolumeFromLinear(kUnityVolume))) {}

VolumeController::~VolumeController() = default;

void VolumeController::SetVolume(int volume) {
  volume = ClampVolume(volume);
  volume_and_gain_.store(Pack(volume, GetVolumeFromLinear(volume)),
                         std::memory_order_relaxed);
}

int VolumeController::GetVolume() const {
  return UnpackVolume(volume_and_gain_.load(std::memory_order_relaxed));
}

void VolumeController::Reset() {
  SetVolume(kUnityVolume);
}

void VolumeController::Process(AudioFrame* frame) {
  if (!frame || frame->GetSize() == 0 ||
      frame->GetAudioFrameFormat() != kAudioCodecFormatPCM)
    return;
  const uint64_t packed = volume_and_gain_.load(std::memory_order_relaxed);
  const int volume = UnpackVolume(packed);
  if (volume == kUnityVolume)
    return;
  const AudioMetadata metadata{frame->GetSampleRate(), frame->GetChannels(),
                               kAudioCodecFormatPCM};
  // The buffer form makes the same checks but reports nothing back; without these, a frame whose
  // samples were left alone would still have its energy set to 0 at volume 0.
  if (metadata.sample_rate <= 0 || metadata.channels <= 0 ||
      frame->GetSize() % (2 * static_cast<size_t>(metadata.channels)) != 0)
    return;
  Process(std::span<uint8_t>(frame->GetMutableData(), frame->GetSize()),
          metadata, volume, UnpackGain(packed));
  if (volume == kMinVolume)
    frame->SetEnergy(0);
}

void VolumeController::Process(std::span<uint8_t> pcm,
                               const AudioMetadata& metadata,
                               int volume,
                               int32_t gain_q16) {
  if (pcm.empty() || !pcm.data())
    return;
  if (metadata.sample_rate <= 0 || metadata.channels <= 0 ||
      metadata.format != kAudioCodecFormatPCM ||
      pcm.size() % (2 * static_cast<size_t>(metadata.channels)) != 0)
    return;
  volume = ClampVolume(volume);
  if (volume == kMinVolume) {
    memset(pcm.data(), 0, pcm.size());
  } else if (volume < kUnityVolume) {
    Attenuate(pcm.data(), pcm.size() / 2, gain_q16);
  } else if (volume > kUnityVolume) {
    // Volume 101 takes index 1 (1 dB) and 150 takes index 50 (25.5 dB).
    digital_.ApplyDigitalVolume(pcm, metadata,
                                static_cast<unsigned>(volume - kUnityVolume));
  }
}

// static
int32_t VolumeController::GetVolumeFromLinear(int volume) {
  // -15 dB at 50: the lower segment ends at half the upper one's value.
  static const float kMiddleRatio = static_cast<float>(pow(10.0, -0.75));
  float g;
  if (volume <= 50) {
    // Volume 50 gives 0.0889, or 5827 in Q16; 51 comes from the other branch and gives 0.184, or
    // 12064.
    g = (static_cast<float>(volume) * kMiddleRatio) / 100.0f;
  } else {
    const float db = (static_cast<float>(100 - volume) * -30.0f / 100.0f);
    g = static_cast<float>(pow(10.0, db / 20.0f));
  }
  if (g <= 0.0f)
    return 0;
  float q;
  // Both branches give 2.0 at g = 2, so the curve has no jump there. Volume 150 is 5.62 before the
  // knee and 2.518 after it.
  if (g <= 2.0f) {
    q = roundf(g * 65536.0f);
  } else {
    // Above 2.0 the gain grows with the cube root: a soft knee.
    q = roundf((2.0f - cbrtf(2.0f) + cbrtf(g)) * 65536.0f);
  }
  if (q >= 2147483647.0f)
    return 2147483647;
  return static_cast<int32_t>(q);
}

}  // namespace audio
}  // namespace mavel
