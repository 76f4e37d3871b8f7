// AudioPitchShifterEffectorInterface: the pitch and speed stage a music
// player may put between its cache and the mixer. This build has no pitch
// or speed processing: Create gives the inert AudioPitchShifterEffectorDummy
// (queries answer false or 0, no frame comes out, the rest does nothing),
// so the player reads its cache directly. Owned by one player; its
// sequence and the playout thread use it under the player's lock.
#ifndef AUDIO_BGM_AUDIO_PITCH_SHIFTER_EFFECTOR_INTERFACE_H_
#define AUDIO_BGM_AUDIO_PITCH_SHIFTER_EFFECTOR_INTERFACE_H_

#include <stddef.h>

#include <memory>

#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioPitchShifterEffectorInterface {
 public:
  static std::unique_ptr<AudioPitchShifterEffectorInterface> Create();

  virtual ~AudioPitchShifterEffectorInterface() = default;

  virtual void SetPitch(float pitch) = 0;
  virtual bool IsPitchEnabled() const = 0;
  virtual void SetSpeedRate(float rate) = 0;
  virtual bool IsSpeedRateEnabled() const = 0;
  // Frames must pass through the stage (PutFrame, RecvFrame).
  virtual bool NeedProcessed() const = 0;
  virtual void Process(AudioFrame* frame) = 0;
  virtual size_t AvailableDataSize() const = 0;
  virtual void PutFrame(const AudioFrame* frame) = 0;
  // A processed frame, or null when none is ready.
  virtual std::unique_ptr<AudioFrame> RecvFrame() = 0;
  virtual std::unique_ptr<AudioFrame> RecvFrame(int frame_ms) = 0;
  // Exactly `frame_ms` of processed audio into `out` (its description and
  // samples), reusing its storage; false, `out` untouched, while fewer are
  // ready. The playout path's form: a steady stream allocates nothing.
  virtual bool RecvFrameInto(int frame_ms, AudioFrame* out) = 0;
  virtual void Flush() = 0;
  // After a seek: forget what is queued, keep the settings.
  virtual void Restart() = 0;
  virtual void Reset() = 0;
};

class AudioPitchShifterEffectorDummy
    : public AudioPitchShifterEffectorInterface {
 public:
  void SetPitch(float pitch) override {}
  bool IsPitchEnabled() const override;
  void SetSpeedRate(float rate) override {}
  bool IsSpeedRateEnabled() const override;
  bool NeedProcessed() const override;
  void Process(AudioFrame* frame) override {}
  size_t AvailableDataSize() const override;
  void PutFrame(const AudioFrame* frame) override {}
  std::unique_ptr<AudioFrame> RecvFrame() override;
  std::unique_ptr<AudioFrame> RecvFrame(int frame_ms) override;
  bool RecvFrameInto(int frame_ms, AudioFrame* out) override;
  void Flush() override {}
  void Restart() override {}
  void Reset() override {}
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_AUDIO_PITCH_SHIFTER_EFFECTOR_INTERFACE_H_
