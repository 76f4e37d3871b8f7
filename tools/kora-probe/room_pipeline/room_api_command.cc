// kora-probe room-api --env JSON --root DIR --user U --room N [--app ID]
//     [--seconds S] [--mic wav:F|tone:HZ|silence] [--speaker OUT.wav]
//     [--mute-at MS] [--sub-cloud] [--log-reenter] [--jb-stats]
// One process in a room through the C++ room API alone, as the workstation
// uses it: getVexaShareInstance, addCallback,
// enableAudioVolumeEvaluation(300, true), startLocalAudio(1),
// enterRoom(scene 2), after S seconds (default 3) stopLocalAudio, exitRoom
// and destroyVexaShareInstance. --mute-at mutes the microphone MS after the
// start. --sub-cloud enters through a sub cloud of the shared instance
// (listener, audio and room on it). --log-reenter installs a log listener
// that calls setLogCallback from inside onLog and prints
// "log_reenter calls=N" at the end. --jb-stats listens to the log for the
// receiving jitter buffers' statistics and prints each collection as
// "event jb_stats mono_ms=T delay_ms=D expand=E ..." (T on the monotonic
// clock, as the virtual card's clock starts). The virtual audio hardware
// reads the microphone from --mic and writes the speaker to --speaker
// (48 kHz mono).
// Lines: one "event NAME key=value..." per listener call of interest, last
// "version=TEXT sub_cloud=0|1".
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_engine.h"
#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/synchronization/waitable_event.h"
#include "base/time/time.h"
#include "mavel_base/core/environment_config.h"
#include "sdk/vexa/cpp/i_vexa_cloud.h"
#include "sdk/vexa/cpp/vexa_cloud_converters.h"
#include "shims/dispatch/dispatch.h"
#include "shims/foundation/ns_path_utilities.h"
#include "tools/kora-probe/audio/probe_sound_card.h"
#include "tools/kora-probe/net/net_probe_util.h"
#include "tools/kora-probe/room_pipeline/pipeline_manager_ops.h"
#include "tools/kora-probe/room_pipeline/room_pipeline_commands.h"

namespace kora_probe {
namespace {

constexpr char kName[] = "room-api";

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

// Prints the jitter buffers' statistics lines of the log; on any thread.
class JbStatsListener : public mavel::IVexaLogCallback {
 public:
  void onLog(const char* line, mavel::VexaLogLevel, const char*) override {
    static const char kKey[] = "jitter buffer stats ";
    const char* at = line ? strstr(line, kKey) : nullptr;
    if (!at)
      return;
    std::string rest(at + sizeof(kKey) - 1);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r'))
      rest.pop_back();
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms =
        static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    Line("event jb_stats mono_ms=" + std::to_string(ms) + " " + rest);
  }
};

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
  bool sub_cloud = false, log_reenter = false, jb_stats = false;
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
    } else if (a == "--jb-stats") {
      jb_stats = true;
    } else {
      return UsageError(kName);
    }
  }
  // The log has one listener.
  if (env.empty() || root.empty() || user.empty() || room == 0 ||
      (log_reenter && jb_stats))
    return UsageError(kName);
  ProbeSpeaker* speaker =
      speaker_path.empty() ? nullptr : new ProbeSpeaker;
  if (!SetUpProbeSoundCard(kName, mic, speaker))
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
  // Kept past the clouds as well.
  JbStatsListener* stats_listener = jb_stats ? new JbStatsListener : nullptr;
  if (stats_listener)
    shared->setLogCallback(stats_listener);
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
  if (stats_listener)
    shared->setLogCallback(nullptr);
  if (sub_cloud)
    shared->destroySubCloud(cloud);
  mavel::IVexaCloud::destroyVexaShareInstance();
  Pump(300, [] { return false; });
  if (speaker)
    WriteProbeSpeaker(kName, speaker_path, speaker);
  if (log_listener)
    Line("log_reenter calls=" + std::to_string(log_listener->calls.load()));
  Line("version=" + version + " sub_cloud=" + (sub_cloud ? "1" : "0"));
  fflush(stdout);
  _exit(listener.entered ? 0 : 1);
}

