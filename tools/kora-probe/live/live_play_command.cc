// live-play URL [--seconds S] [--stop-at MS] [--start-at MS URL]
// [--switch-at MS URL] [--record-at MS OUT.mp4] [--record-stop-at MS]
// [--pcm-out OUT.wav] [--property KEY=VALUE]... [--experimental JSON]
// [--cache MIN,MAX,TARGET,FORCE] [--mute-audio-at MS] [--volume N]
// [--sei TYPE]: the live player as an app makes it (Player::Create on a
// "LivePlayer" thread), its audio played by the audio engine on the
// virtual audio hardware (recorded into --pcm-out), and a client printing
// every callback in the order the main queue, served here, delivers them.
// Lines, each flushed: "t=MS event=CODE msg="M" [KEY=VALUE]...",
// "t=MS net_status KEY=VALUE...", "t=MS error code=N msg="M"",
// "t=MS connected", "t=MS video_playing=0|1", "t=MS audio_playing=0|1",
// "t=MS loading", "t=MS record_start code=N path=P",
// "t=MS record_progress ms=N", "t=MS record_complete code=N path=P",
// "t=MS meta KEY=VALUE", "t=MS sei type=Y bytes=N"; last
// "end first_audio_ms=A first_video_decoded_ms=D first_video_rendered_ms=R"
// (after the last Start; a time not known is left out). A --property
// VALUE of true/false is a bool, one of digits an int, else text.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "base/values.h"
#include "sdk/live/player/player.h"
#include "shims/dispatch/dispatch.h"
#include "tools/kora-probe/audio/probe_sound_card.h"
#include "tools/kora-probe/live/live_commands.h"

namespace kora_probe {

namespace {

constexpr char kName[] = "live-play";

int64_t g_begin_ms = 0;

long long Since() {
  return static_cast<long long>(mav_base::TimeTicks::NowMs() - g_begin_ms);
}

// One line with the time since the start, flushed at once (main queue).
__attribute__((format(printf, 1, 2))) void Line(const char* format, ...) {
  printf("t=%lld ", Since());
  va_list ap;
  va_start(ap, format);
  vprintf(format, ap);
  va_end(ap);
  printf("\n");
  fflush(stdout);
}

std::string ValueText(const mav_base::Value& v) {
  if (v.is_string())
    return v.GetString();
  if (v.is_bool())
    return v.GetBool() ? "1" : "0";
  if (v.is_int() || v.is_int64())
    return std::to_string(v.GetInt64());
  if (v.is_float())
    return std::to_string(v.GetFloat());
  if (v.is_double())
    return std::to_string(v.GetDouble());
  return "?";
}

// " KEY=VALUE" for every member but the message and the clock readings.
std::string Members(const mav_base::DictionaryValue& d, bool all) {
  std::string out;
  for (const auto& [key, value] : d.DictItems()) {
    if (!all && (key == "EVT_MSG" || key == "EVT_UTC_TIME" ||
                 key == "EVT_TIME" || key == "EVT_USERID")) {
      continue;
    }
    out += " " + key + "=" + ValueText(value);
  }
  return out;
}

class PrintingClient : public mavel::live::Player::Client {
 public:
  void OnEvent(int event, mav_base::DictionaryValue&& params) override {
    const std::string* msg = params.FindStringKey("EVT_MSG");
    Line("event=%d msg=\"%s\"%s", event, msg ? msg->c_str() : "",
         Members(params, false).c_str());
  }
  void OnMetaData(
      std::unique_ptr<std::map<std::string, std::string>> meta) override {
    if (!meta)
      return;
    for (const auto& [key, value] : *meta)
      Line("meta %s=%s", key.c_str(), value.c_str());
  }
  void OnNetStatus(mav_base::DictionaryValue&& status) override {
    Line("net_status%s", Members(status, true).c_str());
  }
  void OnError(int code,
               const std::string& message,
               mav_base::DictionaryValue&&) override {
    Line("error code=%d msg=\"%s\"", code, message.c_str());
  }
  void OnConnected(mav_base::DictionaryValue&&) override { Line("connected"); }
  void OnVideoPlaying(bool first, mav_base::DictionaryValue&&) override {
    Line("video_playing=%d", first ? 1 : 0);
  }
  void OnVideoLoading(mav_base::DictionaryValue&&) override { Line("loading"); }
  void OnAudioPlaying(bool first, mav_base::DictionaryValue&&) override {
    Line("audio_playing=%d", first ? 1 : 0);
  }
  void OnAudioLoading(mav_base::DictionaryValue&&) override { Line("loading"); }
  void OnStats(const mavel::live::PlayerStats& stats) override {
    if (stats.audio_stream.first_frame_ms > 0)
      first_audio_ms = stats.audio_stream.first_frame_ms;
    if (stats.video_stream.first_frame_decoded_ms > 0)
      first_decoded_ms = stats.video_stream.first_frame_decoded_ms;
    if (stats.video_stream.first_frame_rendered_ms > 0)
      first_rendered_ms = stats.video_stream.first_frame_rendered_ms;
  }
  void OnAudioFrame(unsigned char*, unsigned long, unsigned int, int, int, int)
      override {}
  void OnSEIMessage(int type,
                    std::unique_ptr<mavel::CopyOnWriteBuffer> data) override {
    Line("sei type=%d bytes=%zu", type, data ? data->size() : 0);
  }
  void OnAudioVolume(int) override {}
  void OnSnapshot(
      std::shared_ptr<mavel::video::ObjcWrapper<zy_shim::UIImage>>) override {}
  void OnRecordStart(int code, const std::string& path) override {
    Line("record_start code=%d path=%s", code, path.c_str());
  }
  void OnRecordProgress(long long ms, const std::string&) override {
    Line("record_progress ms=%lld", ms);
  }
  void OnRecordComplete(int code, const std::string& path) override {
    Line("record_complete code=%d path=%s", code, path.c_str());
  }
  void OnCustomRenderFrame(
      std::shared_ptr<mavel::video::NativePixelFrame>) override {}

