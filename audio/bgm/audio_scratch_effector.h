// AudioScratchEffector: the scratch (variable-rate, either direction) stage
// a music player may put between its cache and the mixer, made on first
// need. This build has no scratch processing: Create gives the inert
// AudioScratchEffectorDummy (queries answer false, no frame comes out, the
// rest does nothing), so the player reads its cache directly. Owned by one
// player; used under the player's lock.
#ifndef AUDIO_BGM_AUDIO_SCRATCH_EFFECTOR_H_
#define AUDIO_BGM_AUDIO_SCRATCH_EFFECTOR_H_

#include <memory>

#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioScratchEffector {
 public:
  static std::unique_ptr<AudioScratchEffector> Create();

  virtual ~AudioScratchEffector() = default;

  virtual void SetScratchEffectEnabled(bool enabled) = 0;
  virtual bool IsScratchEffectEnabled() const = 0;
  virtual void SetSpeedRate(float rate) = 0;
  virtual void PutFrame(const AudioFrame* frame) = 0;
  // A processed frame, or null when none is ready.
  virtual std::unique_ptr<AudioFrame> RecvFrame() = 0;
  virtual std::unique_ptr<AudioFrame> RecvFrame(int frame_ms) = 0;
  // A processed frame into `out` (its description and samples), reusing
  // its storage; false, `out` untouched, when none is ready. The playout
  // path's form: a steady stream allocates nothing.
  virtual bool RecvFrameInto(int frame_ms, AudioFrame* out) = 0;
  // After a seek: forget what is queued.
  virtual void Clean() = 0;
  virtual void Reset() = 0;
};

class AudioScratchEffectorDummy : public AudioScratchEffector {
 public:
  void SetScratchEffectEnabled(bool enabled) override {}
  bool IsScratchEffectEnabled() const override;
  void SetSpeedRate(float rate) override {}
  void PutFrame(const AudioFrame* frame) override {}
  std::unique_ptr<AudioFrame> RecvFrame() override;
  std::unique_ptr<AudioFrame> RecvFrame(int frame_ms) override;
  bool RecvFrameInto(int frame_ms, AudioFrame* out) override;
  void Clean() override {}
  void Reset() override {}
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_AUDIO_SCRATCH_EFFECTOR_H_
