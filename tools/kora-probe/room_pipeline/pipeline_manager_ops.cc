#include "tools/kora-probe/room_pipeline/pipeline_manager_ops.h"

#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <mutex>
#include <string>

#include "audio/audio_engine.h"
#include "audio/device/ios/audio_device_ios.h"
#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "sdk/common/manager/audio_effect_manager.h"
#include "sdk/common/manager/device_manager.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "tools/kora-probe/audio/probe_wav.h"

namespace kora_probe {

namespace {

namespace mi = mavel::manager::internal;

void Print(const std::string& text) {
  printf("%s\n", text.c_str());
  fflush(stdout);
}

// Prints what the music manager reports of one id, progress once a second.
// Called on the main dispatch queue.
class PrintingMusicObserver : public mi::MusicPlayObserver {
 public:
  void onStart(int64_t id, int code) override {
    Print("music start id=" + std::to_string(id) +
          " code=" + std::to_string(code));
  }
  void onPlayProgress(int64_t id, int64_t current_ms, int64_t) override {
    if (current_ms < next_ms_)
      return;
    next_ms_ = (current_ms / 1000 + 1) * 1000;
    Print("music progress id=" + std::to_string(id) +
          " pos_ms=" + std::to_string(current_ms));
  }
  void onComplete(int64_t id, int code) override {
    Print("music complete id=" + std::to_string(id) +
          " code=" + std::to_string(code));
  }

 private:
  ~PrintingMusicObserver() override = default;
  int64_t next_ms_ = 0;
};

bool Int(const std::string& text, int* out) {
  return mav_base::StringToInt(text, out);
}

bool Number(const std::string& text, double* out) {
  char* end = nullptr;
  *out = strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0';
}

// The speaker's output (first channel, 48 kHz) since `speaker:`; filled on
// the hardware's render thread.
constexpr int kSpeakerRate = 48000;
std::mutex* g_speaker_mutex = new std::mutex;
std::vector<int16_t>* g_speaker = new std::vector<int16_t>;
std::string* g_speaker_path = new std::string;

void StartSpeaker(const std::string& path) {
  *g_speaker_path = path;
  zy_shim::VirtualAudioHardware::Get()->SetOutputWav(
      [](const int16_t* s, size_t frames, int ch, int rate) {
        std::lock_guard<std::mutex> lock(*g_speaker_mutex);
        const size_t out = frames * kSpeakerRate / static_cast<size_t>(rate);
        for (size_t i = 0; i < out; ++i) {
          const size_t at = i * static_cast<size_t>(rate) / kSpeakerRate;
          g_speaker->push_back(s[at * static_cast<size_t>(ch)]);
        }
      });
}

bool SaveSpeaker() {
  WavData wav;
  wav.sample_rate = kSpeakerRate;
  wav.channels = 1;
  {
    std::lock_guard<std::mutex> lock(*g_speaker_mutex);
    wav.samples = *g_speaker;
  }
  std::string error;
  if (!WriteWav(*g_speaker_path, wav, &error)) {
    fprintf(stderr, "speaker: %s\n", error.c_str());
    return false;
  }
  Print("speaker samples=" + std::to_string(wav.samples.size()));
  return true;
}

}  // namespace

std::string RouteSeen() {
  mavel::audio::AudioDevice* device =
      mavel::audio::AudioEngine::GetInstance()->GetDevice();
  auto* ios = static_cast<mavel::audio::AudioDeviceIOS*>(device);
  if (!ios)
    return "unchanged";
  mav_base::WaitableEvent done;
  mavel::audio::AudioRouteType route = mavel::audio::kAudioRouteUnknown;
  ios->RunOnWorkThreadForTesting(mav_base::BindOnce(
      [](mavel::audio::AudioDeviceIOS* d, mavel::audio::AudioRouteType* out,
         mav_base::WaitableEvent* done) {
        *out = d->preferred_route_for_testing();
        done->Signal();
      },
      mav_base::Unretained(ios), mav_base::Unretained(&route),
      mav_base::Unretained(&done)));
  done.Wait();
  switch (route) {
    case mavel::audio::kAudioRouteSpeakerPhone:
      return "speaker";
    case mavel::audio::kAudioRouteEarPhone:
      return "earphone";
    default:
      return "unchanged";
  }
}

bool RunManagerOp(mavel::vexa::Pipeline* pipeline,
                  const std::string& name,
                  const std::vector<std::string>& a,
                  bool check_only) {
  std::shared_ptr<mavel::manager::AudioEffectManager> aem =
      check_only ? nullptr : pipeline->GetAudioEffectManager();
  std::shared_ptr<mavel::manager::DeviceManager> dm =
      check_only ? nullptr : pipeline->GetDeviceManager();
  int n = 0;
  double v = 0;
  if (name == "music") {
    mi::AudioMusicParam param;
    int publish = 1, loop = 0;
    if (!mav_base::StringToInt64(a[0], &param.id) || a[1].empty() ||
        (a.size() > 2 && !Int(a[2], &publish)) ||
        (a.size() > 3 && !Int(a[3], &loop))) {
      return false;
    }
    if (check_only)
      return true;
    param.path = a[1];
    param.publish = publish != 0;
    param.loop_count = loop;
    aem->SetMusicObserver(param.id,
                          mav_base::MakeRefCounted<PrintingMusicObserver>());
    aem->StartPlayMusic(param);
  } else if (name == "music-stop") {
    int64_t id = 0;
    if (!mav_base::StringToInt64(a[0], &id))
      return false;
    if (!check_only)
      aem->StopPlayMusic(id);
  } else if (name == "reverb") {
    if (!Int(a[0], &n))
      return false;
    if (!check_only)
      aem->SetVoiceReverbType(static_cast<mi::VoiceReverbType>(n));
  } else if (name == "pitch") {
    if (!Number(a[0], &v))
      return false;
    if (!check_only)
      aem->SetVoicePitch(v);
  } else if (name == "ear-monitor") {
    if (!Int(a[0], &n))
      return false;
    if (!check_only) {
      aem->EnableAudioEarMonitoring(n > 0);
      if (n > 0)
        aem->SetAudioEarMonitoringVolume(n);
    }
  } else if (name == "route") {
    if (!Int(a[0], &n))
      return false;
    if (!check_only)
      Print("result route=" +
            std::to_string(dm->SetAudioRoute(static_cast<mi::AudioRoute>(n))));
  } else if (name == "speaker") {
    if (a[0].empty())
      return false;
    if (!check_only)
      StartSpeaker(a[0]);
  } else if (name == "speaker-save") {
    if (!check_only && !SaveSpeaker())
      return false;
  } else if (name == "route-seen") {
    if (!check_only)
      Print("route=" + RouteSeen());
  } else {
    return false;
  }
  return true;
}

}  // namespace kora_probe
