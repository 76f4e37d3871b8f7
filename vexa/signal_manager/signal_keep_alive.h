// SignalKeepAlive: how the signal manager stays in its room. The heartbeat
// and its report, the network quality and RTT the answers carry, the
// time-outs of requests with their failover to the next server, the
// reconnects (given up after 30 minutes of failures) and the leave.
//
// Owned by SignalManager and living on its sequence. The heartbeat, the
// reconnects and the held leave run as tasks posted bound to this part's
// weak pointer; a generation number drops the ones of a stopped run.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_KEEP_ALIVE_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_KEEP_ALIVE_H_

#include "vexa/signal_manager.h"

namespace vexa {

class SignalKeepAlive {
 public:
  explicit SignalKeepAlive(SignalManager* manager);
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
  // The owner, whose session state this part works on; outlives it.
  SignalManager* const manager_;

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
