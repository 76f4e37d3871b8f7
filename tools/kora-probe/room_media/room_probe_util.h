// What the room media subcommands of kora-probe share: one engine on the
// process's main queue that joins a room of the loopback simulator and ends
// the process once the engine is gone, and a client that prints and keeps
// the remote channels the engine announces.
//
// RoomProbeEngine is owned by the subcommand's stack frame; its methods run
// on the subcommand's own thread and hop to the engine's queues themselves.
#ifndef TOOLS_KORA_PROBE_ROOM_MEDIA_ROOM_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_ROOM_MEDIA_ROOM_PROBE_UTIL_H_

#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "mavel_base/core/thread_manager.h"
#include "tools/kora-probe/net/net_probe_util.h"
#include "tools/kora-probe/room_signal/engine_probe_util.h"
#include "vexa/channel/remote_channel.h"
#include "vexa/channel/remote_channel_base.h"
#include "vexa/channel/remote_channel_manager.h"
#include "vexa/engine/engine.h"
#include "vexa/engine/engine_impl.h"
#include "vexa/signal_manager.h"

namespace kora_probe {

inline void OnMainQueue(std::function<void()> task) {
  RunAndWait(core::GetMainQueueTaskRunner().get(), std::move(task));
}

// The remote channels of the wanted stream types that the engine announced,
// each once, kept (and so readable) after the engine removes them. Filled on
// the thread the engine calls its client on, read on any; guarded by its own
// lock.
class ChannelSet {
 public:
  explicit ChannelSet(bool (*wanted)(StreamType)) : wanted_(wanted) {}

  // True when `channel` is of a wanted type and was not kept yet.
  bool Add(scoped_refptr<vexa::RemoteChannel> channel) {
    if (!channel || !wanted_(channel->GetType()))
      return false;
    mav_base::AutoLock hold(lock_);
    for (const auto& known : channels_) {
      if (known.get() == channel.get())
        return false;
    }
    channels_.push_back(std::move(channel));
    removed_.push_back(false);
    return true;
  }
  // Marks a kept channel as removed by the engine (it stays readable).
  void MarkRemoved(const vexa::RemoteChannel* channel) {
    mav_base::AutoLock hold(lock_);
    for (size_t i = 0; i < channels_.size(); ++i) {
      if (channels_[i].get() == channel)
        removed_[i] = true;
    }
  }
  // True once a channel was kept and every kept one was removed again.
  bool AllRemoved() const {
    mav_base::AutoLock hold(lock_);
    if (channels_.empty())
      return false;
    for (bool gone : removed_) {
      if (!gone)
        return false;
    }
    return true;
  }
  std::vector<scoped_refptr<vexa::RemoteChannel>> Get() const {
    mav_base::AutoLock hold(lock_);
    return channels_;
  }
  // The same as channel bases, which every remote channel of the engine is
  // (their receive totals and statistics are read on the network thread).
  std::vector<scoped_refptr<vexa::RemoteChannelBase>> GetBases() const {
    mav_base::AutoLock hold(lock_);
    std::vector<scoped_refptr<vexa::RemoteChannelBase>> bases;
    for (const auto& c : channels_) {
      bases.push_back(scoped_refptr<vexa::RemoteChannelBase>(
          static_cast<vexa::RemoteChannelBase*>(c.get())));
    }
    return bases;
  }
  void Clear() {
    mav_base::AutoLock hold(lock_);
    channels_.clear();
    removed_.clear();
  }

 private:
  bool (*const wanted_)(StreamType);
  mutable mav_base::Lock lock_;
  std::vector<scoped_refptr<vexa::RemoteChannel>> channels_;  // `lock_`.
  std::vector<bool> removed_;  // `lock_`, one per channel.
};

inline bool IsAudioType(StreamType type) {
  return type == vexa::kStreamTypeAudio;
}
// The remote manager makes a video channel for every type but audio.
inline bool IsVideoType(StreamType type) {
  return type != vexa::kStreamTypeAudio;
}

// The room probes' client: the printing client, with a line "channel added
// user=U type=N" or "channel removed user=U type=N reason=R" per remote
// channel the engine announces or removes, the announced ones kept in
// `kept` (not owned) before `on_remote_added` sees them. Called on the main
// queue or the network thread.
class AnnouncingClient : public PrintingClient {
 public:
  AnnouncingClient(Board* board, std::string name, ChannelSet* kept)
      : PrintingClient(board, std::move(name)), board_(board), kept_(kept) {}

  void OnRemoteChannelAdded(
      scoped_refptr<vexa::RemoteChannel> channel) override {
    const vexa::internal::InnerChannelId id = channel->GetId();
    board_->Line("channel added user=" + id.user_id +
                 " type=" + std::to_string(id.stream_type));
    kept_->Add(channel);
    PrintingClient::OnRemoteChannelAdded(std::move(channel));
  }
  void OnRemoteChannelRemoved(scoped_refptr<vexa::RemoteChannel> channel,
                              vexa::RemoveReason reason) override {
    const vexa::internal::InnerChannelId id = channel->GetId();
    board_->Line("channel removed user=" + id.user_id +
                 " type=" + std::to_string(id.stream_type) +
                 " reason=" + std::to_string(reason));
    kept_->MarkRemoved(channel.get());
    PrintingClient::OnRemoteChannelRemoved(std::move(channel), reason);
  }

 private:
  Board* const board_;
  ChannelSet* const kept_;
};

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
    hooks.make_remote_manager = [wrap_signal](
                                    vexa::RemoteChannelManager::Client* c,
                                    vexa::SignalManagerInterface* signal,
                                    scoped_refptr<mavel::OnlineLogger> l) {
      if (wrap_signal)
        signal = wrap_signal(signal);
      return std::make_unique<vexa::RemoteChannelManager>(c, signal,
                                                          std::move(l));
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
  scoped_refptr<mav_base::SingleThreadTaskRunner> network_;
};

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_MEDIA_ROOM_PROBE_UTIL_H_
