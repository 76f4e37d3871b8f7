// Stand-in for the state of the platform's shared audio session on Linux:
// what the audio device's policies and the virtual audio hardware read
// (category, mode and options, preferred sample rate and I/O buffer
// duration, input channels, the current route's ports, output volume, the
// other-audio flag, input gain) and the setters the device calls. There is
// no system to negotiate with, so the current values are the preferred
// ones. Notifications are not part of this stand-in.
//
// Any setter can be scripted to fail with a status (the error code the
// platform's NSError would carry); a failing setter changes nothing. The
// host or a test also sets what the system alone decides: output volume,
// other audio, the route and the system version that the session's version
// gates compare with.
//
// Every call is thread-safe (one lock; no call out while it is held).
#ifndef SHIMS_AVFOUNDATION_AV_AUDIO_SESSION_H_
#define SHIMS_AVFOUNDATION_AV_AUDIO_SESSION_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace zy_shim {

// Category and mode names, the platform's texts.
extern const char AVAudioSessionCategoryAmbient[];
extern const char AVAudioSessionCategorySoloAmbient[];
extern const char AVAudioSessionCategoryPlayback[];
extern const char AVAudioSessionCategoryRecord[];
extern const char AVAudioSessionCategoryPlayAndRecord[];
extern const char AVAudioSessionCategoryAudioProcessing[];
extern const char AVAudioSessionCategoryMultiRoute[];
extern const char AVAudioSessionModeDefault[];
extern const char AVAudioSessionModeVoiceChat[];

// Port types, the platform's texts.
extern const char AVAudioSessionPortBuiltInMic[];
extern const char AVAudioSessionPortBuiltInReceiver[];
extern const char AVAudioSessionPortBuiltInSpeaker[];
extern const char AVAudioSessionPortHeadphones[];
extern const char AVAudioSessionPortHeadsetMic[];
extern const char AVAudioSessionPortBluetoothHFP[];
extern const char AVAudioSessionPortBluetoothA2DP[];

// Category options, the platform's bit values.
enum AVAudioSessionCategoryOptions : unsigned long {
  AVAudioSessionCategoryOptionMixWithOthers = 1,
  AVAudioSessionCategoryOptionDuckOthers = 2,
  AVAudioSessionCategoryOptionAllowBluetooth = 4,
  AVAudioSessionCategoryOptionDefaultToSpeaker = 8,
  AVAudioSessionCategoryOptionInterruptSpokenAudioAndMixWithOthers = 17,
  AVAudioSessionCategoryOptionAllowBluetoothA2DP = 32,
  AVAudioSessionCategoryOptionAllowAirPlay = 64,
  AVAudioSessionCategoryOptionOverrideMutedMicrophoneInterruption = 128,
};

// -overrideOutputAudioPort: values.
enum AVAudioSessionPortOverride : unsigned long {
  AVAudioSessionPortOverrideNone = 0,
  AVAudioSessionPortOverrideSpeaker = 0x73706b72,  // 'spkr'
};

// The current route: the port type of each input and output.
struct AVAudioSessionRouteDescription {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
};

// The setters a scripted failure can name.
enum class AVAudioSessionSetter {
  kSetCategory,
  kSetActive,
  kSetPreferredSampleRate,
  kSetPreferredIOBufferDuration,
  kSetPreferredInputNumberOfChannels,
  kSetInputGain,
  kOverrideOutputAudioPort,
};

// [AVAudioSession sharedInstance]. Each setter answers true, or false with
// the status in `*error` (when given).
class AVAudioSession {
 public:
  static AVAudioSession* sharedInstance();

  std::string category() const;
  std::string mode() const;
  unsigned long categoryOptions() const;
  bool setCategory(const std::string& category,
                   const std::string& mode,
                   unsigned long options,
                   long* error);

  bool isActive() const;
  bool setActive(bool active, long* error);

  double preferredSampleRate() const;
  bool setPreferredSampleRate(double rate, long* error);
  double sampleRate() const;

  double preferredIOBufferDuration() const;
  bool setPreferredIOBufferDuration(double seconds, long* error);
  double IOBufferDuration() const;

  long preferredInputNumberOfChannels() const;
  bool setPreferredInputNumberOfChannels(long channels, long* error);
  long inputNumberOfChannels() const;

  float inputGain() const;
  bool setInputGain(float gain, long* error);

  AVAudioSessionRouteDescription currentRoute() const;
  // Speaker puts the built-in speaker in place of the receiver; none undoes
  // it.
  bool overrideOutputAudioPort(AVAudioSessionPortOverride port, long* error);

  float outputVolume() const;
  bool isOtherAudioPlaying() const;

  // Linux only: the system's side, for the host and for tests.
  // The next `times` calls of `setter` fail with `status` (0 clears it).
  void SetSetterFailure(AVAudioSessionSetter setter, long status, int times);
  void SetCurrentRoute(const AVAudioSessionRouteDescription& route);
  void SetOutputVolume(float volume);
  void SetOtherAudioPlaying(bool playing);
  // Every value back to its start (solo ambient, default mode, no options,
  // inactive, 48000 Hz, 0.02 s, one input channel, gain 0.5, speaker and
  // built-in microphone, volume 0.5, no other audio, no failures, system
  // version "17.0").
  void Reset();
};

// Linux only: the system version the session's version gates compare with
// (the host's os-release number is no such version); "17.0" unless set.
std::string AVAudioSessionSystemVersion();
void SetAVAudioSessionSystemVersion(const std::string& version);

}  // namespace zy_shim

#endif  // SHIMS_AVFOUNDATION_AV_AUDIO_SESSION_H_
