/*
 * Keeps a simulated audio session in one process-wide record and lets callers drive it by hand.
 * Getters copy values out and setters store them under a single mutex; a setter first checks
 * whether a failure has been scripted for it. The static Set... methods and Reset change what the
 * session reports, while the Inject functions post notifications as the system would. Posting
 * happens with the mutex released, so an observer can query the session. The mutex is not
 * recursive, so code that holds it must not call a public accessor.
 */
#include "shims/avfoundation/av_audio_session.h"

#include <stdio.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace zy_shim {

const char AVAudioSessionCategoryAmbient[] = "AVAudioSessionCategoryAmbient";
const char AVAudioSessionCategorySoloAmbient[] =
    "AVAudioSessionCategorySoloAmbient";
const char AVAudioSessionCategoryPlayback[] = "AVAudioSessionCategoryPlayback";
const char AVAudioSessionCategoryRecord[] = "AVAudioSessionCategoryRecord";
const char AVAudioSessionCategoryPlayAndRecord[] =
    "AVAudioSessionCategoryPlayAndRecord";
const char AVAudioSessionCategoryAudioProcessing[] =
    "AVAudioSessionCategoryAudioProcessing";
const char AVAudioSessionCategoryMultiRoute[] =
    "AVAudioSessionCategoryMultiRoute";
const char AVAudioSessionModeDefault[] = "AVAudioSessionModeDefault";
const char AVAudioSessionModeVoiceChat[] = "AVAudioSessionModeVoiceChat";

// Routes hold port types as strings, so overrideOutputAudioPort compares them with these by
// content.
const char AVAudioSessionPortBuiltInMic[] = "MicrophoneBuiltIn";
const char AVAudioSessionPortBuiltInReceiver[] = "Receiver";
const char AVAudioSessionPortBuiltInSpeaker[] = "Speaker";
const char AVAudioSessionPortHeadphones[] = "Headphones";
const char AVAudioSessionPortHeadsetMic[] = "MicrophoneWired";
const char AVAudioSessionPortBluetoothHFP[] = "BluetoothHFP";
const char AVAudioSessionPortBluetoothA2DP[] = "BluetoothA2DPOutput";
const char AVAudioSessionPortBluetoothLE[] = "BluetoothLE";
const char AVAudioSessionPortLineIn[] = "LineIn";
const char AVAudioSessionPortLineOut[] = "LineOut";
const char AVAudioSessionPortHDMI[] = "HDMIOutput";
const char AVAudioSessionPortAirPlay[] = "AirPlay";
const char AVAudioSessionPortUSBAudio[] = "USBAudio";
const char AVAudioSessionPortCarAudio[] = "CarAudio";

const char AVAudioSessionLocationUpper[] = "Upper";
const char AVAudioSessionLocationLower[] = "Lower";
const char AVAudioSessionOrientationTop[] = "Top";
const char AVAudioSessionOrientationBottom[] = "Bottom";
const char AVAudioSessionOrientationFront[] = "Front";
const char AVAudioSessionOrientationBack[] = "Back";
const char AVAudioSessionPolarPatternOmnidirectional[] = "Omnidirectional";
const char AVAudioSessionPolarPatternCardioid[] = "Cardioid";
const char AVAudioSessionPolarPatternStereo[] = "Stereo";

const char AVAudioSessionInterruptionNotification[] =
    "AVAudioSessionInterruptionNotification";
const char AVAudioSessionRouteChangeNotification[] =
    "AVAudioSessionRouteChangeNotification";
const char AVAudioSessionMediaServicesWereLostNotification[] =
    "AVAudioSessionMediaServicesWereLostNotification";
const char AVAudioSessionMediaServicesWereResetNotification[] =
    "AVAudioSessionMediaServicesWereResetNotification";
const char AVAudioSessionSilenceSecondaryAudioHintNotification[] =
    "AVAudioSessionSilenceSecondaryAudioHintNotification";
const char AVAudioSessionInterruptionTypeKey[] =
    "AVAudioSessionInterruptionTypeKey";
const char AVAudioSessionInterruptionOptionKey[] =
    "AVAudioSessionInterruptionOptionKey";
const char AVAudioSessionInterruptionWasSuspendedKey[] =
    "AVAudioSessionInterruptionWasSuspendedKey";
const char AVAudioSessionInterruptionReasonKey[] =
    "AVAudioSessionInterruptionReasonKey";
const char AVAudioSessionRouteChangeReasonKey[] =
    "AVAudioSessionRouteChangeReasonKey";
