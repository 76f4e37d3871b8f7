// qos-sim: the client-side TCP QoS strategy on virtual time, with a probe
// channel manager whose send backlog and RTT the script sets. One
// "T COMMAND ..." line each on standard input (T in virtual ms,
// non-decreasing; the evaluations due by T run first):
//   T register STREAM BPS W H   T fps N   T options STREAM,...
//   T net cache=BYTES rtt=MS    T end
// options sends one server entry per stream (encode bitrate 1,000,000,
// frame rate 15, pacing 1,000,000). Prints "t=T register stream=N floor=B
// ceiling=B current=B", "t=T state=N" after each evaluation and "t=T video
// stream=N encode_bitrate=B pacing_send_bitrate=B fps=F" for each video
// instruction that reaches the channels. error=bad_line line=L with exit 1
// for a line it cannot read.
#include <stdio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/strings/string_number_conversions.h"
#include "base/threading/thread_task_runner_handle.h"
#include "testing/mock_time_task_runner.h"
#include "tools/kora-probe/room_media/replay_probe_util.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/qos/qos_strategy_client_tcp.h"

namespace kora_probe {

namespace {

// Stands in for the real transport: the strategy asks it for the send backlog and gets the number
// from the last "net" line, or nullopt before the first one.
class SimManager : public vexa::LocalChannelManager {
 public:
  std::optional<uint64_t> GetTransportSendCacheSize() override {
    return cache;
  }
  std::optional<uint64_t> cache;
};

// Prints the strategy's video instructions as they arrive. Times are relative to the runner's
// clock at construction, so it has to be built before any time passes for t=0 to mean the start of
// the script.
class SimDelegate : public vexa::QosDelegate {
 public:
  explicit SimDelegate(const mav_base::MockTimeTaskRunner* runner)
      : runner_(runner), start_(runner->NowTicks()) {}
  long long Now() const {
    return static_cast<long long>((runner_->NowTicks() - start_).InMilliseconds());
  }
  void OnAudioQosChanged(const vexa::AudioQoSControl& control) override {}
  void OnVideoQosChanged(const vexa::VideoQoSControl& control) override {
    printf("t=%lld video stream=%u encode_bitrate=%u pacing_send_bitrate=%u "
           "fps=%u\n",
           Now(), control.stream_type, control.encode_bitrate,
           control.pacing_send_bitrate, control.frame_rate);
  }

