// kora-probe room-api --env JSON --root DIR --user U --room N [--app ID]
//     [--seconds S] [--mic wav:F|tone:HZ|silence] [--speaker OUT.wav]
//     [--mute-at MS] [--sub-cloud] [--log-reenter]
// One process in a room through the C++ room API alone, as the workstation
// uses it: getVexaShareInstance, addCallback,
// enableAudioVolumeEvaluation(300, true), startLocalAudio(1),
// enterRoom(scene 2), after S seconds (default 3) stopLocalAudio, exitRoom
// and destroyVexaShareInstance. --mute-at mutes the microphone MS after the
// start. --sub-cloud enters through a sub cloud of the shared instance
// (listener, audio and room on it). --log-reenter installs a log listener
// that calls setLogCallback from inside onLog and prints
// "log_reenter calls=N" at the end. The virtual audio hardware reads the
// microphone from --mic and writes the speaker to --speaker (48 kHz mono).
// Lines: one "event NAME key=value..." per listener call of interest, last
// "version=TEXT sub_cloud=0|1".
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/time/time.h"
#include "mavel_base/core/environment_config.h"
#include "sdk/vexa/cpp/i_vexa_cloud.h"
#include "sdk/vexa/cpp/vexa_cloud_converters.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "shims/dispatch/dispatch.h"
#include "shims/foundation/ns_path_utilities.h"
#include "tools/kora-probe/audio/probe_wav.h"
#include "tools/kora-probe/net/net_probe_util.h"
#include "tools/kora-probe/room_pipeline/room_pipeline_commands.h"

