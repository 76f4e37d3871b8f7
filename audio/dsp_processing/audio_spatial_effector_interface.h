// AudioSpatialEffectorInterface: 3D spatial audio for remote voices, placed
// by the positions of the local and the remote users. Owned by the audio
// engine; positions come from the room's callers, processing from the
// playout thread through the remote tracks. This engine has only the inert
// implementation (Create): it never reports itself enabled, so the remote
// tracks never hand it audio.
#ifndef AUDIO_DSP_PROCESSING_AUDIO_SPATIAL_EFFECTOR_INTERFACE_H_
#define AUDIO_DSP_PROCESSING_AUDIO_SPATIAL_EFFECTOR_INTERFACE_H_

#include <memory>
#include <string>

#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioSpatialEffectorInterface {
 public:
  static std::unique_ptr<AudioSpatialEffectorInterface> Create();

  virtual ~AudioSpatialEffectorInterface() = default;

  virtual bool IsSpatializerEnabled() = 0;
  virtual void SetSpatializerEnabled(bool enabled) = 0;
  virtual void SetSpatializerAttenuationCurve(float ratio) = 0;
  virtual void SetSpatializerReceivingRange(const std::string& user_id,
                                            int range) = 0;
  // Three coordinates each.
  virtual void UpdateSelfPosition(int* position,
                                  float* axis_forward,
                                  float* axis_right,
                                  float* axis_up) = 0;
  virtual void UpdateRemotePosition(const std::string& user_id,
                                    int* position) = 0;
  // In place.
  virtual void Process(const std::string& user_id,
                       AudioFrame* frame,
                       int sample_rate) = 0;
  virtual void RemoveUser(const std::string& user_id) = 0;
  virtual void Clean() = 0;
};

class AudioSpatialEffectorDummy : public AudioSpatialEffectorInterface {
 public:
  AudioSpatialEffectorDummy();
  ~AudioSpatialEffectorDummy() override;

  bool IsSpatializerEnabled() override;
  void SetSpatializerEnabled(bool enabled) override;
  void SetSpatializerAttenuationCurve(float ratio) override;
  void SetSpatializerReceivingRange(const std::string& user_id,
                                    int range) override;
  void UpdateSelfPosition(int* position,
                          float* axis_forward,
                          float* axis_right,
                          float* axis_up) override;
  void UpdateRemotePosition(const std::string& user_id, int* position) override;
  void Process(const std::string& user_id,
               AudioFrame* frame,
               int sample_rate) override;
  void RemoveUser(const std::string& user_id) override;
  void Clean() override;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DSP_PROCESSING_AUDIO_SPATIAL_EFFECTOR_INTERFACE_H_
