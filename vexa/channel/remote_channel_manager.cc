/*
 * Routes a room's received media to per-sender channels and looks after those channels from
 * creation to teardown. A packet passes the state and endpoint checks in ReceivePacket, then
 * Dispatch parses, room-checks and decrypts it, and EnsureChannelAdded finds or builds the channel
 * that takes it. A channel made from a packet starts without a user id and is announced to the
 * client once one is known. Settings and listeners are kept here so that AddChannel can hand them
 * to later channels. SetConnectionInfo has to precede traffic, since packets are matched against
 * its endpoint and room.
 */
#include "vexa/channel/remote_channel_manager.h"

#include <inttypes.h>
#include <stdio.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/default_tick_clock.h"
#include "vexa/channel/remote_audio_channel.h"
#include "vexa/channel/remote_video_channel.h"
#include "vexa/udt/big_endian.h"

namespace vexa {

namespace {

constexpr uint32_t kStateStarted = 1;
constexpr uint32_t kStateReset = 2;
constexpr uint32_t kStateStopped = 3;

constexpr uint16_t kCommandReceivedMedia = 1010;
// Byte position of the big-endian 16-bit command, which Dispatch overwrites for looped-back
// packets.
constexpr size_t kCommandOffset = 7;
constexpr uint32_t kKppRemoteChannelReset = 32009;
// An exited user's names and subscription outlive the exit by this long, so a user who returns in
// time finds them in place.
constexpr int64_t kExitUserKeepMs = 5000;
// Grace period before a scheduled removal, during which the stream may come back.
constexpr int64_t kDelayRemoveMs = 500;

constexpr mav_logging::LogConfig kRemoteLogConfig{};

bool IsMediaPacket(PacketType kind) {
  return kind == kPacketTypeUdtV3 || kind == kPacketTypeOldMedia;
}

}  // namespace

// A null `clock` selects the process tick clock. The initializers after `logger_` and `clock_`
// read these members, not the parameters, because `logger` has been moved from and `clock` may be
// null; both members must stay declared ahead of the timers and the selector.
RemoteChannelManager::RemoteChannelManager(
    Client* client,
    SignalManagerInterface* signal,
    scoped_refptr<mavel::OnlineLogger> logger,
    const mav_base::TickClock* clock)
    : client_(client),
      signal_(signal),
      logger_(std::move(logger)),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()),
      heartbeat_timer_(clock_),
      audio_selector_(
          mav_base::MakeRefCounted<AudioChannelSelector>(logger_, clock_)),
      arq_timer_(clock_),
      subscribe_timer_(clock_) {}

// Tears down here unless Stop has already run, so the client hears of remaining channels while the
// manager's members still exist.
RemoteChannelManager::~RemoteChannelManager() {
  if (state_ != kStateStopped)
    Stop();
}

std::string RemoteChannelManager::ToString() const {
  std::string text = "[remote-vexa]";
  if (logger_)
    text += logger_->ToString();
  return text;
}

int64_t RemoteChannelManager::NowMs() const {
  return clock_->NowMs();
}

// Builds the new crypto object completely before it replaces the old one. A key alone changes
// nothing for packets: Dispatch also requires EnableDecryption(true).
void RemoteChannelManager::SetKey(const std::string& key, int tag_length) {
  auto crypto = std::make_unique<PacketCrypto>();
  crypto->SetKey(key, tag_length);
  packet_crypto_ = std::move(crypto);
}

void RemoteChannelManager::EnableDecryption(bool enable) {
  decryption_enabled_ = enable;
}

// Does nothing when already started, but runs in full from the created, reset and stopped states.
// The forced subscription check comes at once instead of waiting a second for the first heartbeat.
void RemoteChannelManager::Start() {
  if (state_ == kStateStarted)
    return;
  state_ = kStateStarted;
  CheckAndUpdateSubscription(true);
  heartbeat_timer_.Start(FROM_HERE, mav_base::TimeDelta::FromSeconds(1), this,
                         &RemoteChannelManager::DoHeartbeat);
}

void RemoteChannelManager::SetConnectionInfo(const mav_net::IPEndPoint& server,
                                             uint64_t tinyid,
                                             uint32_t room_id) {
  server_endpoint_ = server;
  own_tinyid_ = tinyid;
  room_id_ = room_id;
}