namespace kora_probe {
namespace {

constexpr char kName[] = "room-api";
constexpr int kSpeakerRate = 48000;

void Line(const std::string& text) {
  printf("%s\n", text.c_str());
  fflush(stdout);
}

const char* Text(const char* text) {
  return text ? text : "";
}

// Prints the listener calls; called on the main dispatch queue, which only
// the probe's thread serves.
class PrintingListener : public mavel::IVexaCloudCallback {
 public:
  void onEnterRoom(int32_t result) override {
    entered = true;
    Line("event onEnterRoom result=" + std::to_string(result));
  }
  void onExitRoom(int32_t reason) override {
    exited = true;
    Line("event onExitRoom reason=" + std::to_string(reason));
  }
  void onRemoteUserEnterRoom(const char* user_id) override {
    Line(std::string("event onRemoteUserEnterRoom user=") + Text(user_id));
  }
  void onUserAudioAvailable(const char* user_id, bool available) override {
    Line(std::string("event onUserAudioAvailable user=") + Text(user_id) +
         " available=" + (available ? "1" : "0"));
  }
  void onFirstAudioFrame(const char* user_id) override {
    Line(std::string("event onFirstAudioFrame user=") + Text(user_id));
  }
  void onSendFirstLocalAudioFrame() override {
    Line("event onSendFirstLocalAudioFrame");
  }
  bool entered = false;
  bool exited = false;
};

// Registers itself again from inside each onLog.
class ReenteringLogListener : public mavel::IVexaLogCallback {
 public:
  void onLog(const char*, mavel::VexaLogLevel, const char*) override {
    ++calls;
    if (mavel::IVexaCloud* to = cloud.load())
      to->setLogCallback(this);
  }
  std::atomic<mavel::IVexaCloud*> cloud{nullptr};
  std::atomic<int> calls{0};
};

struct Speaker {
  std::mutex mutex;
  std::vector<int16_t> samples;
};

bool SetUpAudioHardware(const std::string& mic, Speaker* speaker) {
  using zy_shim::VirtualAudioHardware;
  VirtualAudioHardware* hw = VirtualAudioHardware::Get();
  hw->Reset();
  if (mic.rfind("tone:", 0) == 0) {
    char* end = nullptr;
    const double hz = strtod(mic.c_str() + 5, &end);
    if (*end != '\0' || !(hz > 0))
      return false;
    hw->SetInputTone(hz, -6);
  } else if (mic.rfind("wav:", 0) == 0) {
    WavData wav;
    std::string error;
    if (!ReadWav(mic.substr(4), &wav, &error)) {
      fprintf(stderr, "%s: %s\n", kName, error.c_str());
      return false;
    }
    hw->SetInputWav(std::move(wav.samples), wav.sample_rate, wav.channels);
  } else if (!mic.empty() && mic != "silence") {
    return false;
  }
  if (speaker) {
    hw->SetOutputWav(
        [speaker](const int16_t* s, size_t frames, int ch, int rate) {
          std::lock_guard<std::mutex> lock(speaker->mutex);
          const size_t out = frames * kSpeakerRate / static_cast<size_t>(rate);
          for (size_t i = 0; i < out; ++i) {
            const size_t at = i * static_cast<size_t>(rate) / kSpeakerRate;
            speaker->samples.push_back(s[at * static_cast<size_t>(ch)]);
          }
        });
  }
  hw->SetClockMode(VirtualAudioHardware::ClockMode::kRealTime);
  return true;
}

// Serves the main dispatch queue for `ms`, or until `done` holds.
template <typename Done>
bool Pump(int64_t ms, Done done) {
  const mav_base::TimeTicks end =
      mav_base::TimeTicks::Now() + mav_base::TimeDelta::FromMilliseconds(ms);
  while (true) {
    if (done())
      return true;
    const int64_t left = (end - mav_base::TimeTicks::Now()).InMicroseconds();
    if (left <= 0)
      return false;
    zy_shim::DispatchMainQueueDrainWait(
        static_cast<uint64_t>(std::min<int64_t>(left, 5000)) * 1000);
  }
}

}  // namespace

int RunRoomApi(const std::vector<std::string>& args) {
  std::string env, root, user, mic, speaker_path;
  uint32_t app = 1400000001;
  unsigned room = 0, seconds = 3;
  int64_t mute_at = -1;
  bool sub_cloud = false, log_reenter = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    unsigned n = 0;
    if (a == "--env" && has_value) {
      env = args[++i];
    } else if (a == "--root" && has_value) {
      root = args[++i];
    } else if (a == "--user" && has_value) {
      user = args[++i];
    } else if (a == "--room" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n > 0) {
      room = n;
    } else if (a == "--app" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n > 0) {
      app = n;
    } else if (a == "--seconds" && has_value &&
               mav_base::StringToUint(args[++i], &n)) {
      seconds = n;
    } else if (a == "--mic" && has_value) {
      mic = args[++i];
    } else if (a == "--speaker" && has_value) {
      speaker_path = args[++i];
    } else if (a == "--mute-at" && has_value &&
               mav_base::StringToUint(args[++i], &n)) {
      mute_at = n;
    } else if (a == "--sub-cloud") {
      sub_cloud = true;
    } else if (a == "--log-reenter") {
      log_reenter = true;
    } else {
      return UsageError(kName);
    }
  }
  if (env.empty() || root.empty() || user.empty() || room == 0)
    return UsageError(kName);
  Speaker* speaker = speaker_path.empty() ? nullptr : new Speaker;
  if (!SetUpAudioHardware(mic, speaker))
    return UsageError(kName);
  zy_shim::SetSandboxRoot(root);
  if (mavel::EnvironmentConfig::GetInstance()->SetEnvByAPI(
          app, WithoutHostName(env).c_str()) != 0) {
    fprintf(stderr, "bad --env\n");
    return 2;
  }