const char AVAudioSessionRouteChangePreviousRouteKey[] =
    "AVAudioSessionRouteChangePreviousRouteKey";
const char AVAudioSessionSilenceSecondaryAudioHintTypeKey[] =
    "AVAudioSessionSilenceSecondaryAudioHintTypeKey";

namespace {

// A scripted result for one setter: the status to report and how many more calls will get it. An
// entry in the map has times above zero, since SetSetterFailure does not store others and
// TakeFailure erases one that reaches zero.
struct Failure {
  long status = 0;
  int times = 0;
};

// The whole state of the simulated session. The initializers are the starting values, and Reset
// returns to them by assigning a fresh object, so a field added here is reset without further
// code.
struct SessionState {
  std::string category = AVAudioSessionCategorySoloAmbient;
  std::string mode = AVAudioSessionModeDefault;
  unsigned long options = 0;
  bool active = false;
  double preferred_rate = 48000;
  double preferred_io_duration = 0.02;
  long preferred_input_channels = 1;
  long preferred_output_channels = 2;
  float input_gain = 0.5f;
  bool input_gain_settable = true;
  std::string preferred_input;
  AVAudioStereoOrientation input_orientation = AVAudioStereoOrientationNone;
  std::vector<AVAudioSessionDataSourceDescription> data_sources;
  std::string preferred_data_source;
  // Starts with one input and one output port.
  AVAudioSessionRouteDescription route{{AVAudioSessionPortBuiltInMic},
                                       {AVAudioSessionPortBuiltInSpeaker}};
  float output_volume = 0.5f;
  bool other_audio_playing = false;
  std::string system_version = "17.0";
  // Keyed by setter, so there is at most one pending script for each; a later one replaces it.
  std::map<AVAudioSessionSetter, Failure> failures;
};

// Pairs the state with the mutex that guards it. Reset replaces only the state, as a mutex can be
// neither assigned nor swapped while held.
struct Session {
  std::mutex mutex;
  SessionState state;
};

// Created on first use, which C++ makes thread-safe, and never deleted, so calls made while other
// static objects are being destroyed still find it.
Session& GetSession() {
  static Session* session = new Session;
  return *session;
}

// Under the lock: consumes one scripted failure of `setter`.
bool TakeFailure(SessionState& s, AVAudioSessionSetter setter, long* error) {
  // With times at 2, two calls report the failure, the second erases the entry, and the third goes
  // through.
  auto it = s.failures.find(setter);
  if (it == s.failures.end() || it->second.times <= 0)
    return false;
  // The failure is consumed even when the caller passes no place for the status.
  if (error)
    *error = it->second.status;
  if (--it->second.times == 0)
    s.failures.erase(it);
  return true;
}

// Runs `fn` on the state under the lock. The plain auto return type drops references, so the
// caller gets a copy made before the lock is released.
template <typename Fn>
auto Read(Fn fn) {
  Session& session = GetSession();
  std::lock_guard<std::mutex> lock(session.mutex);
  return fn(session.state);
}

// Common path of the setters that accept any value. The scripted failure is tested and the change
// made under one lock, so no other thread sees a half-applied setting. On success `error` is left
// untouched; a caller must go by the return value.
template <typename Fn>
bool Write(AVAudioSessionSetter setter, long* error, Fn fn) {
  Session& session = GetSession();
  std::lock_guard<std::mutex> lock(session.mutex);
  // Tested before `fn` runs, so a failed setter leaves the state as it was.
  if (TakeFailure(session.state, setter, error))
    return false;
  fn(session.state);
  return true;
}

}  // namespace

// static
AVAudioSession* AVAudioSession::sharedInstance() {
  // Handed out as the sender of the injected notifications as well. The values its methods work on
  // are in GetSession(), not in this object.
  static AVAudioSession* instance = new AVAudioSession;
  return instance;
}

std::string AVAudioSession::category() const {
  return Read([](const SessionState& s) { return s.category; });
}

std::string AVAudioSession::mode() const {
  return Read([](const SessionState& s) { return s.mode; });
}

unsigned long AVAudioSession::categoryOptions() const {
  return Read([](const SessionState& s) { return s.options; });
}

// Replaces category, mode and options together. The three overloads share one setter key, so a
// scripted failure hits whichever of them is called next.
bool AVAudioSession::setCategory(const std::string& category,
                                 const std::string& mode,
                                 unsigned long options,
                                 long* error) {
  return Write(AVAudioSessionSetter::kSetCategory, error, [&](SessionState& s) {
    s.category = category;
    s.mode = mode;
    s.options = options;
  });
}

