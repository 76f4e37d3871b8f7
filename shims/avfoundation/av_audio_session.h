// Stand-in for the state of the platform's shared audio session on Linux:
// what the audio device's policies and the virtual audio hardware read
// (category, mode and options, preferred sample rate and I/O buffer
// duration, input channels, the current route's ports, output volume, the
// other-audio flag, input gain) and the setters the device calls. There is
// no system to negotiate with, so the current values are the preferred
// ones.
//
// The session's notifications carry the platform's names, user-info keys
// and values. Nothing posts them by itself: the host or a test plays the
// system with the injectors at the end, which change the state as the
// platform would and post on the given centre, on the calling thread (the
// platform, too, posts them on a thread of its own choosing).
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

#include <optional>
#include <string>
#include <vector>

#include "shims/foundation/ns_notification_center.h"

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
extern const char AVAudioSessionPortBluetoothLE[];
extern const char AVAudioSessionPortLineIn[];
extern const char AVAudioSessionPortLineOut[];
extern const char AVAudioSessionPortHDMI[];
extern const char AVAudioSessionPortAirPlay[];
extern const char AVAudioSessionPortUSBAudio[];
extern const char AVAudioSessionPortCarAudio[];

// Data-source locations, orientations and polar patterns, the platform's
// texts.
extern const char AVAudioSessionLocationUpper[];
extern const char AVAudioSessionLocationLower[];
extern const char AVAudioSessionOrientationTop[];
extern const char AVAudioSessionOrientationBottom[];
extern const char AVAudioSessionOrientationFront[];
extern const char AVAudioSessionOrientationBack[];
extern const char AVAudioSessionPolarPatternOmnidirectional[];
extern const char AVAudioSessionPolarPatternCardioid[];
extern const char AVAudioSessionPolarPatternStereo[];

// Notification names and user-info keys, the platform's texts.
extern const char AVAudioSessionInterruptionNotification[];
extern const char AVAudioSessionRouteChangeNotification[];
extern const char AVAudioSessionMediaServicesWereLostNotification[];
extern const char AVAudioSessionMediaServicesWereResetNotification[];
extern const char AVAudioSessionSilenceSecondaryAudioHintNotification[];
extern const char AVAudioSessionInterruptionTypeKey[];
extern const char AVAudioSessionInterruptionOptionKey[];
extern const char AVAudioSessionInterruptionWasSuspendedKey[];
extern const char AVAudioSessionInterruptionReasonKey[];
extern const char AVAudioSessionRouteChangeReasonKey[];
extern const char AVAudioSessionRouteChangePreviousRouteKey[];
extern const char AVAudioSessionSilenceSecondaryAudioHintTypeKey[];

// User-info values, the platform's numbers.
enum AVAudioSessionInterruptionType : unsigned long {
  AVAudioSessionInterruptionTypeEnded = 0,
  AVAudioSessionInterruptionTypeBegan = 1,
};
enum AVAudioSessionInterruptionOptions : unsigned long {
  AVAudioSessionInterruptionOptionShouldResume = 1,
};
enum AVAudioSessionInterruptionReason : unsigned long {
  AVAudioSessionInterruptionReasonDefault = 0,
  AVAudioSessionInterruptionReasonAppWasSuspended = 1,
  AVAudioSessionInterruptionReasonBuiltInMicMuted = 2,
};
enum AVAudioSessionRouteChangeReason : unsigned long {
  AVAudioSessionRouteChangeReasonUnknown = 0,
  AVAudioSessionRouteChangeReasonNewDeviceAvailable = 1,
  AVAudioSessionRouteChangeReasonOldDeviceUnavailable = 2,
  AVAudioSessionRouteChangeReasonCategoryChange = 3,
  AVAudioSessionRouteChangeReasonOverride = 4,
  AVAudioSessionRouteChangeReasonWakeFromSleep = 6,
  AVAudioSessionRouteChangeReasonNoSuitableRouteForCategory = 7,
  AVAudioSessionRouteChangeReasonRouteConfigurationChange = 8,
};
enum AVAudioSessionSilenceSecondaryAudioHintType : unsigned long {
  AVAudioSessionSilenceSecondaryAudioHintTypeEnd = 0,
  AVAudioSessionSilenceSecondaryAudioHintTypeBegin = 1,
};

// -setActive:withOptions:error: options.
enum AVAudioSessionSetActiveOptions : unsigned long {
  AVAudioSessionSetActiveOptionNotifyOthersOnDeactivation = 1,
};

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

  // What %@ prints: "<AVAudioSessionRouteDescription: inputs = (A, B);
  // outputs = (C)>", the port types in order.
  std::string description() const;
};

// One data source (microphone) of the preferred input.
struct AVAudioSessionDataSourceDescription {
  std::string dataSourceName;
  std::string location;
  std::string orientation;
  std::vector<std::string> supportedPolarPatterns;
  std::string preferredPolarPattern;
};

// Stereo input orientations, the platform's numbers.
enum AVAudioStereoOrientation : long {
  AVAudioStereoOrientationNone = 0,
  AVAudioStereoOrientationPortrait = 1,
  AVAudioStereoOrientationPortraitUpsideDown = 2,
  AVAudioStereoOrientationLandscapeRight = 3,
  AVAudioStereoOrientationLandscapeLeft = 4,
};

