// Time to first frame of the live player: a player made as an app makes it
// (Player::Create on a "LivePlayer" thread, the main queue served here)
// plays an RTMP live stream from nginx on 127.0.0.1, fed by `ffmpeg -re`
// (320x240 test picture, 440 Hz tone, 1-s GOP); each start is measured to
// the first decoded video frame. The anchor, in the same run and taking
// turns with the player: `ffmpeg -fflags nobuffer -flags low_delay
// -analyzeduration 1000000 -i rtmp://... -frames:v 1 -f null -` wall time.
// Ten starts each; the medians and their ratio are the counters. Target:
// the player at most 0.5x the anchor's median. The decoder choice the
// player starts with (hardware first, falling back to software here) and
// software decoding are measured apart.
//
// The bench starts nginx and ffmpeg in a temporary directory on ports it
// picks and stops them by their pids; without nginx's RTMP module or
// ffmpeg every case skips.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "benchmark/benchmark.h"
#include "sdk/live/player/player.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "shims/dispatch/dispatch.h"

namespace {

constexpr char kRtmpModule[] = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
constexpr int kStarts = 10;

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

bool Connects(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok =
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return ok;
}

pid_t Spawn(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0)
    return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

double Median(std::vector<double> v) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// nginx with its RTMP module and a live feed from ffmpeg, for the process.
class LivePeer {
 public:
  static LivePeer& Get() {
    static LivePeer* peer = new LivePeer();
    return *peer;
  }
  const std::string& error() const { return error_; }
  std::string url() const {
    return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/cam";
  }

 private:
  LivePeer() {
    struct stat st;
    if (stat(kRtmpModule, &st) != 0) {
      error_ = "nginx's RTMP module not installed";
      return;
    }
    char dir[] = "/tmp/live-ttff-XXXXXX";
    if (!mkdtemp(dir)) {
      error_ = "no temporary directory";
      return;
    }
    dir_ = dir;
    mkdir((dir_ + "/logs").c_str(), 0700);
    port_ = FreePort();
    std::ofstream(dir_ + "/nginx.conf")
        << "load_module " << kRtmpModule << ";\n"
        << "daemon off;\nmaster_process off;\n"
        << "pid " << dir_ << "/nginx.pid;\n"
        << "error_log " << dir_ << "/logs/error.log;\n"
        << "events { worker_connections 64; }\n"
        << "rtmp { server { listen 127.0.0.1:" << port_
        << "; application live { live on; } } }\n";
    nginx_ = Spawn({"nginx", "-p", dir_, "-c", dir_ + "/nginx.conf"});
    for (int i = 0; i < 200 && !Connects(port_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!Connects(port_)) {
      error_ = "nginx did not come up";
      return;
    }
    feed_ = Spawn({"ffmpeg",
                   "-v",
                   "error",
                   "-re",
                   "-f",
                   "lavfi",
                   "-i",
                   "testsrc2=size=320x240:rate=25",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=frequency=440:sample_rate=44100",
                   "-c:v",
                   "libx264",
                   "-g",
                   "25",
                   "-keyint_min",
                   "25",
                   "-sc_threshold",
                   "0",
                   "-bf",
                   "0",
                   "-pix_fmt",
                   "yuv420p",
                   "-c:a",
                   "aac",
                   "-f",
                   "flv",
                   url()});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    atexit([] { Get().Shutdown(); });
  }
  void Shutdown() {
    Stop(feed_);
    Stop(nginx_);
    if (!dir_.empty())
      system(("rm -rf '" + dir_ + "'").c_str());
  }

  std::string error_;
  std::string dir_;
  int port_ = 0;
  pid_t nginx_ = -1;
  pid_t feed_ = -1;
};

class FirstFrameClient : public mavel::live::Player::Client {
 public:
  void OnEvent(int, mav_base::DictionaryValue&&) override {}
  void OnNetStatus(mav_base::DictionaryValue&&) override {}
  void OnVideoPlaying(bool first, mav_base::DictionaryValue&&) override {
    if (first)
      playing = true;
  }
  void OnStats(const mavel::live::PlayerStats& stats) override {
    if (stats.video_stream.first_frame_decoded_ms > 0)
      decoded_ms = stats.video_stream.first_frame_decoded_ms;
  }
  void OnAudioFrame(unsigned char*, unsigned long, unsigned int, int, int, int)
      override {}
  void OnSEIMessage(int, std::unique_ptr<mavel::CopyOnWriteBuffer>) override {}
  void OnAudioVolume(int) override {}
  void OnSnapshot(
      std::shared_ptr<mavel::video::ObjcWrapper<zy_shim::UIImage>>) override {}
  void OnCustomRenderFrame(
      std::shared_ptr<mavel::video::NativePixelFrame>) override {}