// The timers and the state change are handled once, while the clearing below runs on every call. A
// removal task still queued from PostDelayRemoveChannel is not cancelled; if its channel is gone
// when it runs, RemoveChannel just returns false.
void RemoteChannelManager::Stop() {
  if (state_ != kStateStopped) {
    heartbeat_timer_.Stop();
    subscribe_timer_.Stop();
    StopArqTimer();
    last_subscribe_at_ = mav_base::TimeTicks();
    state_ = kStateStopped;
  }
  ClearSubscriptionData();
  tinyid_directory_.clear();
  user_id_directory_.clear();
  exit_users_.clear();
  mixing_members_.clear();
  ClearVolumeLevels();
  // Channels leave the table before the selector they share is cleaned.
  RemoveAllChannels();
  audio_selector_->Clean();
}

// Prepares for a new Start while keeping the channels and their announcements. A stopped or never
// started manager keeps its state, and packets are still accepted in the reset state because
// ReceivePacket refuses only the stopped one.
void RemoteChannelManager::ResetState() {
  if (state_ == kStateStarted)
    state_ = kStateReset;
  heartbeat_timer_.Stop();
  for (auto& entry : channels_) {
    entry.second->ResetState();
    AddChannelResetPoint(entry.second->GetId());
  }
  // The next computation sends every user again.
  sent_list_.clear();
  working_list_.clear();
  retry_list_.clear();
}

// Keeps both directions of the tinyid and user id mapping. Exits are only time-stamped here;
// ClearExitUserInfo does the forgetting later.
void RemoteChannelManager::UpdateHostUserList(
    const std::vector<RemoteUserInfo>& entered,
    const std::vector<RemoteUserInfo>& exited) {
  for (const RemoteUserInfo& user : entered) {
    tinyid_directory_.emplace(user.tinyid, user.user_id);
    user_id_directory_.emplace(user.user_id, user.tinyid);
  }
  // Entering cancels a pending exit. Exits are applied afterwards, so a user present in both lists
  // ends up marked as exited.
  for (const RemoteUserInfo& user : entered)
    exit_users_.erase(user.tinyid);
  for (const RemoteUserInfo& user : exited)
    exit_users_[user.tinyid] = NowMs();
}

// Drops the per-user records once the keep time has passed. With an exit stamped at 10000 ms, the
// user is still kept at 15000, since 5000 is not over the limit, and is forgotten at 15001.
void RemoteChannelManager::ClearExitUserInfo() {
  const int64_t now = NowMs();
  for (auto it = exit_users_.begin(); it != exit_users_.end();) {
    std::string user_id;
    if (now - it->second <= kExitUserKeepMs ||
        !QueryUserId(it->first, &user_id)) {
      ++it;
      continue;
    }
    // `user_id` is a copy, so it stays usable for the erasures below after its directory entry is
    // gone.
    tinyid_directory_.erase(it->first);
    user_id_directory_.erase(user_id);
    subscriptions_.erase(user_id);
    ClearUserOutputState(user_id);
    output_states_.erase(user_id);
    // Erasing yields the next iterator, which is why the loop header does not advance `it`.
    it = exit_users_.erase(it);
  }
}

void RemoteChannelManager::DeliverPacket(mavel::CopyOnWriteBuffer packet,
                                         const mav_net::IPEndPoint& from,
                                         mav_base::TimeTicks received) {
  ReceivePacket(std::move(packet), from, received);
}

// Runs the two checks that need no parsing, then passes the packet on. The result tells the caller
// where the packet ended.
RemoteChannelManager::ReceiveResult RemoteChannelManager::ReceivePacket(
    mavel::CopyOnWriteBuffer packet,
    const mav_net::IPEndPoint& from,
    mav_base::TimeTicks received) {
  ReceiveResult result;
  if (state_ == kStateStopped) {
    result.reason = kDroppedStopped;
    return result;
  }
  if (!(from == server_endpoint_)) {
    result.reason = kDroppedEndpoint;
    return result;
  }
  return Dispatch(std::move(packet), received, false);
}

// Skips the state and endpoint checks of ReceivePacket, so packets can be injected before Start;
// the room, decryption and channel steps still apply.
void RemoteChannelManager::DispatchForTesting(mavel::CopyOnWriteBuffer packet,
                                              mav_base::TimeTicks received) {
  Dispatch(std::move(packet), received, true);
}

