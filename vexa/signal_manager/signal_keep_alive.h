// SignalKeepAlive: how the signal manager stays in its room. The heartbeat
// and its report, the network quality and RTT the answers carry, the
// time-outs of requests with their failover to the next server, the
// reconnects (given up after 30 minutes of failures) and the leave.
//
// Owned by SignalManager and living on its sequence; it reaches the
// manager only through Host. The heartbeat, the reconnects and the held
// leave run as tasks posted bound to this part's weak pointer; a
// generation number drops the ones of a stopped run.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_KEEP_ALIVE_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_KEEP_ALIVE_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/observer_list.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/signal/signal_task.h"
#include "vexa/signal_manager.h"
#include "vexa/signal_manager/signal_room_state.h"

namespace vexa {

class FunctionRequestStatsUtil;
class LocalChannelManager;
class MixedTranscodingManager;
class PingTool;
class RemoteChannelManagerProxy;
class RemoteMessageChannel;
class RemoteUserManager;
class SignalInRoomRequests;
class SignalJoinFlow;
class SignalPublishing;
class SignalTaskController;
class StatsCollector;
class SwitchRoleController;
class TransportChannel;

class SignalKeepAlive {
 public:
  // What staying in the room needs of the manager: the shared session
  // state and the room state it moves, the engine and the collaborators
  // (each may be null but the user manager, mixing, stats and switch-role
  // ones), what a task is made with and queued on, the signal servers and
  // the pending access query, the packet path, the test hooks for the
  // network type and background state, the parts it hands failures to,
  // and the manager steps a reconnect or leave runs. Implemented by the
  // manager, which outlives this part; every call comes on the manager's
  // sequence.
  class Host {
   public:
    virtual SignalRoomState& state() = 0;
    // The room state (internal::kRoomState...), read and moved here.
    virtual std::atomic<uint32_t>& room_state() = 0;
    virtual std::atomic<uint32_t>& quit_reason() = 0;
    virtual VexaRole role() const = 0;
    virtual bool IsFirstJoinOrSwitchingRoom() const = 0;
    virtual std::string Prefix() const = 0;
    virtual mav_base::TimeTicks NowTicks() const = 0;
    virtual int64_t NowMs() const = 0;
    virtual void AddKeyPathPoint(uint32_t event, int64_t code) = 0;
    virtual void SetConnectionState(uint32_t state) = 0;

    virtual SignalManager::Client* client() = 0;
    virtual TransportChannel* transport() = 0;
    virtual PingTool* ping_tool() = 0;
    virtual LocalChannelManager* local_channel_manager() = 0;
    virtual RemoteChannelManagerProxy* remote_channel_manager() = 0;
    virtual RemoteUserManager& remote_user_manager() = 0;
    virtual MixedTranscodingManager* mixed_transcoding() = 0;
    virtual StatsCollector* stats_collector() = 0;
    virtual FunctionRequestStatsUtil* function_stats() = 0;
    virtual SwitchRoleController* switch_role_controller() = 0;
    virtual std::unique_ptr<RemoteMessageChannel>& message_channel() = 0;

    // What each task is made with and queued on.
    virtual SignalTask::Client* task_client() = 0;
    virtual const scoped_refptr<mavel::OnlineLogger>& logger() const = 0;
    // Null: the real clock.
    virtual const mav_base::TickClock* tick_clock() const = 0;
    virtual SignalTaskController* task_controller() = 0;
    virtual uint32_t NextSeq() = 0;

    virtual SignalManager::SignalServerCandidate& signal_candidates() = 0;
    virtual std::unique_ptr<SignalTask>& access_query_task() = 0;

    virtual mavel::CopyOnWriteBuffer BuildPacket(const uint8_t* data,
                                                 size_t size,
                                                 bool force_encrypt) = 0;
    virtual void SendOnServerChannel(const mavel::Buffer& frame,
                                     uint32_t cmd,
                                     uint32_t seq,
                                     uint32_t index) = 0;
    virtual void DestroyAllNetworkChannels() = 0;

    // Null unless a test set them.
    virtual const std::function<uint32_t()>& network_type_source() const = 0;
    virtual const std::function<int()>& background_source() const = 0;

