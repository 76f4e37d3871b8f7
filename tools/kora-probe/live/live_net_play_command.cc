// live-net URL [--seconds S] [--type N] [--realtime] [--retry-limits N]
// [--retry-intervals-ms MS] [--prefer-ip-stack 1|2] [--header K=V]...
// [--session-key NAME] [--rsp-info NAME]... [--metadata] [--sei TYPE]
// [--cache MIN,MAX,TARGET,FORCE] [--switch-at MS URL] [--local-prefix P]
// [--pcm-out OUT.wav] [--dump-video OUT.h264]: one player network of the
// type the factory gets (default 1 for rtmp/rtmps/room, else 0) on a
// player thread, a sink that writes the frames the video buffer releases,
// and a pull thread taking 10 ms of 48 kHz stereo from GetAudioFrame in
// real time. Lines, each flushed: "t=MS state=S channel=C server_ip=IP
// [reason=R code=N msg="M"]", "t=MS block_begin", "t=MS block_end",
// "t=MS switch result=R", "t=MS session_id=ID", "t=MS error code=N",
// "t=MS meta K=V", "t=MS sei type=Y bytes=N", "t=MS first_video pts=P",
// "t=MS first_audio"; last "end video=N audio_ms=N gop=G net_speed=N
// stop_ms=N rss_idle_kb=N rss_peak_kb=N" (stop_ms: the network's stop and
// release and the player thread's end; the resident size before the start
// and the process's peak).
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "sdk/live/common/live_setting.h"
#include "sdk/live/common/net/player_network.h"
#include "tools/kora-probe/live/live_commands.h"

namespace kora_probe {

namespace {

using mavel::live::PlayerNetwork;

int64_t g_start_ms = 0;
std::mutex g_print;

long long T() {
  return static_cast<long long>(mav_base::TimeTicks::NowMs() - g_start_ms);
}

// A "Vm...:" figure of /proc/self/status in kB; 0 when unknown.
long StatusKb(const char* key) {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f)
    return 0;
  char line[256];
  long kb = 0;
  const size_t n = strlen(key);
  while (fgets(line, sizeof(line), f)) {
    if (strncmp(line, key, n) == 0) {
      kb = atol(line + n);
      break;
    }
  }
  fclose(f);
  return kb;
}

// One line with the time since the start, flushed at once.
__attribute__((format(printf, 1, 2))) void Line(const char* format, ...) {
  std::lock_guard<std::mutex> hold(g_print);
  printf("t=%lld ", T());
  va_list ap;
  va_start(ap, format);
  vprintf(format, ap);
  va_end(ap);
  printf("\n");
  fflush(stdout);
}

// The client, and the sink and render clock a player video stream would
// be: every released frame counts as rendered at once.
class Printer : public PlayerNetwork::Client,
                public mavel::live::VideoSinkInterface,
                public mavel::live::VideoSyncTimeSourceInterface {
 public:
  explicit Printer(FILE* video) : video_(video) {}

  void OnBlockBegin(scoped_refptr<PlayerNetwork>) override {
    Line("block_begin");
  }
  void OnBlockEnd(scoped_refptr<PlayerNetwork>) override { Line("block_end"); }
  void OnState(scoped_refptr<PlayerNetwork>,
               mavel::live::State state,
               mav_base::DictionaryValue&& d) override {
    const std::string* channel = d.FindStringKey("CHANNEL_TYPE");
    const std::string* ip = d.FindStringKey("server_ip");
    std::string extra;
    if (auto reason = d.FindIntKey("reason"))
      extra += " reason=" + std::to_string(*reason);
    if (auto code = d.FindIntKey("disconnected_code"))
      extra += " code=" + std::to_string(*code);
    if (const std::string* msg = d.FindStringKey("disconnected_msg"))
      extra += " msg=\"" + *msg + "\"";
    Line("state=%d channel=%s server_ip=%s%s", static_cast<int>(state),
         channel ? channel->c_str() : "", ip ? ip->c_str() : "", extra.c_str());
  }
  void OnSwitchFinish(scoped_refptr<PlayerNetwork>,
                      mavel::live::SwitchResult result) override {
    Line("switch result=%d", static_cast<int>(result));
  }
  void OnSEIMessage(
      scoped_refptr<PlayerNetwork>,
      int type,
      std::unique_ptr<mavel::CopyOnWriteBuffer> payload) override {
    Line("sei type=%d bytes=%zu", type, payload ? payload->size() : 0);
  }
  void OnFLVSessionId(scoped_refptr<PlayerNetwork>,
                      const std::string& id) override {
    Line("session_id=%s", id.c_str());
  }
  void OnAudioDecoderTypeChanged(scoped_refptr<PlayerNetwork>,
                                 mavel::audio::AudioCodecType) override {}
  void OnError(scoped_refptr<PlayerNetwork>, int code) override {
    Line("error code=%d", code);
  }
  void OnMetaData(
      scoped_refptr<PlayerNetwork>,
      std::unique_ptr<std::map<std::string, std::string>> meta) override {
    for (const auto& [key, value] : *meta)
      Line("meta %s=%s", key.c_str(), value.c_str());
  }
  void OnFrame(std::unique_ptr<mavel::video::VideoFrame> frame) override {
    if (video_frames_++ == 0)
      Line("first_video pts=%lld", static_cast<long long>(frame->pts));
    rendering_ts_ = static_cast<uint32_t>(frame->pts);
    if (video_)
      fwrite(frame->data.cdata(), 1, frame->data.size(), video_);
  }
  uint32_t GetRenderingTimestamp() override { return rendering_ts_; }
  mavel::video::WritableState GetWritableState() override {
    return mavel::video::kWritableStateWritable;
  }

  std::atomic<int64_t> video_frames_{0};
  std::atomic<uint32_t> rendering_ts_{0};

 private:
  FILE* const video_;
};

void PutLe(std::string* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool WriteWav(const std::string& path, const std::string& pcm) {
  std::string h = "RIFF";
  PutLe(&h, static_cast<uint32_t>(36 + pcm.size()), 4);
  h += "WAVEfmt ";
  PutLe(&h, 16, 4);
  PutLe(&h, 1, 2);
  PutLe(&h, 2, 2);
  PutLe(&h, 48000, 4);
  PutLe(&h, 48000 * 4, 4);
  PutLe(&h, 4, 2);
  PutLe(&h, 16, 2);
  h += "data";
  PutLe(&h, static_cast<uint32_t>(pcm.size()), 4);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  const bool ok = fwrite(h.data(), 1, h.size(), f) == h.size() &&
                  fwrite(pcm.data(), 1, pcm.size(), f) == pcm.size();
  return fclose(f) == 0 && ok;
}

template <typename F>
void RunOn(mav_base::Thread* thread, F task) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  thread->task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          [](F* task, std::mutex* m, std::condition_variable* cv, bool* done) {
            (*task)();
            std::lock_guard<std::mutex> hold(*m);
            *done = true;
            cv->notify_all();
          },
          &task, &m, &cv, &done));
  std::unique_lock<std::mutex> hold(m);
  cv.wait(hold, [&] { return done; });
}