// kora-probe room-music --env JSON --root DIR --user U --room N
//     --music ID=PATH[,publish=0|1][,loop=N]... [--seconds S]
//     [--speaker OUT.wav] [--route R] [--reverb T] [--pitch P]
// Enters room N through the C++ room API (microphone silent), plays each
// music through getAudioEffectManager() once the entry is done and a
// remote user is in the room, with a play observer per id; after S seconds
// (default 4) sets the route through getDeviceManager() when asked, leaves
// and destroys the shared instance. Lines: "music start id=N code=C",
// "music progress id=N pos_ms=N" (at most once a second),
// "music complete id=N code=C", "result route=N" for --route, and last
// "route=speaker|earphone|unchanged" as the audio device last took it.

namespace {

constexpr char kMusicName[] = "room-music";

struct MusicArg {
  int id = 0;
  std::string path;
  bool publish = true;
  int loop = 0;
};

// ID=PATH[,publish=0|1][,loop=N]
bool ParseMusic(const std::string& text, MusicArg* out) {
  std::vector<std::string> parts = mav_base::SplitString(
      text, ",", mav_base::KEEP_WHITESPACE, mav_base::SPLIT_WANT_ALL);
  const size_t eq = parts[0].find('=');
  if (eq == std::string::npos ||
      !mav_base::StringToInt(parts[0].substr(0, eq), &out->id) ||
      eq + 1 == parts[0].size())
    return false;
  out->path = parts[0].substr(eq + 1);
  for (size_t i = 1; i < parts.size(); ++i) {
    int n = 0;
    if (parts[i].rfind("publish=", 0) == 0 &&
        mav_base::StringToInt(parts[i].substr(8), &n) && (n == 0 || n == 1)) {
      out->publish = n == 1;
    } else if (parts[i].rfind("loop=", 0) == 0 &&
               mav_base::StringToInt(parts[i].substr(5), &n) && n >= 0) {
      out->loop = n;
    } else {
      return false;
    }
  }
  return true;
}

bool Number(const std::string& text, double* out) {
  char* end = nullptr;
  *out = strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0';
}

// Prints the reports of the musics; on the main dispatch queue.
class PrintingMusicObserver : public mavel::IZyMusicPlayObserver {
 public:
  void onStart(int32_t id, int32_t code) override {
    Line("music start id=" + std::to_string(id) +
         " code=" + std::to_string(code));
  }
  void onPlayProgress(int32_t id, int64_t pos_ms, int64_t) override {
    int64_t& last = last_printed_[id];
    if (last > 0 && pos_ms - last < 1000)
      return;
    last = pos_ms > 0 ? pos_ms : 1;
    Line("music progress id=" + std::to_string(id) +
         " pos_ms=" + std::to_string(pos_ms));
  }
  void onComplete(int32_t id, int32_t code) override {
    ++completed;
    Line("music complete id=" + std::to_string(id) +
         " code=" + std::to_string(code));
  }
  int completed = 0;

 private:
  std::map<int32_t, int64_t> last_printed_;
};

class RoomWatcher : public mavel::IVexaCloudCallback {
 public:
  void onEnterRoom(int32_t result) override {
    entered = result >= 0;
    answered = true;
  }
  void onExitRoom(int32_t) override { exited = true; }
  void onRemoteUserEnterRoom(const char*) override { remote = true; }
  bool answered = false;
  bool entered = false;
  bool exited = false;
  bool remote = false;
};

}  // namespace

