// RemoteUserManager: keeps the room's other users as the access server
// reports them (the host list: everyone in the room; the audio/video list:
// everyone who publishes) and tells its observer, the signal manager, every
// change. Learns from full-sync answers it asks for every 10 s, incremental
// sync pushes, audio/video list pushes and the mixing-robot list.
// Embedded in the signal manager and used on its sequence; no locks.
#ifndef VEXA_CHANNEL_REMOTE_USER_MANAGER_H_
#define VEXA_CHANNEL_REMOTE_USER_MANAGER_H_

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/memory/weak_ptr.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/user_info.h"

namespace vexa {

class FullSyncResponse;

class RemoteUserManager {
 public:
  class Observer {
   public:
    // Called only when one list is not empty.
    virtual void OnUserListChanged(const std::vector<RemoteUserInfo>& entered,
                                   const std::vector<RemoteUserInfo>& left) = 0;
    // `changed` carries the previous media state.
    virtual void OnAvUserStateChanged(const std::vector<UserInfo>& added,
                                      const std::vector<UserInfo>& changed,
                                      const std::vector<UserInfo>& removed) = 0;
    // User ids, without the server-mix pseudo user.
    virtual void OnAvUserListChanged(
        const std::vector<std::string>& added,
        const std::vector<std::string>& removed) = 0;
    // The host list went empty (true) or stopped being empty (false).
    virtual void OnRemoteUsersEmpty(bool empty) = 0;
    virtual ~Observer() = default;
  };

  // The tinyid under which the server's mixed audio arrives.
  static constexpr uint64_t kServerMixTinyid = 0x7eeeeeee22222222ULL;

  // `request_full_sync` sends a full-sync request with the given sync
  // sequence (the signal manager's RequestFullSync).
  RemoteUserManager(Observer* observer,
                    std::function<void(uint32_t)> request_full_sync);
  RemoteUserManager(const RemoteUserManager&) = delete;
  RemoteUserManager& operator=(const RemoteUserManager&) = delete;
  ~RemoteUserManager();

  void Start();
  void Stop();
  void ResetSeq();
  void SetTinyid(uint64_t tinyid) { tinyid_ = tinyid; }
  void RequestFullSync();
  void HandleFullSyncResponse(FullSyncResponse* response);
  void HandleIncSyncRequest(uint32_t push_seq,
                            uint32_t sync_seq,
                            const UserSyncState& state);
  void HandleAvUserlistPush(uint32_t push_seq, std::vector<UserInfo> users);
  void UpdateMixingRobotList(const std::vector<MixingRobotInfo>& robots);
  bool CheckIfMixingRobotListChanged(
      const std::vector<MixingRobotInfo>& robots) const;
  std::string ToString() const { return "[remote-vexa]"; }
  // Whether the channel's user, in the audio/video user table, publishes
  // the channel's stream type; false for a tinyid not there.
  bool IsDataFlagSet(const internal::InnerChannelId& id) const;

  // Null: the real clock. Call before Start.
  void SetTickClockForTesting(const mav_base::TickClock* clock) {
    clock_ = clock;
  }
  bool started() const { return started_; }
  uint64_t tinyid() const { return tinyid_; }
  uint32_t sync_seq() const { return sync_seq_; }
  uint32_t push_seq() const { return push_seq_; }
  size_t host_user_count() const { return host_users_.size(); }
  size_t av_user_count() const { return av_users_.size(); }
  // The media state of every user of the audio/video user table, by tinyid.
  std::map<uint64_t, MediaState> GetUserMediaStates() const {
    std::map<uint64_t, MediaState> states;
    for (const auto& [tinyid, user] : av_users_)
      states[tinyid] = user.media_state;
    return states;
  }

 private:
  using HostMap = std::unordered_map<uint64_t, RemoteUserInfo>;

  mav_base::TimeTicks Now() const;
  void SchedulePeriodicSync(uint64_t generation);
  void OnPeriodicSync(uint64_t generation);
  void OnDelayedSync(uint64_t generation);
  void Notify(const std::vector<RemoteUserInfo>& entered,
              const std::vector<RemoteUserInfo>& left,
              bool was_empty);

  Observer* const observer_;
  const std::function<void(uint32_t)> request_full_sync_;
  const mav_base::TickClock* clock_ = nullptr;
  bool started_ = false;
  uint64_t tinyid_ = 0;
  uint32_t sync_seq_ = 0;
  uint32_t push_seq_ = 0;
  HostMap host_users_;
  std::unordered_map<uint64_t, UserInfo> av_users_;
  std::vector<MixingRobotInfo> mixing_robots_;
  mav_base::TimeTicks last_full_sync_time_;
  mav_base::TimeTicks last_out_of_order_log_;
  // Posted timers: a task of an older generation does nothing.
  uint64_t periodic_generation_ = 0;
  uint64_t delayed_generation_ = 0;

  mav_base::WeakPtrFactory<RemoteUserManager> weak_factory_{this};
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_REMOTE_USER_MANAGER_H_
