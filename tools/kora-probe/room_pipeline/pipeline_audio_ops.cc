// The audio ops of `kora-probe pipeline`:
//   local-audio:start[:QUALITY]  local-audio:stop  mute-local:0|1
//   capture-volume:N  playout-volume:N  remote-volume:USER:N
//   mute-remote:USER:0|1  mute-all-remote:0|1  selector:MAX[:USER,USER...]
//   custom-capture:0|1  custom-wav:FILE (SendCustomAudioData, 20 ms a call
//   in real time)  volume-eval:MS[:VAD[:SPECTRUM]]  frame-notify:0|1
//   data-format:POINT:RATE:CHANNELS:SAMPLES:MODE (POINT capture, local,
//   playout or remote=USER; MODE 1 read-only; prints "result data-format
//   code=0|-1")  get-volumes (prints "volumes capture=N playout=N
//   remote:U=N" for the users the ops named)  device:OP[:ARG] (the audio
//   session's scripting: plug:wired|bluetooth|none,
//   permission:granted|denied|ask, interrupt:begin:REASON,
//   interrupt:end:0|1, route:speaker|earpiece|wired).
#include "tools/kora-probe/room_pipeline/pipeline_audio_ops.h"

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "audio/audio_engine.h"
#include "audio/device/audio_device.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/time/time.h"
#include "common_audio/data_callback/pcm_format.h"
#include "mavel_base/core/audio_frame.h"
#include "sdk/vexa/audio_data_client.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/avfoundation/av_audio_session.h"
#include "shims/avfoundation/av_capture_device.h"
#include "tools/kora-probe/audio/probe_wav.h"
#include "vexa/internal/room_records.h"

namespace kora_probe {
namespace {

namespace internal = mavel::vexa::internal;
using mavel::vexa::Pipeline;

void Print(const std::string& line) {
  printf("%s\n", line.c_str());
  fflush(stdout);
}

bool ToInt(const std::string& text, int* out) {
  return mav_base::StringToInt(text, out);
}

bool Flag(const std::string& text, bool* out) {
  if (text != "0" && text != "1")
    return false;
  *out = text == "1";
  return true;
}

// Counts the frames of each data point and keeps the last format; audio
// threads.
class DataCounter : public mavel::vexa::AudioDataClient {
 public:
  struct Point {
    std::atomic<uint64_t> frames{0};
    std::atomic<int> rate{0};
    std::atomic<int> channels{0};
    void Take(const mavel::audio::AudioFrame* frame) {
      ++frames;
      rate = frame->GetSampleRate();
      channels = frame->GetChannels();
    }
  };

  void OnCaptureProcessedData(mavel::audio::AudioFrame* frame) override {
    capture.Take(frame);
  }
  void OnPlayoutData(mavel::audio::AudioFrame* frame) override {
    playout.Take(frame);
  }
  void OnMixedAllData(mavel::audio::AudioFrame* frame) override {
    mixed.Take(frame);
  }
  void OnLocalAudioStreamData(mavel::audio::AudioFrame* frame) override {
    local.Take(frame);
  }
  void OnRemoteAudioStreamData(mavel::audio::AudioFrame* frame,
                               const std::string&) override {
    remote.Take(frame);
  }