  PrintingListener listener;
  mavel::IVexaCloud* shared = mavel::IVexaCloud::getVexaShareInstance();
  mavel::IVexaCloud* cloud = sub_cloud ? shared->createSubCloud() : shared;
  if (!cloud) {
    Line("error no sub cloud");
    _exit(1);
  }
  ReenteringLogListener* log_listener = nullptr;
  if (log_reenter) {
    // Kept past the clouds: a line may still be on its way.
    log_listener = new ReenteringLogListener;
    log_listener->cloud = shared;
    shared->setLogCallback(log_listener);
  }
  cloud->addCallback(&listener);
  cloud->enableAudioVolumeEvaluation(300, true);
  cloud->startLocalAudio(mavel::kVexaAudioQualitySpeech);
  mavel::VexaParams params;
  params.sdkAppId = app;
  params.userId = user.c_str();
  params.userSig = "probe-signature";
  params.roomId = room;
  cloud->enterRoom(params, mavel::kVexaAppSceneAudioCall);
  const int64_t run_ms = static_cast<int64_t>(seconds) * 1000;
  if (mute_at >= 0 && mute_at < run_ms) {
    Pump(mute_at, [] { return false; });
    cloud->muteLocalAudio(true);
    Line("mute at_ms=" + std::to_string(mute_at));
    Pump(run_ms - mute_at, [] { return false; });
  } else {
    Pump(run_ms, [] { return false; });
  }
  cloud->stopLocalAudio();
  cloud->exitRoom();
  Pump(5000, [&listener] { return listener.exited; });
  const std::string version = cloud->getSDKVersion();
  cloud->removeCallback(&listener);
  if (log_listener) {
    log_listener->cloud = nullptr;
    shared->setLogCallback(nullptr);
  }
  if (sub_cloud)
    shared->destroySubCloud(cloud);
  mavel::IVexaCloud::destroyVexaShareInstance();
  Pump(300, [] { return false; });
  if (speaker) {
    WavData wav;
    wav.sample_rate = kSpeakerRate;
    wav.channels = 1;
    {
      std::lock_guard<std::mutex> lock(speaker->mutex);
      wav.samples = speaker->samples;
    }
    std::string error;
    if (!WriteWav(speaker_path, wav, &error))
      fprintf(stderr, "%s: %s\n", kName, error.c_str());
  }
  if (log_listener)
    Line("log_reenter calls=" + std::to_string(log_listener->calls.load()));
  Line("version=" + version + " sub_cloud=" + (sub_cloud ? "1" : "0"));
  fflush(stdout);
  _exit(listener.entered ? 0 : 1);
}

// kora-probe room-api-convert KIND ARGS...: one key=value line by the
// room API's conversion rules.
int RunRoomApiConvert(const std::vector<std::string>& args) {
  constexpr char kConvert[] = "room-api-convert";
  std::vector<int> n;
  for (size_t i = 1; i < args.size(); ++i) {
    int value = 0;
    if (!mav_base::StringToInt(args[i], &value))
      return UsageError(kConvert);
    n.push_back(value);
  }
  const std::string kind = args.empty() ? "" : args[0];
  if (kind == "rotation" && n.size() == 1) {
    Line("degrees=" + std::to_string(mavel::ToInternalVideoRotation(n[0])));
  } else if (kind == "mirror" && n.size() == 1) {
    static const char* const kNames[] = {"auto", "enable", "disable"};
    Line(std::string("mirror=") +
         kNames[mavel::ToInternalRenderMirrorMode(n[0])]);
  } else if (kind == "qos" && n.size() == 2) {
    mavel::VexaNetworkQosParam param;
    param.preference = n[0];
    param.controlMode = n[1];
    const auto out = mavel::ToInternalVexaNetworkQosParam(param);
    Line("preference=" + std::to_string(out.preference) +
         " control_mode=" + std::to_string(out.control_mode));
  } else if (kind == "layout" && n.size() == 4) {
    mavel::VexaRect rect;
    rect.left = n[0];
    rect.top = n[1];
    rect.right = n[2];
    rect.bottom = n[3];
    const mavel::LayoutBox box = mavel::ToLayoutBox(rect);
    Line("x=" + std::to_string(box.x) + " y=" + std::to_string(box.y) +
         " width=" + std::to_string(box.width) +
         " height=" + std::to_string(box.height));
  } else if (kind == "pixel" && n.size() == 1) {
    const mavel::video::PixelFormat format = mavel::ToVideoPixelFormat(n[0]);
    Line("format=" + (format == mavel::video::kPixelFormatUnknown
                          ? std::string("-1")
                          : mavel::video::PixelFormatToString(format)));
  } else {
    return UsageError(kConvert);
  }
  return 0;
}

}  // namespace kora_probe
