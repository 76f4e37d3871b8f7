// RemoteChannelManagerProxy: the signal manager's handle on the remote
// channel manager, which lives on the network thread. So far it keeps the
// session facts it is handed (connection, key, receive modes, server
// configuration) and a line per call, in call order, for the callers'
// tests; the thread hop and the channels come with the remote channel
// manager. Owned by the engine; used on the engine's main queue.
#ifndef VEXA_CHANNEL_REMOTE_CHANNEL_MANAGER_PROXY_H_
#define VEXA_CHANNEL_REMOTE_CHANNEL_MANAGER_PROXY_H_

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/base/ip_endpoint.h"
#include "vexa/internal/cache_params.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/neteq_params.h"
#include "vexa/internal/report_records.h"
#include "vexa/internal/user_info.h"
#include "vexa/internal/vexa_server_config.h"

namespace vexa {

struct RemoteChannelStats;

class RemoteChannelManagerProxy {
 public:
  RemoteChannelManagerProxy();
  RemoteChannelManagerProxy(const RemoteChannelManagerProxy&) = delete;
  RemoteChannelManagerProxy& operator=(const RemoteChannelManagerProxy&) =
      delete;
  ~RemoteChannelManagerProxy();

  void Start();
  void Stop();
  void ResetState();
  void SetConnectionInfo(const mav_net::IPEndPoint& server,
                         uint64_t tinyid,
                         uint32_t room_index);
  void EnableDecryption(bool enable);
  // The key itself is kept, never written to the call record.
  void SetKey(const std::string& key, int tag_length);
  void SetStreamRecvMode(uint32_t mode);
  void SetAuxVideoAutoRecv(bool enable);
  void EnableServerAudioMix(bool enable);
  void OnServerConfig(const VexaServerConfig& config);
  void SetMaxAudioChannelsToPlay(int32_t count);
  void EnableChorus(bool enable);
  // The signal manager's in-room answers and settings; recorded only until
  // the remote channels take them.
  void HandleArqResponse(const std::vector<internal::ArqResponseData>& list);
  void UpdateRemoteAnchorInfo(
      const std::map<std::string, internal::AnchorNetInfo>& anchors);
  void UpdateRtt(int rtt_ms);
  // The heartbeat's and the pushes' calls. Until the remote channels
  // exist, GetStats replies with an empty list, posted to the caller's
  // sequence as when the manager is gone.
  using StatsCallback =
      std::function<void(const std::vector<RemoteChannelStats>& stats)>;
  void GetStats(StatsCallback callback, bool flag);
  void UpdateMixingRobotList(const std::vector<MixingRobotInfo>& robots);
  void SetCacheParams(const CacheParams& params);
  void SetNetEQParams(const NetEQParams& params);

  bool started() const { return started_; }
  bool decryption_enabled() const { return decryption_enabled_; }
  int tag_length() const { return tag_length_; }
  size_t key_length() const { return key_.size(); }
  // "Name(args)" per call, in order.
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  bool started_ = false;
  bool decryption_enabled_ = false;
  std::string key_;
  int tag_length_ = 0;
  std::vector<std::string> calls_;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_REMOTE_CHANNEL_MANAGER_PROXY_H_
