#include "vexa/channel/remote_user_manager.h"

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/threading/thread_task_runner_handle.h"
#include "vexa/signal/server_requests.h"

namespace vexa {

namespace {

constexpr int64_t kPeriodicSyncMs = 10000;
constexpr int64_t kDelayedSyncMs = 1000;
constexpr int64_t kSyncAtOnceUs = 999999;
constexpr int64_t kOutOfOrderLogMs = 10000;
constexpr uint32_t kRestartedPushGap = 5;
constexpr uint32_t kRoleAnchor = 20;

// The sync state carries no role: every remote user counts as an anchor.
RemoteUserInfo FromSyncState(const UserSyncState& state) {
  return RemoteUserInfo(state.tinyid, state.user_id, kRoleAnchor);
}

}  // namespace

RemoteUserManager::RemoteUserManager(
    Observer* observer,
    std::function<void(uint32_t)> request_full_sync)
    : observer_(observer), request_full_sync_(std::move(request_full_sync)) {}

RemoteUserManager::~RemoteUserManager() = default;

mav_base::TimeTicks RemoteUserManager::Now() const {
  return clock_ ? clock_->NowTicks() : mav_base::TimeTicks::Now();
}

void RemoteUserManager::Start() {
  started_ = true;
  RequestFullSync();
  SchedulePeriodicSync(++periodic_generation_);
}

void RemoteUserManager::Stop() {
  started_ = false;
  ++periodic_generation_;
  ++delayed_generation_;
  last_full_sync_time_ = mav_base::TimeTicks();
  sync_seq_ = 0;
  push_seq_ = 0;
  av_users_.clear();
  host_users_.clear();
  mixing_robots_.clear();
}

void RemoteUserManager::ResetSeq() {
  sync_seq_ = 0;
  push_seq_ = 0;
  ++periodic_generation_;
}

void RemoteUserManager::SchedulePeriodicSync(uint64_t generation) {
  if (!mav_base::ThreadTaskRunnerHandle::IsSet())
    return;
  mav_base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(&RemoteUserManager::OnPeriodicSync,
                         weak_factory_.GetWeakPtr(), generation),
      mav_base::TimeDelta::FromMilliseconds(kPeriodicSyncMs));
}

void RemoteUserManager::OnPeriodicSync(uint64_t generation) {
  if (generation != periodic_generation_)
    return;
  RequestFullSync();
  SchedulePeriodicSync(generation);
}

void RemoteUserManager::OnDelayedSync(uint64_t generation) {
  if (generation == delayed_generation_)
    RequestFullSync();
}

void RemoteUserManager::RequestFullSync() {
  last_full_sync_time_ = Now();
  if (request_full_sync_)
    request_full_sync_(sync_seq_);
}

void RemoteUserManager::Notify(const std::vector<RemoteUserInfo>& entered,
                               const std::vector<RemoteUserInfo>& left,
                               bool was_empty) {
  if (!observer_)
    return;
  if (!entered.empty() || !left.empty())
    observer_->OnUserListChanged(entered, left);
  if (was_empty != host_users_.empty())
    observer_->OnRemoteUsersEmpty(host_users_.empty());
}

void RemoteUserManager::HandleFullSyncResponse(FullSyncResponse* response) {
  const uint32_t seq = response->GetSyncSeq();
  const std::vector<UserSyncState> states =
      response->GetUserSyncStates(tinyid_);
  if (seq == sync_seq_)
    return;
  LOG(INFO) << ToString() << " HandleFullSyncResponse: [seq:" << seq
            << ", last_seq:" << sync_seq_ << ", user size:" << states.size()
            << ", code:" << response->GetCode() << "]";
  if (seq < sync_seq_ || response->GetCode() != 0)
    return;
  sync_seq_ = seq;
  HostMap old = std::move(host_users_);
  host_users_.clear();
  std::vector<RemoteUserInfo> entered;
  std::vector<RemoteUserInfo> left;
  for (const UserSyncState& state : states) {
    if (state.tinyid == kServerMixTinyid || state.tinyid == tinyid_)
      continue;
    if (host_users_.count(state.tinyid))
      continue;
    RemoteUserInfo info = FromSyncState(state);
    if (!old.count(state.tinyid))
      entered.push_back(info);
    host_users_.emplace(state.tinyid, info);
  }
  for (const auto& [tinyid, info] : old) {
    if (!host_users_.count(tinyid))
      left.push_back(info);
  }
  Notify(entered, left, old.empty());
}

void RemoteUserManager::HandleIncSyncRequest(uint32_t push_seq,
                                             uint32_t sync_seq,
                                             const UserSyncState& state) {
  if (sync_seq != sync_seq_ + 1) {
    LOG(INFO) << ToString()
              << " HandleIncSyncRequest seq unexpect: [seq:" << sync_seq
              << ", last_seq:" << sync_seq_ << "]";
    if (sync_seq > sync_seq_) {
      const uint64_t generation = ++delayed_generation_;
      if ((Now() - last_full_sync_time_).InMicroseconds() > kSyncAtOnceUs) {
        RequestFullSync();
      } else if (mav_base::ThreadTaskRunnerHandle::IsSet()) {
        mav_base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
            FROM_HERE,
            mav_base::BindOnce(&RemoteUserManager::OnDelayedSync,
                               weak_factory_.GetWeakPtr(), generation),
            mav_base::TimeDelta::FromMilliseconds(kDelayedSyncMs));
      }
    }
    return;
  }
  if (push_seq > push_seq_)
    push_seq_ = push_seq;
  if (state.tinyid == kServerMixTinyid)
    return;
  const bool enter =
      state.room_action && *state.room_action == kRoomActionEnter;
  LOG(INFO) << ToString() << " HandleIncSyncRequest: [seq:" << sync_seq
            << ", last_seq:" << sync_seq_ << ", tinyid:" << state.tinyid
            << ", action:" << (enter ? "Enter" : "Exit") << "]";
  sync_seq_ = sync_seq;
  const bool was_empty = host_users_.empty();
  std::vector<RemoteUserInfo> entered;
  std::vector<RemoteUserInfo> left;
  const bool known = host_users_.count(state.tinyid) != 0;
  if (enter && !known) {
    RemoteUserInfo info = FromSyncState(state);
    entered.push_back(info);
    host_users_.emplace(state.tinyid, info);
  } else if (state.room_action && *state.room_action == kRoomActionExit &&
             known) {
    left.push_back(FromSyncState(state));
    host_users_.erase(state.tinyid);
  }
  Notify(entered, left, was_empty);
}

