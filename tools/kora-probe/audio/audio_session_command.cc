// kora-probe audio-session: the iOS audio device on the virtual audio
// hardware and the audio session stand-in, driven by a script on stdin.
// Each line is "T OP ARGS" (T in ms since the start, lines in time order);
// the device plays --track (or silence) to the speaker, written as 48 kHz
// mono (its first channel), and captures --mic. Prints, in order, one line
// per observer call ("T event=NAME code=C msg=\"...\""), per unit start
// (the session the device applied, then "T unit need_record=0|1 voip=0|1
// type=1|2 channels=N") and per abnormal event ("T abnormal code=N
// text=\"...\""). An event's code is the error or warning code, the new
// route, the volume, the VOIP flag or the recording flag of the call, else
// 0. "stall MS" and "render-fail N" arm the next unit the device starts
// (from its first period). --fast steps the hardware's clock instead of
// real time; the watchdog keeps the real clock.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_preprocessor.h"
#include "audio/device/apple/audio_unit_wrapper.h"
#include "audio/device/ios/audio_device_ios.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "base/values.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/thread_manager.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "shims/avfoundation/av_audio_session.h"
#include "shims/avfoundation/av_capture_device.h"
#include "shims/dispatch/dispatch.h"
#include "shims/uikit/ui_application_state.h"
#include "tools/kora-probe/audio/audio_commands.h"
#include "tools/kora-probe/audio/probe_wav.h"

namespace kora_probe {
namespace {

using mavel::audio::AudioDevice;
using mavel::audio::AudioDeviceIOS;
using mavel::audio::AudioEventMsg;
using mavel::audio::AudioFrame;
using mavel::audio::AudioIOInterface;
using mavel::audio::AudioRouteType;
using zy_shim::VirtualAudioHardware;

constexpr char kName[] = "audio-session";
constexpr int kSpeakerRate = 48000;

// The script's clock, read by the lines printed on other threads: the
// time of the last line, or in real time the time since the start.
std::atomic<int64_t> g_now_ms{0};
std::atomic<bool> g_real_time{false};
// Not atomic, so it has to be set before g_real_time turns true; Print reads it only after seeing
// that flag.
std::chrono::steady_clock::time_point g_start;
std::mutex g_print_mutex;

// Stamps a line with the script's clock. In real time the elapsed time wins when it is later, so
// an event that arrives between two script lines shows when it came, not the time of the last
// line. The lock keeps lines from different threads whole, and the flush lets a reader on a pipe
// see each one at once.
void Print(const std::string& line) {
  int64_t now = g_now_ms.load();
  if (g_real_time.load()) {
    now = std::max<int64_t>(
        now, std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now() - g_start)
                 .count());
  }
  std::lock_guard<std::mutex> lock(g_print_mutex);
  printf("%lld %s\n", static_cast<long long>(now), line.c_str());
  fflush(stdout);
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Plays the track's first channel (once, then silence); drops the capture.
class ProbePreprocessor : public mavel::audio::AudioPreprocessor {
 public:
  explicit ProbePreprocessor(WavData track) : track_(std::move(track)) {}
  void Reset() override {}
  void RecordedFrameIsAvailable(AudioFrame*) override {}
  // Fills `out` with interleaved 16-bit samples, the same value in each channel, and returns the
  // size in bytes: 10 ms at 48000 Hz in stereo is 480 frames and 1920 bytes.
  int NeedMoreDataToPlay(int channels,
                         int sample_rate,
                         int duration_ms,
                         void* out) override {
    const size_t frames = static_cast<size_t>(sample_rate / 1000 * duration_ms);
    int16_t* s = static_cast<int16_t*>(out);
    for (size_t i = 0; i < frames; ++i) {
      int16_t v = 0;
      if (track_.sample_rate > 0) {
        // Picks the track frame at or before the playing position, without interpolation. With a
        // 16000 Hz track and 48000 Hz output, frames 0 to 2 take track frame 0 and frame 3 takes
        // track frame 1. The 64-bit product leaves room for long playouts.
        const size_t at = static_cast<size_t>(
            (played_ + i) * static_cast<uint64_t>(track_.sample_rate) /
            static_cast<uint64_t>(sample_rate));
        if (at < track_.frames())
          v = track_.samples[at * static_cast<size_t>(track_.channels)];
      }
      for (int c = 0; c < channels; ++c)
        s[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = v;
    }
    // Counts on past the end of the track, which is why it plays once and does not loop.
    played_ += frames;
    return static_cast<int>(frames * static_cast<size_t>(channels) * 2);
  }

 private:
  const WavData track_;
  uint64_t played_ = 0;  // playout thread
};

class PrintingObserver : public AudioDevice::StateObserver {
 public:
  void OnAudioError(mavel::audio::ZyMavelError e,
                    const AudioEventMsg& m) override {
    Event("error", e, m);
  }
  void OnAudioWarning(mavel::audio::ZyMavelWarning w,
                      const AudioEventMsg& m) override {
    Event("warning", w, m);
  }
  void OnAudioCaptureStarted(const AudioEventMsg& m) override {
    Event("capture_started", 0, m);
  }
  void OnAudioCaptureStopped(const AudioEventMsg& m) override {
    Event("capture_stopped", 0, m);
  }
  void OnAudioPlayoutStarted(const AudioEventMsg& m) override {
    Event("playout_started", 0, m);
  }
  void OnAudioPlayoutStopped(const AudioEventMsg& m) override {
    Event("playout_stopped", 0, m);
  }
  // Parameter changes are left out of the output on purpose of the interface only: the overrides
  // must exist but print no line.
  void OnAudioCaptureParamsChanged(
      const mavel::audio::AudioMetadata&) override {}
  void OnAudioPlayoutParamsChanged(
      const mavel::audio::AudioMetadata&) override {}
  void OnAudioDeviceChanged(const AudioEventMsg& m,
                            AudioRouteType,
                            AudioRouteType to) override {
    Event("device_changed", to, m);
  }
  void OnAudioDeviceVolumeChanged(const AudioEventMsg& m, int v) override {
    Event("volume_changed", v, m);
  }
  void OnAudioSystemVolumeTypeChanged(const AudioEventMsg& m,
                                      bool voip) override {
    Event("volume_type_changed", voip ? 1 : 0, m);
  }
  void OnAudioInterrupted(const AudioEventMsg& m) override {
    Event("interrupted", 0, m);
  }
  void OnAudioResumedFromInterruption(const AudioEventMsg& m) override {
    Event("resumed", 0, m);
  }
  void OnAudioRestarted(const AudioEventMsg& m, bool recording) override {
    Event("restarted", recording ? 1 : 0, m);
  }
  void OnOtherAudioAppPlayStateChanged(const AudioEventMsg& m) override {
    Event("other_app", 0, m);
  }