    // The parts a time-out or reconnect hands on to.
    virtual SignalJoinFlow& join_flow() = 0;
    virtual SignalInRoomRequests& in_room() = 0;
    virtual SignalPublishing& publishing() = 0;

    virtual void Reset(bool keep_enter_room, bool keep_remote_info) = 0;
    virtual void RequestStatsReport(
        const mav_base::Optional<LocalChannelStatsReport>& local,
        const std::vector<RemoteChannelStatsReport>& remotes) = 0;
    virtual void DoPerformanceCheck() = 0;

   protected:
    virtual ~Host() = default;
  };

  explicit SignalKeepAlive(Host* host);
  SignalKeepAlive(const SignalKeepAlive&) = delete;
  SignalKeepAlive& operator=(const SignalKeepAlive&) = delete;
  ~SignalKeepAlive();

  void HandleSignalTimeout(SignalTask* task);
  // A join (or room switch) past its deadline: the client told once with
  // `code`, the first join over.
  void EndJoinPastDeadline(int32_t code, const std::string& message);

  // --- failures and reconnects -----------------------------------------
  void RequestToNextServer(const mav_net::IPEndPoint& endpoint);
  void HandleEnterRoomTimeout(const std::string& message);
  void ScheduleReconnect(mav_base::TimeDelta delay,
                         bool keep_enter_room,
                         bool keep_remote_info);
  // Past 30 minutes of failed reconnects: the room is left (channels
  // stopped, tasks dropped) and the client told once.
  void GiveUpReconnecting();
  void DoReconnect(bool keep_enter_room, bool keep_remote_info);
  void QueryRetryInterval(uint32_t cmd,
                          int32_t* retry_count,
                          int32_t* interval_ms,
                          uint32_t retry_index);
  uint32_t CurrentNetworkType() const;
  void AddRttObserver(RttObserver* observer);
  void RemoveRttObserver(RttObserver* observer);
  void NotifyRtt(int rtt);

  // --- staying in the room ---------------------------------------------
  void StartHeartbeat();
  void StopHeartbeat();
  void DoHeartbeat(uint64_t generation);
  // The remote channels' statistics of a heartbeat: the heartbeat report.
  void OnGotRemoteChannelStats(const std::vector<RemoteChannelStats>& remotes);
  // The transport's rates, the RTT and the two counters, in the heartbeat
  // request's order.
  NetStats GetNetStats(uint32_t value1, uint32_t value2);
  void DoHeartbeatReport(const std::vector<RemoteChannelStats>& remotes,
                         const std::vector<LocalChannelStats>& locals);
  void HandleHeartbeatResponse(const mavel::CopyOnWriteBuffer& body,
                               mav_base::TimeTicks time);
  void CheckNetworkQuality();
  void UpdateNetworkType();
  void OnMediaReceiving();
  void UpdatePrivateMapKey(const std::string& key);
  void OnTransportChannelError(uint32_t channel_id);
  void OnLeftRoomIfOwed();
  void LeaveRoom(uint32_t quit_reason, bool skip_clean_up);
  void RequestLeaveRoom();
  void QuitLeavePending(uint64_t generation);
  void CleanUpOnLeaveRoom();
  void UploadLastFailedLog();
  void StartLogUploading();
  void HandleQuitRoomResponse();
  void RequestFullSync(uint32_t sync_seq);
  void HandleFullSyncResponse(const mavel::CopyOnWriteBuffer& body);

 private:
  Host* const host_;

  uint64_t heartbeat_generation_ = 0;
  int64_t last_heartbeat_answer_ms_ = 0;
  uint64_t server_time_ = 0;
  uint32_t heartbeat_misses_ = 0;
  uint8_t heartbeat_ticks_ = 0;
  int smoothed_rtt_ms_ = 0;
  uint32_t network_type_ = 0;
  bool network_type_known_ = false;
  int app_background_state_ = 0;
  mav_base::ObserverList<RttObserver> rtt_observers_;

  mav_base::WeakPtrFactory<SignalKeepAlive> weak_factory_{this};
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_SIGNAL_KEEP_ALIVE_H_
