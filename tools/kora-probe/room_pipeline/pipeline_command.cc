// kora-probe pipeline --env JSON --root DIR [--app ID] [--log-dir DIR]
//     [--sub] [--mic wav:F|tone:HZ|silence] [--speaker OUT.wav] OP...
// Drives one room pipeline (the main one, or with --sub a new one) against
// the simulator whose "env=" text --env gives, from the process's main
// thread, which also serves the main dispatch queue where the pipeline's
// callbacks run. --log-dir keeps the engine's logs there uncompressed.
// The ops run in order (see kOps); the lines:
//   cb NAME key=value ...       each client callback, in delivery order;
//   kpp event=N code=C          each key-path point handed to the engine;
//   report id=N first=F second=S text=T   each monitor event ("-": none);
//   joined tinyid=T             each entry the room confirmed;
//   result exit-sync ms=N       the time ExitRoomSync took;
//   gone after_ms=N             the pipeline ended N ms after its release;
//   timeout WHAT                a wait ran out (exit code 1);
//   lam queued=N sent=N dropped=N   the local audio manager's packets, and
//   remote user=U bound=1|0 pulls=N frames=N   each remote audio stream,
//                               at the end while the pipeline lives;
//   and the lines of the audio ops (pipeline_audio_ops.cc).
// --mic wav:F|tone:HZ|silence and --speaker OUT.wav run the virtual audio
// hardware in real time with that microphone, writing the playout (48 kHz
// mono, its first channel) to OUT at the end; the pipeline binds the
// room's audio channels to its audio managers as the engine announces them.
//   result xapi n=N text=T      each experimental request's answer.
// --dashboard-out FILE writes the dashboard's panels to FILE at exit.
//   music ... / route=...       the manager ops' lines
//                               (pipeline_manager_ops.h).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/synchronization/waitable_event.h"
#include "base/time/time.h"
#include "common_audio/base/audio_types.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/thread_manager.h"
#include "sdk/vexa/media/local_audio_manager.h"
#include "sdk/vexa/media/remote_audio_manager.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/dispatch/dispatch.h"
#include "shims/foundation/ns_path_utilities.h"
#include "tools/kora-probe/audio/probe_sound_card.h"
#include "tools/kora-probe/net/net_probe_util.h"
#include "tools/kora-probe/room_pipeline/pipeline_audio_ops.h"
#include "tools/kora-probe/room_pipeline/pipeline_experimental_ops.h"
#include "tools/kora-probe/room_pipeline/pipeline_local_video_ops.h"
#include "tools/kora-probe/room_pipeline/pipeline_manager_ops.h"
#include "tools/kora-probe/room_pipeline/pipeline_printing_client.h"
#include "tools/kora-probe/room_pipeline/pipeline_remote_video_ops.h"
#include "tools/kora-probe/room_pipeline/room_pipeline_commands.h"
#include "tools/kora-probe/room_pipeline/room_services_ops.h"
#include "vexa/engine/engine_impl.h"
#include "vexa/internal/room_records.h"
#include "vexa/signal_manager.h"

namespace kora_probe {

namespace {

namespace internal = mavel::vexa::internal;
using mavel::vexa::Pipeline;

constexpr char kName[] = "pipeline";
constexpr int kDefaultWaitMs = 10000;

// Lines of several threads, each whole.
void Line(const std::string& text) {
  static std::mutex* mutex = new std::mutex;
  std::lock_guard<std::mutex> lock(*mutex);
  printf("%s\n", text.c_str());
  fflush(stdout);
}

std::string OptionalText(const mav_base::Optional<uint32_t>& value) {
  return value ? std::to_string(*value) : std::string("-");
}

// The room engine as the pipeline sees it, printing the key-path points and
// monitor events it is handed; everything else goes to the real engine.
// Made and ended by the pipeline through its engine factory.
class ObservedEngine : public vexa::Engine {
 public:
  explicit ObservedEngine(vexa::EngineImpl* engine) : engine_(engine) {}
  ~ObservedEngine() override = default;

  vexa::EngineImpl* real() const { return engine_; }