 private:
  // The one place that shapes an event line, so all callbacks share a format; the time in front is
  // added by Print.
  static void Event(const char* name, int code, const AudioEventMsg& m) {
    Print(std::string("event=") + name + " code=" + std::to_string(code) +
          " msg=" + Quoted(m.message));
  }
};

// The units the device starts, printed with the session it applied.
AudioIOInterface* CreatePrintedUnit(const AudioIOInterface::Clients& clients,
                                    const AudioIOInterface::Params& params) {
  // Read at the moment the device asks for a unit, so the line shows the settings in force for
  // this start. Printing comes before the unit is built, which puts these two lines ahead of
  // whatever the unit sets off.
  zy_shim::AVAudioSession* session = zy_shim::AVAudioSession::sharedInstance();
  char options[32];
  snprintf(options, sizeof(options), "0x%lX", session->categoryOptions());
  char io_ms[32];
  // The duration is in seconds: 0.02 prints as 20.
  snprintf(io_ms, sizeof(io_ms), "%g", session->IOBufferDuration() * 1000);
  Print("session category=" + session->category() + " mode=" + session->mode() +
        " options=" + options +
        " rate=" + std::to_string(static_cast<int>(session->sampleRate())) +
        " io_ms=" + io_ms);
  const bool voip =
      params.unit_type == AudioIOInterface::Params::kUnitTypeVoiceProcessing;
  // need_record follows from whether the device passed a recorder client, not from a field of
  // params.
  Print(std::string("unit need_record=") + (clients.recorder ? "1" : "0") +
        " voip=" + (voip ? "1" : "0") +
        " type=" + std::to_string(voip ? 2 : 1) +
        " channels=" + std::to_string(params.channels));
  // Ownership passes to the device, which gives the unit back through DestroyPrintedUnit.
  return new mavel::audio::AudioUnitWrapper(clients, params);
}

void DestroyPrintedUnit(AudioIOInterface* io) {
  delete io;
}

// Receives the abnormal events on the engine's main queue.
class AbnormalPrinter {
 public:
  using Callback =
      std::function<void(mavel::audio::ZyAbnormalEvent, const std::string&)>;
  // The shared pointer holds no useful value; it only identifies the subscriber and bounds its
  // lifetime. Since RunOnMainQueue waits, the subscription is in place when the constructor
  // returns, and no event from a device created later is missed.
  AbnormalPrinter() : owner_(std::make_shared<int>(0)) {
    std::weak_ptr<void> owner = owner_;
    RunOnMainQueue([owner] {
      core::SubscribeEvent(core::NotificationId::kAudioAbnormalEvent,
                           std::string(), core::Location(__FILE__, __LINE__),
                           owner,
                           Callback([](mavel::audio::ZyAbnormalEvent event,
                                       const std::string& text) {
                             Print("abnormal code=" + std::to_string(event) +
                                   " text=" + Quoted(text));
                           }));
    });
  }
  // Members are destroyed after this body, so the owner is still alive while the unsubscription
  // runs and can be matched.
  ~AbnormalPrinter() {
    std::weak_ptr<void> owner = owner_;
    RunOnMainQueue([owner] {
      core::NotificationCenter::GetInstance()->UnsubscribeEvent(
          core::NotificationId::kAudioAbnormalEvent, std::string(), owner);
    });
  }
  // Queues the task and blocks until it has run. The inner lambda may capture `task` and `done` by
  // reference only because of that wait, which keeps this stack frame alive.
  static void RunOnMainQueue(std::function<void()> task) {
    mav_base::WaitableEvent done;
    core::GetMainQueue()->ForceAsync(FROM_HERE,
                                     std::function<void()>([&task, &done] {
                                       task();
                                       done.Signal();
                                     }));
    done.Wait();
  }