  // Main queue only.
  bool playing = false;
  int64_t decoded_ms = 0;
};

void Serve(int64_t until_ms, const bool* done) {
  while (mav_base::TimeTicks::NowMs() < until_ms && !(done && *done))
    zy_shim::DispatchMainQueueDrainWait(2 * 1000 * 1000);
}

// Milliseconds from Start to the first decoded frame; -1 when none came.
double PlayerStart(mavel::live::Player* player,
                   FirstFrameClient* client,
                   const std::string& url) {
  client->playing = false;
  client->decoded_ms = 0;
  mavel::live::Config config;
  config.url = url;
  const int64_t start = mav_base::TimeTicks::NowMs();
  player->Start(config);
  Serve(start + 10000, &client->playing);
  // The stop's last statistics carry the decode time.
  player->Stop(false);
  Serve(mav_base::TimeTicks::NowMs() + 300, nullptr);
  return client->decoded_ms > 0
             ? static_cast<double>(client->decoded_ms - start)
             : -1;
}

double AnchorStart(const std::string& url) {
  const auto begin = std::chrono::steady_clock::now();
  const pid_t pid = Spawn({"ffmpeg", "-v", "error", "-fflags", "nobuffer",
                           "-flags", "low_delay", "-analyzeduration", "1000000",
                           "-i", url, "-frames:v", "1", "-f", "null", "-"});
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now() - begin)
      .count();
}

void BM_LiveFirstFrame(benchmark::State& state) {
  LivePeer& peer = LivePeer::Get();
  if (!peer.error().empty()) {
    state.SkipWithError(peer.error().c_str());
    return;
  }
  if (!mav_base::ThreadPoolInstance::Get())
    mav_base::ThreadPoolInstance::CreateAndStartWithDefaultParams("bench");
  zy_shim::VirtualAudioHardware* hw = zy_shim::VirtualAudioHardware::Get();
  hw->Reset();
  hw->SetClockMode(zy_shim::VirtualAudioHardware::ClockMode::kRealTime);
  const bool software = state.range(0) != 0;
  std::vector<double> ours, anchor;
  for (auto _ : state) {
    auto client = std::make_shared<FirstFrameClient>();
    auto thread = std::make_unique<mav_base::Thread>("LivePlayer");
    thread->Start();
    mavel::live::Player* player = nullptr;
    mavel::live::Player::Create(&player, client, thread.get(),
                                mavel::live::kModuleVersion2);
    if (software) {
      const bool off = false;
      player->SetProperty("enableHardwareAcceleration", &off);
    }
    // Each start begins at a random point of the GOP: one right after the
    // other's first frame would always wait a whole GOP.
    std::minstd_rand random(12345);
    auto phase = [&random] {
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 1000));
    };
    for (int i = 0; i < kStarts; ++i) {
      phase();
      const double a = AnchorStart(peer.url());
      phase();
      const double o = PlayerStart(player, client.get(), peer.url());
      if (a > 0)
        anchor.push_back(a);
      if (o > 0)
        ours.push_back(o);
    }
    mavel::live::Player::Destroy(player, std::move(thread));
    Serve(mav_base::TimeTicks::NowMs() + 200, nullptr);
  }
  const double our_median = Median(ours);
  const double anchor_median = Median(anchor);
  state.counters["ours_median_ms"] = our_median;
  state.counters["ffmpeg_median_ms"] = anchor_median;
  state.counters["ratio"] = anchor_median > 0 ? our_median / anchor_median : 0;
  state.counters["starts_ok"] = static_cast<double>(ours.size());
  state.counters["ours_min_ms"] =
      ours.empty() ? 0 : *std::min_element(ours.begin(), ours.end());
  state.counters["ours_max_ms"] =
      ours.empty() ? 0 : *std::max_element(ours.begin(), ours.end());
  state.SetLabel(software ? "software decoding" : "hardware first");
}
BENCHMARK(BM_LiveFirstFrame)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
