#include "vexa/channel/remote_channel_manager_proxy.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/threading/thread_task_runner_handle.h"
#include "vexa/stats/channel_stats.h"

namespace vexa {

RemoteChannelManagerProxy::RemoteChannelManagerProxy() = default;
RemoteChannelManagerProxy::~RemoteChannelManagerProxy() = default;

void RemoteChannelManagerProxy::Start() {
  started_ = true;
  calls_.push_back("Start()");
}

void RemoteChannelManagerProxy::Stop() {
  started_ = false;
  calls_.push_back("Stop()");
}

void RemoteChannelManagerProxy::ResetState() {
  calls_.push_back("ResetState()");
}

void RemoteChannelManagerProxy::SetConnectionInfo(
    const mav_net::IPEndPoint& server,
    uint64_t tinyid,
    uint32_t room_index) {
  calls_.push_back("SetConnectionInfo(" + server.ToString() + "," +
                   std::to_string(tinyid) + "," + std::to_string(room_index) +
                   ")");
}

void RemoteChannelManagerProxy::EnableDecryption(bool enable) {
  decryption_enabled_ = enable;
  calls_.push_back(std::string("EnableDecryption(") + (enable ? "1" : "0") +
                   ")");
}

void RemoteChannelManagerProxy::SetKey(const std::string& key, int tag_length) {
  key_ = key;
  tag_length_ = tag_length;
  calls_.push_back("SetKey(len=" + std::to_string(key.size()) + "," +
                   std::to_string(tag_length) + ")");
}

void RemoteChannelManagerProxy::SetStreamRecvMode(uint32_t mode) {
  calls_.push_back("SetStreamRecvMode(" + std::to_string(mode) + ")");
}

void RemoteChannelManagerProxy::SetAuxVideoAutoRecv(bool enable) {
  calls_.push_back(std::string("SetAuxVideoAutoRecv(") + (enable ? "1" : "0") +
                   ")");
}

void RemoteChannelManagerProxy::EnableServerAudioMix(bool enable) {
  calls_.push_back(std::string("EnableServerAudioMix(") + (enable ? "1" : "0") +
                   ")");
}

void RemoteChannelManagerProxy::OnServerConfig(const VexaServerConfig&) {
  calls_.push_back("OnServerConfig()");
}

void RemoteChannelManagerProxy::SetMaxAudioChannelsToPlay(int32_t count) {
  calls_.push_back("SetMaxAudioChannelsToPlay(" + std::to_string(count) + ")");
}

void RemoteChannelManagerProxy::EnableChorus(bool enable) {
  calls_.push_back(std::string("EnableChorus(") + (enable ? "1" : "0") + ")");
}

void RemoteChannelManagerProxy::HandleArqResponse(
    const std::vector<internal::ArqResponseData>& list) {
  calls_.push_back("HandleArqResponse(" + std::to_string(list.size()) + ")");
}

void RemoteChannelManagerProxy::UpdateRemoteAnchorInfo(
    const std::map<std::string, internal::AnchorNetInfo>& anchors) {
  std::string users;
  for (const auto& [user, info] : anchors)
    users += (users.empty() ? "" : ",") + user;
  calls_.push_back("UpdateRemoteAnchorInfo(" + users + ")");
}

void RemoteChannelManagerProxy::UpdateRtt(int rtt_ms) {
  calls_.push_back("UpdateRtt(" + std::to_string(rtt_ms) + ")");
}

// --- the heartbeat's and the pushes' calls ---------------------------------

void RemoteChannelManagerProxy::GetStats(StatsCallback callback, bool flag) {
  calls_.push_back(std::string("GetStats(") + (flag ? "1" : "0") + ")");
  if (!callback || !mav_base::ThreadTaskRunnerHandle::IsSet())
    return;
  mav_base::ThreadTaskRunnerHandle::Get()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          [](StatsCallback reply) { reply(std::vector<RemoteChannelStats>()); },
          std::move(callback)));
}

void RemoteChannelManagerProxy::UpdateMixingRobotList(
    const std::vector<MixingRobotInfo>& robots) {
  calls_.push_back("UpdateMixingRobotList(" + std::to_string(robots.size()) +
                   ")");
}

void RemoteChannelManagerProxy::SetCacheParams(const CacheParams& params) {
  calls_.push_back("SetCacheParams(" + std::to_string(params.min_cache) + "," +
                   std::to_string(params.max_cache) + ")");
}

void RemoteChannelManagerProxy::SetNetEQParams(const NetEQParams& params) {
  calls_.push_back("SetNetEQParams(" + std::to_string(params.expired_duration) +
                   ")");
}

}  // namespace vexa