  int JoinRoom(const vexa::VexaInitParams& params) override {
    return engine_->JoinRoom(params);
  }
  int LeaveRoom() override { return engine_->LeaveRoom(); }
  void SwitchRoom(const vexa::SwitchRoomParams& params) override {
    engine_->SwitchRoom(params);
  }
  void SwitchRole(vexa::VexaRole role,
                  const std::string& private_map_key,
                  bool update_private_map_key) override {
    engine_->SwitchRole(role, private_map_key, update_private_map_key);
  }
  void CreateAudioChannel(vexa::AudioSourceInterface* source) override {
    engine_->CreateAudioChannel(source);
  }
  scoped_refptr<vexa::LocalChannelBase> CreateVideoChannel(
      std::weak_ptr<vexa::VideoSourceInterface> source,
      vexa::StreamType type) override {
    scoped_refptr<vexa::LocalChannelBase> channel =
        engine_->CreateVideoChannel(std::move(source), type);
    WatchVideoChannel(type, channel);
    return channel;
  }
  void DestroyChannel(vexa::StreamType type) override {
    engine_->DestroyChannel(type);
  }
  void Subscribe(const std::string& user_id,
                 mav_base::Optional<vexa::StreamType> type,
                 bool flag) override {
    engine_->Subscribe(user_id, type, flag);
  }
  void Unsubscribe(const std::string& user_id,
                   vexa::StreamType type,
                   bool flag) override {
    engine_->Unsubscribe(user_id, type, flag);
  }
  void Subscribe(vexa::MediaType media) override { engine_->Subscribe(media); }
  void Unsubscribe(vexa::MediaType media) override {
    engine_->Unsubscribe(media);
  }
  void SetPreferredRemoteVideo(vexa::StreamType type) override {
    engine_->SetPreferredRemoteVideo(type);
  }
  void SetUserPreferredRemoteVideo(const std::string& user_id,
                                   vexa::StreamType type) override {
    engine_->SetUserPreferredRemoteVideo(user_id, type);
  }
  void SetQosConfigParams(const vexa::QosConfigParams& params) override {
    engine_->SetQosConfigParams(params);
  }
  void DeliverPacket(const void* data,
                     size_t length,
                     const mav_net::IPEndPoint& sender,
                     TransportDelegate::Protocol protocol) override {
    engine_->DeliverPacket(data, length, sender, protocol);
  }
  void SendCustomMessage(const vexa::CustomMessageParams& params) override {
    engine_->SendCustomMessage(params);
  }
  void JoinOtherRoom(const vexa::CrossRoomLinkMicParams& params) override {
    engine_->JoinOtherRoom(params);
  }
  void LeaveOtherRoom(const vexa::CrossRoomLinkMicParams& params) override {
    engine_->LeaveOtherRoom(params);
  }
  void StartSpeedTest(const vexa::SpeedTestParams& params) override {
    engine_->StartSpeedTest(params);
  }
  void StopSpeedTest() override { engine_->StopSpeedTest(); }
  void SetRemoteAudioSelectorParams(
      const vexa::RemoteAudioSelectorParams& params) override {
    engine_->SetRemoteAudioSelectorParams(params);
  }
  void StartCdnPublishing(const std::string& stream_id,
                          vexa::StreamType type) override {
    engine_->StartCdnPublishing(stream_id, type);
  }
  void StopCdnPublishing() override { engine_->StopCdnPublishing(); }
  void StartThirdPartyCdnPublishing(
      const vexa::ThirdPartyCdnConfig& config) override {
    engine_->StartThirdPartyCdnPublishing(config);
  }
  void StopThirdPartyCdnPublishing() override {
    engine_->StopThirdPartyCdnPublishing();
  }
  void StartMixedTranscoding(
      const vexa::MixedTranscodingConfig& config) override {
    engine_->StartMixedTranscoding(config);
  }
  void StopMixedTranscoding() override { engine_->StopMixedTranscoding(); }
  void SetPerformanceMode(vexa::PerformanceMode mode) override {
    engine_->SetPerformanceMode(mode);
  }
  scoped_refptr<mavel::OnlineLogger> GetLogger() const override {
    return engine_->GetLogger();
  }
  void AddMonitorEvent(const vexa::EventReport& report) override {
    Line("report id=" + std::to_string(report.event_id) +
         " first=" + OptionalText(report.param1) +
         " second=" + OptionalText(report.param2) + " text=" + report.message);
    engine_->AddMonitorEvent(report);
  }
  void AddKeyPathPoint(const vexa::KeyPathPoint& point) override {
    Line("kpp event=" + std::to_string(point.event) +
         " code=" + std::to_string(point.code));
    engine_->AddKeyPathPoint(point);
  }
  void SetSeiPayloadType(int payload_type) override {
    engine_->SetSeiPayloadType(payload_type);
  }
  void EnableReceiveSeiMessage(int payload_type, bool enable) override {
    engine_->EnableReceiveSeiMessage(payload_type, enable);
  }
  void SetFramework(mav_base::Optional<uint32_t> framework,
                    mav_base::Optional<uint32_t> component) override {
    engine_->SetFramework(framework, component);
  }
  void SetCacheParams(const vexa::CacheParams& params) override {
    engine_->SetCacheParams(params);
  }
  void SetLogUploadMode(vexa::LogUploadMode mode) override {
    engine_->SetLogUploadMode(mode);
  }
  void SendJsonCmd(const std::string& json) override {
    engine_->SendJsonCmd(json);
  }
  void SetEncodedDataProcessingListener(
      const mav_base::Optional<std::weak_ptr<vexa::EncodedDataInterface>>&
          listener) override {
    engine_->SetEncodedDataProcessingListener(listener);
  }
  void UpdatePrivateMapKey(const std::string& key) override {
    engine_->UpdatePrivateMapKey(key);
  }
  void SetChorusParam(const vexa::ChorusParam& param) override {
    engine_->SetChorusParam(param);
  }
  void SetPreferLocalIPStack(int stack) override {
    engine_->SetPreferLocalIPStack(stack);
  }
  void StartPublishMediaStream(
      const vexa::PublishTarget& target,
      const std::shared_ptr<vexa::StreamEncoderParam>& encoder,
      const std::shared_ptr<vexa::StreamMixingConfig>& mixing) override {
    engine_->StartPublishMediaStream(target, encoder, mixing);
  }
  void UpdatePublishMediaStream(
      const std::string& task_id,
      const vexa::PublishTarget& target,
      const std::shared_ptr<vexa::StreamEncoderParam>& encoder,
      const std::shared_ptr<vexa::StreamMixingConfig>& mixing) override {
    engine_->UpdatePublishMediaStream(task_id, target, encoder, mixing);
  }
  void StopPublishMediaStream(const std::string& task_id) override {
    engine_->StopPublishMediaStream(task_id);
  }
  void SetAudioPacketExtraDataListener(
      const mav_base::Optional<
          std::weak_ptr<vexa::AudioPacketExtraDataInterface>>& listener)
      override {
    engine_->SetAudioPacketExtraDataListener(listener);
  }
  void SetMixStreamSeiMode(vexa::MixStreamSeiMode mode) override {
    engine_->SetMixStreamSeiMode(mode);
  }
  void SetFixedTransportProtocol(vexa::TransportProtocol protocol) override {
    engine_->SetFixedTransportProtocol(protocol);
  }
  std::map<std::string, uint32_t> GetVolumeLevels() override {
    return engine_->GetVolumeLevels();
  }

