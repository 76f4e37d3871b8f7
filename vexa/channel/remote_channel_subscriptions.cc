// The subscription half of RemoteChannelManager: which remote streams the
// local user receives, the remote users' published media, the heartbeat
// that retries and times out streams, and the stream output states
// reported to the client. Network thread only, like the rest of the class.
#include <algorithm>
#include <string>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "vexa/channel/remote_channel_manager.h"

namespace vexa {

namespace {

using Sub = AvSubscriptionState;

// Turns user-list changes, subscription calls and a heartbeat into channels and subscribe
// requests. av_users_ holds what the remote users publish and subscriptions_ what the local user
// wants; CheckAndUpdateSubscription compares the two with the packets that really arrive and
// collects the users to ask for again in retry_list_. UpdateSubscription then builds the full
// wanted list, CheckSubscriptionChange reduces it to the differences from sent_list_, and
// DoSubscribe sends them and makes working_list_ the new sent_list_. A PK user's unsubscribed
// channels are hidden rather than removed. Reports to the client go through output_states_, which
// decides whether a status is passed on.
constexpr mav_logging::LogConfig kSubsLogConfig{};

// Every per-stream loop visits the types in this order.
constexpr uint32_t kStreamTypes[] = {kStreamTypeAudio, kStreamTypeBigVideo,
                                     kStreamTypeSmallVideo, kStreamTypeSubVideo,
                                     kStreamTypeCustomData};

// Requests closer together than 100 ms are delayed and merged by UpdateSubscription.
constexpr int64_t kSubscribeIntervalUs = 100000;
// A stream silent for 3 s counts as not received; for a user flagged by a recent robot list the
// limit drops to 300 ms.
constexpr int64_t kReceiveThresholdUs = 3000000;
constexpr int64_t kMixingReceiveThresholdUs = 300000;
constexpr int64_t kRobotListFreshUs = 3000000;
constexpr int64_t kDataFlagTimeoutUs = 3000000;
constexpr int64_t kMixedAudioRecentUs = 300000;
constexpr size_t kMaxUsersLogged = 100;

constexpr uint32_t kKppSubscribeVideo = 32007;
constexpr uint32_t kKppSubscribeChange = 32008;

// Subscription bits of the subscribe request.
constexpr MediaState kSubAudio = 0x8;
// UpdateSubscription sets at most one of the big and small bits for a user.
constexpr MediaState kSubBigVideo = 0x1;
constexpr MediaState kSubSmallVideo = 0x2;
constexpr MediaState kSubSubVideo = 0x4;
constexpr MediaState kSubCustomData = 0x100;

bool IsWantedState(uint32_t s) {
  return s == Sub::kStateSubscribed || s == Sub::kStateViewing;
}

const char* MediaName(uint32_t type) {
  return StreamTypeToString(type);
}

int64_t Us(mav_base::TimeDelta d) {
  return d.InMicroseconds();
}

}  // namespace

// Lookups.

bool RemoteChannelManager::IsDataFlagSet(const UserInfo& user,
                                         uint32_t type) const {
  return HasMediaState(user.media_state, type);
}

bool RemoteChannelManager::IsDataFlagSet(
    const internal::InnerChannelId& id) const {
  auto it = av_users_.find(id.tinyid);
  return it != av_users_.end() && IsDataFlagSet(it->second, id.stream_type);
}

bool RemoteChannelManager::IsPkUser(uint64_t tinyid) const {
  auto it = av_users_.find(tinyid);
  return it != av_users_.end() && (it->second.media_state & kMediaStatePk);
}

bool RemoteChannelManager::IsMixingRobot(uint64_t tinyid) const {
  for (const MixingRobotInfo& robot : mixing_robots_) {
    if (robot.tinyid == tinyid)
      return true;
  }
  return false;
}

// Custom data follows the video modes, not the audio one. A type outside the list is not received
// automatically.
bool RemoteChannelManager::IsStreamAutoRecv(uint32_t type) const {
  const uint32_t mode = stream_recv_mode_;
  switch (type) {
    case kStreamTypeAudio:
      return mode == kStreamRecvModeAuto || mode == kStreamRecvModeAudioOnly;
    case kStreamTypeBigVideo:
    case kStreamTypeSmallVideo:
    case kStreamTypeSubVideo:
    case kStreamTypeCustomData:
      return mode == kStreamRecvModeAuto || mode == kStreamRecvModeVideoOnly;
    default:
      return false;
  }
}

// Lets an earlier mute-all or unmute-all decide a stream that has no setting of its own. Flag 1
// subscribes, 2 unsubscribes and 0 leaves kStateNone. The result is written into state, so from
// then on it counts as the stream's own setting. A stream already unsubscribed stays so even with
// flag 1.
uint32_t RemoteChannelManager::AdjustBySubscribeAllFlag(Sub* state,
                                                        uint32_t type) const {
  if (state->GetStreamSubscription(type) == Sub::kStateNone) {
    const uint32_t flag =
        type == kStreamTypeAudio ? all_user_audio_flag_ : all_user_video_flag_;
    if (flag == 1)
      state->SetSubscribed(true, type);
    else if (flag == 2)
      state->SetSubscribed(false, type);
  }
  return state->GetStreamSubscription(type);
}

// Tells whether this size is the one to receive. With small preferred and both sizes published,
// small gives true and big false; if small is not published, big gives true as the fallback. Types
// other than these two pass.
bool RemoteChannelManager::IsVideoStreamTypeExpected(const Sub& state,
                                                     const UserInfo& user,
                                                     uint32_t type) const {
  if (type == kStreamTypeSmallVideo)
    return state.video_stream_type == kStreamTypeSmallVideo;
  if (type == kStreamTypeBigVideo) {
    return state.video_stream_type == kStreamTypeBigVideo ||
           !(user.media_state & kMediaStateSmallVideo);
  }
  return true;
}

// The limit is exclusive: with 3000000 a packet 2.9 s old counts as receiving and one exactly 3 s
// old does not. ShouldUpdateSubscription also moves the last packet time when it asks again, so a
// true result can follow a request rather than a packet.
bool RemoteChannelManager::IsChannelReceiving(
    const internal::InnerChannelId& id,
    mav_base::TimeTicks now,
    int64_t threshold_us) const {
  auto it = channels_.find(id);
  if (it == channels_.end())
    return false;
  const mav_base::TimeTicks last = it->second->last_packet_time();
  // A channel that never saw a packet is not receiving.
  return !last.is_null() && Us(now - last) < threshold_us;
}

// Compares the two states carried in user itself, not the entry in av_users_, so the caller must
// pass both filled in.
bool RemoteChannelManager::IsChannelAvailableChanged(const UserInfo& user,
                                                     uint32_t type) {
  return IsStreamAvailable(user.media_state, type) !=
         IsStreamAvailable(user.previous_media_state, type);
}

std::string RemoteChannelManager::UserListToString(
    const std::vector<UserInfo>& users) {
  std::string text;
  // Caps the log text at 100 users; the rest are left out without a mark.
  const size_t n = std::min(users.size(), kMaxUsersLogged);
  for (size_t i = 0; i < n; ++i) {
    const UserInfo& u = users[i];
    text += "{uid:" + u.user_id + " tinyid: " + std::to_string(u.tinyid) +
            " isMixingRobot:" + std::to_string(u.is_mixing_robot ? 1 : 0) +
            " State:" + StateToString(u.media_state) + "}";
  }
  return text;
}

// User lists.

void RemoteChannelManager::UpdateAVUserList(std::vector<UserInfo> entered,
                                            std::vector<UserInfo> changed,
                                            std::vector<UserInfo> exited) {
  if (!entered.empty()) {
    LOG_WITH_CONFIG(INFO, kSubsLogConfig, nullptr)
        << ToString()
        << " Remote-Network: Enter UserList: " << UserListToString(entered);
  }
  if (!exited.empty()) {
    LOG_WITH_CONFIG(INFO, kSubsLogConfig, nullptr)
        << ToString()
        << " Remote-Network: Exit UserList: " << UserListToString(exited);
  }
  if (!changed.empty()) {
    // These copies with the old state serve the log line alone.
    std::vector<UserInfo> before = changed;
    for (UserInfo& u : before)
      u.media_state = u.previous_media_state;
    LOG_WITH_CONFIG(INFO, kSubsLogConfig, nullptr)
        << ToString() << " Remote-Network: StateChanged UserList: "
        << UserListToString(before) << " to: [" << UserListToString(changed)
        << "]";
  }

  // A user enters av_users_ before its channels are updated and leaves it after they are removed,
  // so lookups by tinyid work during both steps. emplace keeps the stored entry if the tinyid is
  // already there.
  for (const UserInfo& user : entered) {
    av_users_.emplace(user.tinyid, user);
    UpdateRemoteChannel(user);
    UpdateUserOutputStateByRemote(user, kUserEntered);
  }
  for (const UserInfo& user : exited) {
    RemoveRemoteChannel(user);
    UpdateUserOutputStateByRemote(user, kUserExited);
    av_users_.erase(user.tinyid);
  }
  for (const UserInfo& user : changed) {
    auto it = av_users_.find(user.tinyid);
    if (it != av_users_.end()) {
      // The old state must be saved before the next line overwrites it.
      it->second.previous_media_state = it->second.media_state;
      it->second.media_state = user.media_state;
    }
    UpdateRemoteChannel(user);
    UpdateUserOutputStateByRemote(user, kUserChanged);
  }
  // In auto mode this call is skipped and the heartbeat makes the check instead.
  if ((!entered.empty() || !changed.empty() || !exited.empty()) &&
      stream_recv_mode_ != kStreamRecvModeAuto) {
    CheckAndUpdateSubscription(false);
  }
}

// Creates or drops the user's channels after a change of published media. A stream with its data
// flag set is offered for receiving. One without it loses its channel here only if its
// availability changed and the local user has not asked for it; a wanted channel stays until the
// heartbeat finds it silent.
void RemoteChannelManager::UpdateRemoteChannel(const UserInfo& user) {
  for (uint32_t type : kStreamTypes) {
    uint32_t b = Sub::kStateNone;
    auto entry = subscriptions_.find(user.user_id);
    if (entry != subscriptions_.end() && !user.is_mixing_robot)
      b = AdjustBySubscribeAllFlag(&entry->second, type);
    const bool availability_changed = IsChannelAvailableChanged(user, type);
    // Small video is not announced to the client as a stream of its own.
    if (availability_changed && type != kStreamTypeSmallVideo && client_) {
      client_->OnChannelAvailable(user.user_id, static_cast<StreamType>(type),
                                  IsStreamAvailable(user.media_state, type));
    }
    if (IsDataFlagSet(user, type)) {
      CheckAutoRecvAndUpdateSubscription(user, type, true);
    } else if (!IsWantedState(b) && availability_changed) {
      const internal::InnerChannelId id(user.tinyid,
                                        static_cast<StreamType>(type));
      if (type == kStreamTypeAudio)
        PostDelayRemoveChannel(id, kRemoveReasonStreamUnpublished);
      else
        RemoveChannel(id, kRemoveReasonStreamUnpublished);
    }
  }
}

// Must run while the client can still be told about the user. It reports only the streams that
// were available, but asks for removal of the channels of all types, small video included.
void RemoteChannelManager::RemoveRemoteChannel(const UserInfo& user) {
  for (uint32_t type : kStreamTypes) {
    if (type != kStreamTypeSmallVideo &&
        IsStreamAvailable(user.media_state, type) && client_) {
      client_->OnChannelAvailable(user.user_id, static_cast<StreamType>(type),
                                  false);
    }
    const internal::InnerChannelId id(user.tinyid,
                                      static_cast<StreamType>(type));
    if (type == kStreamTypeAudio)
      PostDelayRemoveChannel(id, kRemoveReasonUserExited);
    else
      RemoveChannel(id, kRemoveReasonUserExited);
  }
}

// Saves a new entry with the default size, overwriting the size in state, so it does not suit a
// caller who has chosen one. The switch check comes after the store because it reads the entry
// back from subscriptions_.
void RemoteChannelManager::StoreFreshSubscription(const std::string& user_id,
                                                  Sub state) {
  state.video_stream_type = preferred_video_type_;
  subscriptions_[user_id] = std::move(state);
  if (preferred_video_type_ != kStreamTypeBigVideo)
    CheckAndUpdateStreamTypeSwitch(user_id, preferred_video_type_);
}

// Decides whether a published stream gets a channel. An existing entry goes by its own state, and
// kStateNone falls back to the receive mode; a user without an entry gets one if a mute-all flag
// or the receive mode calls for it. The result is the stream's state, not whether a channel was
// created: a new entry made by the receive mode returns kStateNone.
uint32_t RemoteChannelManager::CheckAutoRecvAndUpdateSubscription(
    const UserInfo& user,
    uint32_t type,
    bool add) {
  uint32_t result = Sub::kStateNone;
  bool want = false;
  auto entry = subscriptions_.find(user.user_id);
  if (entry != subscriptions_.end()) {
    result = entry->second.GetStreamSubscription(type);
    if (IsWantedState(result))
      want = true;
    else if (result == Sub::kStateNone)
      want = IsStreamAutoRecv(type);
  } else {
    Sub fresh;
    // Robots are exempt from the mute-all flags, as in UpdateRemoteChannel.
    const uint32_t r = user.is_mixing_robot
                           ? Sub::kStateNone
                           : AdjustBySubscribeAllFlag(&fresh, type);
    if (r != Sub::kStateNone) {
      result = r;
      add = r == Sub::kStateSubscribed;
      want = false;
      StoreFreshSubscription(user.user_id, std::move(fresh));
    } else if (IsStreamAutoRecv(type)) {
      want = true;
      StoreFreshSubscription(user.user_id, std::move(fresh));
    }
  }
  // The entry may have been stored just now, in which case the first iterator still points to the
  // end.
  entry = subscriptions_.find(user.user_id);
  if (entry != subscriptions_.end() && want && add) {
    if (type == kStreamTypeAudio)
      entry->second.SetAudioSubscribed(true);
    bool created = false;
    EnsureChannelAdded(
        internal::InnerChannelId(user.tinyid, static_cast<StreamType>(type),
                                 user.user_id),
        &created);
    // Looked up again so that nothing depends on the iterator surviving EnsureChannelAdded. The
    // create time is stamped only if absent, so a repeated publish does not restart the hold
    // window.
    entry = subscriptions_.find(user.user_id);
    if (entry != subscriptions_.end() &&
        !entry->second.create_times.count(type)) {
      entry->second.SetCreateTime(type, clock_->NowTicks());
    }
    UpdateUserOutputStateByLocal(user.user_id, type);
  }
  return result;
}

// Subscription calls.

void RemoteChannelManager::SetSubscription(const std::string& user_id,
                                           mav_base::Optional<StreamType> given,
                                           bool on,
                                           bool by_view) {
  // Without a given type the call means big video, but the preferred size is then left as it is.
  const uint32_t type = given ? *given : kStreamTypeBigVideo;
  uint64_t tinyid = 0;
  const bool known = QueryTinyid(user_id, &tinyid);
  const internal::InnerChannelId id(tinyid, static_cast<StreamType>(type),
                                    user_id);
  // For an unknown user no channel is added or removed here; the entry left in subscriptions_ is
  // read when the user enters.
  const bool data_flag = known && IsDataFlagSet(id);
  // This must come before the lookup below. It creates a missing entry with the size the caller
  // named, while StoreFreshSubscription would put in preferred_video_type_.
  if (given && (type == kStreamTypeBigVideo || type == kStreamTypeSmallVideo))
    SetUserPreferredRemoteVideo(user_id, static_cast<StreamType>(type));

  bool changed = false;
  auto entry = subscriptions_.find(user_id);
  if (entry != subscriptions_.end()) {
    changed = SetSubscriptionInternal(&entry->second, type, on, by_view, known,
                                      user_id);
  } else {
    Sub fresh;
    changed =
        SetSubscriptionInternal(&fresh, type, on, by_view, known, user_id);
    StoreFreshSubscription(user_id, std::move(fresh));
  }

  if (known && changed) {
    if (!on) {
      // A PK user's channel is hidden by CheckPKChannel, not removed.
      if (!IsPkUser(tinyid)) {
        RemoveChannel(id, by_view ? kRemoveReasonUnsubscribedByView
                                  : kRemoveReasonUnsubscribedByMute);
      }
    } else if (data_flag) {
      if (!(given && type == kStreamTypeSmallVideo)) {
        bool created = false;
        EnsureChannelAdded(id, &created);
      }
      KeyPathPoint point(kKppSubscribeVideo, static_cast<uint64_t>(NowMs()));
      point.tinyid = tinyid;
      point.stream_type = type;
      AddKeyPathPoint(point);
    }
  }
  if (type != kStreamTypeAudio) {
    KeyPathPoint point(kKppSubscribeChange, on ? 1 : 0,
                       static_cast<uint64_t>(NowMs()));
    point.tinyid = tinyid;
    point.stream_type = type;
    AddKeyPathPoint(point);
  }
  // Any change of a known user's wish goes out now: an unsubscribed stream
  // is not retried while its fresh hold window runs, so waiting for the
  // heartbeat would leave the server sending it for 5 s.
  CheckAndUpdateSubscription((known && changed) || IsPkUser(tinyid));
  UpdateUserOutputStateByLocal(user_id, type);
}

// Records the wish and tells whether a known user's channel has to follow; for an unknown user the
// result is false. The comparison runs before the state is set, since afterwards there would be no
// difference to see.
bool RemoteChannelManager::SetSubscriptionInternal(Sub* state,
                                                   uint32_t type,
                                                   bool on,
                                                   bool by_view,
                                                   bool known,
                                                   const std::string& user_id) {
  bool changed = false;
  const char* ahead = known ? "false" : "true";
  if (by_view) {
    changed = known && state->IsNeedChangeChannel(on, type);
    state->SetSoftSubscribed(on, type);
    LOG_WITH_CONFIG(INFO, kSubsLogConfig, nullptr)
        << ToString() << " " << (on ? "StartRemoteView: " : "StopRemoteView: ")
        << type << " userid:" << user_id << " ahead:" << ahead
        << " need_change_channel:" << changed;
  } else {
    changed = known && state->IsSubscribeStateChanged(on, type);
    // An unmute that comes before the user is known is not recorded for a non-audio stream unless
    // it undoes an earlier unsubscribe. A stream in kStateNone therefore goes on following the
    // receive mode.
    if (type != kStreamTypeAudio && !known && on &&
        state->GetStreamSubscription(type) != Sub::kStateUnsubscribed) {
      return changed;
    }
    state->SetSubscribed(on, type);
    LOG_WITH_CONFIG(INFO, kSubsLogConfig, nullptr)
        << ToString() << " MuteRemoteStream finally:" << MediaName(type)
        << " on:" << on << " userid:" << user_id << " ahead:" << ahead
        << " need_change_channel:" << changed;
  }
  // Starts the hold window, during which ShouldUpdateSubscription does not repeat the unsubscribe.
  if (!on)
    state->SetCreateTime(type, clock_->NowTicks());
  return changed;
}

// Sets the flag for streams that have no setting yet and rewrites the existing entries, so a
// choice made earlier for a single user is overridden for this media type.
void RemoteChannelManager::SetAllUserSubscription(MediaType media_type,
                                                  bool on) {
  const bool video = media_type == kMediaTypeVideo;
  LOG_WITH_CONFIG(INFO, kSubsLogConfig, nullptr)
      << ToString() << " " << (on ? "UnmuteAllRemote:" : "MuteAllRemote:")
      << (video ? "Video" : "Audio");
  (video ? all_user_video_flag_ : all_user_audio_flag_) = on ? 1 : 2;
  // Backdated by a full hold window, so the check below can drop the muted streams now. A stamp of
  // the current time, as in SetSubscriptionInternal, would hold them for another 5 s.
  const mav_base::TimeTicks expired =
      clock_->NowTicks() - mav_base::TimeDelta::FromMicroseconds(Sub::kHoldUs);
  bool changed = false;
  for (auto& entry : subscriptions_) {
    for (uint32_t type : kStreamTypes) {
      if (video == (type == kStreamTypeAudio))
        continue;
      changed |= entry.second.IsSubscribeStateChanged(on, type);
      entry.second.SetSubscribed(on, type);
      if (!on)
        entry.second.SetCreateTime(type, expired);
    }
  }
  bool any_pk = false;
  for (const auto& user : av_users_)
    any_pk |= (user.second.media_state & kMediaStatePk) != 0;
  // Unmuting forces a request if something changed. Muting needs no force: with the hold time
  // expired, users whose streams still arrive land on retry_list_ and trigger the request
  // themselves. A PK user in the list forces it either way.
  CheckAndUpdateSubscription((on && changed) || any_pk);
  SetAllUserSubsciptionOfOutputState(media_type);
}

// Sets the default for entries that StoreFreshSubscription saves later; existing entries keep
// their size. Types other than big and small are ignored.
void RemoteChannelManager::SetPreferredRemoteVideo(StreamType type) {
  if (type != kStreamTypeBigVideo && type != kStreamTypeSmallVideo)
    return;
  preferred_video_type_ = type;
  LOG_WITH_CONFIG(INFO, kSubsLogConfig, nullptr)
      << ToString() << " SetPriorRemoteVideoStreamType:" << type;
}

void RemoteChannelManager::SetUserPreferredRemoteVideo(
    const std::string& user_id,
    StreamType type) {
  if (type != kStreamTypeBigVideo && type != kStreamTypeSmallVideo)
    return;
  auto entry = subscriptions_.find(user_id);
  if (entry == subscriptions_.end()) {
    // Stored directly, because StoreFreshSubscription would replace the size with the default.
    // There was no earlier size to switch from, so no switch is tried.
    Sub fresh;
    fresh.video_stream_type = type;
    subscriptions_[user_id] = std::move(fresh);
    return;
  }
  const bool changed = entry->second.video_stream_type != type;
  entry->second.video_stream_type = type;
  LOG_WITH_CONFIG(INFO, kSubsLogConfig, nullptr)
      << ToString() << " SetRemoteVideoStreamType user_id:" << user_id
      << " type:" << type;
  if (changed)
    CheckAndUpdateStreamTypeSwitch(user_id, type);
}

// Big/small switch.

void RemoteChannelManager::CheckAndUpdateStreamTypeSwitch(
    const std::string& user_id,
    uint32_t type) {
  uint64_t tinyid = 0;
  if (!QueryTinyid(user_id, &tinyid))
    return;
  // A switch needs a channel of the new size. Without one nothing is removed, so the old size is
  // not lost before the new one exists.
  auto it = channels_.find(
      internal::InnerChannelId(tinyid, static_cast<StreamType>(type)));
  if (it == channels_.end())
    return;
  // A reference of its own keeps the channel alive through the removal and callbacks that follow.
  scoped_refptr<RemoteChannelBase> channel = it->second;
  CheckAndUpdateStreamTypeSwitch(tinyid, user_id, channel);
}

// Completes the move to this channel's size by dropping the other one. The order is what the
// client sees: the old channel goes, the new one is announced if it had no user_id yet, and then
// the switch is reported. PK users are left out.
void RemoteChannelManager::CheckAndUpdateStreamTypeSwitch(
    uint64_t tinyid,
    const std::string& user_id,
    const scoped_refptr<RemoteChannelBase>& channel) {
  if (!av_users_.count(tinyid) || IsPkUser(tinyid))
    return;
  const uint32_t t = channel->GetId().stream_type;
  const StreamType o =
      t == kStreamTypeBigVideo ? kStreamTypeSmallVideo : kStreamTypeBigVideo;
  const internal::InnerChannelId other(tinyid, o);
  auto entry = subscriptions_.find(user_id);
  if (!channels_.count(other) || entry == subscriptions_.end())
    return;
  // A channel of the size not preferred takes over only if the preferred one is no longer
  // published. With small preferred, a big channel leaves small in place while small has its data
  // flag and replaces it once the flag is gone.
  if (t != entry->second.video_stream_type && IsDataFlagSet(other))
    return;
  RemoveChannel(other, kRemoveReasonVideoSizeSwitched);
  // A channel without a user_id gets it here, and the client hears of the channel before it hears
  // of the switch. The added flag then keeps CheckPKChannel from announcing it again.
  if (channel->GetId().user_id.empty()) {
    channel->UpdateId(
        internal::InnerChannelId(tinyid, static_cast<StreamType>(t), user_id));
    if (client_)
      client_->OnChannelAdded(channel);
    channel->SetAddedCallback(true);
  }
  if (client_)
    client_->OnVideoChannelSwitched(channel);
}

// Deciding what to receive.

void RemoteChannelManager::CheckAndUpdateSubscription(bool force) {
  // Rebuilds retry_list_ from nothing, so a user stays on it only as long as a stream needs it.
  // With force a request is built even if the list is empty, but UpdateSubscription still sends
  // nothing if it finds no difference.
  retry_list_.clear();
  const mav_base::TimeTicks now = clock_->NowTicks();
  // The null test comes first because there is no age to measure before the first robot list.
  const bool robots_fresh = !robots_updated_at_.is_null() &&
                            Us(now - robots_updated_at_) < kRobotListFreshUs;
  for (auto& item : av_users_) {
    UserInfo& user = item.second;
    if (user.user_id == kServerMixUserId)
      continue;
    auto found = subscriptions_.find(user.user_id);
    if (found == subscriptions_.end())
      continue;
    Sub& entry = found->second;
    const bool pk = (user.media_state & kMediaStatePk) != 0;
    user.subscription.video_stream_type = entry.video_stream_type;
    for (uint32_t type : kStreamTypes) {
      const bool has_media =
          user.is_mixing_robot && HasMediaState(user.media_state, type);
      const bool need = entry.IsStreamNeedHoldSubscription(
          type, IsStreamAutoRecv(type), has_media, now);
      // UpdateSubscription builds its bits from this stored wish, not from subscriptions_, so it
      // must be refreshed before that call.
      user.subscription.SetSubscribed(need, type);
      // The short limit needs both the user's flag and a robot list less than 3 s old. A flagged
      // user's packet that is 1 s old counts as silence while the list is fresh, and as receiving
      // once the list has aged.
      const int64_t threshold = user.extra_flag && robots_fresh
                                    ? kMixingReceiveThresholdUs
                                    : kReceiveThresholdUs;
      const internal::InnerChannelId id(user.tinyid,
                                        static_cast<StreamType>(type));
      const bool receiving = IsChannelReceiving(id, now, threshold);
      // Reason 0 shows the channel and any other hides it. A stream without a setting stays shown
      // until its hold time has expired.
      if (pk) {
        const uint32_t s = entry.GetStreamSubscription(type);
        uint32_t reason = 0;
        if (s == Sub::kStateNone) {
          if (entry.InHoldTime(type, now) == Sub::kHoldExpired)
            reason = kRemoveReasonStreamTimeout;
        } else if (s == Sub::kStateUnsubscribed) {
          reason = kRemoveReasonUnsubscribedByMute;
        } else if (s == Sub::kStateNotViewing) {
          reason = kRemoveReasonUnsubscribedByView;
        }
        CheckPKChannel(
            internal::InnerChannelId(user.tinyid, static_cast<StreamType>(type),
                                     user.user_id),
            reason);
      }
      // The call comes first in the condition because it also removes channels and moves hold
      // times. With the list test first, a user already listed would have the remaining types
      // skipped.
      if (ShouldUpdateSubscription(user, entry, receiving, type) &&
          std::find(retry_list_.begin(), retry_list_.end(), user.tinyid) ==
              retry_list_.end()) {
        retry_list_.push_back(user.tinyid);
      }
    }
  }
  if (force || !retry_list_.empty())
    UpdateSubscription();
}

// Returns true if the user must go into the next request even without a changed wish. A wanted but
// silent stream is asked for again or timed out, a wanted and arriving one is checked for the
// right size and for a copy in a robot's mix, and an unwanted one is dropped once its hold time is
// over. It changes the entry, the channels and their packet times on the way, so an extra call is
// not free of effects.
bool RemoteChannelManager::ShouldUpdateSubscription(const UserInfo& user,
                                                    Sub& entry,
                                                    bool receiving,
                                                    uint32_t type) {
  const mav_base::TimeTicks now = clock_->NowTicks();
  const uint32_t s = entry.GetStreamSubscription(type);
  const bool published = HasMediaState(user.media_state, type);
  const bool muted = IsMediaStateMuted(user.media_state, type);
  const bool pk = (user.media_state & kMediaStatePk) != 0;
  const bool wanted = published && !muted && IsWantedState(s);
  const internal::InnerChannelId id(user.tinyid, static_cast<StreamType>(type));
  if (wanted && !receiving) {
    const bool audio_auto = stream_recv_mode_ == kStreamRecvModeAuto ||
                            stream_recv_mode_ == kStreamRecvModeAudioOnly;
    // Silence is expected when a mix carries this user's audio, so nothing is asked for and the
    // channel may time out. server_audio_mix_ is enough by itself; a robot's mix counts only while
    // audio is received automatically.
    if (type == kStreamTypeAudio &&
        (server_audio_mix_ ||
         (audio_auto && IsInMixingSubscription(user.tinyid, type)))) {
      CheckAndRemoveTimeoutChannel(entry, type, user);
      return false;
    }
    if (IsVideoStreamTypeExpected(entry, user, type)) {
      auto it = channels_.find(id);
      // Without a channel there is no packet time to move, so the user is reported at each check
      // until a channel exists.
      if (it == channels_.end())
        return true;
      // Re-requested at most once per threshold.
      it->second->set_last_packet_time(now);
      LOG_WITH_CONFIG(INFO, kSubsLogConfig, nullptr)
          << ToString()
          << " RequestDownStream: CheckTimeout, tinyid: " << user.tinyid
          << " type:" << type;
      return true;
    }
    CheckAndRemoveTimeoutChannel(entry, type, user);
    return false;
  }
  if (wanted && receiving) {
    // The audio arrives twice: directly, with a packet less than 300 ms old, and in the robot's
    // mix. Returning true gets a new request sent, in which UpdateSubscription leaves out
    // kSubAudio for this user.
    if (type == kStreamTypeAudio && !pk &&
        IsChannelReceiving(id, now, kMixedAudioRecentUs) &&
        IsStreamAutoRecv(type) && IsInMixingSubscription(user.tinyid, type)) {
      // The user's audio comes in the robot's mix.
      RemoveChannel(id, kRemoveReasonStreamTimeout);
      return true;
    }
    // Gives true if the wrong size arrives, for instance big while small is preferred and
    // published. A PK user skips this and ends in the default case below with false.
    if (!pk)
      return !IsVideoStreamTypeExpected(entry, user, type);
  }
  switch (s) {
    case Sub::kStateNone: {
      if (user.is_mixing_robot && IsStreamAutoRecv(type))
        return false;
      // The server needs to hear of the removal only if packets still come; a silent channel can
      // go without a request.
      const bool removed = CheckAndRemoveTimeoutChannel(entry, type, user);
      return removed && receiving;
    }
    case Sub::kStateUnsubscribed:
    case Sub::kStateNotViewing: {
      if (muted)
        return false;
      // While the hold time runs, the last unsubscribe is given time to take effect.
      if (entry.InHoldTime(type, now) != Sub::kHoldExpired)
        return false;
      // If packets still come, a new hold window starts, so the unsubscribe is repeated at most
      // once per window. If they have stopped, the stamp has no further use.
      if (receiving)
        entry.SetCreateTime(type, now);
      else
        entry.RemoveCreateTime(type);
      if (!pk && RemoveChannel(id, s == Sub::kStateUnsubscribed
                                       ? kRemoveReasonUnsubscribedByMute
                                       : kRemoveReasonUnsubscribedByView)) {
        LOG_WITH_CONFIG(INFO, kSubsLogConfig, nullptr)
            << ToString() << " RemoveDownStream, tinyid: " << user.tinyid
            << " type:" << type;
      }
      return receiving;
    }
    default:
      return false;
  }
}

// Acts only on streams received automatically whose hold time is over. For a PK user it tells
// whether a channel exists and removes nothing, since CheckPKChannel hides such channels instead.
bool RemoteChannelManager::CheckAndRemoveTimeoutChannel(Sub& entry,
                                                        uint32_t type,
                                                        const UserInfo& user) {
  if (!IsStreamAutoRecv(type) ||
      entry.InHoldTime(type, clock_->NowTicks()) != Sub::kHoldExpired) {
    return false;
  }
  const internal::InnerChannelId id(user.tinyid, static_cast<StreamType>(type));
  if (user.media_state & kMediaStatePk)
    return channels_.count(id) != 0;
  if (!RemoveChannel(id, kRemoveReasonStreamTimeout))
    return false;
  LOG_WITH_CONFIG(INFO, kSubsLogConfig, nullptr)
      << ToString()
      << " RemoveDownStream: CheckTimeout, tinyid: " << user.tinyid
      << " type:" << type;
  return true;
}

// True if a mix that the local user receives already contains this user's stream. One and the same
// robot must be wanted, have its own data flag set for the type, and list the user with that
// media.
bool RemoteChannelManager::IsInMixingSubscription(uint64_t tinyid,
                                                  uint32_t type) const {
  // For the video types the robot's big video subscription stands for them all; the data flag and
  // member tests still use the type itself.
  const uint32_t checked =
      type == kStreamTypeAudio ? kStreamTypeAudio : kStreamTypeBigVideo;
  for (const MixingRobotInfo& robot : mixing_robots_) {
    auto entry = subscriptions_.find(robot.user_id);
    if (entry == subscriptions_.end() ||
        !IsWantedState(entry->second.GetStreamSubscription(checked))) {
      continue;
    }
    auto user = av_users_.find(robot.tinyid);
    if (user == av_users_.end() || !IsDataFlagSet(user->second, type))
      continue;
    for (const UserInfo& member : robot.users) {
      if (member.tinyid == tinyid && HasMediaState(member.media_state, type))
        return true;
    }
  }
  return false;
}

// Hides or shows a channel that stays in channels_. A non-zero reason reports it as removed and
// drops its packets; reason 0 lets packets through and announces it again, provided the id has a
// user_id. The added flag keeps the repeated calls from the heartbeat from repeating either
// callback.
void RemoteChannelManager::CheckPKChannel(const internal::InnerChannelId& id,
                                          uint32_t reason) {
  auto it = channels_.find(id);
  if (it == channels_.end())
    return;
  scoped_refptr<RemoteChannelBase> channel = it->second;
  if (reason != 0) {
    if (channel->IsAddedCallbackNotified()) {
      if (client_)
        client_->OnChannelRemoved(channel, static_cast<RemoveReason>(reason));
      channel->SetAddedCallback(false);
    }
    channel->SetDropPacket(true);
    return;
  }
  channel->SetDropPacket(false);
  if (!channel->IsAddedCallbackNotified() && !id.user_id.empty()) {
    channel->UpdateId(id);
    if (client_)
      client_->OnChannelAdded(channel);
    channel->SetAddedCallback(true);
  }
}

// Sending.

void RemoteChannelManager::UpdateSubscription() {
  // The list covers all of av_users_, even users with no bits set, because CheckSubscriptionChange
  // takes a missing user for one who has gone.
  std::vector<UserInfo> list;
  list.reserve(av_users_.size());
  for (const auto& item : av_users_) {
    const UserInfo& user = item.second;
    const Sub& own = user.subscription;
    UserInfo entry;
    entry.tinyid = user.tinyid;
    entry.user_id = user.user_id;
    MediaState bits = 0;
    // Audio that already comes in a robot's mix is not asked for a second time.
    if ((own.flags & Sub::kAudioOn) &&
        !(!mixing_robots_.empty() &&
          IsInMixingSubscription(user.tinyid, kStreamTypeAudio))) {
      bits |= kSubAudio;
    }
    if (IsWantedState(own.VideoSubscriptionState())) {
      // Small is asked for only if it is both preferred and published, otherwise big. Audio with
      // small gives 0x8 | 0x2 = 0xa, and audio with big gives 0x9.
      bits |= (user.media_state & kMediaStateSmallVideo) &&
                      own.video_stream_type == kStreamTypeSmallVideo
                  ? kSubSmallVideo
                  : kSubBigVideo;
    }
    if (IsWantedState(own.AuxVideoSubscriptionState()))
      bits |= kSubSubVideo;
    if (own.flags & Sub::kCustomDataOn)
      bits |= kSubCustomData;
    entry.media_state = bits;
    list.push_back(std::move(entry));
  }
  std::set<UserInfo> set;
  CheckSubscriptionChange(&list, &set);
  if (set.empty())
    return;
  // A waiting request is replaced by this one. sent_list_ changes only in DoSubscribe, so
  // differences from the waiting request that still hold have been found again and are in the new
  // set.
  subscribe_timer_.Stop();
  const mav_base::TimeTicks now = clock_->NowTicks();
  if (!last_subscribe_at_.is_null() &&
      Us(now - last_subscribe_at_) < kSubscribeIntervalUs) {
    subscribe_timer_.Start(
        FROM_HERE, mav_base::TimeDelta::FromMicroseconds(kSubscribeIntervalUs),
        mav_base::BindOnce(&RemoteChannelManager::DoSubscribe,
                           mav_base::Unretained(this), set));
  } else {
    DoSubscribe(set);
  }
  // Stamped for a delayed request as well. With calls at 0, 60 and 120 ms, the first is sent at
  // once, the second is set for 160 ms, and the third replaces it and is set for 220 ms.
  last_subscribe_at_ = now;
}

// Fills set with the users that are new, changed, gone or due for a retry, measured against what
// was last sent. working_list_ ends up as the state that holds once set has been sent, and
// DoSubscribe then copies it to sent_list_.
void RemoteChannelManager::CheckSubscriptionChange(std::vector<UserInfo>* list,
                                                   std::set<UserInfo>* set) {
  working_list_ = sent_list_;
  auto find_working = [this](uint64_t tinyid) {
    return std::find_if(
        working_list_.begin(), working_list_.end(),
        [tinyid](const UserInfo& u) { return u.tinyid == tinyid; });
  };
  for (UserInfo& entry : *list) {
    auto working = find_working(entry.tinyid);
    if (working == working_list_.end()) {
      set->insert(entry);
      working_list_.push_back(entry);
    } else if (working->media_state != entry.media_state) {
      // The old bits must be read here, before the stored entry is overwritten below.
      entry.previous_media_state = working->media_state;
      set->insert(entry);
      working->media_state = entry.media_state;
    }
  }
  for (auto it = working_list_.begin(); it != working_list_.end();) {
    const uint64_t tinyid = it->tinyid;
    const bool listed =
        std::any_of(list->begin(), list->end(),
                    [tinyid](const UserInfo& u) { return u.tinyid == tinyid; });
    if (listed) {
      ++it;
      continue;
    }
    set->insert(*it);
    it = working_list_.erase(it);
  }
  // A user due for a retry may have the same bits as before, so the comparison above would not
  // find it.
  for (const UserInfo& entry : *list) {
    if (std::find(retry_list_.begin(), retry_list_.end(), entry.tinyid) !=
        retry_list_.end()) {
      set->insert(entry);
    }
  }
}

void RemoteChannelManager::DoSubscribe(const std::set<UserInfo>& set) {
  for (const UserInfo& user : set) {
    LOG_WITH_CONFIG(INFO, kSubsLogConfig, nullptr)
        << ToString() << " Subscribe User:" << user.tinyid
        << " state:" << StateToString(user.media_state);
  }
  if (signal_)
    signal_->Subscribe(set);
  sent_list_ = working_list_;
}

// Heartbeat.

void RemoteChannelManager::DoHeartbeat() {
  // Streams whose data flag is gone are cleared out before the regular check at the end, so that
  // check works on the channels that remain.
  ClearExitUserInfo();
  const mav_base::TimeTicks now = clock_->NowTicks();
  // Channels are marked in the loop and removed after it, because a removal during the loop could
  // invalidate its iterator.
  std::vector<internal::InnerChannelId> marked;
  std::set<UserInfo> unsubscribe;
  for (const auto& item : channels_) {
    if (item.first.tinyid == kServerMixTinyid)
      continue;
    const RemoteChannelBase* channel = item.second.get();
    const internal::InnerChannelId id = channel->GetId();
    // A channel that has had no packet yet is left alone, since its silence cannot be measured.
    if (IsDataFlagSet(id) || channel->first_packet_time().is_null())
      continue;
    const int64_t silent_us = Us(now - channel->last_packet_time());
    bool mark = false;
    if (silent_us >= kDataFlagTimeoutUs) {
      LOG_WITH_CONFIG(INFO, kSubsLogConfig, nullptr)
          << ToString() << " RemoveDownStream as " << id.ToString()
          << "'s data flag is set to 0!";
      mark = true;
    }
    // A robot's channel without its data flag goes at once, not after 3 s. If a packet came within
    // the last 300 ms the stream is still being sent, so a request goes out as well.
    if (IsMixingRobot(id.tinyid)) {
      LOG_WITH_CONFIG(INFO, kSubsLogConfig, nullptr)
          << ToString() << " RemoveDownStream as " << id.ToString()
          << "'s in mixing robot(and include self)!";
      mark = true;
      if (silent_us <= kMixedAudioRecentUs) {
        UserInfo user;
        user.tinyid = id.tinyid;
        unsubscribe.insert(user);
      }
    }
    if (mark)
      marked.push_back(item.first);
  }
  for (const internal::InnerChannelId& id : marked)
    RemoveChannel(id, kRemoveReasonStreamTimeout);
  if (!unsubscribe.empty())
    DoSubscribe(unsubscribe);
  CheckAndUpdateSubscription(false);
}

// Mixing robots.

void RemoteChannelManager::UpdateMixingRobotList(
    const std::vector<MixingRobotInfo>& robots) {
  mixing_robots_ = robots;
  mixing_members_.clear();
  ClearVolumeLevels();
  bool flagged = false;
  for (const MixingRobotInfo& robot : mixing_robots_) {
    bool mixes_local = false;
    for (const UserInfo& member : robot.users) {
      // A robot counts here only if it mixes the local user and is itself in av_users_.
      if (member.tinyid == own_tinyid_ && av_users_.count(robot.tinyid)) {
        mixes_local = true;
        break;
      }
      mixing_members_[member.tinyid] = member.user_id;
    }
    if (!mixes_local)
      continue;
    for (const UserInfo& member : robot.users) {
      auto user = av_users_.find(member.tinyid);
      if (user != av_users_.end()) {
        user->second.extra_flag = true;
        flagged = true;
      }
    }
  }
  // Set before the check below, which uses it to tell whether the list is fresh enough for the 300
  // ms limit.
  robots_updated_at_ = clock_->NowTicks();
  if (flagged)
    CheckAndUpdateSubscription(false);
}

// Stream output states.

void RemoteChannelManager::UpdateStreamOutputStatus(StreamOutputStatus status) {
  // A data-flow report reaches the client here each time, before the user's state decides whether
  // the status itself is passed on as well.
  if (status.reason == StreamOutputStatus::kReasonDataFlow && client_)
    client_->OnJitterBufferStatusChanged(status);
  // The first report for a user creates the state. UpdateStreamDataAvailable relies on this and
  // ignores users who have none.
  UserStreamOutputState& state = output_states_[status.user_id];
  if (state.UpdateIfNeed(&status) && client_)
    client_->OnStreamOutputStatusChanged(status);
}

// An exit reports all types as stopped, whatever the user had published; an entry or change
// reports only streams whose availability changed.
void RemoteChannelManager::UpdateUserOutputStateByRemote(
    const UserInfo& user,
    UserOperation operation) {
  for (uint32_t type : kStreamTypes) {
    if (operation != kUserExited && !IsChannelAvailableChanged(user, type))
      continue;
    StreamOutputStatus status;
    status.user_id = user.user_id;
    status.stream_type = type;
    status.status =
        IsStreamAvailable(user.media_state, type) && operation != kUserExited
            ? StreamOutputStatus::kStatusPlaying
            : StreamOutputStatus::kStatusStopped;
    status.reason = StreamOutputStatus::kReasonRemote;
    UpdateStreamOutputStatus(std::move(status));
    if (operation == kUserExited)
      continue;
    auto it = channels_.find(
        internal::InnerChannelId(user.tinyid, static_cast<StreamType>(type)));
    if (it != channels_.end())
      it->second->NotifyDataAvailable();
  }
}

// A user without an entry in subscriptions_ has no local wish to report, so nothing is sent.
void RemoteChannelManager::UpdateUserOutputStateByLocal(
    const std::string& user_id,
    uint32_t type) {
  auto entry = subscriptions_.find(user_id);
  if (entry == subscriptions_.end())
    return;
  StreamOutputStatus status;
  status.user_id = user_id;
  status.stream_type = type;
  status.status = entry->second.IsWanted(type)
                      ? StreamOutputStatus::kStatusPlaying
                      : StreamOutputStatus::kStatusStopped;
  status.reason = StreamOutputStatus::kReasonLocal;
  UpdateStreamOutputStatus(std::move(status));
}

// Reports the streams as stopped through the normal path; the user's entry in output_states_
// stays.
void RemoteChannelManager::ClearUserOutputState(const std::string& user_id) {
  for (uint32_t type : kStreamTypes) {
    StreamOutputStatus status;
    status.user_id = user_id;
    status.stream_type = type;
    status.status = StreamOutputStatus::kStatusStopped;
    status.reason = StreamOutputStatus::kReasonRemote;
    UpdateStreamOutputStatus(std::move(status));
  }
}

void RemoteChannelManager::SetAllUserSubsciptionOfOutputState(
    MediaType media_type) {
  // The names are copied first because the updates below reach output_states_ again and call the
  // client. Sorting gives the reports a fixed order.
  std::vector<std::string> users;
  users.reserve(output_states_.size());
  for (const auto& item : output_states_)
    users.push_back(item.first);
  std::sort(users.begin(), users.end());
  for (const std::string& user_id : users) {
    if (media_type == kMediaTypeAudio) {
      UpdateUserOutputStateByLocal(user_id, kStreamTypeAudio);
      continue;
    }
    for (uint32_t type : {kStreamTypeBigVideo, kStreamTypeSmallVideo,
                          kStreamTypeSubVideo, kStreamTypeCustomData}) {
      UpdateUserOutputStateByLocal(user_id, type);
    }
  }
}

void RemoteChannelManager::UpdateStreamDataAvailable(
    const internal::InnerChannelId& id,
    bool available) {
  std::string user_id = id.user_id;
  // An id without a name is resolved by its tinyid, and the report is dropped if that fails.
  if (user_id.empty() && !QueryUserId(id.tinyid, &user_id))
    return;
  auto state = output_states_.find(user_id);
  if (state == output_states_.end())
    return;
  StreamOutputStatus status;
  status.user_id = user_id;
  status.tinyid = id.tinyid;
  status.stream_type = id.stream_type;
  if (state->second.SetAvailable(id.stream_type, available, &status) &&
      client_) {
    client_->OnStreamOutputStatusChanged(status);
  }
}

// With sent_list_ empty, the next UpdateSubscription takes the listed users for new ones and sends
// them all. The flags return to 0, so no earlier mute-all affects users who come later, while the
// preferred size and receive mode are kept.
void RemoteChannelManager::ClearSubscriptionData() {
  av_users_.clear();
  mixing_robots_.clear();
  subscriptions_.clear();
  sent_list_.clear();
  working_list_.clear();
  retry_list_.clear();
  output_states_.clear();
  all_user_audio_flag_ = 0;
  all_user_video_flag_ = 0;
}

}  // namespace vexa