// The room is checked before decryption, so a packet from another room costs no crypto work and
// does not count in `decrypt_failures_`.
RemoteChannelManager::ReceiveResult RemoteChannelManager::Dispatch(
    mavel::CopyOnWriteBuffer buffer,
    mav_base::TimeTicks received,
    bool loop_back) {
  ReceiveResult result;
  // An alias into the result: later changes to `info` reach the caller, and a dropped packet still
  // reports what was parsed.
  PacketInfo& info = result.info;
  // A signal frame parses too, but carries no media header.
  if (!ParsePacket(buffer, &info) || !IsMediaPacket(info.kind)) {
    result.reason = kDroppedParse;
    return result;
  }
  if (info.room_id != room_id_) {
    LOG_WITH_CONFIG(WARNING, kRemoteLogConfig, nullptr)
        << ToString()
        << " Recv unexpected packet from other room, other roomid:"
        << info.room_id;
    result.reason = kDroppedRoom;
    return result;
  }
  if (packet_crypto_ && decryption_enabled_) {
    const size_t before = buffer.size();
    // A packet that does not open is no media: its bytes are ciphertext
    // and tag.
    if (!packet_crypto_->Decrypt(&buffer, info)) {
      ++decrypt_failures_;
      LOG_WITH_CONFIG(WARNING, kRemoteLogConfig, nullptr)
          << ToString()
          << " Drop packet failed to decrypt, tinyid:" << info.tinyid
          << " stream:" << info.stream_type << " seq:" << info.seq
          << " drops:" << decrypt_failures_;
      result.reason = kDroppedDecrypt;
      return result;
    }
    // Decryption can shorten the buffer, and the parsed length has to follow. If 1000 bytes become
    // 984, the payload length falls by 16.
    info.payload_length -= before - buffer.size();
  }
  // The two command bytes sit at offsets 7 and 8, so the buffer needs at least 9 bytes.
  // `info.command` is set as well, to agree with the rewritten bytes.
  if (loop_back && buffer.size() >= kCommandOffset + 2) {
    udt::StoreBE16(buffer.data() + kCommandOffset, kCommandReceivedMedia);
    info.command = kCommandReceivedMedia;
  }

  PacketExtInfo ext;
  if (info.ext_length > 0) {
    ParseExtraPacketInfo(buffer.cdata() + info.ext_offset, info.ext_length,
                         &ext);
  }

  // The id has no user id here; EnsureChannelAdded completes it on the channel when it can.
  internal::InnerChannelId id(info.tinyid, info.stream_type);
  // Server-mixed packets are filed under the pseudo tinyid, so they share one channel per stream
  // type whoever is named as sender. `info.tinyid` keeps the tinyid from the packet.
  if (ext.server_mix && *ext.server_mix == 1)
    id.tinyid = kServerMixTinyid;

  result.channel_tinyid = id.tinyid;
  bool created = false;
  scoped_refptr<RemoteChannelBase> channel = EnsureChannelAdded(id, &created);
  result.new_channel = created;
  if (!channel) {
    result.reason = kDroppedUnsubscribed;
    return result;
  }
  // Runs for video until the channel has recorded a first packet, and must come before
  // DeliverPacket below, which hands the channel that packet.
  if (channel->first_packet_time().is_null() &&
      (id.stream_type == kStreamTypeBigVideo ||
       id.stream_type == kStreamTypeSmallVideo)) {
    std::string user_id;
    if (QueryUserId(info.tinyid, &user_id))
      CheckAndUpdateStreamTypeSwitch(info.tinyid, user_id, channel);
  }
  channel->DeliverPacket(std::move(buffer), received, info, ext);
  result.reason = kDelivered;
  return result;
}

