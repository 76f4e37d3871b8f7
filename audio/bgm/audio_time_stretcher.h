// AudioTimeStretcher: a pitch and speed stage that really changes the
// tempo (samples in, fewer or more samples out, pitch kept) or the pitch,
// on SoundTouch. The on-demand track puts every frame through it, at speed
// 1.0 too, so that the samples it still holds come out in order when the
// speed alternates. A frame of another sample rate or channel count starts
// it afresh in that format (what it held is dropped).
//
// The interface's Create() keeps the inert stage for music; this one is
// made by the owner that wants it. One owner, one thread at a time (the
// owner's lock). Work buffers grow to the largest frame and are reused.
#ifndef AUDIO_BGM_AUDIO_TIME_STRETCHER_H_
#define AUDIO_BGM_AUDIO_TIME_STRETCHER_H_

#include <stddef.h>

#include <memory>
#include <vector>

#include "audio/bgm/audio_pitch_shifter_effector_interface.h"

namespace soundtouch {
class SoundTouch;
}

namespace mavel {
namespace audio {

class AudioTimeStretcher : public AudioPitchShifterEffectorInterface {
 public:
  AudioTimeStretcher();
  AudioTimeStretcher(const AudioTimeStretcher&) = delete;
  AudioTimeStretcher& operator=(const AudioTimeStretcher&) = delete;
  ~AudioTimeStretcher() override;

  // AudioPitchShifterEffectorInterface:
  void SetPitch(float pitch) override;
  bool IsPitchEnabled() const override;
  // The tempo: 1.1 plays 10 % faster (fewer samples out).
  void SetSpeedRate(float rate) override;
  bool IsSpeedRateEnabled() const override;
  bool NeedProcessed() const override;
  // Puts `frame` in and refills it with as many processed samples as are
  // ready, up to its own length.
  void Process(AudioFrame* frame) override;
  size_t AvailableDataSize() const override;
  void PutFrame(const AudioFrame* frame) override;
  // Every processed sample ready, or null when none.
  std::unique_ptr<AudioFrame> RecvFrame() override;
  // Exactly `frame_ms` of processed audio, or null while fewer are ready.
  std::unique_ptr<AudioFrame> RecvFrame(int frame_ms) override;
  bool RecvFrameInto(int frame_ms, AudioFrame* out) override;
  // Pushes out what it holds (the end of a stream).
  void Flush() override;
  void Restart() override;
  void Reset() override;

  int sample_rate() const { return sample_rate_; }
  int channels() const { return channels_; }

 private:
  // Takes the format of a frame: a change starts afresh.
  bool Configure(int sample_rate, int channels);
  std::unique_ptr<AudioFrame> Receive(size_t samples_per_channel);
  // Up to `samples_per_channel` into `out`; false, `out` untouched, when
  // none are ready.
  bool ReceiveInto(size_t samples_per_channel, AudioFrame* out);
  // How many samples per channel make `frame_ms`; 0 while fewer are ready.
  size_t ReadyFor(int frame_ms) const;

  const std::unique_ptr<soundtouch::SoundTouch> touch_;
  int sample_rate_ = 0;
  int channels_ = 0;
  float pitch_ = 1.0f;
  float speed_ = 1.0f;
  uint32_t timestamp_ms_ = 0;
  std::vector<float> in_;
  std::vector<float> out_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_AUDIO_TIME_STRETCHER_H_
