/*
 * Turns calls into tasks for the manager's thread, or into direct calls when the caller is already
 * there. Session calls first update the recorded state and the call log on the calling thread,
 * then go through Post, which binds the method, a copy of the weak pointer and the arguments.
 * Packets, the ARQ timer request and the channels' calls go through CallOrPost, which skips the
 * queue where it can. GetStats alone brings an answer back, as a reply task on the caller's
 * sequence. The recorded state shows what was asked for, not what the manager has already done.
 */
#include "vexa/channel/remote_channel_manager_proxy.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/task/task_runner_util.h"
#include "base/threading/thread_task_runner_handle.h"
#include "vexa/channel/remote_channel_manager.h"

namespace vexa {

namespace {

// The weak pointer is taken from the live object, so a non-null manager must still exist when the
// proxy is built. Null gives an empty weak pointer, which the detached proxy needs.
mav_base::WeakPtr<RemoteChannelManager> WeakOf(RemoteChannelManager* manager) {
  return manager ? manager->AsWeakPtr()
                 : mav_base::WeakPtr<RemoteChannelManager>();
}

std::string Flag(bool on) {
  return on ? "1" : "0";
}

// A free function that receives the weak pointer as a plain argument. A task bound to a method
// through a weak pointer is cancelled once the object is gone, and such a method cannot return a
// value; this one still runs and yields an empty list, so the reply reaches the caller either way.
std::vector<RemoteChannelStats> StatsOf(
    const mav_base::WeakPtr<RemoteChannelManager>& manager,
    bool flag) {
  if (!manager)
    return {};
  return manager->GetStats(flag);
}

}  // namespace

// The null runner is what marks a proxy as detached: Post, OnManagerThread and GetStats each test
// it.
RemoteChannelManagerProxy::RemoteChannelManagerProxy()
    : RemoteChannelManagerProxy(nullptr, nullptr) {}

RemoteChannelManagerProxy::RemoteChannelManagerProxy(
    RemoteChannelManager* manager,
    scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner)
    : manager_(WeakOf(manager)), task_runner_(std::move(task_runner)) {}

// Queued tasks hold their own copies of the weak pointer, so destroying the proxy does not cancel
// them.
RemoteChannelManagerProxy::~RemoteChannelManagerProxy() = default;

// The templates can be defined here rather than in the header because they are private and used
// only in this file. `Method` is deduced from the member pointer, so a manager method named in a
// call must not be overloaded.
template <typename Method, typename... Args>
void RemoteChannelManagerProxy::Post(const mav_base::Location& from,
                                     Method method,
                                     Args&&... args) {
  if (!task_runner_)
    return;
  // BindOnce stores its own copy of each argument, or moves it in when the caller passed an
  // rvalue, so references given to the public methods need not stay valid. The weak pointer is
  // checked when the task runs, not now: a manager destroyed in between turns the task into a
  // no-op.
  task_runner_->PostTask(
      from, mav_base::BindOnce(method, manager_, std::forward<Args>(args)...));
}

// False for a detached proxy, so CallOrPost falls through to Post, which then drops the call.
bool RemoteChannelManagerProxy::OnManagerThread() const {
  return task_runner_ && task_runner_->RunsTasksInCurrentSequence();
}

// A direct call overtakes tasks still in the queue. If SetKey was posted from the main queue and
// has not run yet, a DeliverPacket made on the network thread reaches the manager before the new
// key does.
template <typename Method, typename... Args>
void RemoteChannelManagerProxy::CallOrPost(const mav_base::Location& from,
                                           Method method,
                                           Args&&... args) {
  if (OnManagerThread()) {
    // The weak pointer may be dereferenced here because this is the manager's own thread, where
    // the manager cannot vanish between the test and the call. When it is already gone the call
    // ends here and nothing is posted.
    if (RemoteChannelManager* manager = manager_.get())
      (manager->*method)(std::forward<Args>(args)...);
    return;
  }
  Post(from, method, std::forward<Args>(args)...);
}

// Only the length of the key is kept and logged, while the key itself travels in the task: 16
// bytes with a tag length of 8 give "SetKey(len=16,8)".
void RemoteChannelManagerProxy::SetKey(const std::string& key, int tag_length) {
  key_length_ = key.size();
  tag_length_ = tag_length;
  calls_.push_back("SetKey(len=" + std::to_string(key.size()) + "," +
                   std::to_string(tag_length) + ")");
  Post(FROM_HERE, &RemoteChannelManager::SetKey, key, tag_length);
}

void RemoteChannelManagerProxy::EnableDecryption(bool enable) {
  decryption_enabled_ = enable;
  calls_.push_back("EnableDecryption(" + Flag(enable) + ")");
  Post(FROM_HERE, &RemoteChannelManager::EnableDecryption, enable);
}

// `started_` changes at once, before the manager has run Start, and it changes on a detached proxy
// too.
void RemoteChannelManagerProxy::Start() {
  started_ = true;
  calls_.push_back("Start()");
  Post(FROM_HERE, &RemoteChannelManager::Start);
}

void RemoteChannelManagerProxy::SetConnectionInfo(
    const mav_net::IPEndPoint& server,
    uint64_t tinyid,
    uint32_t room_index) {
  calls_.push_back("SetConnectionInfo(" + server.ToString() + "," +
                   std::to_string(tinyid) + "," + std::to_string(room_index) +
                   ")");
  Post(FROM_HERE, &RemoteChannelManager::SetConnectionInfo, server, tinyid,
       room_index);
}

void RemoteChannelManagerProxy::Stop() {
  started_ = false;
  calls_.push_back("Stop()");
  Post(FROM_HERE, &RemoteChannelManager::Stop);
}

void RemoteChannelManagerProxy::ResetState() {
  calls_.push_back("ResetState()");
  Post(FROM_HERE, &RemoteChannelManager::ResetState);
}

void RemoteChannelManagerProxy::UpdateAVUserList(std::vector<UserInfo> entered,
                                                 std::vector<UserInfo> changed,
                                                 std::vector<UserInfo> exited) {
  // The sizes must be read before the lists are moved into the task below. Two users entered, none
  // changed and one exited give "UpdateAVUserList(2,0,1)".
  calls_.push_back("UpdateAVUserList(" + std::to_string(entered.size()) + "," +
                   std::to_string(changed.size()) + "," +
                   std::to_string(exited.size()) + ")");
  Post(FROM_HERE, &RemoteChannelManager::UpdateAVUserList, std::move(entered),
       std::move(changed), std::move(exited));
}

void RemoteChannelManagerProxy::UpdateHostUserList(
    const std::vector<RemoteUserInfo>& entered,
    const std::vector<RemoteUserInfo>& exited) {
  calls_.push_back("UpdateHostUserList(" + std::to_string(entered.size()) +
                   "," + std::to_string(exited.size()) + ")");
  // Both lists are copied into the task, since they come in as const references.
  Post(FROM_HERE, &RemoteChannelManager::UpdateHostUserList, entered, exited);
}

void RemoteChannelManagerProxy::UpdateMixingRobotList(
    const std::vector<MixingRobotInfo>& robots) {
  calls_.push_back("UpdateMixingRobotList(" + std::to_string(robots.size()) +
                   ")");
  Post(FROM_HERE, &RemoteChannelManager::UpdateMixingRobotList, robots);
}

void RemoteChannelManagerProxy::UpdateStreamOutputStatus(
    StreamOutputStatus status) {
  Post(FROM_HERE, &RemoteChannelManager::UpdateStreamOutputStatus,
       std::move(status));
}

void RemoteChannelManagerProxy::DeliverPacket(mavel::CopyOnWriteBuffer packet,
                                              const mav_net::IPEndPoint& from,
                                              mav_base::TimeTicks received) {
  // The buffer is moved along both routes, so handing over a packet does not add another holder to
  // its data. On the network thread the packet is processed before this method returns.
  CallOrPost(FROM_HERE, &RemoteChannelManager::DeliverPacket, std::move(packet),
             from, received);
}

void RemoteChannelManagerProxy::SetSubscription(
    const std::string& user_id,
    mav_base::Optional<StreamType> type,
    bool on,
    bool by_view) {
  // The line is built before `type` is moved. For user "u1" with no type, on and not by view, it
  // reads "SetSubscription(u1,all,1,0)"; a set type appears as its number.
  calls_.push_back("SetSubscription(" + user_id + "," +
                   (type ? std::to_string(*type) : std::string("all")) + "," +
                   Flag(on) + "," + Flag(by_view) + ")");
  Post(FROM_HERE, &RemoteChannelManager::SetSubscription, user_id,
       std::move(type), on, by_view);
}

void RemoteChannelManagerProxy::SetAllUserSubscription(MediaType type,
                                                       bool on) {
  calls_.push_back("SetAllUserSubscription(" + std::to_string(type) + "," +
                   Flag(on) + ")");
  Post(FROM_HERE, &RemoteChannelManager::SetAllUserSubscription, type, on);
}

void RemoteChannelManagerProxy::SetPreferredRemoteVideo(StreamType type) {
  Post(FROM_HERE, &RemoteChannelManager::SetPreferredRemoteVideo, type);
}

void RemoteChannelManagerProxy::SetUserPreferredRemoteVideo(
    const std::string& user_id,
    StreamType type) {
  Post(FROM_HERE, &RemoteChannelManager::SetUserPreferredRemoteVideo, user_id,
       type);
}

void RemoteChannelManagerProxy::UpdateRtt(int rtt_ms) {
  calls_.push_back("UpdateRtt(" + std::to_string(rtt_ms) + ")");
  Post(FROM_HERE, &RemoteChannelManager::UpdateRtt, rtt_ms);
}

void RemoteChannelManagerProxy::DisableAVSync(bool disable) {
  Post(FROM_HERE, &RemoteChannelManager::DisableAVSync, disable);
}

void RemoteChannelManagerProxy::HandleArqResponse(
    const std::vector<internal::ArqResponseData>& responses) {
  // Posted even from the manager's thread, so the responses are never handled inside the caller's
  // own stack frame.
  Post(FROM_HERE, &RemoteChannelManager::HandleArqResponse, responses);
}

void RemoteChannelManagerProxy::DispatchForTesting(
    mavel::CopyOnWriteBuffer packet,
    mav_base::TimeTicks received) {
  Post(FROM_HERE, &RemoteChannelManager::DispatchForTesting, std::move(packet),
       received);
}

void RemoteChannelManagerProxy::OnServerConfig(const VexaServerConfig& config) {
  calls_.push_back("OnServerConfig()");
  Post(FROM_HERE, &RemoteChannelManager::OnServerConfig, config);
}

void RemoteChannelManagerProxy::SetMaxAudioChannelsToPlay(int count) {
  calls_.push_back("SetMaxAudioChannelsToPlay(" + std::to_string(count) + ")");
  Post(FROM_HERE, &RemoteChannelManager::SetMaxAudioChannelsToPlay, count);
}

void RemoteChannelManagerProxy::SetAudioSelectorParams(
    const RemoteAudioSelectorParams& params) {
  Post(FROM_HERE, &RemoteChannelManager::SetAudioSelectorParams, params);
}

void RemoteChannelManagerProxy::SetStreamRecvMode(StreamRecvMode mode) {
  calls_.push_back("SetStreamRecvMode(" + std::to_string(mode) + ")");
  Post(FROM_HERE, &RemoteChannelManager::SetStreamRecvMode, mode);
}

// Converts the number and hands it to the enum overload, so the call is logged and posted once.
// The value is not checked against the known modes here.
void RemoteChannelManagerProxy::SetStreamRecvMode(uint32_t mode) {
  SetStreamRecvMode(static_cast<StreamRecvMode>(mode));
}

void RemoteChannelManagerProxy::SetAuxVideoAutoRecv(bool enable) {
  calls_.push_back("SetAuxVideoAutoRecv(" + Flag(enable) + ")");
  Post(FROM_HERE, &RemoteChannelManager::SetAuxVideoAutoRecv, enable);
}

void RemoteChannelManagerProxy::SetAudioPlayCacheType(VexaRole role) {
  Post(FROM_HERE, &RemoteChannelManager::SetAudioPlayCacheType, role);
}

void RemoteChannelManagerProxy::CheckAndUpdateSubscription(bool force) {
  Post(FROM_HERE, &RemoteChannelManager::CheckAndUpdateSubscription, force);
}

void RemoteChannelManagerProxy::EnableServerAudioMix(bool enable) {
  calls_.push_back("EnableServerAudioMix(" + Flag(enable) + ")");
  Post(FROM_HERE, &RemoteChannelManager::EnableServerAudioMix, enable);
}

void RemoteChannelManagerProxy::SetSeiPayloadType(int payload_type) {
  Post(FROM_HERE, &RemoteChannelManager::SetSeiPayloadType, payload_type);
}

void RemoteChannelManagerProxy::EnableReceiveSeiMessage(int payload_type,
                                                        bool enable) {
  Post(FROM_HERE, &RemoteChannelManager::EnableReceiveSeiMessage, payload_type,
       enable);
}

void RemoteChannelManagerProxy::SetCacheParams(const CacheParams& params) {
  // Only the two bounds are logged, but the whole struct is posted.
  calls_.push_back("SetCacheParams(" + std::to_string(params.min_cache) + "," +
                   std::to_string(params.max_cache) + ")");
  Post(FROM_HERE, &RemoteChannelManager::SetCacheParams, params);
}

void RemoteChannelManagerProxy::SetNetEQParams(const NetEQParams& params) {
  calls_.push_back("SetNetEQParams(" + std::to_string(params.expired_duration) +
                   ")");
  Post(FROM_HERE, &RemoteChannelManager::SetNetEQParams, params);
}

void RemoteChannelManagerProxy::EnableChorus(bool enable) {
  calls_.push_back("EnableChorus(" + Flag(enable) + ")");
  Post(FROM_HERE, &RemoteChannelManager::EnableChorus, enable);
}

void RemoteChannelManagerProxy::SetEncodedDataProcessingListener(
    mav_base::Optional<std::weak_ptr<EncodedDataInterface>> listener) {
  // The task carries a weak pointer, so waiting in the queue does not keep the listener alive.
  Post(FROM_HERE, &RemoteChannelManager::SetEncodedDataProcessingListener,
       std::move(listener));
}

void RemoteChannelManagerProxy::SetAudioPacketExtraDataListener(
    mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>> listener) {
  // The flag tells whether the optional is set, not whether the listener still lives: a set
  // optional with an expired weak pointer is logged as 1.
  calls_.push_back("SetAudioPacketExtraDataListener(" +
                   Flag(listener.has_value()) + ")");
  Post(FROM_HERE, &RemoteChannelManager::SetAudioPacketExtraDataListener,
       std::move(listener));
}

void RemoteChannelManagerProxy::OnVideoDecodeAbilityChanged(
    const VideoDecodeAbility& ability) {
  Post(FROM_HERE, &RemoteChannelManager::OnVideoDecodeAbilityChanged, ability);
}

// The callback is run from a posted task in both branches, never from inside this call, so a
// caller may finish its own work first. With a manager, StatsOf runs on the manager's thread and
// its result is posted back to the calling sequence.
void RemoteChannelManagerProxy::GetStats(StatsCallback callback, bool flag) {
  calls_.push_back(std::string("GetStats(") + Flag(flag) + ")");
  // Without a runner on the calling thread there is nowhere to post the empty list, and the
  // callback is dropped without being run.
  if (!task_runner_) {
    // No manager: an empty list, on the caller's sequence as always.
    if (callback && mav_base::ThreadTaskRunnerHandle::IsSet()) {
      mav_base::ThreadTaskRunnerHandle::Get()->PostTask(
          FROM_HERE, mav_base::BindOnce(std::move(callback),
                                        std::vector<RemoteChannelStats>()));
    }
    return;
  }
  // The weak pointer, not the proxy, rides along: the task may run after
  // the caller let its proxy go.
  mav_base::PostTaskAndReplyWithResult(
      task_runner_.get(), FROM_HERE,
      mav_base::BindOnce(&StatsOf, manager_, flag), std::move(callback));
}

void RemoteChannelManagerProxy::EnsureArqProcessTimerStart() {
  // On the network thread the request takes effect before this returns; from another thread it
  // waits its turn in the queue.
  CallOrPost(FROM_HERE, &RemoteChannelManager::EnsureArqProcessTimerStart);
}

void RemoteChannelManagerProxy::UpdateRemoteAnchorInfo(
    std::map<std::string, internal::AnchorNetInfo> info) {
  std::string users;
  // The names are joined before `info` is moved away. A map iterates in key order, so users "b"
  // and "a" are logged as "UpdateRemoteAnchorInfo(a,b)" whatever the order of insertion; an empty
  // map leaves the brackets empty.
  for (const auto& entry : info)
    users += (users.empty() ? "" : ",") + entry.first;
  calls_.push_back("UpdateRemoteAnchorInfo(" + users + ")");
  Post(FROM_HERE, &RemoteChannelManager::UpdateRemoteAnchorInfo,
       std::move(info));
}

// From here on the calls come from the channels on several threads. They leave `calls_` and the
// other recorded fields alone, which have no lock and belong to the main queue.
void RemoteChannelManagerProxy::NotifyFirstAudioFramePlay(
    const std::string& user_id) {
  CallOrPost(FROM_HERE, &RemoteChannelManager::NotifyFirstAudioFramePlay,
             user_id);
}

void RemoteChannelManagerProxy::SendArq(
    const internal::ArqRequestData& request) {
  CallOrPost(FROM_HERE, &RemoteChannelManager::SendArq, request);
}

void RemoteChannelManagerProxy::AddKeyPathPoint(const KeyPathPoint& point) {
  CallOrPost(FROM_HERE, &RemoteChannelManager::AddKeyPathPoint, point);
}

void RemoteChannelManagerProxy::NotifyVideoReferenceStrategy(
    uint64_t tinyid,
    StreamType type,
    uint32_t strategy) {
  CallOrPost(FROM_HERE, &RemoteChannelManager::NotifyVideoReferenceStrategy,
             tinyid, type, strategy);
}

void RemoteChannelManagerProxy::RequestKeyFrame(
    const internal::InnerChannelId& id) {
  // On the manager's thread this enters the manager within the channel's own call, so the channel
  // must be ready for the manager's code to run before the request returns.
  CallOrPost(FROM_HERE, &RemoteChannelManager::RequestKeyFrame, id);
}

void RemoteChannelManagerProxy::SendRpsAck(const internal::RpsAck& ack) {
  CallOrPost(FROM_HERE, &RemoteChannelManager::SendRpsAck, ack);
}

void RemoteChannelManagerProxy::UpdateStreamDataAvailable(
    const internal::InnerChannelId& id,
    bool available) {
  // Changes reported from one thread keep their order, because they all take the same route: all
  // direct or all through the queue.
  CallOrPost(FROM_HERE, &RemoteChannelManager::UpdateStreamDataAvailable, id,
             available);
}

}  // namespace vexa