// Finds or creates the channel for `id`, completes its user id if possible and announces it to the
// client. Returns null when the packet should count as received but not be delivered. `created` is
// written only when a channel is made, so the caller sets it to false first.
scoped_refptr<RemoteChannelBase> RemoteChannelManager::EnsureChannelAdded(
    const internal::InnerChannelId& id,
    bool* created) {
  // Audio of a hard-unsubscribed user counts as received but is not
  // delivered. Ids built from packets carry no user id and always deliver.
  bool deliver = true;
  if (id.stream_type == kStreamTypeAudio && !id.user_id.empty()) {
    auto entry = subscriptions_.find(id.user_id);
    if (entry != subscriptions_.end() &&
        entry->second.GetStreamSubscription(kStreamTypeAudio) ==
            AvSubscriptionState::kStateUnsubscribed) {
      deliver = false;
    }
  }
  // One sighting of the mix turns the flag on. It must be set before AddChannel, because
  // AttachSyncBridge uses it to choose the bridge.
  if (id.tinyid == kServerMixTinyid)
    server_audio_mix_ = true;

  scoped_refptr<RemoteChannelBase> channel;
  bool announce = false;
  auto it = channels_.find(id);
  if (it != channels_.end()) {
    channel = it->second;
    // The id is read only where it can still be completed: not per packet.
    if (channel->GetId().user_id.empty()) {
      auto user = av_users_.find(id.tinyid);
      if (user != av_users_.end()) {
        // A copy stays valid through the calls below, whatever they do to `av_users_`.
        const UserInfo copy = user->second;
        const uint32_t state =
            CheckAutoRecvAndUpdateSubscription(copy, id.stream_type, false);
        // If the user is not wanted in this type, the channel keeps its empty user id and stays
        // unannounced, and the next packet tries again.
        if (state != AvSubscriptionState::kStateUnsubscribed &&
            state != AvSubscriptionState::kStateNotViewing) {
          auto entry = subscriptions_.find(copy.user_id);
          // A user without a subscription entry is not held back by the video type check.
          if (entry == subscriptions_.end() ||
              IsVideoStreamTypeExpected(entry->second, copy, id.stream_type)) {
            channel->UpdateId(internal::InnerChannelId(
                id.tinyid, id.stream_type, copy.user_id));
            announce = true;
          }
        }
      } else if (server_audio_mix_ && id.tinyid == kServerMixTinyid) {
        channel->UpdateId(internal::InnerChannelId(id.tinyid, id.stream_type,
                                                   kServerMixUserId));
        announce = true;
      }
    }
  } else {
    channel = AddChannel(id);
    *created = true;
    // A channel created from a packet has no user id yet, so its announcement waits for a later
    // packet to take the branch above.
    announce = !id.user_id.empty();
  }
  if (announce) {
    // The big/small switch is looked at before the client is told of the channel.
    if (id.stream_type == kStreamTypeBigVideo ||
        id.stream_type == kStreamTypeSmallVideo) {
      CheckAndUpdateStreamTypeSwitch(id.tinyid, channel->GetId().user_id,
                                     channel);
    }
    if (client_)
      client_->OnChannelAdded(channel);
    // RemoveChannel and RemoveAllChannels read this mark, so a removal is reported only for a
    // channel marked as added.
    channel->SetAddedCallback(true);
  }
  if (!deliver) {
    // Refreshing the time makes the undelivered audio still look alive; Dispatch turns the null
    // into kDroppedUnsubscribed.
    channel->set_last_packet_time(clock_->NowTicks());
    return nullptr;
  }
  return channel;
}

// Builds the channel for the stream type and applies the stored settings before it enters the
// table, so a later table walk finds it already configured. Everything that is not audio becomes a
// video channel.
scoped_refptr<RemoteChannelBase> RemoteChannelManager::AddChannel(
    const internal::InnerChannelId& id) {
  LOG_WITH_CONFIG(INFO, kRemoteLogConfig, nullptr)
      << ToString() << " AddDownStream: " << id.ToString();
  scoped_refptr<RemoteChannelBase> channel;
  if (id.stream_type == kStreamTypeAudio) {
    // The selector learns the id before the channel that shares it exists; RemoveChannel undoes
    // this.
    audio_selector_->AddChannel(id);
    channel = mav_base::MakeRefCounted<RemoteAudioChannel>(
        this, id, logger_, audio_selector_, clock_);
  } else {
    channel =
        mav_base::MakeRefCounted<RemoteVideoChannel>(this, id, logger_, clock_);
    // Both video sizes of a user run on the same worker, as the runner is looked up by tinyid
    // alone.
    channel->SetWorkerTaskRunner(GetVideoTaskRunner(id.tinyid));
    channel->SetAllSeiPayloadType(sei_payload_types_);
  }
  UpdateRemoteChannelServerConfig(channel.get());
  UpdateRemoteChannelCache(channel.get());
  if (encoded_data_listener_)
    channel->SetEncodedDataProcessingListener(encoded_data_listener_);
  if (extra_data_listener_ && id.stream_type == kStreamTypeAudio) {
    static_cast<RemoteAudioChannel*>(channel.get())
        ->SetAudioPacketExtraDataListener(extra_data_listener_);
  }
  AttachSyncBridge(channel.get());
  channels_[id] = channel;
  // The observer list does not own the channel, so it must be unregistered before the table lets
  // go of it.
  rtt_observers_.AddObserver(channel.get());
  return channel;
}

