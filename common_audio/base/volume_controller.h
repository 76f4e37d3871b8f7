// VolumeController: one volume setting of the engine (playout, capture,
// loopback, ear monitor, a remote track, music...). Volume 0..150: 100
// leaves the audio untouched, below attenuates along a fixed curve, 0
// silences, above boosts through VolumeDigitalProcessor. SetVolume,
// GetVolume and Reset may come from any thread; Process and the digital
// processor belong to the one audio thread that processes the stream.
#ifndef COMMON_AUDIO_BASE_VOLUME_CONTROLLER_H_
#define COMMON_AUDIO_BASE_VOLUME_CONTROLLER_H_

#include <stdint.h>

#include <atomic>
#include <span>

#include "common_audio/base/audio_metadata.h"
#include "common_audio/base/volume_digital_processor.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class VolumeController {
 public:
  static constexpr int kMinVolume = 0;
  static constexpr int kUnityVolume = 100;
  static constexpr int kMaxVolume = 150;

  VolumeController();
  VolumeController(const VolumeController&) = delete;
  VolumeController& operator=(const VolumeController&) = delete;
  ~VolumeController();

  // Clamped to 0..150.
  void SetVolume(int volume);
  int GetVolume() const;
  // Back to 100.
  void Reset();

  // Applies the volume to the frame's 16-bit PCM in place; at volume 0 the
  // frame's energy becomes 0 too. Frames without a rate or channel count,
  // encoded frames and payloads that are not whole frames stay as they
  // came.
  void Process(AudioFrame* frame);
  // The same on a bare buffer with the given volume and its Q16 gain (the
  // gain is not used above 100).
  void Process(std::span<uint8_t> pcm,
               const AudioMetadata& metadata,
               int volume,
               int32_t gain_q16);

  // The linear gain of `volume` in Q16 (65536 = 1.0).
  static int32_t GetVolumeFromLinear(int volume);

 private:
  // The volume in the high half and its Q16 gain in the low half, so that
  // a block reads both from the same SetVolume.
  std::atomic<uint64_t> volume_and_gain_;
  VolumeDigitalProcessor digital_;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_BASE_VOLUME_CONTROLLER_H_
