// kora-probe engine --env JSON --root DIR [--app ID] [--trace] OP...
// Drives room engines through Engine's static API and their operations, on
// the engine's main queue, and prints one line per result, callback and
// key-path point. OP: init | env:APP:ENV | create:E | join:E:USER:ROOM[:ROLE]
// (ROOM 0: no room; the signature is "sig-USER") | leave:E | destroy:E |
// monitor:E:ID:TEXT | reports:E | until:E:EVENT[:MS] | wait:MS |
// gone:E[:MS] | threads.
// Lines: "created E", "destroyed E", "result OP E code=N",
// "event E NAME key=value... message=TEXT", "kpp E event=N code=C tinyid=T
// user=U stream=S", "report E id=N text=T", "reports E count=N",
// "gone E after_ms=N", "threads vexa_network=N", "timeout E WHAT" (exit 1).
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/time/time.h"
#include "base/values.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/thread_manager.h"
#include "shims/foundation/ns_path_utilities.h"
#include "tools/kora-probe/net/net_probe_util.h"
#include "tools/kora-probe/room_signal/engine_probe_util.h"
#include "tools/kora-probe/room_signal/room_signal_commands.h"
#include "vexa/channel/local_channel.h"
#include "vexa/channel/remote_channel.h"
#include "vexa/engine/engine.h"
#include "vexa/engine/engine_impl.h"
#include "vexa/internal/internal_utils.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stream_output_status.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/signal_manager.h"
#include "vexa/stats/channel_stats.h"

namespace kora_probe {

namespace {

// The key-path points the engine hands its completion reporter.
class PrintingReporter : public vexa::CompletionReporter {
 public:
  PrintingReporter(Board* board, std::string name)
      : board_(board), name_(std::move(name)) {}

  void UpdateRoomStats(const vexa::RoomStats&) override {}
  void AddKeyPathPoint(const vexa::KeyPathPoint& p) override {
    board_->Line("kpp " + name_ + " event=" + std::to_string(p.event) +
                 " code=" + std::to_string(p.code) +
                 " tinyid=" + std::to_string(p.tinyid) + " user=" + p.user_id +
                 " stream=" + std::to_string(p.stream_type));
  }
  void SetJoinRoomUserList(const std::vector<vexa::UserInfo>&) override {}
  mav_base::Optional<uint32_t>
  GetAccumulatedStatsValue(uint32_t, uint64_t, uint32_t) const override {
    return mav_base::nullopt;
  }
  std::string ToString() const override { return "[probe-reporter]"; }

 private:
  Board* const board_;
  const std::string name_;
};

struct Slot {
  std::unique_ptr<PrintingClient> client;
  vexa::EngineImpl* engine = nullptr;
  mav_base::TimeTicks destroyed_at;
};

// Runs `task` on the main queue and returns when it has.
void OnMainQueue(std::function<void()> task) {
  RunAndWait(core::GetMainQueueTaskRunner().get(), std::move(task));
}

int CountNetworkThreads() {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir)
    return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name +
                       "/comm");
    std::string name;
    std::getline(comm, name);
    // The kernel keeps 15 bytes of a thread's name.
    if (name == std::string("Vexa_NetworkThread").substr(0, 15))
      ++count;
  }
  closedir(dir);
  return count;
}

bool ToUint(const std::string& text, uint32_t* out) {
  unsigned value = 0;
  if (!mav_base::StringToUint(text, &value))
    return false;
  *out = value;
  return true;
}

}  // namespace

