// RemoteChannelManagerProxy: the one way any thread reaches the remote
// channel manager, which lives on the network thread. Each call becomes a
// task on the network thread bound to a weak pointer to the manager, so a
// call made after the manager is gone does nothing; a received packet (and
// the ARQ timer request) runs at once when the caller already is on the
// network thread.
//
// The engine owns one for the signal manager and the room API; every remote
// channel owns one for its calls back into the manager. The proxy reads only
// its two fields, which never change, and may be called from any thread. A
// proxy built without a manager drops every call; it stands in where no
// engine runs (the signal manager's tests, the probe's signal client).
//
// For the callers' tests the proxy also keeps what the signal manager told
// it of the session (started, decryption, key and tag length, one line per
// call); those calls come from the engine's main queue only.
#ifndef VEXA_CHANNEL_REMOTE_CHANNEL_MANAGER_PROXY_H_
#define VEXA_CHANNEL_REMOTE_CHANNEL_MANAGER_PROXY_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/single_thread_task_runner.h"
#include "vexa/channel/remote_channel_manager_interface.h"
#include "vexa/internal/report_records.h"
#include "vexa/stats/channel_stats.h"

namespace vexa {

class RemoteChannelManager;

class RemoteChannelManagerProxy : public RemoteChannelManagerInterface {
 public:
  using StatsCallback =
      mav_base::OnceCallback<void(std::vector<RemoteChannelStats>)>;

  // Detached: no manager, every call is dropped.
  RemoteChannelManagerProxy();
  // Takes the manager's weak pointer at once; `task_runner` runs the
  // manager's thread.
  RemoteChannelManagerProxy(
      RemoteChannelManager* manager,
      scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner);
  RemoteChannelManagerProxy(const RemoteChannelManagerProxy&) = delete;
  RemoteChannelManagerProxy& operator=(const RemoteChannelManagerProxy&) =
      delete;
  ~RemoteChannelManagerProxy() override;

  // RemoteChannelManagerInterface.
  void SetKey(const std::string& key, int tag_length) override;
  void EnableDecryption(bool enable) override;
  void Start() override;
  void SetConnectionInfo(const mav_net::IPEndPoint& server,
                         uint64_t tinyid,
                         uint32_t room_index) override;
  void Stop() override;
  void ResetState() override;
  void UpdateAVUserList(std::vector<UserInfo> entered,
                        std::vector<UserInfo> changed,
                        std::vector<UserInfo> exited) override;
  void UpdateHostUserList(const std::vector<RemoteUserInfo>& entered,
                          const std::vector<RemoteUserInfo>& exited) override;
  void UpdateMixingRobotList(
      const std::vector<MixingRobotInfo>& robots) override;
  void UpdateStreamOutputStatus(StreamOutputStatus status) override;
  void DeliverPacket(mavel::CopyOnWriteBuffer packet,
                     const mav_net::IPEndPoint& from,
                     mav_base::TimeTicks received) override;
  void SetSubscription(const std::string& user_id,
                       mav_base::Optional<StreamType> type,
                       bool on,
                       bool by_view) override;
  void SetAllUserSubscription(MediaType type, bool on) override;
  void SetPreferredRemoteVideo(StreamType type) override;
  void SetUserPreferredRemoteVideo(const std::string& user_id,
                                   StreamType type) override;
  void UpdateRtt(int rtt_ms) override;
  void DisableAVSync(bool disable) override;
  void HandleArqResponse(
      const std::vector<internal::ArqResponseData>& responses) override;
  void DispatchForTesting(mavel::CopyOnWriteBuffer packet,
                          mav_base::TimeTicks received) override;
  void OnServerConfig(const VexaServerConfig& config) override;
  void SetMaxAudioChannelsToPlay(int count) override;
  void SetAudioSelectorParams(const RemoteAudioSelectorParams& params) override;
  void SetStreamRecvMode(StreamRecvMode mode) override;
  // The mode as the join parameters carry it.
  void SetStreamRecvMode(uint32_t mode);
  void SetAuxVideoAutoRecv(bool enable) override;
  void SetAudioPlayCacheType(VexaRole role) override;
  void CheckAndUpdateSubscription(bool force) override;
  void EnableServerAudioMix(bool enable) override;
  void SetSeiPayloadType(int payload_type) override;
  void EnableReceiveSeiMessage(int payload_type, bool enable) override;
  void SetCacheParams(const CacheParams& params) override;
  void SetNetEQParams(const NetEQParams& params) override;
  void EnableChorus(bool enable) override;
  void SetEncodedDataProcessingListener(
      mav_base::Optional<std::weak_ptr<EncodedDataInterface>> listener)
      override;
  void SetAudioPacketExtraDataListener(
      mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>> listener)
      override;
  void OnVideoDecodeAbilityChanged(const VideoDecodeAbility& ability) override;

  void EnsureArqProcessTimerStart() override;
  void UpdateRemoteAnchorInfo(
      std::map<std::string, internal::AnchorNetInfo> info) override;
  // The channels' calls run at once on the network thread, posted from any
  // other.
  void NotifyFirstAudioFramePlay(const std::string& user_id) override;
  void SendArq(const internal::ArqRequestData& request) override;
  void AddKeyPathPoint(const KeyPathPoint& point) override;
  void NotifyVideoReferenceStrategy(uint64_t tinyid,
                                    StreamType type,
                                    uint32_t strategy) override;
  void RequestKeyFrame(const internal::InnerChannelId& id) override;
  void SendRpsAck(const internal::RpsAck& ack) override;
  void UpdateStreamDataAvailable(const internal::InnerChannelId& id,
                                 bool available) override;

  // The records of every channel, handed to `callback` on the calling
  // sequence; an empty list once the manager is gone.
  void GetStats(StatsCallback callback, bool flag);

  // What the signal manager told (main queue).
  bool started() const { return started_; }
  bool decryption_enabled() const { return decryption_enabled_; }
  int tag_length() const { return tag_length_; }
  size_t key_length() const { return key_length_; }
  // "Name(args)" per session call, in order; never the key.
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  template <typename Method, typename... Args>
  void Post(const mav_base::Location& from, Method method, Args&&... args);
  // At once on the manager's thread (while the manager lives), else posted.
  template <typename Method, typename... Args>
  void CallOrPost(const mav_base::Location& from,
                  Method method,
                  Args&&... args);
  bool OnManagerThread() const;

  const mav_base::WeakPtr<RemoteChannelManager> manager_;
  const scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner_;

  bool started_ = false;
  bool decryption_enabled_ = false;
  size_t key_length_ = 0;
  int tag_length_ = 0;
  std::vector<std::string> calls_;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_REMOTE_CHANNEL_MANAGER_PROXY_H_