 private:
  std::shared_ptr<int> owner_;
};

// Any name other than "wired" and "bluetooth" yields the built-in microphone and speaker, which is
// how "none" gets its route. Checking the name is left to the caller.
zy_shim::AVAudioSessionRouteDescription RouteFor(const std::string& what) {
  zy_shim::AVAudioSessionRouteDescription route;
  if (what == "wired") {
    route.inputs = {zy_shim::AVAudioSessionPortHeadsetMic};
    route.outputs = {zy_shim::AVAudioSessionPortHeadphones};
  } else if (what == "bluetooth") {
    route.inputs = {zy_shim::AVAudioSessionPortBluetoothHFP};
    route.outputs = {zy_shim::AVAudioSessionPortBluetoothHFP};
  } else {
    route.inputs = {zy_shim::AVAudioSessionPortBuiltInMic};
    route.outputs = {zy_shim::AVAudioSessionPortBuiltInSpeaker};
  }
  return route;
}

// Copies just the keys that are present with the expected type; the others keep the value *config
// came with. Returns false for text that does not parse or is not an object at the top level.
bool ParseServerConfig(const std::string& json,
                       mavel::ServerAudioConfig* config) {
  auto value = mav_base::JSONReader::Read(json);
  if (!value || !value->is_dict())
    return false;
  if (const mav_base::Value* common = value->FindDictKey("common")) {
    if (!common->is_dict())
      return false;
    if (auto v = common->FindBoolKey("restart_device_on_exception"))
      config->common.restart_device_on_exception = *v;
    if (auto v = common->FindIntKey("min_restart_device_interval_ms"))
      config->common.min_restart_device_interval_ms = *v;
  }
  if (const mav_base::Value* ios = value->FindDictKey("ios")) {
    if (!ios->is_dict())
      return false;
    if (auto v = ios->FindBoolKey("enable_inactivate_audio_session"))
      config->ios.enable_inactivate_audio_session = *v;
    if (auto v = ios->FindIntKey("force_voip_when_capture_only"))
      config->ios.force_voip_when_capture_only = *v;
    if (auto v = ios->FindIntKey("audiounit_iobuffer_duration_factor"))
      config->ios.audiounit_iobuffer_duration_factor = *v;
    if (auto v = ios->FindIntKey("ipad_hardware_agc_level"))
      config->ios.ipad_hardware_agc_level = *v;
    if (auto v = ios->FindIntKey("reset_audio_session_category_on_stop"))
      config->ios.reset_audio_session_category_on_stop = *v;
  }
  return true;
}

// Accepts exactly "0" or "1" and leaves *out alone otherwise. RunOp calls it inside its
// conditions, so a bad flag makes the branch fail and the line falls through to the final else as
// unknown.
bool Flag(const std::string& s, bool* out) {
  if (s != "0" && s != "1")
    return false;
  *out = s == "1";
  return true;
}

// Runs one script operation; false for a line it does not know.
bool RunOp(AudioDeviceIOS* device,
           const std::string& op,
           const std::vector<std::string>& a) {
  VirtualAudioHardware* hw = VirtualAudioHardware::Get();
  zy_shim::AVAudioSession* session = zy_shim::AVAudioSession::sharedInstance();
  bool flag = false;
  // A missing argument reads as an empty string, which the lookups and number checks below refuse,
  // so no branch has to test the count.
  auto arg = [&a](size_t i) { return i < a.size() ? a[i] : std::string(); };
  // Hands a call of the session manager's onTimer to the device's work thread, so that a value
  // just changed in the session is followed by a timer pass in the same step. The raw pointer
  // holds because the caller flushes the work thread before it destroys the device.
  auto on_timer = [device] {
    device->RunOnWorkThreadForTesting(mav_base::BindOnce(
        [](AudioDeviceIOS* d) { d->session_manager_for_testing()->onTimer(); },
        mav_base::Unretained(device)));
  };
  if (op == "start-playout") {
    device->StartPlayout();
  } else if (op == "stop-playout") {
    device->StopPlayout();
  } else if (op == "start-recording") {
    device->StartRecording();
  } else if (op == "stop-recording") {
    device->StopRecording();
  } else if (op == "route") {
    // There is no Bluetooth entry: that route can be plugged in with "plug" but not asked for
    // here.
    const std::map<std::string, AudioRouteType> kRoutes = {
        {"speaker", mavel::audio::kAudioRouteSpeakerPhone},
        {"earpiece", mavel::audio::kAudioRouteEarPhone},
        {"wired", mavel::audio::kAudioRouteWiredHeadset}};
    auto it = kRoutes.find(arg(0));
    if (it == kRoutes.end())
      return false;
    device->SetPlayRoute(it->second);
  } else if (op == "volume-type") {
    const std::map<std::string, mavel::audio::AudioDeviceSystemVolumeType>
        kTypes = {{"auto", mavel::audio::kSystemVolumeTypeAuto},
                  {"media", mavel::audio::kSystemVolumeTypeMedia},
                  {"voip", mavel::audio::kSystemVolumeTypeVoip}};
    auto it = kTypes.find(arg(0));
    if (it == kTypes.end())
      return false;
    device->SetSystemVolumeType(it->second);
  } else if (op == "remote" && Flag(arg(0), &flag)) {
    device->SetHasRemoteStream(flag);
  } else if (op == "low-latency" && Flag(arg(0), &flag)) {
    device->SetLowLatencyModeEnabled(flag);
  } else if (op == "a2dp" && Flag(arg(0), &flag)) {
    device->SetBluetoothA2DPEnabled(flag);
  } else if (op == "server") {
    std::string json;
    // The line was split at white space, so the JSON is put together again with single spaces:
    // {"ios": {}} arrives as two words. Runs of blanks inside a string shrink to one.
    for (size_t i = 0; i < a.size(); ++i)
      json += (i ? " " : "") + a[i];
    // A fresh config for each line: a key left out carries its default, not the value of an
    // earlier "server" line.
    mavel::ServerAudioConfig config;
    if (!ParseServerConfig(json, &config))
      return false;
    device->SetServerConfig(config);
  } else if (op == "permission") {
    // With "ask" the status is undetermined, and a request for access gets the answer that
    // RunAudioSession has set up, which is yes.
    const std::map<std::string, zy_shim::AVAuthorizationStatus> kStatus = {
        {"granted", zy_shim::AVAuthorizationStatusAuthorized},
        {"denied", zy_shim::AVAuthorizationStatusDenied},
        {"ask", zy_shim::AVAuthorizationStatusNotDetermined}};
    auto it = kStatus.find(arg(0));
    if (it == kStatus.end())
      return false;
    zy_shim::SetAVCaptureDeviceAuthorizationStatus(zy_shim::AVMediaTypeAudio,
                                                   it->second);
  } else if (op == "interrupt" && arg(0) == "begin") {
    const std::string text = arg(1);
    char* end = nullptr;
    const unsigned long reason = strtoul(text.c_str(), &end, 10);
    // strtoul leaves `end` at the terminator for an empty string too, so emptiness needs its own
    // test; "1x" fails because `end` stops at the x.
    if (text.empty() || *end != '\0')
      return false;
    zy_shim::AVAudioSessionInjectInterruptionBegan(reason);
  } else if (op == "interrupt" && arg(0) == "end" && Flag(arg(1), &flag)) {
    zy_shim::AVAudioSessionInjectInterruptionEnded(flag);
  } else if (op == "plug") {
    const std::string what = arg(0);
    if (what != "wired" && what != "bluetooth" && what != "none")
      return false;
    // Unplugging is told as the old device going away, with the built-in route as the new one; the
    // other two are told as a new device appearing.
    zy_shim::AVAudioSessionInjectRouteChange(
        what == "none"
            ? zy_shim::AVAudioSessionRouteChangeReasonOldDeviceUnavailable
            : zy_shim::AVAudioSessionRouteChangeReasonNewDeviceAvailable,
        RouteFor(what));
  } else if (op == "category") {
    // Sets the category on the session directly, past the device, then reports it. The current
    // route is passed along since the operation itself moves no port.
    if (arg(0).empty() || !session->setCategory(arg(0), nullptr))
      return false;
    zy_shim::AVAudioSessionInjectRouteChange(
        zy_shim::AVAudioSessionRouteChangeReasonCategoryChange,
        session->currentRoute());
  } else if (op == "output-volume") {
    const std::string text = arg(0);
    char* end = nullptr;
    const double v = strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || v < 0 || v > 1)
      return false;
    session->SetOutputVolume(static_cast<float>(v));
    // Setting the value is only half of the step; the timer pass gives the session manager a
    // chance to look at it before the step ends.
    on_timer();
  } else if (op == "other-app" && Flag(arg(0), &flag)) {
    session->SetOtherAudioPlaying(flag);
    on_timer();
  } else if (op == "app" && (arg(0) == "active" || arg(0) == "background")) {
    // The state is set before the notification goes out, so a handler that asks for the
    // application state gets the new one. The drain afterwards runs what was put on the main
    // dispatch queue.
    if (arg(0) == "active") {
      zy_shim::UIApplicationSetApplicationState(
          zy_shim::UIApplicationStateActive);
      zy_shim::UIApplicationInjectDidBecomeActive();
    } else {
      zy_shim::UIApplicationSetApplicationState(
          zy_shim::UIApplicationStateBackground);
      zy_shim::UIApplicationInjectWillResignActive();
    }
    zy_shim::DispatchMainQueueDrain();
  } else if (op == "media" && arg(0) == "lost") {
    zy_shim::AVAudioSessionInjectMediaServicesWereLost();
  } else if (op == "media" && arg(0) == "reset") {
    zy_shim::AVAudioSessionInjectMediaServicesWereReset();
  } else if (op == "stall") {
    // atoi gives 0 for a missing or non-numeric argument, so the range check refuses those along
    // with negative values. The same holds for "render-fail".
    const int ms = atoi(arg(0).c_str());
    if (ms <= 0)
      return false;
    hw->Stall(0, ms);
  } else if (op == "render-fail") {
    const int periods = atoi(arg(0).c_str());
    if (periods <= 0)
      return false;
    hw->FailRender(0, periods, -1);
  } else {
    // Also reached by known operations whose flag or subcommand did not match, such as "remote 2"
    // or "media" without an argument.
    return false;
  }
  return true;
}

bool ReadWavOrSay(const std::string& path, WavData* wav) {
  std::string error;
  if (ReadWav(path, wav, &error))
    return true;
  fprintf(stderr, "%s: %s\n", kName, error.c_str());
  return false;
}

}  // namespace

// Returns 1 when a WAV file cannot be read or written and 2 when a script line is bad. A bad line
// ends the script but still goes through the full teardown.
int RunAudioSession(const std::vector<std::string>& args) {
  std::string mic = "silence", speaker_path, track_path;
  bool fast = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    // An option that lacks its value matches none of these tests and ends in the usage error.
    if (a == "--mic" && has_value)
      mic = args[++i];
    else if (a == "--speaker" && has_value)
      speaker_path = args[++i];
    else if (a == "--track" && has_value)
      track_path = args[++i];
    else if (a == "--fast")
      fast = true;
    else
      return UsageError(kName);
  }
  VirtualAudioHardware* hw = VirtualAudioHardware::Get();
  hw->Reset();
  zy_shim::AVAudioSession::sharedInstance()->Reset();
  zy_shim::UIApplicationSetApplicationState(zy_shim::UIApplicationStateActive);
  zy_shim::SetAVCaptureDeviceAuthorizationStatus(
      zy_shim::AVMediaTypeAudio, zy_shim::AVAuthorizationStatusAuthorized);
  zy_shim::SetAVCaptureDeviceRequestAnswer(zy_shim::AVMediaTypeAudio, true);
  if (mic == "silence") {
    hw->SetInputSilence();
  } else if (mic.rfind("tone:", 0) == 0) {
    char* end = nullptr;
    const double hz = strtod(mic.c_str() + 5, &end);
    // Written as !(hz > 0) so that a NaN is refused together with zero and negative values. A bare
    // "tone:" parses as 0 and is refused too.
    if (*end != '\0' || !(hz > 0))
      return UsageError(kName);
    hw->SetInputTone(hz, -6);
  } else if (mic.rfind("wav:", 0) == 0) {
    WavData wav;
    if (!ReadWavOrSay(mic.substr(4), &wav))
      return 1;
    hw->SetInputWav(std::move(wav.samples), wav.sample_rate, wav.channels);
  } else {
    return UsageError(kName);
  }
  // Both input files are read before any thread or device is started, so the early returns up to
  // here have nothing to take down.
  WavData track;
  if (!track_path.empty() && !ReadWavOrSay(track_path, &track))
    return 1;