// Leaves the mode as it was, unlike the overload that takes one.
bool AVAudioSession::setCategory(const std::string& category,
                                 unsigned long options,
                                 long* error) {
  return Write(AVAudioSessionSetter::kSetCategory, error, [&](SessionState& s) {
    s.category = category;
    s.options = options;
  });
}

bool AVAudioSession::setCategory(const std::string& category, long* error) {
  return Write(AVAudioSessionSetter::kSetCategory, error, [&](SessionState& s) {
    s.category = category;
    // Options of the previous category do not carry over, while the mode does.
    s.options = 0;
  });
}

bool AVAudioSession::setMode(const std::string& mode, long* error) {
  return Write(AVAudioSessionSetter::kSetMode, error,
               [&](SessionState& s) { s.mode = mode; });
}

bool AVAudioSession::isActive() const {
  return Read([](const SessionState& s) { return s.active; });
}

bool AVAudioSession::setActive(bool active, long* error) {
  return Write(AVAudioSessionSetter::kSetActive, error,
               [&](SessionState& s) { s.active = active; });
}

// The options are ignored. Going through the other overload means one call consumes one scripted
// failure, not two.
bool AVAudioSession::setActive(bool active,
                               unsigned long /*options*/,
                               long* error) {
  // Nothing here hears the other apps that deactivation would notify.
  return setActive(active, error);
}

double AVAudioSession::preferredSampleRate() const {
  return Read([](const SessionState& s) { return s.preferred_rate; });
}

bool AVAudioSession::setPreferredSampleRate(double rate, long* error) {
  return Write(AVAudioSessionSetter::kSetPreferredSampleRate, error,
               [&](SessionState& s) { s.preferred_rate = rate; });
}

// The simulated hardware grants whatever was asked for, so the actual rate equals the preferred
// one. After setPreferredSampleRate(44100) this returns 44100, with the session active or not.
double AVAudioSession::sampleRate() const {
  return preferredSampleRate();
}

double AVAudioSession::preferredIOBufferDuration() const {
  return Read([](const SessionState& s) { return s.preferred_io_duration; });
}

bool AVAudioSession::setPreferredIOBufferDuration(double seconds, long* error) {
  return Write(AVAudioSessionSetter::kSetPreferredIOBufferDuration, error,
               [&](SessionState& s) { s.preferred_io_duration = seconds; });
}

// As with the sample rate, the last requested duration is reported as the one in effect.
double AVAudioSession::IOBufferDuration() const {
  return preferredIOBufferDuration();
}

long AVAudioSession::preferredInputNumberOfChannels() const {
  return Read([](const SessionState& s) { return s.preferred_input_channels; });
}

bool AVAudioSession::setPreferredInputNumberOfChannels(long channels,
                                                       long* error) {
  return Write(AVAudioSessionSetter::kSetPreferredInputNumberOfChannels, error,
               [&](SessionState& s) { s.preferred_input_channels = channels; });
}

// Follows the preference alone; the inputs of the current route are not consulted.
long AVAudioSession::inputNumberOfChannels() const {
  return preferredInputNumberOfChannels();
}

long AVAudioSession::preferredOutputNumberOfChannels() const {
  return Read(
      [](const SessionState& s) { return s.preferred_output_channels; });
}

bool AVAudioSession::setPreferredOutputNumberOfChannels(long channels,
                                                        long* error) {
  return Write(
      AVAudioSessionSetter::kSetPreferredOutputNumberOfChannels, error,
      [&](SessionState& s) { s.preferred_output_channels = channels; });
}

// Follows the preference alone, like the input count.
long AVAudioSession::outputNumberOfChannels() const {
  return preferredOutputNumberOfChannels();
}

float AVAudioSession::inputGain() const {
  return Read([](const SessionState& s) { return s.input_gain; });
}

// Stores the gain without a range check and whether or not isInputGainSettable() is true.
bool AVAudioSession::setInputGain(float gain, long* error) {
  return Write(AVAudioSessionSetter::kSetInputGain, error,
               [&](SessionState& s) { s.input_gain = gain; });
}

bool AVAudioSession::isInputGainSettable() const {
  return Read([](const SessionState& s) { return s.input_gain_settable; });
}

std::string AVAudioSession::preferredInput() const {
  return Read([](const SessionState& s) { return s.preferred_input; });
}