void RemoteUserManager::HandleAvUserlistPush(uint32_t push_seq,
                                             std::vector<UserInfo> users) {
  if (push_seq != 0 && push_seq + kRestartedPushGap <= push_seq_) {
    LOG(WARNING) << ToString() << " unexpect avuser push seq, recv:" << push_seq
                 << " current:" << push_seq_;
  } else if (push_seq < push_seq_) {
    const mav_base::TimeTicks now = Now();
    if (last_out_of_order_log_.is_null() ||
        (now - last_out_of_order_log_).InMilliseconds() >= kOutOfOrderLogMs) {
      last_out_of_order_log_ = now;
      LOG(INFO) << ToString()
                << " out of order avuser push seq, recv:" << push_seq
                << " current:" << push_seq_;
    }
    return;
  }
  push_seq_ = push_seq;
  const bool was_empty = host_users_.empty();
  // A mix that holds the local user is not received as a remote user.
  for (const MixingRobotInfo& robot : mixing_robots_) {
    const bool mixes_self =
        std::any_of(robot.users.begin(), robot.users.end(),
                    [this](const UserInfo& u) { return u.tinyid == tinyid_; });
    if (!mixes_self)
      continue;
    auto it = std::find_if(
        users.begin(), users.end(),
        [&robot](const UserInfo& u) { return u.tinyid == robot.tinyid; });
    if (it != users.end())
      users.erase(it);
  }
  std::vector<RemoteUserInfo> entered;
  std::vector<UserInfo> added, changed, removed;
  std::vector<std::string> added_ids, removed_ids;
  std::unordered_map<uint64_t, bool> pushed;
  for (UserInfo& user : users) {
    pushed[user.tinyid] = true;
    auto it = av_users_.find(user.tinyid);
    if (it != av_users_.end()) {
      if (it->second.media_state != user.media_state) {
        user.previous_media_state = it->second.media_state;
        changed.push_back(user);
        it->second.media_state = user.media_state;
      }
    } else {
      added.push_back(user);
      av_users_.emplace(user.tinyid, user);
      if (user.tinyid != kServerMixTinyid)
        added_ids.push_back(user.user_id);
    }
    if (user.tinyid != kServerMixTinyid && !host_users_.count(user.tinyid)) {
      RemoteUserInfo info(user.tinyid, user.user_id, kRoleAnchor);
      entered.push_back(info);
      host_users_.emplace(user.tinyid, info);
    }
  }
  for (auto it = av_users_.begin(); it != av_users_.end();) {
    if (pushed.count(it->first)) {
      ++it;
      continue;
    }
    if (it->first != kServerMixTinyid)
      removed_ids.push_back(it->second.user_id);
    removed.push_back(it->second);
    it = av_users_.erase(it);
  }
  if (!observer_)
    return;
  if (!entered.empty())
    observer_->OnUserListChanged(entered, {});
  if (!added_ids.empty() || !removed_ids.empty())
    observer_->OnAvUserListChanged(added_ids, removed_ids);
  if (!added.empty() || !changed.empty() || !removed.empty())
    observer_->OnAvUserStateChanged(added, changed, removed);
  if (was_empty != host_users_.empty())
    observer_->OnRemoteUsersEmpty(host_users_.empty());
}

void RemoteUserManager::UpdateMixingRobotList(
    const std::vector<MixingRobotInfo>& robots) {
  mixing_robots_ = robots;
}

bool RemoteUserManager::CheckIfMixingRobotListChanged(
    const std::vector<MixingRobotInfo>& robots) const {
  if (robots.size() != mixing_robots_.size())
    return true;
  for (const MixingRobotInfo& robot : robots) {
    auto match = std::find_if(mixing_robots_.begin(), mixing_robots_.end(),
                              [&robot](const MixingRobotInfo& stored) {
                                return stored.tinyid == robot.tinyid &&
                                       stored.robot_value == robot.robot_value;
                              });
    if (match == mixing_robots_.end() ||
        match->users.size() != robot.users.size()) {
      return true;
    }
    for (const UserInfo& user : robot.users) {
      const bool found = std::any_of(
          match->users.begin(), match->users.end(), [&user](const UserInfo& u) {
            return u.tinyid == user.tinyid && u.media_state == user.media_state;
          });
      if (!found)
        return true;
    }
  }
  return false;
}

bool RemoteUserManager::IsDataFlagSet(
    const internal::InnerChannelId& id) const {
  const auto it = av_users_.find(id.tinyid);
  return it != av_users_.end() &&
         HasMediaState(it->second.media_state, id.stream_type);
}

}  // namespace vexa