int RunRoomMusic(const std::vector<std::string>& args) {
  std::string env, root, user, speaker_path;
  uint32_t app = 1400000001;
  unsigned room = 0, seconds = 4;
  int route = -1000, reverb = -1;
  double pitch = 0;
  bool has_pitch = false;
  std::vector<MusicArg> musics;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    unsigned n = 0;
    int value = 0;
    MusicArg music;
    if (a == "--env" && has_value) {
      env = args[++i];
    } else if (a == "--root" && has_value) {
      root = args[++i];
    } else if (a == "--user" && has_value) {
      user = args[++i];
    } else if (a == "--room" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n > 0) {
      room = n;
    } else if (a == "--seconds" && has_value &&
               mav_base::StringToUint(args[++i], &n)) {
      seconds = n;
    } else if (a == "--speaker" && has_value) {
      speaker_path = args[++i];
    } else if (a == "--music" && has_value && ParseMusic(args[++i], &music)) {
      musics.push_back(music);
    } else if (a == "--route" && has_value &&
               mav_base::StringToInt(args[++i], &value)) {
      route = value;
    } else if (a == "--reverb" && has_value &&
               mav_base::StringToInt(args[++i], &value) && value >= 0 &&
               value <= 10) {
      reverb = value;
    } else if (a == "--pitch" && has_value && Number(args[++i], &pitch)) {
      has_pitch = true;
    } else {
      return UsageError(kMusicName);
    }
  }
  if (env.empty() || root.empty() || user.empty() || room == 0 ||
      musics.empty())
    return UsageError(kMusicName);
  ProbeSpeaker* speaker =
      speaker_path.empty() ? nullptr : new ProbeSpeaker;
  if (!SetUpProbeSoundCard(kMusicName, "silence", speaker))
    return UsageError(kMusicName);
  zy_shim::SetSandboxRoot(root);
  if (mavel::EnvironmentConfig::GetInstance()->SetEnvByAPI(
          app, WithoutHostName(env).c_str()) != 0) {
    fprintf(stderr, "bad --env\n");
    return 2;
  }

  RoomWatcher watcher;
  PrintingMusicObserver observer;
  mavel::IVexaCloud* cloud = mavel::IVexaCloud::getVexaShareInstance();
  cloud->addCallback(&watcher);
  cloud->startLocalAudio(mavel::kVexaAudioQualitySpeech);
  mavel::VexaParams params;
  params.sdkAppId = app;
  params.userId = user.c_str();
  params.userSig = "probe-signature";
  params.roomId = room;
  cloud->enterRoom(params, mavel::kVexaAppSceneAudioCall);
  Pump(10000, [&watcher] { return watcher.answered; });
  Pump(5000, [&watcher] { return watcher.remote; });
  Line(std::string("entered=") + (watcher.entered ? "1" : "0") +
       " remote=" + (watcher.remote ? "1" : "0"));

  mavel::ZyAudioEffectManager* effects = cloud->getAudioEffectManager();
  if (reverb >= 0)
    effects->setVoiceReverbType(static_cast<mavel::ZyVoiceReverbType>(reverb));
  if (has_pitch)
    effects->setVoicePitch(pitch);
  for (const MusicArg& music : musics) {
    effects->setMusicObserver(music.id, &observer);
    mavel::AudioMusicParam param;
    param.id = music.id;
    param.path = music.path.c_str();
    param.loopCount = music.loop;
    param.publish = music.publish;
    effects->startPlayMusic(param);
  }
  Pump(static_cast<int64_t>(seconds) * 1000, [] { return false; });
  if (route != -1000) {
    Line("result route=" +
         std::to_string(cloud->getDeviceManager()->setAudioRoute(route)));
    Pump(300, [] { return false; });
  }
  Line("route=" + RouteSeen());
  for (const MusicArg& music : musics) {
    effects->stopPlayMusic(music.id);
    effects->setMusicObserver(music.id, nullptr);
  }
  cloud->stopLocalAudio();
  cloud->exitRoom();
  Pump(5000, [&watcher] { return watcher.exited; });
  cloud->removeCallback(&watcher);
  mavel::IVexaCloud::destroyVexaShareInstance();
  Pump(300, [] { return false; });
  if (speaker)
    WriteProbeSpeaker(kMusicName, speaker_path, speaker);
  fflush(stdout);
  _exit(watcher.entered ? 0 : 1);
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