  // The speaker: channel 0 of whatever the unit plays, at 48 kHz, placed
  // at the unit's clock so that lost periods stay silent in the file.
  std::mutex speaker_mutex;
  std::vector<int16_t> speaker;
  // One start time serves the printed clock, the gap filling and the waits between lines, which
  // keeps the speaker file lined up with the script.
  const auto start = std::chrono::steady_clock::now();
  g_start = start;
  g_real_time = !fast;
  // The callback holds references to locals of this function and can run on another thread, so the
  // buffer is touched under the mutex.
  hw->SetOutputWav([&](const int16_t* s, size_t frames, int ch, int rate) {
    std::lock_guard<std::mutex> lock(speaker_mutex);
    if (!fast) {
      const int64_t due = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count() *
                          kSpeakerRate / 1000;
      // Fills with silence only when the buffer lags by more than 100 ms, so ordinary jitter
      // leaves no holes. After 1000 ms, 48000 samples are due: with 43000 present, 43000 + 4800 is
      // below that and the buffer is padded to 48000; with 43200 it is left as it is.
      if (static_cast<int64_t>(speaker.size()) + kSpeakerRate / 10 < due)
        speaker.resize(static_cast<size_t>(due), 0);
    }
    // Converts to 48 kHz by repeating or dropping frames: 441 frames at 44100 Hz become 480
    // samples, the last taken from frame 440. The lower bound of 1 keeps a rate of 0 from dividing
    // by zero.
    for (size_t i = 0; i < frames * static_cast<size_t>(kSpeakerRate) /
                               static_cast<size_t>(std::max(rate, 1));
         ++i) {
      const size_t at = i * static_cast<size_t>(rate) / kSpeakerRate;
      speaker.push_back(s[at * static_cast<size_t>(ch)]);
    }
  });
  hw->SetClockMode(fast ? VirtualAudioHardware::ClockMode::kStepped
                        : VirtualAudioHardware::ClockMode::kRealTime);

