#include "shims/avfoundation/av_audio_session.h"

#include <map>
#include <mutex>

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

const char AVAudioSessionPortBuiltInMic[] = "MicrophoneBuiltIn";
const char AVAudioSessionPortBuiltInReceiver[] = "Receiver";
const char AVAudioSessionPortBuiltInSpeaker[] = "Speaker";
const char AVAudioSessionPortHeadphones[] = "Headphones";
const char AVAudioSessionPortHeadsetMic[] = "MicrophoneWired";
const char AVAudioSessionPortBluetoothHFP[] = "BluetoothHFP";
const char AVAudioSessionPortBluetoothA2DP[] = "BluetoothA2DPOutput";

namespace {

struct Failure {
  long status = 0;
  int times = 0;
};

struct SessionState {
  std::string category = AVAudioSessionCategorySoloAmbient;
  std::string mode = AVAudioSessionModeDefault;
  unsigned long options = 0;
  bool active = false;
  double preferred_rate = 48000;
  double preferred_io_duration = 0.02;
  long preferred_input_channels = 1;
  float input_gain = 0.5f;
  AVAudioSessionRouteDescription route{{AVAudioSessionPortBuiltInMic},
                                       {AVAudioSessionPortBuiltInSpeaker}};
  float output_volume = 0.5f;
  bool other_audio_playing = false;
  std::string system_version = "17.0";
  std::map<AVAudioSessionSetter, Failure> failures;
};

struct Session {
  std::mutex mutex;
  SessionState state;
};

Session& GetSession() {
  static Session* session = new Session;
  return *session;
}

// Under the lock: consumes one scripted failure of `setter`.
bool TakeFailure(SessionState& s, AVAudioSessionSetter setter, long* error) {
  auto it = s.failures.find(setter);
  if (it == s.failures.end() || it->second.times <= 0)
    return false;
  if (error)
    *error = it->second.status;
  if (--it->second.times == 0)
    s.failures.erase(it);
  return true;
}

template <typename Fn>
auto Read(Fn fn) {
  Session& session = GetSession();
  std::lock_guard<std::mutex> lock(session.mutex);
  return fn(session.state);
}

template <typename Fn>
bool Write(AVAudioSessionSetter setter, long* error, Fn fn) {
  Session& session = GetSession();
  std::lock_guard<std::mutex> lock(session.mutex);
  if (TakeFailure(session.state, setter, error))
    return false;
  fn(session.state);
  return true;
}

}  // namespace

// static
AVAudioSession* AVAudioSession::sharedInstance() {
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

bool AVAudioSession::isActive() const {
  return Read([](const SessionState& s) { return s.active; });
}

bool AVAudioSession::setActive(bool active, long* error) {
  return Write(AVAudioSessionSetter::kSetActive, error,
               [&](SessionState& s) { s.active = active; });
}

double AVAudioSession::preferredSampleRate() const {
  return Read([](const SessionState& s) { return s.preferred_rate; });
}

bool AVAudioSession::setPreferredSampleRate(double rate, long* error) {
  return Write(AVAudioSessionSetter::kSetPreferredSampleRate, error,
               [&](SessionState& s) { s.preferred_rate = rate; });
}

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

long AVAudioSession::inputNumberOfChannels() const {
  return preferredInputNumberOfChannels();
}

float AVAudioSession::inputGain() const {
  return Read([](const SessionState& s) { return s.input_gain; });
}

bool AVAudioSession::setInputGain(float gain, long* error) {
  return Write(AVAudioSessionSetter::kSetInputGain, error,
               [&](SessionState& s) { s.input_gain = gain; });
}

AVAudioSessionRouteDescription AVAudioSession::currentRoute() const {
  return Read([](const SessionState& s) { return s.route; });
}

bool AVAudioSession::overrideOutputAudioPort(AVAudioSessionPortOverride port,
                                             long* error) {
  return Write(AVAudioSessionSetter::kOverrideOutputAudioPort, error,
               [&](SessionState& s) {
                 for (std::string& output : s.route.outputs) {
                   if (port == AVAudioSessionPortOverrideSpeaker &&
                       output == AVAudioSessionPortBuiltInReceiver) {
                     output = AVAudioSessionPortBuiltInSpeaker;
                   } else if (port == AVAudioSessionPortOverrideNone &&
                              output == AVAudioSessionPortBuiltInSpeaker) {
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

void AVAudioSession::SetSetterFailure(AVAudioSessionSetter setter,
                                      long status,
                                      int times) {
  Session& session = GetSession();
  std::lock_guard<std::mutex> lock(session.mutex);
  if (status == 0 || times <= 0)
    session.state.failures.erase(setter);
  else
    session.state.failures[setter] = Failure{status, times};
}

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

void AVAudioSession::Reset() {
  Session& session = GetSession();
  std::lock_guard<std::mutex> lock(session.mutex);
  session.state = SessionState();
}

std::string AVAudioSessionSystemVersion() {
  return Read([](const SessionState& s) { return s.system_version; });
}

void SetAVAudioSessionSystemVersion(const std::string& version) {
  Session& session = GetSession();
  std::lock_guard<std::mutex> lock(session.mutex);
  session.state.system_version = version;
}

}  // namespace zy_shim
