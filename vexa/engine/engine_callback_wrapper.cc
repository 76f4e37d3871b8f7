/*
 * Passes engine events on to one client while callbacks are enabled, and counts the calls in
 * progress so that switching off can wait for them. Each event method wraps its client call in a
 * lambda and hands it to Forward, which opens a Scope around it. The Scope checks enabled_ and
 * raises running_ under lock_, lets go of the lock for the call itself, and lowers the count
 * afterwards. The scopes of one thread are also chained in a thread-local list, by which
 * EnableCallback and the destructor tell callbacks of their own thread from those of others.
 */
#include "vexa/engine/engine_callback_wrapper.h"

#include <utility>

#include "base/values.h"
#include "vexa/channel/local_channel.h"
#include "vexa/channel/remote_channel.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stream_output_status.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/stats/channel_stats.h"

namespace vexa {

// Has to live on the stack: the list links raw pointers and relies on scopes ending in the reverse
// order of their start, on the thread that started them.
class EngineCallbackWrapper::Scope {
 public:
  // The check of enabled_ and the raise of running_ share one hold of lock_. Done apart, a
  // switch-off could slip in between, find nothing running and return while this callback was
  // still about to start. The lock is released when the constructor ends, so events on several
  // threads can overlap.
  explicit Scope(EngineCallbackWrapper* wrapper) : wrapper_(wrapper) {
    mav_base::AutoLock lock(wrapper_->lock_);
    entered_ = wrapper_->enabled_;
    if (!entered_)
      return;
    ++wrapper_->running_;
    // Pushes this scope onto the thread's list. If event B is raised inside event A, B's previous_
    // points to A's scope and A's is null.
    previous_ = current_;
    current_ = this;
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope() {
    // A refused scope changed neither the list nor the count, so there is nothing to undo.
    if (!entered_)
      return;
    // Comes before the check for a destroyed wrapper: the list must drop this object in either
    // case, or current_ would point into a dead stack frame.
    current_ = previous_;
    // The client destroyed the wrapper inside this callback.
    if (!wrapper_)
      return;
    // The broadcast happens with the lock held: a waiter cannot get out of Wait before the lock is
    // free, so idle_ still exists here even if the waiter is the wrapper's destructor. All waiters
    // are woken, because each compares running_ with the depth of its own thread.
    mav_base::AutoLock lock(wrapper_->lock_);
    --wrapper_->running_;
    wrapper_->idle_.Broadcast();
  }

  bool entered() const { return entered_; }

  // `wrapper` is going away: the callbacks of it that the current thread is
  // inside of return without touching it.
  static void Orphan(const EngineCallbackWrapper* wrapper) {
    // Walks the whole chain, since scopes of other wrappers may lie in between. With scopes of
    // wrappers A, B, A, orphaning A clears the two outer ones and leaves B's to count down as
    // usual. Scopes on other threads are out of reach here, so they must have ended before.
    for (Scope* scope = current_; scope; scope = scope->previous_) {
      if (scope->wrapper_ == wrapper)
        scope->wrapper_ = nullptr;
    }
  }

  // The callbacks of `wrapper` in progress on the current thread.
  static int DepthOf(const EngineCallbackWrapper* wrapper) {
    // Needs no lock, as the list belongs to the current thread and the wrapper pointer is only
    // compared. Nested callbacks count one by one: a chain of A, B, A gives 2 for A and 1 for B.
    int depth = 0;
    for (const Scope* scope = current_; scope; scope = scope->previous_) {
      if (scope->wrapper_ == wrapper)
        ++depth;
    }
    return depth;
  }

 private:
  // Innermost scope of this thread, null outside any callback. It is shared by all wrappers, hence
  // the comparison of wrapper_ in the walks.
  static thread_local Scope* current_;

  // Null once the wrapper has been destroyed during this callback.
  EngineCallbackWrapper* wrapper_;
  // Settled in the constructor. A later switch-off leaves it as it is, so the destructor undoes
  // exactly what the constructor did.
  bool entered_ = false;
  Scope* previous_ = nullptr;
};

thread_local EngineCallbackWrapper::Scope*
    EngineCallbackWrapper::Scope::current_ = nullptr;

// idle_ is tied to lock_, which must therefore be declared before it in the class.
EngineCallbackWrapper::EngineCallbackWrapper(Engine::Client* client)
    : client_(client), idle_(&lock_) {}

EngineCallbackWrapper::~EngineCallbackWrapper() {
  // Waits for the callbacks of other threads; those of this thread (the
  // client ending its engine from inside an event) return afterwards.
  EnableCallback(false);
  // Has to follow the switch-off, which finds this thread's scopes by their wrapper_. Were they
  // orphaned first, their depth would be 0 while running_ still included them, and the wait would
  // never end.
  Scope::Orphan(this);
}

// Switching on returns at once. Switching off can block, so the caller must not hold anything that
// a callback on another thread needs in order to return.
void EngineCallbackWrapper::EnableCallback(bool enable) {
  mav_base::AutoLock lock(lock_);
  // Set before the wait: new events are refused from here on, so running_ can only fall unless
  // someone enables callbacks again.
  enabled_ = enable;
  if (enable)
    return;
  // With running_ at 3 and two nested callbacks on this thread, own is 2 and the wait ends once
  // running_ has dropped to 2. Waiting for 0 would hang, because those two cannot return before
  // this method does. The depth cannot change meanwhile, as this thread is blocked here.
  const int own = Scope::DepthOf(this);
  // A wake-up only says that some callback has returned, so the count is checked again each time.
  // Wait gives up lock_ while it sleeps, which the ending scopes need to lower running_.
  while (running_ > own)
    idle_.Wait();
}

// Stays true after a switch-off for as long as the callback is still on this thread's stack.
bool EngineCallbackWrapper::InCallbackOnCurrentThread() const {
  return Scope::DepthOf(this) > 0;
}

// Only a snapshot: another thread may change the state as soon as the lock is released. Forward
// does not rely on it, since Scope makes its own check.
bool EngineCallbackWrapper::callback_enabled() const {
  mav_base::AutoLock lock(lock_);
  return enabled_;
}

// Runs `call` at most once, on the calling thread and before returning, which is why the lambdas
// may capture their arguments by reference. The client may destroy the wrapper inside `call`, so
// no member may be used after it; the Scope's destructor copes through its cleared pointer.
template <typename Call>
void EngineCallbackWrapper::Forward(Call&& call) {
  Scope scope(this);
  if (scope.entered())
    call(client_);
}

void EngineCallbackWrapper::OnJoinRoom(NetworkError code,
                                       const std::string& message) {
  Forward([&](Engine::Client* client) { client->OnJoinRoom(code, message); });
}

// An event that arrives while callbacks are off is dropped, not queued: enabling them again does
// not deliver it later.
void EngineCallbackWrapper::OnLeftRoom() {
  Forward([&](Engine::Client* client) { client->OnLeftRoom(); });
}

void EngineCallbackWrapper::OnKickOut(KickOutError code,
                                      const std::string& message) {
  Forward([&](Engine::Client* client) { client->OnKickOut(code, message); });
}

void EngineCallbackWrapper::OnSwitchRoom(NetworkError code,
                                         const std::string& message) {
  Forward([&](Engine::Client* client) { client->OnSwitchRoom(code, message); });
}

void EngineCallbackWrapper::OnSwitchRole(NetworkError code,
                                         const std::string& message,
                                         VexaRole role) {
  Forward([&](Engine::Client* client) {
    client->OnSwitchRole(code, message, role);
  });
}

void EngineCallbackWrapper::OnError(NetworkError code,
                                    const std::string& message) {
  Forward([&](Engine::Client* client) { client->OnError(code, message); });
}

void EngineCallbackWrapper::OnWarning(NetworkWarning code,
                                      const std::string& message,
                                      const mav_base::Value& extra) {
  Forward(
      [&](Engine::Client* client) { client->OnWarning(code, message, extra); });
}

void EngineCallbackWrapper::OnUserOnline(
    const std::vector<RemoteUserInfo>& users) {
  Forward([&](Engine::Client* client) { client->OnUserOnline(users); });
}

void EngineCallbackWrapper::OnUserOffline(
    const std::vector<RemoteUserInfo>& users) {
  Forward([&](Engine::Client* client) { client->OnUserOffline(users); });
}

// The wrapper puts no order between threads: changes reported from two threads may overlap or
// reach the client in either order.
void EngineCallbackWrapper::OnConnectionStateChanged(
    ConnectionState old_state,
    ConnectionState new_state) {
  Forward([&](Engine::Client* client) {
    client->OnConnectionStateChanged(old_state, new_state);
  });
}

void EngineCallbackWrapper::OnPlayFirstRemoteAudioFrame(
    const std::string& user_id) {
  Forward([&](Engine::Client* client) {
    client->OnPlayFirstRemoteAudioFrame(user_id);
  });
}

void EngineCallbackWrapper::OnRemoteChannelAvailable(const std::string& user_id,
                                                     StreamType type,
                                                     bool available) {
  Forward([&](Engine::Client* client) {
    client->OnRemoteChannelAvailable(user_id, type, available);
  });
}

// The reference is held by value and moved into the client's call, which is fine because Forward
// runs the lambda at most once. If callbacks are off, nothing is moved and the parameter simply
// drops its reference. The other channel events work the same way.
void EngineCallbackWrapper::OnRemoteChannelAdded(
    scoped_refptr<RemoteChannel> channel) {
  Forward([&](Engine::Client* client) {
    client->OnRemoteChannelAdded(std::move(channel));
  });
}

void EngineCallbackWrapper::OnRemoteChannelRemoved(
    scoped_refptr<RemoteChannel> channel,
    RemoveReason reason) {
  Forward([&](Engine::Client* client) {
    client->OnRemoteChannelRemoved(std::move(channel), reason);
  });
}

void EngineCallbackWrapper::OnRemoteVideoChannelSwitched(
    scoped_refptr<RemoteChannel> channel) {
  Forward([&](Engine::Client* client) {
    client->OnRemoteVideoChannelSwitched(std::move(channel));
  });
}

void EngineCallbackWrapper::OnLocalChannelAdded(
    scoped_refptr<LocalChannel> channel) {
  Forward([&](Engine::Client* client) {
    client->OnLocalChannelAdded(std::move(channel));
  });
}

void EngineCallbackWrapper::OnLocalChannelRemoved(
    scoped_refptr<LocalChannel> channel) {
  Forward([&](Engine::Client* client) {
    client->OnLocalChannelRemoved(std::move(channel));
  });
}

void EngineCallbackWrapper::OnSendFirstLocalFrame(StreamType type) {
  Forward([&](Engine::Client* client) { client->OnSendFirstLocalFrame(type); });
}

void EngineCallbackWrapper::OnJoinRoomServerConfig(
    const JoinRoomServerConfig& config) {
  Forward(
      [&](Engine::Client* client) { client->OnJoinRoomServerConfig(config); });
}

void EngineCallbackWrapper::OnServerConfig(const VexaServerConfig& config) {
  Forward([&](Engine::Client* client) { client->OnServerConfig(config); });
}

void EngineCallbackWrapper::OnCustomMessageSent(uint32_t stream_id,
                                                uint32_t sequence) {
  Forward([&](Engine::Client* client) {
    client->OnCustomMessageSent(stream_id, sequence);
  });
}

void EngineCallbackWrapper::OnCustomMessageReceived(const std::string& user_id,
                                                    uint32_t stream_id,
                                                    uint32_t sequence,
                                                    const std::string& message,
                                                    uint32_t length) {
  Forward([&](Engine::Client* client) {
    client->OnCustomMessageReceived(user_id, stream_id, sequence, message,
                                    length);
  });
}

void EngineCallbackWrapper::OnCustomMessageMissed(const std::string& user_id,
                                                  uint32_t stream_id,
                                                  int error,
                                                  uint32_t missed) {
  Forward([&](Engine::Client* client) {
    client->OnCustomMessageMissed(user_id, stream_id, error, missed);
  });
}

void EngineCallbackWrapper::OnJoinOtherRoom(const std::string& room_id,
                                            const std::string& user_id,
                                            NetworkError code,
                                            const std::string& message) {
  Forward([&](Engine::Client* client) {
    client->OnJoinOtherRoom(room_id, user_id, code, message);
  });
}

void EngineCallbackWrapper::OnLeftOtherRoom(NetworkError code,
                                            const std::string& message) {
  Forward(
      [&](Engine::Client* client) { client->OnLeftOtherRoom(code, message); });
}

void EngineCallbackWrapper::OnMixedTranscodingStarted(
    NetworkError code,
    const std::string& message) {
  Forward([&](Engine::Client* client) {
    client->OnMixedTranscodingStarted(code, message);
  });
}

void EngineCallbackWrapper::OnMixedTranscodingStopped(
    NetworkError code,
    const std::string& message) {
  Forward([&](Engine::Client* client) {
    client->OnMixedTranscodingStopped(code, message);
  });
}

void EngineCallbackWrapper::OnCdnPublishingStarted(StreamType type,
                                                   NetworkError code,
                                                   const std::string& message) {
  Forward([&](Engine::Client* client) {
    client->OnCdnPublishingStarted(type, code, message);
  });
}

void EngineCallbackWrapper::OnCdnPublishingStopped(StreamType type,
                                                   NetworkError code,
                                                   const std::string& message) {
  Forward([&](Engine::Client* client) {
    client->OnCdnPublishingStopped(type, code, message);
  });
}

void EngineCallbackWrapper::OnThirdPartyCdnPublishingStarted(
    const std::string& url,
    NetworkError code,
    const std::string& message) {
  Forward([&](Engine::Client* client) {
    client->OnThirdPartyCdnPublishingStarted(url, code, message);
  });
}

void EngineCallbackWrapper::OnThirdPartyCdnPublishingStopped(
    const std::string& url,
    NetworkError code,
    const std::string& message) {
  Forward([&](Engine::Client* client) {
    client->OnThirdPartyCdnPublishingStopped(url, code, message);
  });
}

void EngineCallbackWrapper::OnStartPublishMediaStream(
    const std::string& task_id,
    NetworkError code,
    const std::string& message,
    const std::string& extra) {
  Forward([&](Engine::Client* client) {
    client->OnStartPublishMediaStream(task_id, code, message, extra);
  });
}

void EngineCallbackWrapper::OnUpdatePublishMediaStream(
    const std::string& task_id,
    NetworkError code,
    const std::string& message,
    const std::string& extra) {
  Forward([&](Engine::Client* client) {
    client->OnUpdatePublishMediaStream(task_id, code, message, extra);
  });
}

void EngineCallbackWrapper::OnStopPublishMediaStream(const std::string& task_id,
                                                     NetworkError code,
                                                     const std::string& message,
                                                     const std::string& extra) {
  Forward([&](Engine::Client* client) {
    client->OnStopPublishMediaStream(task_id, code, message, extra);
  });
}

void EngineCallbackWrapper::OnCdnStreamStateChanged(const std::string& url,
                                                    uint32_t status,
                                                    NetworkError code,
                                                    const std::string& message,
                                                    const std::string& extra) {
  Forward([&](Engine::Client* client) {
    client->OnCdnStreamStateChanged(url, status, code, message, extra);
  });
}

void EngineCallbackWrapper::OnStatsCollected(const VexaStats& stats) {
  Forward([&](Engine::Client* client) { client->OnStatsCollected(stats); });
}

// `result` is a local of this method, so returning it touches no member and works even if the
// client destroyed the wrapper while answering.
AudioDeviceStats EngineCallbackWrapper::GetAudioDeviceStats() {
  AudioDeviceStats result;
  Forward(
      [&](Engine::Client* client) { result = client->GetAudioDeviceStats(); });
  return result;
}

void EngineCallbackWrapper::OnNetworkQuality(
    const std::vector<VexaQualityInfo>& quality) {
  Forward([&](Engine::Client* client) { client->OnNetworkQuality(quality); });
}

void EngineCallbackWrapper::OnSpeedTest(const SpeedInfo& result,
                                        uint32_t index,
                                        uint32_t total) {
  Forward([&](Engine::Client* client) {
    client->OnSpeedTest(result, index, total);
  });
}

void EngineCallbackWrapper::OnSpeedTest(const SpeedInfo& result) {
  Forward([&](Engine::Client* client) { client->OnSpeedTest(result); });
}

void EngineCallbackWrapper::OnRemoteVideoOutputStatusUpdate(
    const StreamOutputStatus& status) {
  Forward([&](Engine::Client* client) {
    client->OnRemoteVideoOutputStatusUpdate(status);
  });
}

void EngineCallbackWrapper::OnRemoteAudioOutputStatusUpdate(
    const StreamOutputStatus& status) {
  Forward([&](Engine::Client* client) {
    client->OnRemoteAudioOutputStatusUpdate(status);
  });
}

// The list is passed as a mutable reference, so changes the client makes to it are seen by the
// caller. With callbacks off it stays untouched.
void EngineCallbackWrapper::OnUserEnter(std::vector<std::string>& user_ids) {
  Forward([&](Engine::Client* client) { client->OnUserEnter(user_ids); });
}

void EngineCallbackWrapper::OnUserExit(std::vector<std::string>& user_ids) {
  Forward([&](Engine::Client* client) { client->OnUserExit(user_ids); });
}

void EngineCallbackWrapper::OnRequestAuxSeat(const NetworkError& code,
                                             const std::string& message) {
  Forward(
      [&](Engine::Client* client) { client->OnRequestAuxSeat(code, message); });
}

}  // namespace vexa