// The port type is stored unchecked: it need not be in the current route, and the route does not
// change. Data sources, in contrast, are looked up before they are accepted.
bool AVAudioSession::setPreferredInput(const std::string& port_type,
                                       long* error) {
  return Write(AVAudioSessionSetter::kSetPreferredInput, error,
               [&](SessionState& s) { s.preferred_input = port_type; });
}

AVAudioStereoOrientation AVAudioSession::preferredInputOrientation() const {
  return Read([](const SessionState& s) { return s.input_orientation; });
}

bool AVAudioSession::setPreferredInputOrientation(
    AVAudioStereoOrientation orientation,
    long* error) {
  return Write(AVAudioSessionSetter::kSetPreferredInputOrientation, error,
               [&](SessionState& s) { s.input_orientation = orientation; });
}

// Returns copies, so changing an element does not reach the session;
// setDataSourcePreferredPolarPattern does that.
std::vector<AVAudioSessionDataSourceDescription>
AVAudioSession::preferredInputDataSources() const {
  return Read([](const SessionState& s) { return s.data_sources; });
}

std::string AVAudioSession::preferredInputDataSource() const {
  return Read([](const SessionState& s) { return s.preferred_data_source; });
}

namespace {

// Reported when a data source name is unknown or a polar pattern is not among those the source
// supports.
constexpr long kBadParameter = -50;

// Call with the mutex held. The result points into the state's vector, so it is valid only until
// the lock is released or the list is replaced; null means no source has that name. With duplicate
// names the first one wins.
AVAudioSessionDataSourceDescription* FindSource(SessionState& s,
                                                const std::string& name) {
  for (AVAudioSessionDataSourceDescription& source : s.data_sources) {
    if (source.dataSourceName == name)
      return &source;
  }
  return nullptr;
}

}  // namespace

// Does not use Write because it can also fail on its argument, which has to be checked under the
// same lock as the change.
bool AVAudioSession::setPreferredInputDataSource(const std::string& name,
                                                 long* error) {
  Session& session = GetSession();
  std::lock_guard<std::mutex> lock(session.mutex);
  // A scripted failure comes before validation, so it is consumed and its status reported even for
  // an unknown name.
  if (TakeFailure(session.state, AVAudioSessionSetter::kSetPreferredDataSource,
                  error)) {
    return false;
  }
  // Nothing is stored for an unknown name, so the earlier choice stays. With the initial empty
  // list each name is refused until SetPreferredInputDataSources has supplied sources.
  if (!FindSource(session.state, name)) {
    if (error)
      *error = kBadParameter;
    return false;
  }
  session.state.preferred_data_source = name;
  return true;
}

// Changes the pattern of the named source, which need not be the preferred one.
bool AVAudioSession::setDataSourcePreferredPolarPattern(
    const std::string& name,
    const std::string& pattern,
    long* error) {
  Session& session = GetSession();
  std::lock_guard<std::mutex> lock(session.mutex);
  if (TakeFailure(session.state,
                  AVAudioSessionSetter::kSetPreferredPolarPattern, error)) {
    return false;
  }
  AVAudioSessionDataSourceDescription* source = FindSource(session.state, name);
  // The null test must come first, since the search reads the source's list. An unknown source and
  // an unsupported pattern give the same status.
  if (!source || std::find(source->supportedPolarPatterns.begin(),
                           source->supportedPolarPatterns.end(),
                           pattern) == source->supportedPolarPatterns.end()) {
    if (error)
      *error = kBadParameter;
    return false;
  }
  // Written into the stored list itself, so the next preferredInputDataSources() shows it.
  source->preferredPolarPattern = pattern;
  return true;
}

AVAudioSessionRouteDescription AVAudioSession::currentRoute() const {
  return Read([](const SessionState& s) { return s.route; });
}

// Edits the outputs of the current route in place and posts no route change notification;
// AVAudioSessionInjectRouteChange is the way to get one.
bool AVAudioSession::overrideOutputAudioPort(AVAudioSessionPortOverride port,
                                             long* error) {
  return Write(AVAudioSessionSetter::kOverrideOutputAudioPort, error,
               [&](SessionState& s) {
                 for (std::string& output : s.route.outputs) {
                   // The override only swaps the two built-in outputs. With outputs Receiver and
                   // Headphones, asking for the speaker gives Speaker and Headphones.
                   if (port == AVAudioSessionPortOverrideSpeaker &&
                       output == AVAudioSessionPortBuiltInReceiver) {
                     output = AVAudioSessionPortBuiltInSpeaker;
                   } else if (port == AVAudioSessionPortOverrideNone &&
                              output == AVAudioSessionPortBuiltInSpeaker) {
                     // Without an override the built-in output is the receiver, so asking for none
                     // on the initial route turns Speaker into Receiver.
                     output = AVAudioSessionPortBuiltInReceiver;
                   }
                 }
               });
}