  Point capture, playout, mixed, local, remote;
};

std::shared_ptr<DataCounter>& Counter() {
  static auto* counter = new std::shared_ptr<DataCounter>;
  return *counter;
}

std::set<std::string>& NamedUsers() {
  static auto* users = new std::set<std::string>;
  return *users;
}

bool RunDevice(const std::vector<std::string>& a, bool check_only) {
  auto arg = [&a](size_t i) { return i < a.size() ? a[i] : std::string(); };
  const std::string op = arg(0);
  bool flag = false;
  if (op == "plug") {
    const std::string what = arg(1);
    if (what != "wired" && what != "bluetooth" && what != "none")
      return false;
    if (check_only)
      return true;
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
    zy_shim::AVAudioSessionInjectRouteChange(
        what == "none"
            ? zy_shim::AVAudioSessionRouteChangeReasonOldDeviceUnavailable
            : zy_shim::AVAudioSessionRouteChangeReasonNewDeviceAvailable,
        route);
  } else if (op == "permission") {
    const std::map<std::string, zy_shim::AVAuthorizationStatus> kStatus = {
        {"granted", zy_shim::AVAuthorizationStatusAuthorized},
        {"denied", zy_shim::AVAuthorizationStatusDenied},
        {"ask", zy_shim::AVAuthorizationStatusNotDetermined}};
    auto it = kStatus.find(arg(1));
    if (it == kStatus.end())
      return false;
    if (!check_only) {
      zy_shim::SetAVCaptureDeviceAuthorizationStatus(zy_shim::AVMediaTypeAudio,
                                                     it->second);
    }
  } else if (op == "interrupt" && arg(1) == "begin") {
    unsigned reason = 0;
    if (!mav_base::StringToUint(arg(2), &reason))
      return false;
    if (!check_only)
      zy_shim::AVAudioSessionInjectInterruptionBegan(reason);
  } else if (op == "interrupt" && arg(1) == "end" && Flag(arg(2), &flag)) {
    if (!check_only)
      zy_shim::AVAudioSessionInjectInterruptionEnded(flag);
  } else if (op == "route") {
    const std::map<std::string, mavel::audio::AudioRouteType> kRoutes = {
        {"speaker", mavel::audio::kAudioRouteSpeakerPhone},
        {"earpiece", mavel::audio::kAudioRouteEarPhone},
        {"wired", mavel::audio::kAudioRouteWiredHeadset}};
    auto it = kRoutes.find(arg(1));
    if (it == kRoutes.end())
      return false;
    if (check_only)
      return true;
    if (mavel::audio::AudioDevice* device =
            mavel::audio::AudioEngine::GetInstance()->GetDevice()) {
      device->SetPlayRoute(it->second);
    }
  } else {
    return false;
  }
  return true;
}

// Sends FILE as custom capture, 20 ms a call in real time.
bool RunCustomWav(const std::string& path,
                  bool check_only,
                  Pipeline* pipeline,
                  const PipelineAudioPump& pump) {
  WavData wav;
  std::string error;
  if (!ReadWav(path, &wav, &error)) {
    fprintf(stderr, "pipeline: %s\n", error.c_str());
    return false;
  }
  if (check_only)
    return true;
  const size_t per_call =
      static_cast<size_t>(wav.sample_rate / 50) * wav.channels;
  mavel::audio::AudioFrame frame;
  const mav_base::TimeTicks begin = mav_base::TimeTicks::Now();
  int calls = 0;
  for (size_t at = 0; at + per_call <= wav.samples.size(); at += per_call) {
    frame.SetSampleRate(wav.sample_rate);
    frame.SetChannels(wav.channels);
    frame.EnsureCapacity(per_call * 2);
    frame.SetSize(per_call * 2);
    std::copy(wav.samples.begin() + at, wav.samples.begin() + at + per_call,
              reinterpret_cast<int16_t*>(frame.GetMutableData()));
    pipeline->SendCustomAudioData(frame);
    ++calls;
    const int64_t due =
        calls * 20 - (mav_base::TimeTicks::Now() - begin).InMilliseconds();
    if (due > 0)
      pump(static_cast<int>(due));
  }
  return true;
}

bool RunDataFormat(const std::vector<std::string>& a,
                   bool check_only,
                   Pipeline* pipeline) {
  int rate = 0, channels = 0, samples = 0, mode = 0;
  const std::string& point = a[0];
  const bool remote = point.rfind("remote=", 0) == 0;
  if (!(point == "capture" || point == "local" || point == "playout" ||
        remote) ||
      !ToInt(a[1], &rate) || !ToInt(a[2], &channels) ||
      !ToInt(a[3], &samples) || !ToInt(a[4], &mode)) {
    return false;
  }
  if (check_only)
    return true;
  mavel::audio::DataCallbackFormat format;
  format.sample_rate = rate;
  format.channels = channels;
  format.num_samples = samples;
  format.read_only = mode != 0;
  int code = 0;
  if (point == "capture") {
    code = pipeline->SetCapturedRawAudioFrameCallbackFormat(format);
  } else if (point == "local") {
    code = pipeline->SetLocalProcessedAudioFrameCallbackFormat(format);
  } else if (point == "playout") {
    code = pipeline->SetMixedPlayAudioFrameCallbackFormat(format);
  } else {
    pipeline->SetRemoteAudioStreamDataCallbackFormat(point.substr(7), format);
  }
  Print("result data-format code=" + std::to_string(code));
  return true;
}

}  // namespace

bool RunPipelineAudioOp(const std::string& name,
                        const std::vector<std::string>& a,
                        bool check_only,
                        Pipeline* pipeline,
                        const PipelineAudioPump& pump) {
  int n = 0;
  bool flag = false;
  if (name == "local-audio") {
    if (a[0] == "stop" && a.size() == 1) {
      if (!check_only)
        pipeline->StopLocalAudio();
      return true;
    }
    if (a[0] != "start" || (a.size() > 1 && !ToInt(a[1], &n)))
      return false;
    if (check_only)
      return true;
    if (a.size() > 1)
      pipeline->StartLocalAudio(static_cast<internal::VexaAudioQuality>(n));
    else
      pipeline->StartLocalAudio();
    return true;
  }
  if (name == "mute-local" || name == "mute-all-remote" ||
      name == "custom-capture" || name == "frame-notify") {
    if (!Flag(a[0], &flag))
      return false;
    if (check_only)
      return true;
    if (name == "mute-local") {
      pipeline->MuteLocalAudio(flag);
    } else if (name == "mute-all-remote") {
      pipeline->MuteAllRemoteAudio(flag);
    } else if (name == "custom-capture") {
      pipeline->EnableCustomAudioCapture(flag);
    } else {
      if (flag && !Counter()) {
        Counter() = std::make_shared<DataCounter>();
        pipeline->SetAudioDataClient(Counter());
      }
      pipeline->EnableAudioFrameNotification(flag);
    }
    return true;
  }
  if (name == "capture-volume" || name == "playout-volume") {
    if (!ToInt(a[0], &n))
      return false;
    if (check_only)
      return true;
    if (name == "capture-volume")
      pipeline->SetAudioCaptureVolume(n);
    else
      pipeline->SetAudioPlayoutVolume(n);
    return true;
  }
  if (name == "remote-volume" || name == "mute-remote") {
    if (a.size() != 2 || a[0].empty())
      return false;
    if (name == "remote-volume" ? (!ToInt(a[1], &n) || n < 0)
                                : !Flag(a[1], &flag)) {
      return false;
    }
    if (check_only)
      return true;
    NamedUsers().insert(a[0]);
    if (name == "remote-volume")
      pipeline->SetRemoteAudioVolume(a[0], static_cast<unsigned>(n));
    else
      pipeline->MuteRemoteAudio(a[0], flag);
    return true;
  }
  if (name == "selector") {
    if (!ToInt(a[0], &n) || n < 0)
      return false;
    if (check_only)
      return true;
    ::vexa::RemoteAudioSelectorParams params;
    params.max_count = static_cast<uint32_t>(n);
    if (a.size() > 1) {
      params.default_selected_users = mav_base::SplitString(
          a[1], ",", mav_base::TRIM_WHITESPACE, mav_base::SPLIT_WANT_NONEMPTY);
    }
    pipeline->SetRemoteAudioParallelParams(params);
    return true;
  }
  if (name == "custom-wav")
    return RunCustomWav(a[0], check_only, pipeline, pump);
  if (name == "volume-eval") {
    bool vad = false, spectrum = false;
    if (!ToInt(a[0], &n) || n < 0 || (a.size() > 1 && !Flag(a[1], &vad)) ||
        (a.size() > 2 && !Flag(a[2], &spectrum))) {
      return false;
    }
    if (!check_only) {
      pipeline->EnableAudioVolumeEvaluation(n > 0, static_cast<unsigned>(n),
                                            vad, spectrum);
    }
    return true;
  }
  if (name == "data-format")
    return RunDataFormat(a, check_only, pipeline);
  if (name == "get-volumes") {
    if (check_only)
      return true;
    std::string line =
        "volumes capture=" + std::to_string(pipeline->GetAudioCaptureVolume()) +
        " playout=" + std::to_string(pipeline->GetAudioPlayoutVolume());
    for (const std::string& user : NamedUsers()) {
      line += " remote:" + user + "=" +
              std::to_string(pipeline->GetRemoteAudioVolume(user));
    }
    Print(line);
    return true;
  }
  if (name == "device")
    return RunDevice(a, check_only);
  return false;
}

std::vector<std::string> PipelineAudioDataLines() {
  std::vector<std::string> lines;
  const std::shared_ptr<DataCounter>& counter = Counter();
  if (!counter)
    return lines;
  const std::pair<const char*, const DataCounter::Point*> kPoints[] = {
      {"capture", &counter->capture},
      {"playout", &counter->playout},
      {"mixed", &counter->mixed},
      {"local", &counter->local},
      {"remote", &counter->remote}};
  for (const auto& [name, point] : kPoints) {
    lines.push_back(std::string("data ") + name +
                    " frames=" + std::to_string(point->frames.load()) +
                    " rate=" + std::to_string(point->rate.load()) +
                    " channels=" + std::to_string(point->channels.load()));
  }
  return lines;
}

std::string VoiceVolumeLine(
    const std::vector<internal::VexaVolumeInfo>& volumes,
    uint32_t total) {
  static const mav_base::TimeTicks start = mav_base::TimeTicks::Now();
  std::string users;
  for (const auto& v : volumes) {
    users += (users.empty() ? "" : ",") +
             (v.user_id.empty() ? std::string("-") : v.user_id) + ":" +
             std::to_string(v.volume);
  }
  return "OnUserVoiceVolume t_ms=" +
         std::to_string((mav_base::TimeTicks::Now() - start).InMilliseconds()) +
         " total=" + std::to_string(total) + " users=" + users;
}

std::string StatsLine(const internal::VexaStatistics& s) {
  return "OnStatsCollected rtt=" + std::to_string(s.rtt) +
         " up_loss=" + std::to_string(s.up_loss) +
         " down_loss=" + std::to_string(s.down_loss) +
         " sent=" + std::to_string(s.sent_bytes) +
         " received=" + std::to_string(s.received_bytes) +
         " local=" + std::to_string(s.local_statistics.size()) +
         " remote=" + std::to_string(s.remote_statistics.size());
}

std::string QualityLine(const internal::VexaQualityInfo& local,
                        const std::vector<internal::VexaQualityInfo>& remote) {
  std::string users;
  for (const auto& q : remote) {
    users += (users.empty() ? "" : ",") + q.user_id + ":" +
             std::to_string(q.quality);
  }
  return "OnNetworkQuality local=" + std::to_string(local.quality) +
         " remote=" + users;
}

}  // namespace kora_probe
