// live-vjb [--auto-render] SCRIPT: one live video jitter buffer in arrival
// mode on virtual time, with scripted clocks. Script lines (T in ms, not
// going back):
//   T frame key=0|1 pts=P dts=D
//   T sei type=Y pts=P
//   T audio TS | T audio lead=MS   (audio at TS, or at the rendering
//                                   timestamp + MS, moving with it)
//   T render TS                    (--auto-render: each popped pts)
//   T writable W
//   T stats
//   T reset
// Output: "t=T pop pts=P interval=I speed=S" (I: ms since the previous
// pop, 0 for the first), "t=T keyframe_request",
// "t=T drop n=N why=lag|cache", "t=T sei type=Y pts=P",
// "t=T timer mode=Fast|Normal|LowLatency" and "t=T stats ..." (the 19
// values by name).
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/time/time.h"
#include "sdk/live/common/video/live_video_jitter_buffer.h"
#include "testing/mock_time_task_runner.h"
#include "tools/kora-probe/live/live_commands.h"

namespace kora_probe {

namespace {

using mavel::live::LiveVideoJitterBuffer;

class Clocks : public mavel::live::VideoSyncTimeSourceInterface,
               public mavel::live::AudioSyncTimeSourceInterface {
 public:
  uint32_t GetRenderingTimestamp() override { return rendering; }
  mavel::video::WritableState GetWritableState() override { return writable; }
  uint32_t GetPlayingTimestamp() override {
    if (follow)
      return rendering == 0 ? 0 : rendering + static_cast<uint32_t>(lead);
    return audio;
  }

  uint32_t rendering = 0;
  mavel::video::WritableState writable = mavel::video::kWritableStateUnknown;
  bool follow = false;
  int64_t lead = 0;
  uint32_t audio = 0;
};

class Printer : public LiveVideoJitterBuffer::Client {
 public:
  Printer(const int64_t* t, Clocks* clocks, bool auto_render)
      : t_(t), clocks_(clocks), auto_render_(auto_render) {}

  void OnFrame(std::unique_ptr<mavel::video::VideoFrame> frame) override {
    pending_pop_ = true;
    popped_pts_ = frame->pts;
    if (auto_render_)
      clocks_->rendering = static_cast<uint32_t>(frame->pts);
  }
  void OnSEIMessage(int type, std::unique_ptr<mavel::CopyOnWriteBuffer> payload)
      override {
    // The script's SEI payload is its pts in text.
    printf("t=%lld sei type=%d pts=%.*s\n", T(), type,
           static_cast<int>(payload->size()), payload->cdata<char>());
  }
  void OnRequestKeyFrame() override {
    printf("t=%lld keyframe_request\n", T());
  }

  // After each step: the pop, with the time since the previous one.
  void Flush(const LiveVideoJitterBuffer& buffer) {
    if (!pending_pop_)
      return;
    pending_pop_ = false;
    const int64_t interval = last_pop_t_ < 0 ? 0 : *t_ - last_pop_t_;
    last_pop_t_ = *t_;
    printf("t=%lld pop pts=%lld interval=%lld speed=%.2f\n", T(),
           static_cast<long long>(popped_pts_),
           static_cast<long long>(interval), buffer.speed_rate());
  }
  void ForgetLastPop() { last_pop_t_ = -1; }