 private:
  vexa::EngineImpl* const engine_;
};

// The engine of the driven pipeline while it lives; set and cleared on the
// main business queue, where the pipeline makes and ends it.
ObservedEngine* g_engine = nullptr;
mav_base::WaitableEvent* g_gone = nullptr;

void OnMainBusinessQueue(std::function<void()> task) {
  mav_base::WaitableEvent done;
  core::GetMainQueue()->ForceAsync(FROM_HERE,
                                   std::function<void()>([&task, &done] {
                                     task();
                                     done.Signal();
                                   }));
  done.Wait();
}

// The driven pipeline, for the audio binding and the exit lines.
std::weak_ptr<Pipeline>* g_driven = nullptr;

// Runs `task` with the driven pipeline's audio managers on the main
// business queue (the pipeline's queue) while the pipeline lives.
void WithAudioManagers(
    std::function<void(mavel::vexa::LocalAudioManager*,
                       mavel::vexa::RemoteAudioManager*)> task,
    bool wait) {
  auto run = [task] {
    std::shared_ptr<Pipeline> pipeline = g_driven ? g_driven->lock() : nullptr;
    if (pipeline) {
      task(pipeline->local_audio_manager_for_testing(),
           pipeline->remote_audio_manager_for_testing());
    }
  };
  if (wait) {
    OnMainBusinessQueue(run);
  } else {
    core::GetMainQueue()->ForceAsync(FROM_HERE, std::function<void()>(run));
  }
}

// The playout the virtual speaker wrote, 48 kHz mono.
ProbeSpeaker* g_speaker = nullptr;
std::string* g_speaker_path = nullptr;

// The exit lines of the audio managers.
void PrintAudioLines() {
  WithAudioManagers(
      [](mavel::vexa::LocalAudioManager* local,
         mavel::vexa::RemoteAudioManager* remote) {
        if (local) {
          Line("lam queued=" + std::to_string(local->queued_packets()) +
               " sent=" + std::to_string(local->sent_frames()) +
               " dropped=" + std::to_string(local->dropped_frames()));
        }
        if (!remote)
          return;
        for (const auto& s : remote->Summaries()) {
          Line("remote user=" + s.user_id +
               " bound=" + std::to_string(s.bound ? 1 : 0) + " pulls=" +
               std::to_string(s.pulls) + " frames=" + std::to_string(s.frames));
        }
      },
      true);
}

void WriteSpeaker() {
  if (g_speaker_path)
    WriteProbeSpeaker("pipeline", *g_speaker_path, g_speaker);
}

// The client: prints each callback and keeps their names for `until`.
// Called on the main dispatch queue, which only the driver's thread serves.
class ProbeClient : public PrintingPipelineClient {
 public:
  ProbeClient() : PrintingPipelineClient("cb ") {}

  std::vector<std::string> seen;

  // The audio reports in the probe's own short forms.
  void OnUserVoiceVolume(const std::vector<internal::VexaVolumeInfo>& volumes,
                         uint32_t total_volume) override {
    Emit("cb " + VoiceVolumeLine(volumes, total_volume));
  }
  void OnStatsCollected(const internal::VexaStatistics& statistics) override {
    Emit("cb " + StatsLine(statistics));
  }
  void OnNetworkQuality(
      const internal::VexaQualityInfo& local,
      const std::vector<internal::VexaQualityInfo>& remote) override {
    Emit("cb " + QualityLine(local, remote));
  }

 private:
  void Emit(const std::string& line) override {
    PrintingPipelineClient::Emit(line);
    const size_t begin = line.find(' ') + 1;
    const std::string name = line.substr(begin, line.find(' ', begin) - begin);
    seen.push_back(name);
    if (name != "OnEnterRoom")
      return;
    const std::string prefix = "cb OnEnterRoom result=";
    int result = -1;
    mav_base::StringToInt(
        line.substr(prefix.size(),
                    line.find(' ', prefix.size()) - prefix.size()),
        &result);
    if (result < 0)
      return;
    uint64_t tinyid = 0;
    OnMainBusinessQueue([&tinyid] {
      if (g_engine)
        tinyid = g_engine->real()->signal_manager()->tinyid();
    });
    Line("joined tinyid=" + std::to_string(tinyid));
  }
};

class Driver {
 public:
  Driver(uint32_t app, bool sub) : app_(app), sub_(sub) {}