float AVAudioSession::outputVolume() const {
  return Read([](const SessionState& s) { return s.output_volume; });
}

bool AVAudioSession::isOtherAudioPlaying() const {
  return Read([](const SessionState& s) { return s.other_audio_playing; });
}

// Scripts the next `times` calls of `setter` to fail with `status`. It replaces an earlier script
// rather than adding to it.
void AVAudioSession::SetSetterFailure(AVAudioSessionSetter setter,
                                      long status,
                                      int times) {
  Session& session = GetSession();
  std::lock_guard<std::mutex> lock(session.mutex);
  // A zero status or a count of zero or less removes the script, so the setter works again at
  // once.
  if (status == 0 || times <= 0)
    session.state.failures.erase(setter);
  else
    session.state.failures[setter] = Failure{status, times};
}

// Changes the route silently, for setting up a starting point; AVAudioSessionInjectRouteChange
// also tells observers.
void AVAudioSession::SetCurrentRoute(
    const AVAudioSessionRouteDescription& route) {
  Session& session = GetSession();
  std::lock_guard<std::mutex> lock(session.mutex);
  session.state.route = route;
}

void AVAudioSession::SetOutputVolume(float volume) {
  Session& session = GetSession();
  std::lock_guard<std::mutex> lock(session.mutex);
  session.state.output_volume = volume;
}

void AVAudioSession::SetOtherAudioPlaying(bool playing) {
  Session& session = GetSession();
  std::lock_guard<std::mutex> lock(session.mutex);
  session.state.other_audio_playing = playing;
}

void AVAudioSession::SetInputGainSettable(bool settable) {
  Session& session = GetSession();
  std::lock_guard<std::mutex> lock(session.mutex);
  session.state.input_gain_settable = settable;
}

// Replaces the whole list, along with any polar patterns chosen through
// setDataSourcePreferredPolarPattern.
void AVAudioSession::SetPreferredInputDataSources(
    const std::vector<AVAudioSessionDataSourceDescription>& sources) {
  Session& session = GetSession();
  std::lock_guard<std::mutex> lock(session.mutex);
  session.state.data_sources = sources;
}

// Also drops pending scripted failures and puts the system version back to its initial value, so
// code that needs another version must set it again after this.
void AVAudioSession::Reset() {
  Session& session = GetSession();
  std::lock_guard<std::mutex> lock(session.mutex);
  session.state = SessionState();
}

// Builds text such as <AVAudioSessionRouteDescription: inputs = (MicrophoneBuiltIn); outputs =
// (Speaker)>.
std::string AVAudioSessionRouteDescription::description() const {
  auto list = [](const std::vector<std::string>& ports) {
    std::string text;
    // The separator goes in front of each port but the first. An empty list gives a bare pair of
    // parentheses.
    for (const std::string& port : ports)
      text += (text.empty() ? "" : ", ") + port;
    return "(" + text + ")";
  };
  return "<AVAudioSessionRouteDescription: inputs = " + list(inputs) +
         "; outputs = " + list(outputs) + ">";
}

namespace {

// True when the session's system version is `version` or later, comparing
// the dot-separated numbers one by one.
bool SystemAtLeast(int major, int minor) {
  // Takes the session mutex for the read, so this must not be called while holding it.
  const std::string v = AVAudioSessionSystemVersion();
  int vmajor = 0;
  int vminor = 0;
  // Parts that are absent stay zero: "17" counts as 17.0, and text that does not start with a
  // number as 0.0. Anything after the second number is ignored, so "10.3.1" counts as 10.3.
  sscanf(v.c_str(), "%d.%d", &vmajor, &vminor);
  // Comparing numbers rather than text puts 14.10 after 14.5. The minor part matters only when the
  // major parts are equal.
  return vmajor > major || (vmajor == major && vminor >= minor);
}

// Sends with the shared session as the sender. Call without the mutex held, since an observer run
// from here may call the session's getters.
void Post(NSNotificationCenter* center,
          const char* name,
          NSNotificationUserInfo user_info) {
  center->PostNotificationName(name, AVAudioSession::sharedInstance(),
                               std::move(user_info));
}

}  // namespace