 private:
  const mav_base::MockTimeTaskRunner* const runner_;
  const mav_base::TimeTicks start_;
};

// Matches "key=" at the start of the word and reads the rest as a number of zero or more: for key
// "rtt", "rtt=80" gives 80, while "rtt=-1" and "cache=80" fail. After a failure *value may have
// been changed, so use it only on true.
bool ParseValue(const std::string& word, const char* key, int64_t* value) {
  const std::string prefix = std::string(key) + "=";
  if (word.compare(0, prefix.size(), prefix) != 0)
    return false;
  return mav_base::StringToInt64(word.substr(prefix.size()), value) &&
         *value >= 0;
}

// Takes 0 to max inclusive and writes *value only on success. The callers' limits all fit in an
// int, which keeps the cast exact.
bool ParseInt(const std::string& word, int64_t max, int* value) {
  int64_t v = 0;
  if (!mav_base::StringToInt64(word, &v) || v < 0 || v > max)
    return false;
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

int RunQosSim(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("qos-sim");
  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  int rc = 0;
  {
    // Makes the mock runner this thread's current task runner. The inner scope ends the lives of
    // the manager and delegate, then the handle, while the outer reference still keeps the runner
    // alive.
    mav_base::ThreadTaskRunnerHandle handle(runner);
    SimManager manager;
    SimDelegate delegate(runner.get());
    const mav_base::TimeTicks start = runner->NowTicks();
    // Built last since it takes pointers to the delegate and manager, and on the runner's clock so
    // that it sees virtual time only.
    auto strategy = std::make_unique<vexa::QosStrategyClientTcp>(
        &delegate, &manager, runner->clock());
    const mav_base::TimeDelta period = mav_base::TimeDelta::FromMicroseconds(
        vexa::QosStrategyClientTcp::kEvaluateIntervalUs);
    // Mirrors the strategy's evaluation schedule, counted from the moment it was built, so the
    // loop below can stop at each evaluation.
    mav_base::TimeTicks next_evaluation = start + period;

    size_t line_number = 0;
    int64_t last_t = 0;
    for (const auto& w : ReplayLines(ReadStdin())) {
      ++line_number;
      int64_t t = 0;
      // Equal times are allowed, so several commands can share one T. The size test comes first
      // because w[0] and w[1] are read only when both exist.
      bool ok = w.size() >= 2 && mav_base::StringToInt64(w[0], &t) &&
                t >= last_t && t <= kMaxReplayMs;
      if (ok) {
        last_t = t;
        const mav_base::TimeTicks until =
            start + mav_base::TimeDelta::FromMilliseconds(t);
        // Moves the clock one evaluation at a time instead of jumping to T, so that each state is
        // printed. With a period of 100 ms, a line at T=250 would print at t=100 and t=200, and
        // the command would then run at 250. An evaluation due exactly at T comes before the
        // command.
        while (next_evaluation <= until) {
          runner->FastForwardTo(next_evaluation);
          printf("t=%lld state=%d\n", delegate.Now(), strategy->state());
          next_evaluation += period;
        }
        runner->FastForwardTo(until);
      }
      const std::string command = ok ? w[1] : std::string();
      // Empty on purpose: ok is already false, and this keeps the final else for unknown commands.
      if (!ok) {
      } else if (command == "register") {
        int stream = 0, bps = 0, width = 0, height = 0;
        ok = w.size() == 6 && ParseInt(w[2], 255, &stream) &&
             ParseInt(w[3], 0x7fffffff, &bps) &&
             ParseInt(w[4], 65535, &width) && ParseInt(w[5], 65535, &height);
        if (ok) {
          const auto type = static_cast<vexa::StreamType>(stream);
          strategy->SetVideoTargetBitrateAndResolution(type, bps, width,
                                                       height);
          const auto info = strategy->GetVideoInfo(type);
          printf("t=%lld register stream=%d floor=%u ceiling=%u current=%u\n",
                 delegate.Now(), stream, info->floor, info->ceiling,
                 info->current_bitrate);
        }
      } else if (command == "fps") {
        int fps = 0;
        ok = w.size() == 3 && ParseInt(w[2], 1000, &fps);
        if (ok)
          strategy->SetVideoTargetFramerate(fps);
      } else if (command == "options") {
        std::vector<uint32_t> streams;
        ok = w.size() == 3 && ParseSeqList(w[2], &streams);
        if (ok) {
          vexa::ControlOptions options;
          for (uint32_t stream : streams) {
            vexa::VideoQoSControl control;
            control.stream_type = stream;
            control.encode_bitrate = 1000000;
            control.frame_rate = 15;
            control.pacing_send_bitrate = 1000000;
            options.video_controls.push_back(control);
          }
          strategy->OnControlOptionsChanged(options);
        }
      } else if (command == "net") {
        int64_t cache = 0, rtt = 0;
        ok = w.size() == 4 && ParseValue(w[2], "cache", &cache) &&
             ParseValue(w[3], "rtt", &rtt) && rtt <= 0x7fffffff;
        if (ok) {
          // The backlog is only stored and waits for the strategy to ask, while the RTT is pushed
          // into the manager at once.
          manager.cache = static_cast<uint64_t>(cache);
          manager.OnRttUpdated(static_cast<int>(rtt));
        }
      } else if (command == "end" && w.size() == 2) {
        // Evaluations up to this T have already been printed, and lines after it are not read. An
        // "end" with extra words falls to the else and is a bad line.
        break;
      } else {
        ok = false;
      }
      // Stops at the first bad line, since later times and commands build on the state before
      // them. Control still reaches the cleanup below.
      if (!ok) {
        printf("error=bad_line line=%zu\n", line_number);
        rc = 1;
        break;
      }
    }
    // The strategy goes first, while the delegate and manager it points to still exist. Tasks left
    // in the queue are then dropped without being run.
    strategy.reset();
    runner->ClearPendingTasks();
  }
  fflush(stdout);
  return rc;
}

}  // namespace kora_probe