  void Start() {
    pipeline_ = sub_ ? Pipeline::CreateNewPipeline() : Pipeline::GetSingleton();
    g_driven = new std::weak_ptr<Pipeline>(pipeline_);
    client_ = std::make_shared<ProbeClient>();
    pipeline_->AddClient(client_);
  }

  // Serves the main dispatch queue for `ms`, or until `done` holds.
  bool Pump(int ms, const std::function<bool()>& done) {
    const mav_base::TimeTicks end =
        mav_base::TimeTicks::Now() + mav_base::TimeDelta::FromMilliseconds(ms);
    while (true) {
      PrintVideoChannelChanges(Line);
      if (done && done())
        return true;
      const int64_t left = (end - mav_base::TimeTicks::Now()).InMicroseconds();
      if (left <= 0)
        return false;
      zy_shim::DispatchMainQueueDrainWait(
          static_cast<uint64_t>(std::min<int64_t>(left, 5000)) * 1000);
    }
  }

  // Ends the pipeline (if still held) and the process.
  [[noreturn]] void End(int code) {
    if (pipeline_) {
      PrintAudioLines();
      for (const std::string& line : PipelineAudioDataLines())
        Line(line);
    }
    // The panels as the ops left them, before the pipeline's end removes
    // them.
    zy_shim::DispatchMainQueueDrain();
    WriteDashboardPanels();
    if (pipeline_) {
      pipeline_.reset();
      Pump(5000, [] { return g_gone->IsSignaled(); });
    }
    Pump(50, nullptr);
    WriteSpeaker();
    fflush(stdout);
    _exit(code);
  }

  [[noreturn]] void Timeout(const std::string& what) {
    Line("timeout " + what);
    End(1);
  }

  Pipeline* pipeline() {
    if (!pipeline_) {
      Line("error the pipeline was released");
      End(2);
    }
    return pipeline_.get();
  }

  uint32_t app() const { return app_; }
  std::string user;
  ProbeClient* client() { return client_.get(); }
  size_t until_from = 0;
  mav_base::TimeTicks released_at;
  void Release() {
    released_at = mav_base::TimeTicks::Now();
    pipeline_.reset();
  }