// Posts the start of an interruption with the keys that the simulated system version would
// include. The session's active flag is not touched. Without a reason only the type key is sent,
// whatever the version.
void AVAudioSessionInjectInterruptionBegan(std::optional<unsigned long> reason,
                                           NSNotificationCenter* center) {
  NSNotificationUserInfo info;
  info[AVAudioSessionInterruptionTypeKey] =
      uint64_t{AVAudioSessionInterruptionTypeBegan};
  // The two version tests are independent. With a reason, 10.2 sends neither key, 12.0 only this
  // one, and 17.0 both.
  if (reason && SystemAtLeast(10, 3)) {
    // A plain bool, true for that one reason and false for the others, unlike the integer entries
    // around it.
    info[AVAudioSessionInterruptionWasSuspendedKey] =
        *reason == AVAudioSessionInterruptionReasonAppWasSuspended;
  }
  if (reason && SystemAtLeast(14, 5))
    info[AVAudioSessionInterruptionReasonKey] = uint64_t{*reason};
  Post(center, AVAudioSessionInterruptionNotification, std::move(info));
}

// Posts the end of an interruption without reactivating the session; that is left to the observer.
void AVAudioSessionInjectInterruptionEnded(bool should_resume,
                                           NSNotificationCenter* center) {
  NSNotificationUserInfo info;
  info[AVAudioSessionInterruptionTypeKey] =
      uint64_t{AVAudioSessionInterruptionTypeEnded};
  const uint64_t options =
      should_resume ? uint64_t{AVAudioSessionInterruptionOptionShouldResume}
                    : uint64_t{0};
  // The option key is present even when playback should not resume, with the value 0, so an
  // observer finds it in either case.
  info[AVAudioSessionInterruptionOptionKey] = options;
  Post(center, AVAudioSessionInterruptionNotification, std::move(info));
}

// Installs the new route first and then posts, so an observer that asks for currentRoute() gets
// the new route and finds the old one in the notification.
void AVAudioSessionInjectRouteChange(
    AVAudioSessionRouteChangeReason reason,
    const AVAudioSessionRouteDescription& new_route,
    NSNotificationCenter* center) {
  AVAudioSessionRouteDescription previous;
  {
    // The inner scope ends the lock before the post. Holding it longer would deadlock an observer
    // that runs during the post and reads the session.
    Session& session = GetSession();
    std::lock_guard<std::mutex> lock(session.mutex);
    // The moved-from route is overwritten on the next line, under the same lock, so no reader
    // meets it empty.
    previous = std::move(session.state.route);
    session.state.route = new_route;
  }
  NSNotificationUserInfo info;
  info[AVAudioSessionRouteChangeReasonKey] = uint64_t{reason};
  info[AVAudioSessionRouteChangePreviousRouteKey] = std::move(previous);
  Post(center, AVAudioSessionRouteChangeNotification, std::move(info));
}

// Sends an empty user info and leaves the session's values as they are.
void AVAudioSessionInjectMediaServicesWereLost(NSNotificationCenter* center) {
  Post(center, AVAudioSessionMediaServicesWereLostNotification, {});
}

// Only announces the reset. Code that also wants the settings back at their starting values must
// call AVAudioSession::Reset() itself.
void AVAudioSessionInjectMediaServicesWereReset(NSNotificationCenter* center) {
  Post(center, AVAudioSessionMediaServicesWereResetNotification, {});
}

// Does not change what isOtherAudioPlaying() returns; SetOtherAudioPlaying does that separately.
void AVAudioSessionInjectSilenceSecondaryAudioHint(
    AVAudioSessionSilenceSecondaryAudioHintType type,
    NSNotificationCenter* center) {
  NSNotificationUserInfo info;
  info[AVAudioSessionSilenceSecondaryAudioHintTypeKey] = uint64_t{type};
  Post(center, AVAudioSessionSilenceSecondaryAudioHintNotification,
       std::move(info));
}

// Decides which keys AVAudioSessionInjectInterruptionBegan sends. Takes the mutex, like the other
// getters.
std::string AVAudioSessionSystemVersion() {
  return Read([](const SessionState& s) { return s.system_version; });
}

// The text is stored unchecked and only parsed when an interruption with a reason is injected.
void SetAVAudioSessionSystemVersion(const std::string& version) {
  Session& session = GetSession();
  std::lock_guard<std::mutex> lock(session.mutex);
  session.state.system_version = version;
}

}  // namespace zy_shim