  AbnormalPrinter abnormal;
  // Declared before the device, which keeps a raw pointer to it, and so destroyed after it.
  ProbePreprocessor preprocessor(std::move(track));
  auto device = std::make_unique<AudioDeviceIOS>(&preprocessor);
  // The observer calls arrive on a thread of their own, printed there.
  mav_base::Thread observer_thread("AudioSessionProbeObserver");
  observer_thread.Start();
  PrintingObserver observer;
  // Runs a task on the observer thread and waits for it, which is what makes the unretained
  // pointers to these locals valid. Calling it from the observer thread itself would block for
  // good.
  auto on_observer_thread = [&observer_thread](std::function<void()> task) {
    mav_base::WaitableEvent done;
    observer_thread.task_runner()->PostTask(
        FROM_HERE,
        mav_base::BindOnce(
            [](std::function<void()>* task, mav_base::WaitableEvent* done) {
              (*task)();
              done->Signal();
            },
            mav_base::Unretained(&task), mav_base::Unretained(&done)));
    done.Wait();
  };
  on_observer_thread([&] { device->AddObserver(&observer); });
  device->Initialize();
  mavel::audio::IOFactory factory;
  // The factory is in place before the first script line, so the first unit a script starts is
  // printed as well.
  factory.create = &CreatePrintedUnit;
  factory.destroy = &DestroyPrintedUnit;
  device->SetIOFactory(factory);
  device->FlushWorkThreadForTesting();
  zy_shim::DispatchMainQueueDrain();