  // Monotonic ms of the last start's first frames, 0 when not known; main
  // queue only.
  int64_t first_audio_ms = 0;
  int64_t first_decoded_ms = 0;
  int64_t first_rendered_ms = 0;
};

struct Step {
  int64_t at_ms;
  std::function<void()> run;
};

// The property's value in the kind its key reads.
struct PropertyValue {
  std::string key;
  std::string text;
  int number = 0;
  bool flag = false;
  enum Kind { kText, kInt, kBool } kind = kText;
  const void* get() const {
    switch (kind) {
      case kInt:
        return &number;
      case kBool:
        return &flag;
      case kText:
        break;
    }
    return text.c_str();
  }
};

bool ParseProperty(const std::string& kv, PropertyValue* out) {
  const size_t eq = kv.find('=');
  if (eq == std::string::npos || eq == 0)
    return false;
  out->key = kv.substr(0, eq);
  out->text = kv.substr(eq + 1);
  if (out->text == "true" || out->text == "false") {
    out->kind = PropertyValue::kBool;
    out->flag = out->text == "true";
  } else if (mav_base::StringToInt(out->text, &out->number)) {
    out->kind = PropertyValue::kInt;
  }
  return true;
}

}  // namespace

int RunLivePlay(const std::vector<std::string>& args) {
  using mavel::live::Player;
  if (args.empty() || args[0].rfind("--", 0) == 0)
    return UsageError(kName);
  mavel::live::Config config;
  config.url = args[0];
  double seconds = 10;
  std::string pcm_out, experimental;
  std::vector<PropertyValue> properties;
  std::vector<int> sei;
  bool has_cache = false;
  mavel::live::CacheParams cache;
  int volume = -1;
  // The timeline, in ms after the first Start.
  std::vector<std::pair<int64_t, std::function<void(Player*)>>> timeline;
  int64_t last_start_ms = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool v = i + 1 < args.size();
    const bool v2 = i + 2 < args.size();
    if (a == "--seconds" && v) {
      seconds = atof(args[++i].c_str());
    } else if (a == "--stop-at" && v) {
      timeline.push_back(
          {atoll(args[++i].c_str()), [](Player* p) { p->Stop(false); }});
    } else if ((a == "--start-at" || a == "--switch-at") && v2) {
      const int64_t at = atoll(args[++i].c_str());
      const std::string url = args[++i];
      if (a == "--switch-at") {
        timeline.push_back({at, [url](Player* p) { p->Switch(url); }});
      } else {
        timeline.push_back({at, [url, config, &last_start_ms](Player* p) {
                              mavel::live::Config c = config;
                              c.url = url;
                              last_start_ms = mav_base::TimeTicks::NowMs();
                              p->Start(c);
                            }});
      }
    } else if (a == "--record-at" && v2) {
      const int64_t at = atoll(args[++i].c_str());
      const std::string path = args[++i];
      timeline.push_back(
          {at, [path](Player* p) { p->StartRecord(path, 0, 1000); }});
    } else if (a == "--record-stop-at" && v) {
      timeline.push_back(
          {atoll(args[++i].c_str()), [](Player* p) { p->StopRecord(); }});
    } else if (a == "--mute-audio-at" && v) {
      timeline.push_back(
          {atoll(args[++i].c_str()), [](Player* p) { p->MuteAudio(true); }});
    } else if (a == "--pcm-out" && v) {
      pcm_out = args[++i];
    } else if (a == "--property" && v) {
      PropertyValue p;
      if (!ParseProperty(args[++i], &p))
        return UsageError(kName);
      properties.push_back(p);
    } else if (a == "--experimental" && v) {
      experimental = args[++i];
    } else if (a == "--cache" && v) {
      int force = 0;
      if (sscanf(args[++i].c_str(), "%d,%d,%d,%d", &cache.min, &cache.max,
                 &cache.target, &force) != 4) {
        return UsageError(kName);
      }
      cache.force = force != 0;
      has_cache = true;
    } else if (a == "--volume" && v) {
      if (!mav_base::StringToInt(args[++i], &volume))
        return UsageError(kName);
    } else if (a == "--sei" && v) {
      sei.push_back(atoi(args[++i].c_str()));
    } else {
      return UsageError(kName);
    }
  }
  std::stable_sort(
      timeline.begin(), timeline.end(),
      [](const auto& x, const auto& y) { return x.first < y.first; });