// The setters a scripted failure can name.
enum class AVAudioSessionSetter {
  kSetCategory,  // every form of -setCategory:
  kSetMode,
  kSetActive,
  kSetPreferredSampleRate,
  kSetPreferredIOBufferDuration,
  kSetPreferredInputNumberOfChannels,
  kSetPreferredOutputNumberOfChannels,
  kSetInputGain,
  kSetPreferredInput,
  kSetPreferredInputOrientation,
  kSetPreferredDataSource,
  kSetPreferredPolarPattern,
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
  // -setCategory:mode:options:error:, -setCategory:withOptions:error:
  // (the mode stays), -setCategory:error: (no options) and -setMode:error:.
  bool setCategory(const std::string& category,
                   const std::string& mode,
                   unsigned long options,
                   long* error);
  bool setCategory(const std::string& category,
                   unsigned long options,
                   long* error);
  bool setCategory(const std::string& category, long* error);
  bool setMode(const std::string& mode, long* error);

  bool isActive() const;
  bool setActive(bool active, long* error);
  bool setActive(bool active, unsigned long options, long* error);

  double preferredSampleRate() const;
  bool setPreferredSampleRate(double rate, long* error);
  double sampleRate() const;

  double preferredIOBufferDuration() const;
  bool setPreferredIOBufferDuration(double seconds, long* error);
  double IOBufferDuration() const;

  long preferredInputNumberOfChannels() const;
  bool setPreferredInputNumberOfChannels(long channels, long* error);
  long inputNumberOfChannels() const;
  long preferredOutputNumberOfChannels() const;
  bool setPreferredOutputNumberOfChannels(long channels, long* error);
  long outputNumberOfChannels() const;

  float inputGain() const;
  bool setInputGain(float gain, long* error);
  bool isInputGainSettable() const;

  // The port type of the preferred input; empty for none (the system
  // chooses).
  std::string preferredInput() const;
  bool setPreferredInput(const std::string& port_type, long* error);
  // The stereo orientation of the built-in input (none to start).
  AVAudioStereoOrientation preferredInputOrientation() const;
  bool setPreferredInputOrientation(AVAudioStereoOrientation orientation,
                                    long* error);
  // The preferred input's data sources (none until the host sets them) and
  // the name of the preferred one (empty for none). Setting a name the
  // list does not hold fails with -50, as a bad parameter does.
  std::vector<AVAudioSessionDataSourceDescription> preferredInputDataSources()
      const;
  std::string preferredInputDataSource() const;
  bool setPreferredInputDataSource(const std::string& name, long* error);
  // -[AVAudioSessionDataSourceDescription setPreferredPolarPattern:error:]
  // of the named source; a pattern it does not support fails with -50.
  bool setDataSourcePreferredPolarPattern(const std::string& name,
                                          const std::string& pattern,
                                          long* error);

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
  void SetInputGainSettable(bool settable);
  void SetPreferredInputDataSources(
      const std::vector<AVAudioSessionDataSourceDescription>& sources);
  // Every value back to its start (solo ambient, default mode, no options,
  // inactive, 48000 Hz, 0.02 s, one input and two output channels, gain 0.5
  // and settable, no preferred input, input orientation or data sources,
  // speaker and built-in microphone, volume 0.5, no other audio, no failures,
  // system version "17.0").
  void Reset();
};

// ---- Linux only: the system's notifications. ----
// Each posts on `center` with the shared session as sender, on the calling
// thread.

// Interruption began: the type, and from system version 10.3 the
// was-suspended flag (set when `reason` is AppWasSuspended), from 14.5 the
// reason as well. A missing `reason` leaves both keys out.
void AVAudioSessionInjectInterruptionBegan(
    std::optional<unsigned long> reason,
    NSNotificationCenter* center = NSNotificationCenter::DefaultCenter());
// Interruption ended: the type and the options (should-resume or none).
void AVAudioSessionInjectInterruptionEnded(
    bool should_resume,
    NSNotificationCenter* center = NSNotificationCenter::DefaultCenter());
// The route becomes `new_route`; posts the reason and the previous route.
void AVAudioSessionInjectRouteChange(
    AVAudioSessionRouteChangeReason reason,
    const AVAudioSessionRouteDescription& new_route,
    NSNotificationCenter* center = NSNotificationCenter::DefaultCenter());
void AVAudioSessionInjectMediaServicesWereLost(
    NSNotificationCenter* center = NSNotificationCenter::DefaultCenter());
void AVAudioSessionInjectMediaServicesWereReset(
    NSNotificationCenter* center = NSNotificationCenter::DefaultCenter());
void AVAudioSessionInjectSilenceSecondaryAudioHint(
    AVAudioSessionSilenceSecondaryAudioHintType type,
    NSNotificationCenter* center = NSNotificationCenter::DefaultCenter());

// Linux only: the system version the session's version gates compare with
// (the host's os-release number is no such version); "17.0" unless set.
std::string AVAudioSessionSystemVersion();
void SetAVAudioSessionSystemVersion(const std::string& version);

}  // namespace zy_shim

#endif  // SHIMS_AVFOUNDATION_AV_AUDIO_SESSION_H_