  // Everything a step set off, printed before the next line.
  auto settle = [&] {
    // Several passes, because work run in one pass may post more work to the same thread.
    for (int i = 0; i < 3; ++i)
      device->FlushWorkThreadForTesting();
    zy_shim::DispatchMainQueueDrain();
    // The empty tasks here and on the observer thread serve as barriers: each returns once what
    // was queued ahead of it has run, and so has been printed. The observer thread comes last
    // because the earlier stages can still send calls to it.
    AbnormalPrinter::RunOnMainQueue([] {});
    on_observer_thread([] {});
  };
  // Brings the clock to `t`: steps the hardware period by period, or waits.
  auto advance_to = [&](int64_t t) {
    if (fast) {
      while (g_now_ms.load() < t) {
        // Without a running unit there is nothing to step, so the clock jumps straight to the
        // target. This is checked anew each round, since a unit may stop or start while settling.
        if (hw->live_units() == 0) {
          g_now_ms = t;
          break;
        }
        const int64_t before = hw->now_us();
        hw->Step(1);
        // Settling after each period, before the clock moves on, stamps events with the script
        // time at which that period began.
        settle();
        // At least 1 ms, so the loop ends even when a period is shorter than that. With 20 ms
        // periods and a target of 50 the clock reads 20, 40, 50: the last value is cut to the
        // target while the hardware has already reached 60.
        const int64_t step_ms =
            std::max<int64_t>(1, (hw->now_us() - before) / 1000);
        g_now_ms = std::min(t, g_now_ms.load() + step_ms);
      }
    } else {
      // Waits for an absolute time, so the time spent on earlier lines does not add up; a time
      // already past returns at once.
      std::this_thread::sleep_until(start + std::chrono::milliseconds(t));
      g_now_ms = t;
    }
  };