 private:
  const uint32_t app_;
  const bool sub_;
  std::shared_ptr<Pipeline> pipeline_;
  std::shared_ptr<ProbeClient> client_;
};

bool ToInt(const std::string& text, int* out) {
  return mav_base::StringToInt(text, out);
}

// A numeric room id, else a string one.
void SetRoom(const std::string& room, uint32_t* id, std::string* str) {
  unsigned n = 0;
  if (mav_base::StringToUint(room, &n) && n > 0)
    *id = n;
  else
    *str = room;
}

using OpArgs = std::vector<std::string>;

// One op: its name, how many ":"-separated arguments it takes, and its run
// (false: the arguments do not read).
struct Op {
  const char* name;
  size_t min_args;
  size_t max_args;
  bool (*run)(Driver& d, const OpArgs& a, bool check_only);
};

bool RunEnter(Driver& d, const OpArgs& a, bool check_only) {
  internal::VexaParams params;
  params.sdk_app_id = d.app();
  params.user_id = a[0];
  SetRoom(a[1], &params.room_id, &params.str_room_id);
  int role = internal::kVexaRoleAnchor;
  int scene = internal::kVexaAppSceneVideoCall;
  if (a[0].empty() || (a.size() > 2 && !ToInt(a[2], &role)) ||
      (a.size() > 3 && !ToInt(a[3], &scene))) {
    return false;
  }
  if (check_only)
    return true;
  params.role = static_cast<internal::VexaRoleType>(role);
  params.user_sig = "sig-" + a[0];
  params.private_map_key = "pmk-" + a[0];
  d.user = a[0];
  d.pipeline()->EnterRoom(params, static_cast<internal::VexaAppScene>(scene));
  return true;
}

bool RunExit(Driver& d, const OpArgs&, bool check_only) {
  if (!check_only)
    d.pipeline()->ExitRoom(true);
  return true;
}

bool RunExitSync(Driver& d, const OpArgs& a, bool check_only) {
  int seconds = 0;
  if (!ToInt(a[0], &seconds))
    return false;
  if (check_only)
    return true;
  const mav_base::TimeTicks begin = mav_base::TimeTicks::Now();
  d.pipeline()->ExitRoomSync(seconds);
  Line("result exit-sync ms=" +
       std::to_string((mav_base::TimeTicks::Now() - begin).InMilliseconds()));
  return true;
}

bool RunSwitchRoom(Driver& d, const OpArgs& a, bool check_only) {
  if (check_only)
    return true;
  internal::VexaSwitchRoomConfig config;
  SetRoom(a[0], &config.room_id, &config.str_room_id);
  config.user_sig = "sig-" + d.user;
  config.private_map_key = "pmk-" + d.user;
  d.pipeline()->SwitchRoom(config);
  return true;
}

bool RunSwitchRole(Driver& d, const OpArgs& a, bool check_only) {
  int role = 0;
  if (!ToInt(a[0], &role))
    return false;
  if (check_only)
    return true;
  const auto type = static_cast<internal::VexaRoleType>(role);
  if (a.size() > 1)
    d.pipeline()->SwitchRole(type, a[1]);
  else
    d.pipeline()->SwitchRole(type);
  return true;
}

bool RunRecvMode(Driver& d, const OpArgs& a, bool check_only) {
  int audio = 0, video = 0;
  if (!ToInt(a[0], &audio) || !ToInt(a[1], &video))
    return false;
  if (!check_only)
    d.pipeline()->SetDefaultStreamRecvMode(audio != 0, video != 0);
  return true;
}

bool RunQos(Driver& d, const OpArgs& a, bool check_only) {
  int preference = 0;
  if (!ToInt(a[0], &preference))
    return false;
  if (check_only)
    return true;
  internal::VexaNetworkQosParam param;
  param.preference = static_cast<internal::VexaVideoQosPreference>(preference);
  d.pipeline()->SetNetworkQosParam(param);
  return true;
}

bool RunDupCheck(Driver& d, const OpArgs& a, bool check_only) {
  if (a[0] != "0" && a[0] != "1")
    return false;
  if (!check_only)
    d.pipeline()->SetCheckDuplicateEnterRoom(a[0] == "1");
  return true;
}

bool RunAbnormal(Driver& d, const OpArgs& a, bool check_only) {
  int code = 0;
  if (!ToInt(a[0], &code))
    return false;
  if (check_only)
    return true;
  // As the audio side broadcasts it: on the main business queue.
  OnMainBusinessQueue([code] {
    core::BroadcastEvent<
        std::function<void(mavel::audio::ZyAbnormalEvent, const std::string&)>>(
        core::NotificationId::kAudioAbnormalEvent, std::string(),
        static_cast<mavel::audio::ZyAbnormalEvent>(code),
        std::string("kora-probe"));
  });
  return true;
}

bool RunUntil(Driver& d, const OpArgs& a, bool check_only) {
  int ms = kDefaultWaitMs;
  if (a[0].empty() || (a.size() > 1 && (!ToInt(a[1], &ms) || ms < 0)))
    return false;
  if (check_only)
    return true;
  const std::string& name = a[0];
  std::vector<std::string>& seen = d.client()->seen;
  const bool found = d.Pump(ms, [&] {
    for (size_t i = d.until_from; i < seen.size(); ++i) {
      if (seen[i] == name) {
        d.until_from = i + 1;
        return true;
      }
    }
    return false;
  });
  if (!found)
    d.Timeout("until:" + name);
  return true;
}

// For tests that count frames on a loaded machine: another probe marks
// that it has seen enough by making the file.
bool RunUntilFile(Driver& d, const OpArgs& a, bool check_only) {
  int ms = kDefaultWaitMs;
  if (a[0].empty() || (a.size() > 1 && (!ToInt(a[1], &ms) || ms < 0)))
    return false;
  if (check_only)
    return true;
  const std::string& path = a[0];
  if (!d.Pump(ms, [&] { return access(path.c_str(), F_OK) == 0; }))
    d.Timeout("until-file:" + path);
  return true;
}

bool RunWait(Driver& d, const OpArgs& a, bool check_only) {
  int ms = 0;
  if (!ToInt(a[0], &ms) || ms < 0)
    return false;
  if (!check_only)
    d.Pump(ms, nullptr);
  return true;
}

bool RunRelease(Driver& d, const OpArgs&, bool check_only) {
  if (!check_only) {
    d.pipeline();
    d.Release();
  }
  return true;
}

bool RunGone(Driver& d, const OpArgs& a, bool check_only) {
  int ms = kDefaultWaitMs;
  if (!a.empty() && (!ToInt(a[0], &ms) || ms < 0))
    return false;
  if (check_only)
    return true;
  if (!d.Pump(ms, [] { return g_gone->IsSignaled(); }))
    d.Timeout("gone");
  Line("gone after_ms=" +
       std::to_string(
           (mav_base::TimeTicks::Now() - d.released_at).InMilliseconds()));
  return true;
}

// lam:start | lam:stop | lam:custom:on|off | lam:mute:0|1:MODE, on the
// pipeline's queue.
bool RunLam(Driver& d, const OpArgs& a, bool check_only) {
  const std::string& what = a[0];
  int mute = 0, mode = 0;
  const bool ok =
      ((what == "start" || what == "stop") && a.size() == 1) ||
      (what == "custom" && a.size() == 2 && (a[1] == "on" || a[1] == "off")) ||
      (what == "mute" && a.size() == 3 && ToInt(a[1], &mute) &&
       (mute == 0 || mute == 1) && ToInt(a[2], &mode));
  if (!ok || check_only)
    return ok;
  d.pipeline();
  WithAudioManagers(
      [a, mute, mode](mavel::vexa::LocalAudioManager* local,
                      mavel::vexa::RemoteAudioManager*) {
        if (!local)
          return;
        if (a[0] == "start") {
          local->StartLocalAudio();
        } else if (a[0] == "stop") {
          local->StopLocalAudio();
        } else if (a[0] == "custom") {
          local->SetCustomAudioCaptureEnabled(a[1] == "on");
        } else {
          local->SetMuteMode(mode);
          local->Mute(mute == 1);
        }
      },
      true);
  return true;
}

// Runs a room services op (room_services_ops.h) with the driver's parts.
template <bool (*F)(RoomServicesContext&, const OpArgs&, bool)>
bool RunRoomServices(Driver& d, const OpArgs& a, bool check_only) {
  RoomServicesContext c;
  c.pipeline = check_only ? nullptr : d.pipeline();
  c.app = d.app();
  c.user = d.user;
  c.on_engine = [](std::function<void(vexa::Engine*)> task) {
    OnMainBusinessQueue([&task] { task(g_engine); });
  };
  c.line = Line;
  c.played_samples = []() -> int64_t {
    if (!g_speaker)
      return -1;
    std::lock_guard<std::mutex> hold(g_speaker->mutex);
    return static_cast<int64_t>(g_speaker->samples.size());
  };
  return F(c, a, check_only);
}

// A remote video op of pipeline_remote_video_ops.h as an op of the table.
template <remote_video_ops::Run kRun>
bool RunRemoteVideo(Driver& d, const OpArgs& a, bool check_only) {
  return kRun(check_only ? nullptr : d.pipeline(), a);
}

// The local video ops (pipeline_local_video_ops.h).
template <LocalVideoOp kOp>
bool RunLocalVideo(Driver& d, const OpArgs& a, bool check_only) {
  return RunLocalVideoOp(kOp, check_only ? nullptr : d.pipeline(), a);
}

// xapi:JSON (the colons of the JSON are its own); xapi-file:FILE, one
// request a line.
bool RunXapi(Driver& d, const OpArgs& a, bool check_only) {
  std::string json;
  for (size_t i = 0; i < a.size(); ++i)
    json += (i ? ":" : "") + a[i];
  if (!check_only)
    CallExperimentalApiOp(d.pipeline(), json);
  return true;
}

bool RunXapiFile(Driver& d, const OpArgs& a, bool check_only) {
  std::vector<std::string> requests;
  if (!ReadRequestLines(a[0], &requests))
    return false;
  if (!check_only) {
    for (const std::string& json : requests)
      CallExperimentalApiOp(d.pipeline(), json);
  }
  return true;
}

bool RunDashShow(Driver& d, const OpArgs& a, bool check_only) {
  if (a[0] != "0" && a[0] != "1")
    return false;
  if (!check_only)
    d.pipeline()->ShowDebugView(a[0] == "1");
  return true;
}

// The manager ops, by name (pipeline_manager_ops.h).
constexpr char kMusic[] = "music";
constexpr char kMusicStop[] = "music-stop";
constexpr char kReverb[] = "reverb";
constexpr char kPitch[] = "pitch";
constexpr char kEarMonitor[] = "ear-monitor";
constexpr char kRoute[] = "route";
constexpr char kRouteSeen[] = "route-seen";
constexpr char kSpeaker[] = "speaker";
constexpr char kSpeakerSave[] = "speaker-save";
template <const char* kOpName>
bool RunManager(Driver& d, const OpArgs& a, bool check_only) {
  return RunManagerOp(check_only ? nullptr : d.pipeline(), kOpName, a,
                      check_only);
}

// An audio op of pipeline_audio_ops.cc on the driven pipeline.
bool RunAudioOp(Driver& d, const char* name, const OpArgs& a, bool check_only) {
  return RunPipelineAudioOp(name, a, check_only,
                            check_only ? nullptr : d.pipeline(),
                            [&d](int ms) { d.Pump(ms, nullptr); });
}
// The audio ops' names, in the order of their rows below.
constexpr const char* kAudioOps[] = {
    "local-audio",    "mute-local",  "capture-volume",  "playout-volume",
    "remote-volume",  "mute-remote", "mute-all-remote", "selector",
    "custom-capture", "custom-wav",  "volume-eval",     "frame-notify",
    "data-format",    "get-volumes", "device",
};

template <size_t kIndex>
bool RunAudio(Driver& d, const OpArgs& a, bool check_only) {
  return RunAudioOp(d, kAudioOps[kIndex], a, check_only);
}

const Op kOps[] = {
    {"enter", 2, 4, RunEnter},
    {"exit", 0, 0, RunExit},
    {"exit-sync", 1, 1, RunExitSync},
    {"switch-room", 1, 1, RunSwitchRoom},
    {"switch-role", 1, 2, RunSwitchRole},
    {"recv-mode", 2, 2, RunRecvMode},
    {"qos", 1, 1, RunQos},
    {"dup-check", 1, 1, RunDupCheck},
    {"abnormal", 1, 1, RunAbnormal},
    {"until", 1, 2, RunUntil},
    {"until-file", 1, 2, RunUntilFile},
    {"wait", 1, 1, RunWait},
    {"release", 0, 0, RunRelease},
    {"gone", 0, 1, RunGone},
    {"lam", 1, 3, RunLam},
    {"msg", 2, 4, RunRoomServices<RunMsg>},
    {"msgs", 3, 3, RunRoomServices<RunMsgs>},
    {"sei", 2, 2, RunRoomServices<RunSei>},
    {"custom-data", 1, 1, RunRoomServices<RunCustomData>},
    {"audio-rec", 2, 2, RunRoomServices<RunAudioRec>},
    {"audio-rec-stop", 0, 0, RunRoomServices<RunAudioRecStop>},
    {"local-rec", 3, 3, RunRoomServices<RunLocalRec>},
    {"local-rec-stop", 0, 0, RunRoomServices<RunLocalRecStop>},
    {"speed-test", 2, 2, RunRoomServices<RunSpeedTest>},
    {"connect-room", 1, 64, RunRoomServices<RunConnectRoom>},
    {"disconnect-room", 0, 0, RunRoomServices<RunDisconnectRoom>},
    {"cdn", 2, 2, RunRoomServices<RunCdn>},
    {"cdn-stop", 0, 0, RunRoomServices<RunCdnStop>},
    {"extra-listener", 1, 1, RunRoomServices<RunExtraListener>},
    {"remote-view", 1, 2, RunRemoteVideo<remote_video_ops::RemoteView>},
    {"update-view", 2, 2, RunRemoteVideo<remote_video_ops::UpdateView>},
    {"stop-remote", 3, 3, RunRemoteVideo<remote_video_ops::StopRemote>},
    {"stop-all-remote", 1, 1, RunRemoteVideo<remote_video_ops::StopAllRemote>},
    {"mute-remote-video", 3, 3,
     RunRemoteVideo<remote_video_ops::MuteRemoteVideo>},
    {"mute-all-remote-video", 1, 1,
     RunRemoteVideo<remote_video_ops::MuteAllRemoteVideo>},
    {"prefer", 1, 1, RunRemoteVideo<remote_video_ops::Prefer>},
    {"prefer-user", 2, 2, RunRemoteVideo<remote_video_ops::PreferUser>},
    {"render-bg", 3, 3, RunRemoteVideo<remote_video_ops::RenderBackground>},
    {"bg-decode", 3, 3, RunRemoteVideo<remote_video_ops::BackgroundDecoding>},
    {"snapshot", 3, 3, RunRemoteVideo<remote_video_ops::Snapshot>},
    {"remote-glview", 3, 3, RunRemoteVideo<remote_video_ops::RemoteGlView>},
    {"remote-counter", 1, 1, RunRemoteVideo<remote_video_ops::RemoteCounter>},
    {"preview", 1, 1, RunLocalVideo<kOpPreview>},
    {"stop-preview", 0, 0, RunLocalVideo<kOpStopPreview>},
    {"capture", 2, 3, RunLocalVideo<kOpCapture>},
    {"screen", 1, 1, RunLocalVideo<kOpScreen>},
    {"custom-video", 2, 2, RunLocalVideo<kOpCustomVideo>},
    {"mute-video", 2, 2, RunLocalVideo<kOpMuteVideo>},
    {"mute-image", 2, 2, RunLocalVideo<kOpMuteImage>},
    {"black", 2, 2, RunLocalVideo<kOpBlack>},
    {"enc", 5, 6, RunLocalVideo<kOpEnc>},
    {"small", 1, 1, RunLocalVideo<kOpSmall>},
    {"rotation", 2, 2, RunLocalVideo<kOpRotation>},
    {"mirror", 2, 2, RunLocalVideo<kOpMirror>},
    {"gsensor", 2, 2, RunLocalVideo<kOpGSensor>},
    {"beauty", 2, 2, RunLocalVideo<kOpBeauty>},
    {"xapi", 1, static_cast<size_t>(-1), RunXapi},
    {"xapi-file", 1, 1, RunXapiFile},
    {"dash-show", 1, 1, RunDashShow},
    // The room's audio effect and device managers.
    {"music", 2, 4, RunManager<kMusic>},
    {"music-stop", 1, 1, RunManager<kMusicStop>},
    {"reverb", 1, 1, RunManager<kReverb>},
    {"pitch", 1, 1, RunManager<kPitch>},
    {"ear-monitor", 1, 1, RunManager<kEarMonitor>},
    {"route", 1, 1, RunManager<kRoute>},
    {"route-seen", 0, 0, RunManager<kRouteSeen>},
    {"speaker", 1, 1, RunManager<kSpeaker>},
    {"speaker-save", 0, 0, RunManager<kSpeakerSave>},
    // The pipeline's own audio operations (pipeline_audio_ops.cc).
    {"local-audio", 1, 2, RunAudio<0>},
    {"mute-local", 1, 1, RunAudio<1>},
    {"capture-volume", 1, 1, RunAudio<2>},
    {"playout-volume", 1, 1, RunAudio<3>},
    {"remote-volume", 2, 2, RunAudio<4>},
    {"mute-remote", 2, 2, RunAudio<5>},
    {"mute-all-remote", 1, 1, RunAudio<6>},
    {"selector", 1, 2, RunAudio<7>},
    {"custom-capture", 1, 1, RunAudio<8>},
    {"custom-wav", 1, 1, RunAudio<9>},
    {"volume-eval", 1, 3, RunAudio<10>},
    {"frame-notify", 1, 1, RunAudio<11>},
    {"data-format", 5, 5, RunAudio<12>},
    {"get-volumes", 0, 0, RunAudio<13>},
    {"device", 1, 3, RunAudio<14>},
};

// The op of `text` and its arguments; null when no op has that name or the
// count of arguments does not fit.
const Op* FindOp(const std::string& text, OpArgs* args) {
  std::vector<std::string> parts = mav_base::SplitString(
      text, ":", mav_base::KEEP_WHITESPACE, mav_base::SPLIT_WANT_ALL);
  const std::string name = parts[0];
  parts.erase(parts.begin());
  for (const Op& op : kOps) {
    if (name == op.name && parts.size() >= op.min_args &&
        parts.size() <= op.max_args) {
      *args = std::move(parts);
      return &op;
    }
  }
  return nullptr;
}

// The virtual audio hardware in real time with the given microphone
// ("" keeps silence) and, with a path, the speaker recorded; false for a
// bad microphone.
bool SetUpAudioHardware(const std::string& mic, const std::string& speaker) {
  if (!speaker.empty()) {
    g_speaker = new ProbeSpeaker;
    g_speaker_path = new std::string(speaker);
  }
  return SetUpProbeSoundCard(kName, mic, g_speaker);
}

}  // namespace

int RunPipeline(const std::vector<std::string>& args) {
  std::string env, root, log_dir, mic, speaker_path, consumer_out, camera_h264;
  uint32_t app = 1400000001;
  bool sub = false;
  std::vector<std::string> ops;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    unsigned n = 0;
    if (a == "--env" && has_value) {
      env = args[++i];
    } else if (a == "--root" && has_value) {
      root = args[++i];
    } else if (a == "--log-dir" && has_value) {
      log_dir = args[++i];
    } else if (a == "--app" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n > 0) {
      app = n;
    } else if (a == "--sub") {
      sub = true;
    } else if (a == "--mic" && has_value) {
      mic = args[++i];
    } else if (a == "--speaker" && has_value) {
      speaker_path = args[++i];
    } else if (a == "--consumer-out" && has_value) {
      consumer_out = args[++i];
    } else if (a == "--camera-h264" && has_value) {
      camera_h264 = args[++i];
    } else if (a == "--dashboard-out" && has_value) {
      SetDashboardOutPath(args[++i]);
    } else if (a.rfind("--", 0) == 0) {
      return UsageError(kName);
    } else {
      ops.push_back(a);
    }
  }
  if (env.empty() || root.empty())
    return UsageError(kName);
  Driver driver(app, sub);
  for (const std::string& text : ops) {
    OpArgs op_args;
    const Op* op = FindOp(text, &op_args);
    if (!op || !op->run(driver, op_args, true)) {
      fprintf(stderr, "%s: bad op %s\n", kName, text.c_str());
      return UsageError(kName);
    }
  }

