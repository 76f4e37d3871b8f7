// What the room media subcommands of kora-probe share: one engine on the
// process's main queue that joins a room of the loopback simulator, keeps a
// pointer to its remote channel manager (its table is read on the network
// thread) and ends the process once the engine is gone.
//
// RoomProbeEngine is owned by the subcommand's stack frame; its methods run
// on the subcommand's own thread and hop to the engine's queues themselves.
#ifndef TOOLS_KORA_PROBE_ROOM_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_ROOM_PROBE_UTIL_H_

#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "mavel_base/core/thread_manager.h"
#include "tools/kora-probe/engine_probe_util.h"
#include "tools/kora-probe/net_probe_util.h"
#include "vexa/channel/remote_channel_base.h"
#include "vexa/channel/remote_channel_manager.h"
#include "vexa/engine/engine.h"
#include "vexa/engine/engine_impl.h"
#include "vexa/signal_manager.h"

namespace kora_probe {

inline void OnMainQueue(std::function<void()> task) {
  RunAndWait(core::GetMainQueueTaskRunner().get(), std::move(task));
}

class RoomProbeEngine {
 public:
  // `wrap_signal` (may be empty) may put an object of its own between the
  // remote channel manager and the signal manager; what it returns must
  // outlive the engine.
  using SignalWrapper = std::function<vexa::SignalManagerInterface*(
      vexa::SignalManagerInterface*)>;

  RoomProbeEngine(Board* board, PrintingClient* client)
      : board_(board), client_(client) {}

  // Makes the engine; false after an error line when the host cannot start.
  // `on_signal_manager` (may be empty) sees the signal manager once made.
  bool Create(
      const std::string& root,
      uint32_t app,
      const std::string& env,
      SignalWrapper wrap_signal = SignalWrapper(),
      std::function<void(vexa::SignalManager*)> on_signal_manager = nullptr) {
    if (!StartEngineHost(root, app, env))
      return false;
    vexa::Engine::Initialize(vexa::Engine::GlobalInitParams());
    vexa::EngineImpl::TestHooks hooks;
    hooks.make_remote_manager = [this, wrap_signal](
                                    vexa::RemoteChannelManager::Client* c,
                                    vexa::SignalManagerInterface* signal,
                                    scoped_refptr<mavel::OnlineLogger> l) {
      if (wrap_signal)
        signal = wrap_signal(signal);
      auto made =
          std::make_unique<vexa::RemoteChannelManager>(c, signal, std::move(l));
      manager_ = made.get();
      return made;
    };
    hooks.on_signal_manager = std::move(on_signal_manager);
    hooks.on_deleted = [board = board_] { board->Saw("e", "gone"); };
    OnMainQueue([&] {
      engine_ = vexa::EngineImpl::Create(client_, nullptr, nullptr, hooks);
    });
    network_ = engine_->network_runner();
    return true;
  }

  // Joins `room` as `user` with the receive mode `recv_mode`; prints
  // "joined tinyid=T room_index=N". On failure, prints why and ends the
  // process.
  void Join(uint32_t app,
            const std::string& user,
            uint32_t room,
            uint32_t recv_mode = vexa::kStreamRecvModeAuto) {
    vexa::VexaInitParams params;
    params.sdk_app_id = app;
    params.user_id = user;
    params.user_sig = "sig-" + user;
    params.room_id = room;
    params.role = 20;
    params.mode = 1;
    params.recv_mode = recv_mode;
    int code = 0;
    OnMainQueue([&] { code = engine_->JoinRoom(params); });
    if (code != 0 || !board_->WaitFor("e", "OnJoinRoom", 10000)) {
      board_->Line("timeout join code=" + std::to_string(code));
      End(1);
    }
    uint64_t tinyid = 0;
    uint32_t room_index = 0;
    OnMainQueue([&] {
      tinyid = engine_->signal_manager()->tinyid();
      room_index = engine_->signal_manager()->room_index();
    });
    if (tinyid == 0) {
      board_->Line("join failed");
      End(1);
    }
    board_->Line("joined tinyid=" + std::to_string(tinyid) +
                 " room_index=" + std::to_string(room_index));
  }

  // Runs `task` on the engine's network thread and waits for it.
  void OnNetwork(std::function<void()> task) {
    RunAndWait(network_.get(), std::move(task));
  }

  // The remote channel manager's table (network thread, read from here).
  std::vector<scoped_refptr<vexa::RemoteChannelBase>> RemoteTable() {
    std::vector<scoped_refptr<vexa::RemoteChannelBase>> table;
    OnNetwork([&] {
      if (manager_)
        table = manager_->ChannelsForTesting();
    });
    return table;
  }

  // Leaves the room and waits for it.
  void Leave() {
    OnMainQueue([&] { engine_->LeaveRoom(); });
    board_->WaitFor("e", "OnLeftRoom", 3000);
  }

  // Destroys the engine, waits for it to go and ends the process.
  [[noreturn]] void End(int code) {
    OnMainQueue([&] { vexa::Engine::Destroy(engine_); });
    board_->WaitFor("e", "gone", 3000);
    fflush(stdout);
    _exit(code);
  }

  vexa::EngineImpl* engine() const { return engine_; }

 private:
  Board* const board_;
  PrintingClient* const client_;
  vexa::EngineImpl* engine_ = nullptr;
  // Set on the main queue while the engine is made; read on the network
  // thread.
  vexa::RemoteChannelManager* manager_ = nullptr;
  scoped_refptr<mav_base::SingleThreadTaskRunner> network_;
};

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_PROBE_UTIL_H_
