// RemoteAudioTrack: the played audio of one remote user. The room's remote
// audio stream makes it and adds it to the engine, whose mixer pulls it on
// the playout thread; each pull fetches decoded audio from the stream (the
// client), brings it to the mixer's rate, applies the track's volume,
// meters its peak and spectrum and shows it to the app's data callback.
//
// Shared by the stream and the engine's track list; the last reference
// destroys it. Pulls run on the playout thread; volume, mute, spectrum,
// level reads and callback changes come from other threads: the mute flag
// and the peak are atomic, the volume controller, the spectrum calculator
// and the callback holder carry their own synchronisation.
#ifndef AUDIO_REMOTE_AUDIO_TRACK_H_
#define AUDIO_REMOTE_AUDIO_TRACK_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_track.h"
#include "audio/data_callback/remote_audio_stream_callback_holder.h"
#include "audio/dsp_processing/audio_spatial_effector_interface.h"
#include "common_audio/base/audio_spectrum_calculator.h"
#include "common_audio/base/volume_controller.h"
#include "common_audio/data_callback/pcm_format.h"
#include "common_audio/resampler/audio_resample_interface.h"

namespace mavel {
namespace audio {

class RemoteAudioTrack : public AudioTrack {
 public:
  // The remote audio stream behind the track. It removes the track from
  // the engine before it goes, so the pointer stays valid for every pull.
  class Client {
   public:
    // `frame_length_ms` of decoded audio into `frame` (data, rate,
    // channels, energy...), `muted` from the packet. 0 or more on success,
    // negative when there is no audio.
    virtual int GetAudioFrame(int frame_length_ms,
                              AudioFrame* frame,
                              bool* muted) = 0;

   protected:
    virtual ~Client() = default;
  };

  // `spatial_effector` (the engine's, may be null) is not owned and must
  // outlive the track.
  RemoteAudioTrack(Client* client,
                   const std::string& id,
                   AudioSpatialEffectorInterface* spatial_effector = nullptr);
  RemoteAudioTrack(const RemoteAudioTrack&) = delete;
  RemoteAudioTrack& operator=(const RemoteAudioTrack&) = delete;

  // AudioTrack:
  AudioFrameInfo GetAudioFrameWithInfo(int sample_rate,
                                       int frame_length_ms,
                                       AudioFrame* frame) override;
  std::string Id() const override;
  void Mute(bool mute) override;
  int GetAudioTrackType() const override;

  // 0..150, 100 leaves the audio as decoded.
  void SetVolume(unsigned volume);
  unsigned GetVolume() const;
  // The level (0..100) of the loudest frame played since the last read.
  int GetVolumeLevel();

  void EnableAudioSpectrumCalculate(bool enable);
  // A copy of the latest spectrum; empty while calculation is off.
  std::vector<float> GetAudioSpectrumData();

  // Null removes the callback (not owned).
  void SetRemoteStreamDataCallback(RemoteAudioStreamDataCallback* callback);
  // Always delivered read-only.
  void SetRemoteStreamDataCallbackFormat(const DataCallbackFormat& format);

 protected:
  ~RemoteAudioTrack() override;

 private:
  // Brings `frame` to `sample_rate` (same channels); false when no
  // converter can be made.
  bool Resample(int sample_rate, AudioFrame* frame);
  void RaisePeak(int16_t energy);

  Client* const client_;
  const std::string id_;
  AudioSpatialEffectorInterface* const spatial_effector_;

  // Playout thread only.
  AudioFrame resample_frame_;
  std::unique_ptr<AudioResampleInterface> resampler_;

  std::atomic<bool> muted_{false};
  // Raised by pulls, taken (and reset) by level reads.
  std::atomic<int16_t> peak_{0};

  VolumeController volume_;
  RemoteAudioStreamCallbackHolder callback_holder_;
  AudioSpectrumCalculator spectrum_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_REMOTE_AUDIO_TRACK_H_
