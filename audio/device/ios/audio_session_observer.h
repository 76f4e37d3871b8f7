// AudioSessionObserver: the engine-side receiver of the platform audio
// session's events (interruptions, route changes, media services, output
// volume, other apps, device orientation). The iOS audio device implements
// it; the session manager's delegate adapter calls it, always on the
// device's work thread, in the order the events happened.
#ifndef AUDIO_DEVICE_IOS_AUDIO_SESSION_OBSERVER_H_
#define AUDIO_DEVICE_IOS_AUDIO_SESSION_OBSERVER_H_

#include <stdint.h>

#include <string>

namespace mavel {
namespace audio {

// Why the session was interrupted.
enum InterruptionReason : int32_t {
  kInterruptionReasonUnknown = -1,
  kInterruptionReasonOtherAudioSession = 0,
  kInterruptionReasonSystemSuspension = 1,
  kInterruptionReasonBuiltInMicMuted = 2,
};

// One route change: the platform's reason (0 unknown, 1 new device
// available, 2 old device unavailable, 3 category change, 4 override, 6 wake
// from sleep, 7 no suitable route for category, 8 route configuration
// change) and the port types of the first input and output before and
// after; a missing port is an empty text.
struct AudioSessionRouteChangeDetail {
  int32_t reason = 0;
  std::string previous_input_port;
  std::string current_input_port;
  std::string previous_output_port;
  std::string current_output_port;
};

class AudioSessionObserver {
 public:
  virtual void OnAudioSessionInterruptionBegin(InterruptionReason reason) = 0;
  virtual void OnAudioSessionInterruptionEnd(bool should_resume) = 0;
  virtual void OnAudioSessionRouteChange(
      const AudioSessionRouteChangeDetail& detail) = 0;
  virtual void onAudioSessionMediaServerTerminated() = 0;
  virtual void onAudioSessionMediaServerReset() = 0;
  virtual void OnAudioSessionOutputVolumeChanged(int volume) = 0;
  virtual void OnAudioSessionOtherAppPlayoutStateChanged(bool is_playing) = 0;
  virtual void OnDeviceOrientationDidChange() = 0;

  virtual ~AudioSessionObserver() = default;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_IOS_AUDIO_SESSION_OBSERVER_H_