int RunEngine(const std::vector<std::string>& args) {
  std::string env, root;
  uint32_t app = 1400000001;
  bool trace = false;
  std::vector<std::vector<std::string>> ops;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--env" && has_value) {
      env = args[++i];
    } else if (a == "--trace") {
      trace = true;
    } else if (a == "--root" && has_value) {
      root = args[++i];
    } else if (a == "--app" && has_value) {
      if (!ToUint(args[++i], &app))
        return UsageError("engine");
    } else {
      ops.push_back(mav_base::SplitString(a, ":", mav_base::KEEP_WHITESPACE,
                                          mav_base::SPLIT_WANT_ALL));
    }
  }
  if (env.empty() || root.empty() || ops.empty())
    return UsageError("engine");

  if (!StartEngineHost(root, app, env))
    return 2;

  Board board;
  std::map<std::string, Slot> slots;
  auto slot_of = [&slots](const std::string& name) -> Slot* {
    auto it = slots.find(name);
    return it == slots.end() ? nullptr : &it->second;
  };
  int exit_code = 0;
  for (const std::vector<std::string>& op : ops) {
    const std::string& what = op[0];
    const std::string name = op.size() > 1 ? op[1] : std::string();
    Slot* slot = slot_of(name);
    uint32_t n = 0;
    if (what == "init" && op.size() == 1) {
      vexa::Engine::Initialize(vexa::Engine::GlobalInitParams());
    } else if (what == "env" && op.size() == 3 && ToUint(op[1], &n)) {
      uint32_t env_value = 0;
      if (!ToUint(op[2], &env_value)) {
        exit_code = UsageError("engine");
        break;
      }
      vexa::Engine::SetEnv(n, static_cast<vexa::ServerEnv>(env_value));
    } else if (what == "create" && op.size() == 2 && !slot) {
      Slot& made = slots[name];
      made.client = std::make_unique<PrintingClient>(&board, name);
      vexa::EngineImpl::TestHooks hooks;
      hooks.make_reporter =
          [&board, name](mav_base::WeakPtr<vexa::CompletionReporter::Host>,
                         scoped_refptr<mavel::OnlineLogger>) {
            return std::make_unique<PrintingReporter>(&board, name);
          };
      if (trace) {
        hooks.on_signal_manager = [&board, name](vexa::SignalManager* m) {
          m->SetTraceSink([&board,
                           name](const vexa::SignalManager::TraceEvent& e) {
            board.Line(std::string(e.sent ? "send " : "recv ") + name +
                       " cmd=" + std::to_string(e.cmd) + " peer=" +
                       e.peer.ToString() + " code=" + std::to_string(e.code));
          });
        };
      }
      hooks.on_deleted = [&board, &made, name] {
        if (!made.destroyed_at.is_null()) {
          board.Line(
              "gone " + name + " after_ms=" +
              std::to_string((mav_base::TimeTicks::Now() - made.destroyed_at)
                                 .InMilliseconds()));
        }
        board.Saw(name, "gone");
      };
      OnMainQueue([&] {
        made.engine = vexa::EngineImpl::Create(made.client.get(), nullptr,
                                               nullptr, hooks);
      });
      // The network thread names itself once it runs.
      mav_base::WaitableEvent running;
      made.engine->network_runner()->PostTask(
          FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                        mav_base::Unretained(&running)));
      running.Wait();
      board.Line("created " + name);
    } else if (what == "join" && (op.size() == 4 || op.size() == 5) && slot &&
               ToUint(op[3], &n)) {
      vexa::VexaInitParams params;
      params.sdk_app_id = app;
      params.user_id = op[2];
      params.user_sig = "sig-" + op[2];
      params.room_id = n == 0 ? vexa::kInvalidRoomId : n;
      params.role = 20;
      params.mode = 1;
      if (op.size() == 5 && !ToUint(op[4], &params.role)) {
        exit_code = UsageError("engine");
        break;
      }
      int code = 0;
      OnMainQueue([&] { code = slot->engine->JoinRoom(params); });
      board.Line("result join " + name + " code=" + std::to_string(code));
    } else if (what == "leave" && op.size() == 2 && slot) {
      int code = 0;
      OnMainQueue([&] { code = slot->engine->LeaveRoom(); });
      board.Line("result leave " + name + " code=" + std::to_string(code));
    } else if (what == "destroy" && op.size() == 2 && slot) {
      OnMainQueue([&] {
        slot->destroyed_at = mav_base::TimeTicks::Now();
        vexa::Engine::Destroy(slot->engine);
      });
      board.Line("destroyed " + name);
    } else if (what == "monitor" && op.size() == 4 && slot &&
               ToUint(op[2], &n)) {
      vexa::EventReport report(n, vexa::internal::GetNtpTime());
      report.message = op[3];
      slot->engine->AddMonitorEvent(report);
    } else if (what == "reports" && op.size() == 2 && slot) {
      std::vector<vexa::EventReport> reports;
      OnMainQueue([&] { reports = slot->engine->GetEventReports(); });
      for (const vexa::EventReport& r : reports) {
        board.Line("report " + name + " id=" + std::to_string(r.event_id) +
                   " text=" + r.message);
      }
      board.Line("reports " + name +
                 " count=" + std::to_string(reports.size()));
    } else if (what == "until" && (op.size() == 3 || op.size() == 4) && slot) {
      uint32_t ms = 5000;
      if (op.size() == 4 && !ToUint(op[3], &ms)) {
        exit_code = UsageError("engine");
        break;
      }
      if (!board.WaitFor(name, op[2], static_cast<int>(ms))) {
        board.Line("timeout " + name + " " + op[2]);
        exit_code = 1;
        break;
      }
    } else if (what == "wait" && op.size() == 2 && ToUint(op[1], &n)) {
      mav_base::WaitableEvent never;
      never.TimedWait(mav_base::TimeDelta::FromMilliseconds(n));
    } else if (what == "gone" && (op.size() == 2 || op.size() == 3) && slot) {
      uint32_t ms = 3000;
      if (op.size() == 3 && !ToUint(op[2], &ms)) {
        exit_code = UsageError("engine");
        break;
      }
      if (!board.WaitFor(name, "gone", static_cast<int>(ms))) {
        board.Line("timeout " + name + " gone");
        exit_code = 1;
        break;
      }
    } else if (what == "threads" && op.size() == 1) {
      board.Line("threads vexa_network=" +
                 std::to_string(CountNetworkThreads()));
    } else {
      {
        exit_code = UsageError("engine");
        break;
      }
    }
  }
  // Engines still alive end here, as a host would end them.
  for (auto& entry : slots) {
    Slot* left = &entry.second;
    if (!left->destroyed_at.is_null())
      continue;
    OnMainQueue([left] {
      left->destroyed_at = mav_base::TimeTicks::Now();
      vexa::Engine::Destroy(left->engine);
    });
    board.WaitFor(entry.first, "gone", 1500);
  }
  fflush(stdout);
  // The process-wide services (main queue, ping, time) run until exit.
  _exit(exit_code);
}

}  // namespace kora_probe