  int status = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    int64_t t = 0;
    std::string op;
    if (!(in >> t >> op)) {
      // Blank lines are skipped; anything else without a leading number and an operation is an
      // error.
      if (line.find_first_not_of(" \t\r") == std::string::npos)
        continue;
      fprintf(stderr, "%s: bad line: %s\n", kName, line.c_str());
      status = 2;
      break;
    }
    std::vector<std::string> op_args;
    for (std::string w; in >> w;)
      op_args.push_back(w);
    // A line whose time lies behind the clock runs at once; the clock does not go back.
    advance_to(std::max<int64_t>(t, g_now_ms.load()));
    // Handled after the clock has moved, so "5000 end" keeps the device running up to 5 seconds
    // before the teardown.
    if (op == "end") {
      settle();
      break;
    }
    if (!RunOp(device.get(), op, op_args)) {
      fprintf(stderr, "%s: bad line: %s\n", kName, line.c_str());
      status = 2;
      break;
    }
    settle();
  }
  // The device is terminated while the observer is still attached, so the calls this sets off can
  // be printed. The observer is then removed on the thread it was added on, and that thread stops
  // only after the removal.
  device->Terminate();
  on_observer_thread([&] { device->RemoveObserver(&observer); });
  observer_thread.Stop();
  device.reset();
  // A failed script leaves no speaker file behind.
  if (status != 0)
    return status;
  if (!speaker_path.empty()) {
    WavData out;
    out.sample_rate = kSpeakerRate;
    out.channels = 1;
    {
      std::lock_guard<std::mutex> lock(speaker_mutex);
      out.samples = speaker;
    }
    std::string error;
    if (!WriteWav(speaker_path, out, &error)) {
      fprintf(stderr, "%s: %s\n", kName, error.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace kora_probe