bool StartsWithNoCase(const std::string& s, const char* p) {
  return strncasecmp(s.c_str(), p, strlen(p)) == 0;
}

}  // namespace

int RunLiveNet(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("live-net");
  mavel::live::Config config;
  config.url = args[0];
  double seconds = 10;
  int type = StartsWithNoCase(config.url, "rtmp://") ||
                     StartsWithNoCase(config.url, "rtmps://") ||
                     StartsWithNoCase(config.url, "room://")
                 ? 1
                 : 0;
  std::vector<int> sei;
  bool has_cache = false;
  mavel::live::CacheParams cache;
  int64_t switch_at = -1;
  std::string switch_url, pcm_out, video_out;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool v = i + 1 < args.size();
    if (a == "--seconds" && v) {
      seconds = atof(args[++i].c_str());
    } else if (a == "--type" && v) {
      type = atoi(args[++i].c_str());
    } else if (a == "--realtime") {
      config.enable_realtime = true;
    } else if (a == "--retry-limits" && v) {
      config.retry_limits = atoi(args[++i].c_str());
    } else if (a == "--retry-intervals-ms" && v) {
      config.retry_intervals_ms = atoi(args[++i].c_str());
    } else if (a == "--prefer-ip-stack" && v) {
      config.prefer_ip_stack = atoi(args[++i].c_str());
    } else if (a == "--header" && v) {
      const std::string kv = args[++i];
      const size_t eq = kv.find('=');
      if (eq == std::string::npos)
        return UsageError("live-net");
      config.header[kv.substr(0, eq)] = kv.substr(eq + 1);
    } else if (a == "--session-key" && v) {
      config.flv_session_key = args[++i];
    } else if (a == "--rsp-info" && v) {
      config.stream_rsp_info_ids.insert(args[++i]);
    } else if (a == "--metadata") {
      config.enable_meta_data = true;
    } else if (a == "--sei" && v) {
      sei.push_back(atoi(args[++i].c_str()));
    } else if (a == "--cache" && v) {
      int force = 0;
      if (sscanf(args[++i].c_str(), "%d,%d,%d,%d", &cache.min, &cache.max,
                 &cache.target, &force) != 4) {
        return UsageError("live-net");
      }
      cache.force = force != 0;
      has_cache = true;
    } else if (a == "--switch-at" && i + 2 < args.size()) {
      switch_at = atoll(args[++i].c_str());
      switch_url = args[++i];
    } else if (a == "--local-prefix" && v) {
      mavel::live::LiveSetting::GetInstance()->SetFlvLocalTestPrefix(args[++i]);
    } else if (a == "--pcm-out" && v) {
      pcm_out = args[++i];
    } else if (a == "--dump-video" && v) {
      video_out = args[++i];
    } else {
      return UsageError("live-net");
    }
  }
  // The local-file reader and the IPv6 lookup run on the worker pool.
  if (!mav_base::ThreadPoolInstance::Get())
    mav_base::ThreadPoolInstance::CreateAndStartWithDefaultParams("probe");

  FILE* video = video_out.empty() ? nullptr : fopen(video_out.c_str(), "wb");
  if (!video_out.empty() && !video) {
    fprintf(stderr, "cannot write %s\n", video_out.c_str());
    return 1;
  }
  g_start_ms = mav_base::TimeTicks::NowMs();
  const long rss_idle_kb = StatusKb("VmRSS:");
  Printer printer(video);
  mav_base::Thread player("LivePlayer");
  if (!player.Start())
    return 1;
  scoped_refptr<PlayerNetwork> network;
  RunOn(&player, [&] {
    network = PlayerNetwork::Create(static_cast<mavel::live::Type>(type),
                                    &printer, player.task_runner());
    network->SetVideoSink(&printer);
    network->SetVideoSyncTimeSource(&printer);
    if (has_cache)
      network->SetCacheParams(cache);
    for (int t : sei)
      network->EnableSEIMessage(true, t);
    network->Start(config);
  });
  if (switch_at >= 0) {
    player.task_runner()->PostDelayedTask(
        FROM_HERE,
        mav_base::BindOnce([](scoped_refptr<PlayerNetwork> n,
                              std::string url) { n->Switch(url); },
                           network, switch_url),
        mav_base::TimeDelta::FromMilliseconds(switch_at));
  }

  std::atomic<bool> pulling{true};
  std::string pcm;
  int64_t audio_ms = 0;
  std::thread pull([&] {
    bool first = true;
    auto next = std::chrono::steady_clock::now();
    while (pulling) {
      mavel::audio::AudioPacket out;
      out.metadata.sample_rate = 48000;
      out.metadata.channels = 2;
      out.metadata.frame_length_ms = 10;
      if (network->GetAudioFrame(&out) && out.payload.size() > 0) {
        if (first) {
          first = false;
          Line("first_audio");
        }
        audio_ms += 10;
        if (!pcm_out.empty()) {
          pcm.append(reinterpret_cast<const char*>(out.payload.cdata()),
                     out.payload.size());
        }
      }
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  });
  std::this_thread::sleep_for(
      std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
  pulling = false;
  pull.join();
  mavel::live::PlayerNetworkStats stats;
  RunOn(&player, [&] { stats = network->GetStats(); });
  const int64_t stop_start = mav_base::TimeTicks::NowMs();
  RunOn(&player, [&] {
    network->Stop();
    network = nullptr;
  });
  player.Stop();
  const int64_t stop_ms = mav_base::TimeTicks::NowMs() - stop_start;
  if (video)
    fclose(video);
  if (!pcm_out.empty() && !WriteWav(pcm_out, pcm)) {
    fprintf(stderr, "cannot write %s\n", pcm_out.c_str());
    return 1;
  }
  std::lock_guard<std::mutex> hold(g_print);
  printf(
      "end video=%lld audio_ms=%lld gop=%u net_speed=%u stop_ms=%lld "
      "rss_idle_kb=%ld rss_peak_kb=%ld\n",
      static_cast<long long>(printer.video_frames_.load()),
      static_cast<long long>(audio_ms), stats.gop_s, stats.net_speed,
      static_cast<long long>(stop_ms), rss_idle_kb, StatusKb("VmHWM:"));
  return 0;
}

}  // namespace kora_probe