// Returns false if there is no such channel, which makes a repeated removal harmless. Shutdown
// comes first, then the client notice, then the loss of the table's reference.
bool RemoteChannelManager::RemoveChannel(const internal::InnerChannelId& id,
                                         RemoveReason reason) {
  auto it = channels_.find(id);
  if (it == channels_.end())
    return false;
  scoped_refptr<RemoteChannelBase> channel = it->second;
  channel->Close();
  rtt_observers_.RemoveObserver(channel.get());
  DetachSyncBridge(channel.get());
  // The channel's own id may hold a user id that the caller's `id` lacks, so the notice and the
  // reset point use this one.
  const internal::InnerChannelId own = channel->GetId();
  // A big/small switch is not reported as a removal, since the user's video goes on in the other
  // size. Channels that were never announced leave silently.
  if (!own.user_id.empty() && reason != kRemoveReasonVideoSizeSwitched &&
      channel->IsAddedCallbackNotified() && client_) {
    client_->OnChannelRemoved(channel, reason);
  }
  if (id.stream_type == kStreamTypeAudio)
    audio_selector_->RemoveChannel(id);
  AddChannelResetPoint(own);
  channels_.erase(it);
  return true;
}

// Empties everything in one pass, reporting each announced channel as unsubscribed by view. The
// table is cleared after the loop so that no entry is erased while iterating.
void RemoteChannelManager::RemoveAllChannels() {
  for (auto& entry : channels_) {
    RemoteChannelBase* channel = entry.second.get();
    rtt_observers_.RemoveObserver(channel);
    channel->Close();
    DetachSyncBridge(channel);
    if (!channel->GetId().user_id.empty() &&
        channel->IsAddedCallbackNotified() && client_) {
      client_->OnChannelRemoved(entry.second, kRemoveReasonUnsubscribedByView);
    }
  }
  // Channels go before the bridges because video channels were given raw bridge pointers, and the
  // worker threads go last because video channels run on them.
  channels_.clear();
  sync_bridges_.clear();
  // Destroying a thread stops it and waits for it.
  worker_threads_.clear();
}

// Creates the user's worker thread on first use and reuses it afterwards.
scoped_refptr<mav_base::SequencedTaskRunner>
RemoteChannelManager::GetVideoTaskRunner(uint64_t tinyid) {
  auto it = worker_threads_.find(tinyid);
  if (it == worker_threads_.end()) {
    // The prefix takes 18 characters, a 64-bit number at most 20 digits and the terminator one, so
    // 39 bytes are enough.
    char name[64];
    snprintf(name, sizeof(name), "Vexa_WorkerThread_%llu",
             static_cast<unsigned long long>(tinyid));
    auto thread = std::make_unique<mav_base::Thread>(name);
    thread->Start();
    it = worker_threads_.emplace(tinyid, std::move(thread)).first;
  }
  return it->second->task_runner();
}

// Joins a user's audio, as time source, with the video that follows it. Either may arrive first,
// since whichever comes first creates the bridge.
void RemoteChannelManager::AttachSyncBridge(RemoteChannelBase* channel) {
  if (av_sync_disabled_)
    return;
  const internal::InnerChannelId id = channel->GetId();
  // With server mixing, all channels share the bridge of the mix. Video of tinyid 7 then follows
  // the mixed audio; without mixing it uses bridge 7.
  const uint64_t key = server_audio_mix_ ? kServerMixTinyid : id.tinyid;
  std::unique_ptr<AudioSyncTimeSourceBridge>& bridge = sync_bridges_[key];
  if (!bridge)
    bridge = std::make_unique<AudioSyncTimeSourceBridge>();
  if (id.stream_type != kStreamTypeAudio) {
    channel->SetAudioSyncTimeSource(bridge.get());
    return;
  }
  // While the server mixes, a single user's audio must not replace the mix as time source.
  if (server_audio_mix_ && id.tinyid != kServerMixTinyid)
    return;
  bridge->SetSyncTimeSource(static_cast<RemoteAudioChannel*>(channel));
  bridge->SetAudioMixedByServer(server_audio_mix_);
}