  if ((!mic.empty() || !speaker_path.empty()) &&
      !SetUpAudioHardware(mic, speaker_path)) {
    return UsageError(kName);
  }

  if (!camera_h264.empty() && !InstallCameraH264(camera_h264, Line)) {
    fprintf(stderr, "%s: no H.264 in %s\n", kName, camera_h264.c_str());
    return 2;
  }

  zy_shim::SetSandboxRoot(root);
  if (mavel::EnvironmentConfig::GetInstance()->SetEnvByAPI(
          app, WithoutHostName(env).c_str()) != 0) {
    fprintf(stderr, "bad --env\n");
    return 2;
  }
  if (!log_dir.empty())
    Pipeline::SetLogCompressEnabled(false);
  g_gone = new mav_base::WaitableEvent(
      mav_base::WaitableEvent::ResetPolicy::MANUAL,
      mav_base::WaitableEvent::InitialState::NOT_SIGNALED);
  Pipeline::EngineFactory factory;
  factory.create = mav_base::BindRepeating(
      [](vexa::Engine::Client* client,
         scoped_refptr<mavel::OnlineLogger> logger) -> vexa::Engine* {
        g_engine = new ObservedEngine(vexa::EngineImpl::Create(
            client, std::move(logger), nullptr, vexa::EngineImpl::TestHooks()));
        return g_engine;
      });
  factory.destroy = mav_base::BindRepeating([](vexa::Engine* engine) {
    auto* observed = static_cast<ObservedEngine*>(engine);
    vexa::Engine::Destroy(observed->real());
    if (observed == g_engine)
      g_engine = nullptr;
    delete observed;
    g_gone->Signal();
  });
  Pipeline::SetEngineFactoryForTesting(factory);
  if (!consumer_out.empty())
    remote_video_ops::PutRecordingConsumers(consumer_out, Line);
  Pipeline::GlobalInitParams init;
  init.log_dir = log_dir;
  Pipeline::Initialize(init);
  if (!log_dir.empty())
    Pipeline::SetLogCompressEnabled(false);

  driver.Start();
  for (const std::string& text : ops) {
    OpArgs op_args;
    const Op* op = FindOp(text, &op_args);
    op->run(driver, op_args, false);
    // Callbacks the op caused are printed before the next op starts.
    zy_shim::DispatchMainQueueDrain();
    PrintVideoChannelChanges(Line);
  }
  driver.End(0);
}

}  // namespace kora_probe