  if (!mav_base::ThreadPoolInstance::Get())
    mav_base::ThreadPoolInstance::CreateAndStartWithDefaultParams("probe");
  // Kept to the end of the process: the hardware may still play into it.
  static ProbeSpeaker* speaker = new ProbeSpeaker;
  if (!SetUpProbeSoundCard(kName, "", pcm_out.empty() ? nullptr : speaker))
    return 1;

  auto client = std::make_shared<PrintingClient>();
  auto thread = std::make_unique<mav_base::Thread>("LivePlayer");
  if (!thread->Start())
    return 1;
  Player* player = nullptr;
  Player::Create(&player, client, thread.get(), mavel::live::kModuleVersion2);
  for (const PropertyValue& p : properties) {
    printf("property %s=%d\n", p.key.c_str(),
           player->SetProperty(p.key, p.get()));
  }
  if (!experimental.empty()) {
    printf("experimental=%d\n", player->CallExperimentalAPI(experimental));
  }
  if (has_cache)
    player->SetCacheParams(cache);
  if (volume >= 0)
    player->SetVolume(volume);
  for (int type : sei)
    player->EnableSEIMessage(true, type);
  fflush(stdout);

  g_begin_ms = mav_base::TimeTicks::NowMs();
  last_start_ms = g_begin_ms;
  player->Start(config);
  const int64_t end_ms = g_begin_ms + static_cast<int64_t>(seconds * 1000);
  size_t next = 0;
  while (mav_base::TimeTicks::NowMs() < end_ms) {
    while (next < timeline.size() &&
           g_begin_ms + timeline[next].first <= mav_base::TimeTicks::NowMs()) {
      timeline[next++].second(player);
    }
    zy_shim::DispatchMainQueueDrainWait(5 * 1000 * 1000);
  }
  // The stop's last statistics and the recorder's end come on the main
  // queue after it.
  player->Stop(false);
  const int64_t tail_end = mav_base::TimeTicks::NowMs() + 500;
  while (mav_base::TimeTicks::NowMs() < tail_end)
    zy_shim::DispatchMainQueueDrainWait(5 * 1000 * 1000);
  Player::Destroy(player, std::move(thread));
  while (zy_shim::DispatchMainQueueDrainWait(100 * 1000 * 1000) > 0) {
  }

  std::string end = "end";
  auto add = [&end, last_start_ms](const char* name, int64_t ms) {
    if (ms >= last_start_ms)
      end += std::string(" ") + name + "=" + std::to_string(ms - last_start_ms);
  };
  add("first_audio_ms", client->first_audio_ms);
  add("first_video_decoded_ms", client->first_decoded_ms);
  add("first_video_rendered_ms", client->first_rendered_ms);
  printf("%s\n", end.c_str());
  fflush(stdout);
  if (!pcm_out.empty() && !WriteProbeSpeaker(kName, pcm_out, speaker))
    return 1;
  return 0;
}

}  // namespace kora_probe