// Takes the audio source away but keeps the bridge, because video channels may still hold a
// pointer to it.
void RemoteChannelManager::DetachSyncBridge(RemoteChannelBase* channel) {
  const internal::InnerChannelId id = channel->GetId();
  if (id.stream_type != kStreamTypeAudio)
    return;
  auto it = sync_bridges_.find(id.tinyid);
  if (it != sync_bridges_.end())
    it->second->SetSyncTimeSource(nullptr);
}

// The task binds a weak pointer, so it is dropped if the manager is destroyed first, and it
// carries its own copy of the id.
void RemoteChannelManager::PostDelayRemoveChannel(
    const internal::InnerChannelId& id,
    RemoveReason reason) {
  if (!mav_base::ThreadTaskRunnerHandle::IsSet())
    return;
  mav_base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(&RemoteChannelManager::DelayRemoveChannel, AsWeakPtr(),
                         id, reason),
      mav_base::TimeDelta::FromMilliseconds(kDelayRemoveMs));
}

void RemoteChannelManager::DelayRemoveChannel(
    const internal::InnerChannelId& id,
    RemoveReason reason) {
  // The stream may have been published again during the delay; then the channel stays and playback
  // is not interrupted.
  if (IsDataFlagSet(id)) {
    LOG_WITH_CONFIG(INFO, kRemoteLogConfig, nullptr)
        << ToString() << " Delay remove channel meets data_flag change back";
    return;
  }
  RemoveChannel(id, reason);
}

void RemoteChannelManager::AddChannelResetPoint(
    const internal::InnerChannelId& id) {
  KeyPathPoint point(kKppRemoteChannelReset, static_cast<uint64_t>(NowMs()));
  point.tinyid = id.tinyid;
  point.user_id = id.user_id;
  point.stream_type = id.stream_type;
  AddKeyPathPoint(point);
}

void RemoteChannelManager::UpdateRtt(int rtt_ms) {
  for (RttObserver& observer : rtt_observers_)
    observer.OnRttUpdated(rtt_ms);
}

// Uses ids without a user id, as packets do. A response for a channel that has since gone is
// ignored, and none is created for it.
void RemoteChannelManager::HandleArqResponse(
    const std::vector<internal::ArqResponseData>& responses) {
  for (const internal::ArqResponseData& item : responses) {
    auto it =
        channels_.find(internal::InnerChannelId(item.tinyid, item.stream_type));
    if (it != channels_.end())
      it->second->HandleArqResponse(item);
  }
}

// Reaches current channels at once and later ones through AddChannel. An empty Optional is passed
// on to current channels, while later ones are simply given no listener.
void RemoteChannelManager::SetEncodedDataProcessingListener(
    mav_base::Optional<std::weak_ptr<EncodedDataInterface>> listener) {
  encoded_data_listener_ = listener;
  for (auto& entry : channels_)
    entry.second->SetEncodedDataProcessingListener(listener);
}

void RemoteChannelManager::SetAudioPacketExtraDataListener(
    mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>> listener) {
  extra_data_listener_ = listener;
  for (auto& entry : channels_) {
    // The stream type in the key makes the cast valid, because AddChannel builds a
    // RemoteAudioChannel for audio ids. Whatever AddChannelForTesting adds under an audio id has
    // to be one too.
    if (entry.first.stream_type == kStreamTypeAudio) {
      static_cast<RemoteAudioChannel*>(entry.second.get())
          ->SetAudioPacketExtraDataListener(listener);
    }
  }
}

void RemoteChannelManager::OnVideoDecodeAbilityChanged(
    const VideoDecodeAbility& ability) {
  if (signal_)
    signal_->OnVideoDecodeAbilityChanged(ability);
}

std::vector<RemoteChannelStats> RemoteChannelManager::GetStats(bool flag) {
  std::vector<RemoteChannelStats> stats;
  stats.reserve(channels_.size());
  for (auto& entry : channels_)
    stats.push_back(entry.second->GetStatsInternal(flag));
  return stats;
}

