#include "testing/signal_task_script.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "base/threading/thread_task_runner_handle.h"
#include "testing/mock_time_task_runner.h"
#include "vexa/signal/signal_task.h"
#include "vexa/signal_task_controller.h"

namespace vexa {
namespace test {

namespace {

std::string Hex(int32_t cmd) {
  char text[16];
  snprintf(text, sizeof(text), "0x%04x", static_cast<uint32_t>(cmd));
  return text;
}

bool ParseNumber(const std::string& text, int64_t* out) {
  if (text.empty())
    return false;
  char* end = nullptr;
  const long long v = strtoll(text.c_str(), &end, 0);
  if (*end != '\0')
    return false;
  *out = v;
  return true;
}

class ScriptRunner : public SignalTask::Client,
                     public SignalTaskController::Client {
 public:
  explicit ScriptRunner(std::vector<std::string>* out)
      : out_(out),
        controller_(std::make_unique<SignalTaskController>(
            this, "[controller]", runner_->clock())) {}

  ~ScriptRunner() override {
    // Tasks and limiters go first; their timers' wake-ups hold the runner.
    controller_.reset();
    runner_->ClearPendingTasks();
  }

  bool RunLine(const std::string& line, std::string* error);

  // SignalTask::Client
  void OnSignalPacketSend(SignalTask* task) override {
    Emit("send seq=" + std::to_string(task->seq()) + " cmd=" +
         Hex(task->cmd()));
  }
  void HandleSignalTimeout(SignalTask* task) override {
    Emit("timeout seq=" + std::to_string(task->seq()) + " cmd=" +
         Hex(task->cmd()));
    std::unique_ptr<SignalTask> removed =
        controller_->RemoveTaskBySeq(task->seq());
    controller_->ExecuteNextSequencedTaskIfNeeded(removed.get());
  }
  void QueryRetryInterval(uint32_t cmd,
                          int32_t* retry_count,
                          int32_t* interval_ms,
                          uint32_t retry_index) override {
    auto it = overrides_.find(cmd);
    if (it == overrides_.end())
      return;
    *retry_count = it->second.first;
    *interval_ms = it->second.second;
  }
  uint32_t GetRtt() override { return rtt_; }
  void RemoveChannelIfNeeded(uint32_t channel_id) override {
    Emit("release channel=" + std::to_string(channel_id));
  }

  // SignalTaskController::Client
  void OnTaskRunningNotify(const SignalTask* task) override {
    Emit("running seq=" + std::to_string(task->seq()));
  }

 private:
  void Emit(const std::string& text) {
    out_->push_back("t=" + std::to_string(NowMs()) + " " + text);
  }
  int64_t NowMs() const { return (runner_->NowTicks() - start_).InMilliseconds(); }

  bool Queue(const std::map<std::string, std::string>& args,
             std::string* error);

  std::vector<std::string>* const out_;
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  mav_base::ThreadTaskRunnerHandle handle_{runner_};
  const mav_base::TimeTicks start_ = runner_->NowTicks();
  std::map<uint32_t, std::pair<int32_t, int32_t>> overrides_;
  uint32_t rtt_ = 0;
  std::unique_ptr<SignalTaskController> controller_;
};

bool ScriptRunner::RunLine(const std::string& line, std::string* error) {
  std::istringstream in(line);
  std::string time_text, op, word;
  if (!(in >> time_text))
    return true;  // a blank line
  if (!(in >> op)) {
    *error = "no operation";
    return false;
  }
  int64_t t = 0;
  if (!ParseNumber(time_text, &t) || t < NowMs()) {
    *error = "bad time " + time_text;
    return false;
  }
  std::map<std::string, std::string> args;
  while (in >> word) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos) {
      *error = "bad argument " + word;
      return false;
    }
    args[word.substr(0, eq)] = word.substr(eq + 1);
  }
  if (!controller_) {
    *error = "after end";
    return false;
  }
  runner_->FastForwardTo(start_ + mav_base::TimeDelta::FromMilliseconds(t));
  auto number = [&](const char* key, int64_t fallback, int64_t* out) {
    auto it = args.find(key);
    if (it == args.end()) {
      *out = fallback;
      return true;
    }
    if (ParseNumber(it->second, out))
      return true;
    *error = std::string("bad ") + key;
    return false;
  };
  int64_t a = 0, b = 0, c = 0;
  if (op == "queue")
    return Queue(args, error);
  if (op == "remove") {
    if (!number("seq", -1, &a) || a < 0) {
      *error = "remove needs seq";
      return false;
    }
    std::unique_ptr<SignalTask> removed =
        controller_->RemoveTaskBySeq(static_cast<uint32_t>(a));
    controller_->ExecuteNextSequencedTaskIfNeeded(removed.get());
    return true;
  }
  if (op == "remove-cmd") {
    if (!number("cmd", -1, &a) || a < 0) {
      *error = "remove-cmd needs cmd";
      return false;
    }
    const bool removed = controller_->RemoveTaskByCmd(static_cast<int32_t>(a));
    Emit(std::string("removed=") + (removed ? "1" : "0"));
    return true;
  }
  if (op == "clear") {
    if (!number("keep_enter", 0, &a))
      return false;
    controller_->ClearTasks(a != 0);
    return true;
  }
  if (op == "limit") {
    if (!number("value", 0, &a))
      return false;
    controller_->SetFrequencyLimitInterval(static_cast<uint32_t>(a));
    return true;
  }
  if (op == "rtt") {
    if (!number("ms", 0, &a))
      return false;
    rtt_ = static_cast<uint32_t>(a);
    return true;
  }
  if (op == "override") {
    if (!number("cmd", -1, &a) || !number("count", 0, &b) ||
        !number("interval", 0, &c) || a < 0) {
      if (error->empty())
        *error = "override needs cmd";
      return false;
    }
    overrides_[static_cast<uint32_t>(a)] = {static_cast<int32_t>(b),
                                            static_cast<int32_t>(c)};
    return true;
  }
  if (op == "end") {
    controller_.reset();
    return true;
  }
  *error = "unknown operation " + op;
  return false;
}

bool ScriptRunner::Queue(const std::map<std::string, std::string>& args,
                         std::string* error) {
  auto get = [&](const char* key) -> std::string {
    auto it = args.find(key);
    return it == args.end() ? std::string() : it->second;
  };
  auto number = [&](const char* key, int64_t fallback) -> int64_t {
    int64_t v = fallback;
    const std::string text = get(key);
    if (!text.empty() && !ParseNumber(text, &v)) {
      *error = std::string("bad ") + key;
      return fallback;
    }
    return v;
  };
  const int64_t seq = number("seq", -1);
  const int64_t cmd = number("cmd", -1);
  if (seq < 0 || cmd < 0) {
    *error = "queue needs seq and cmd";
    return false;
  }
  const bool sequenced = number("sequenced", 0) != 0;
  const std::string proto = get("proto");
  if (!proto.empty() && proto != "udp" && proto != "tcp") {
    *error = "bad proto";
    return false;
  }
  const std::string kind = get("kind");
  const auto s = static_cast<uint32_t>(seq);
  const auto c = static_cast<int32_t>(cmd);
  const mav_base::TickClock* clock = runner_->clock();
  std::unique_ptr<SignalTask> task;
  if (kind.empty()) {
    task = std::make_unique<SignalTask>(this, s, c, nullptr, sequenced, clock);
  } else if (kind == "aux") {
    task = std::make_unique<AuxVideoSeatTask>(
        this, s, c,
        static_cast<internal::AuxVideoRequestType>(number("type", 3)),
        nullptr, sequenced, clock);
  } else if (kind == "cross") {
    CrossRoomLinkMicParams params;
    params.link_type = static_cast<uint32_t>(number("link", 1));
    params.origin_room_id = get("origin");
    params.destination_room_id = get("dest");
    params.user_id = get("user");
    task = std::make_unique<CrossRoomLinkMicTask>(this, s, c, params, nullptr,
                                                  sequenced, clock);
  } else if (kind == "cdn") {
    task = std::make_unique<CdnPublishingTask>(
        this, s, c, static_cast<StreamType>(number("stream_type", 2)),
        get("stream_id"), get("url"), nullptr, sequenced, clock);
  } else if (kind == "publish") {
    task = std::make_unique<PublishCDNStreamTask>(
        this, s, c, get("task_id"), get("session_id"),
        static_cast<internal::PublishMediaStreamType>(
            number("publish_type", 1)),
        internal::PublishMediaStreamParams(), nullptr, sequenced, clock);
  } else {
    *error = "bad kind " + kind;
    return false;
  }
  if (!error->empty())
    return false;
  task->Init(mavel::CopyOnWriteBuffer(), mav_net::IPEndPoint(),
             static_cast<uint32_t>(number("channel", seq)),
             proto == "tcp" ? kTransportProtocolTcp : kTransportProtocolUdp);
  task->set_request_hash(static_cast<uint64_t>(number("hash", 0)));
  if (!error->empty())
    return false;
  controller_->QueueTask(std::move(task));
  return true;
}

}  // namespace

bool RunSignalTaskScript(const std::string& script,
                         std::vector<std::string>* out,
                         std::string* error) {
  ScriptRunner runner(out);
  std::istringstream in(script);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string why;
    if (!runner.RunLine(line, &why)) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
  }
  return true;
}

}  // namespace test
}  // namespace vexa