 private:
  long long T() const { return static_cast<long long>(*t_); }
  const int64_t* const t_;
  Clocks* const clocks_;
  const bool auto_render_;
  bool pending_pop_ = false;
  int64_t popped_pts_ = 0;
  int64_t last_pop_t_ = -1;
};

std::map<std::string, long long> Keys(std::istringstream* words) {
  std::map<std::string, long long> keys;
  std::string w;
  while (*words >> w) {
    const size_t eq = w.find('=');
    if (eq != std::string::npos)
      keys[w.substr(0, eq)] = atoll(w.c_str() + eq + 1);
  }
  return keys;
}

}  // namespace

int RunLiveVjb(const std::vector<std::string>& args) {
  bool auto_render = false;
  std::string script;
  for (const std::string& a : args) {
    if (a == "--auto-render")
      auto_render = true;
    else if (script.empty())
      script = a;
    else
      return UsageError("live-vjb");
  }
  if (script.empty())
    return UsageError("live-vjb");
  std::ifstream in(script);
  if (!in) {
    fprintf(stderr, "cannot read %s\n", script.c_str());
    return 1;
  }

  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  const mav_base::TimeTicks start = runner->NowTicks();
  int64_t t = 0;
  Clocks clocks;
  Printer printer(&t, &clocks, auto_render);
  auto buffer = std::make_unique<LiveVideoJitterBuffer>(
      LiveVideoJitterBuffer::kModeArrival, &printer, &clocks, &clocks,
      runner->clock(), runner);
  LiveVideoJitterBuffer::TimerMode mode = buffer->timer_mode();
  bool running = false;
  int64_t lag = 0, cache = 0;
  auto report = [&] {
    printer.Flush(*buffer);
    if (buffer->lag_dropped_total() != lag) {
      printf("t=%lld drop n=%lld why=lag\n", static_cast<long long>(t),
             static_cast<long long>(buffer->lag_dropped_total() - lag));
      lag = buffer->lag_dropped_total();
    }
    if (buffer->cache_dropped_total() != cache) {
      printf("t=%lld drop n=%lld why=cache\n", static_cast<long long>(t),
             static_cast<long long>(buffer->cache_dropped_total() - cache));
      cache = buffer->cache_dropped_total();
    }
    if (buffer->timer_running() && (!running || buffer->timer_mode() != mode)) {
      mode = buffer->timer_mode();
      printf("t=%lld timer mode=%s\n", static_cast<long long>(t),
             LiveVideoJitterBuffer::TimerModeName(mode));
    }
    running = buffer->timer_running();
  };

  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    int64_t at = 0;
    std::string op;
    if (!(words >> at >> op)) {
      if (!line.empty() && line[0] != '#')
        fprintf(stderr, "bad line: %s\n", line.c_str());
      continue;
    }
    // One millisecond at a time, so that each pop is told with its own
    // interval.
    while (t < at) {
      ++t;
      runner->FastForwardTo(start + mav_base::TimeDelta::FromMilliseconds(t));
      report();
    }
    if (op == "frame") {
      std::map<std::string, long long> k = Keys(&words);
      auto f = std::make_unique<mavel::video::VideoFrame>();
      f->pts = k["pts"];
      f->dts = k.count("dts") ? k["dts"] : k["pts"];
      f->frame_type = k["key"] ? mavel::video::kVideoFrameTypeIDR
                               : mavel::video::kVideoFrameTypeP;
      buffer->PushFrame(std::move(f));
    } else if (op == "sei") {
      std::map<std::string, long long> k = Keys(&words);
      auto f = std::make_unique<mavel::video::VideoFrame>();
      f->pts = k["pts"];
      f->dts = k.count("dts") ? k["dts"] : k["pts"];
      f->frame_type = mavel::video::kVideoFrameTypeSEI;
      f->sei_payload_type = static_cast<uint32_t>(k["type"]);
      const std::string text = std::to_string(k["pts"]);
      f->data = mavel::CopyOnWriteBuffer(text.data(), text.size());
      buffer->PushFrame(std::move(f));
    } else if (op == "audio") {
      std::string v;
      words >> v;
      if (v.rfind("lead=", 0) == 0) {
        clocks.follow = true;
        clocks.lead = atoll(v.c_str() + 5);
      } else {
        clocks.follow = false;
        clocks.audio = static_cast<uint32_t>(strtoul(v.c_str(), nullptr, 10));
      }
    } else if (op == "render") {
      long long v = 0;
      words >> v;
      clocks.rendering = static_cast<uint32_t>(v);
    } else if (op == "writable") {
      int v = 0;
      words >> v;
      clocks.writable = static_cast<mavel::video::WritableState>(v);
    } else if (op == "stats") {
      printf("t=%lld stats %s\n", static_cast<long long>(t),
             buffer->GetStats().ToDebugString().c_str());
    } else if (op == "reset") {
      buffer->Reset();
      printer.ForgetLastPop();
    } else {
      fprintf(stderr, "bad line: %s\n", line.c_str());
      continue;
    }
    report();
  }
  buffer.reset();
  runner->ClearPendingTasks();
  return 0;
}

}  // namespace kora_probe