// Matches by user id, which is read from the channel because the table key is not updated when
// UpdateId completes an id. Audio channels that still have no user id are skipped.
void RemoteChannelManager::UpdateRemoteAnchorInfo(
    std::map<std::string, internal::AnchorNetInfo> info) {
  for (auto& entry : channels_) {
    if (entry.first.stream_type != kStreamTypeAudio)
      continue;
    const internal::InnerChannelId id = entry.second->GetId();
    if (id.user_id.empty())
      continue;
    auto found = info.find(id.user_id);
    if (found != info.end()) {
      static_cast<RemoteAudioChannel*>(entry.second.get())
          ->UpdateRemoteAnchorInfo(found->second);
    }
  }
}

// This and the forwarding methods below do nothing when the manager was built without a client or
// a signal manager.
void RemoteChannelManager::NotifyFirstAudioFrameRecv(uint64_t tinyid) {
  if (client_)
    client_->OnRecvFirstRemoteAudioFrame(tinyid);
}

void RemoteChannelManager::NotifyFirstAudioFramePlay(
    const std::string& user_id) {
  if (client_)
    client_->OnPlayFirstRemoteAudioFrame(user_id);
}

void RemoteChannelManager::NotifyVideoReferenceStrategy(uint64_t tinyid,
                                                        StreamType type,
                                                        uint32_t strategy) {
  if (client_)
    client_->OnVideoReferenceStrategy(tinyid, type, strategy);
}

void RemoteChannelManager::AddKeyPathPoint(const KeyPathPoint& point) {
  if (client_)
    client_->OnKeyPathPointAdded(point);
}

void RemoteChannelManager::RequestKeyFrame(const internal::InnerChannelId& id) {
  if (signal_)
    signal_->RequestKeyFrame(id.tinyid, id.stream_type);
}

void RemoteChannelManager::SendArq(const internal::ArqRequestData& request) {
  if (signal_)
    signal_->SendArq(request);
}

void RemoteChannelManager::SendRpsAck(const internal::RpsAck& ack) {
  if (signal_)
    signal_->SendRpsAck(ack);
}

// Looks in the directory first and falls back to the fixed name for the server mix. On false,
// `out` is left untouched.
bool RemoteChannelManager::QueryUserId(uint64_t tinyid,
                                       std::string* out) const {
  if (!out)
    return false;
  auto it = tinyid_directory_.find(tinyid);
  if (it != tinyid_directory_.end()) {
    *out = it->second;
    return true;
  }
  if (tinyid == kServerMixTinyid) {
    *out = kServerMixUserId;
    return true;
  }
  return false;
}

// Has no fallback for the server mix, unlike QueryUserId: its user id resolves only if the
// directory lists it.
bool RemoteChannelManager::QueryTinyid(const std::string& user_id,
                                       uint64_t* out) const {
  if (!out)
    return false;
  auto it = user_id_directory_.find(user_id);
  if (it == user_id_directory_.end())
    return false;
  *out = it->second;
  return true;
}

// Same scheme as QueryUserId, but over the members of a mix instead of the room's directory.
bool RemoteChannelManager::QueryMixingUserId(uint64_t tinyid,
                                             std::string* out) const {
  if (!out)
    return false;
  auto it = mixing_members_.find(tinyid);
  if (it != mixing_members_.end()) {
    *out = it->second;
    return true;
  }
  if (tinyid == kServerMixTinyid) {
    *out = kServerMixUserId;
    return true;
  }
  return false;
}

// Registers the channel for RTT updates and in the table, but skips the configuration, sync bridge
// and client notice. The id and raw pointer are taken before `channel` is moved.
void RemoteChannelManager::AddChannelForTesting(
    scoped_refptr<RemoteChannelBase> channel) {
  const internal::InnerChannelId id = channel->GetId();
  rtt_observers_.AddObserver(channel.get());
  channels_[id] = std::move(channel);
}

// The returned references keep the channels alive even if the manager removes them meanwhile.
std::vector<scoped_refptr<RemoteChannelBase>>
RemoteChannelManager::ChannelsForTesting() const {
  std::vector<scoped_refptr<RemoteChannelBase>> channels;
  for (const auto& entry : channels_)
    channels.push_back(entry.second);
  return channels;
}

// Names come out in ascending tinyid order, since the threads are held in an ordered map.
std::vector<std::string> RemoteChannelManager::WorkerThreadNamesForTesting()
    const {
  std::vector<std::string> names;
  for (const auto& entry : worker_threads_)
    names.push_back(entry.second->thread_name());
  return names;
}

}  // namespace vexa
