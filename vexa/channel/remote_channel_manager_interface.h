// RemoteChannelManagerInterface: the operations of the remote channel
// manager that its callers on other threads (the engine, the signal
// manager, the remote channels) reach through its proxy. The manager
// implements them on the network thread; the proxy implements them on any
// thread by handing each call to the network thread.
#ifndef VEXA_CHANNEL_REMOTE_CHANNEL_MANAGER_INTERFACE_H_
#define VEXA_CHANNEL_REMOTE_CHANNEL_MANAGER_INTERFACE_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/optional.h"
#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "net/base/ip_endpoint.h"
#include "vexa/audio/jitter/audio_jitter_buffer.h"
#include "vexa/channel/remote_channel.h"
#include "vexa/internal/cache_params.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/neteq_params.h"
#include "vexa/internal/report_records.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stream_output_status.h"
#include "vexa/internal/user_info.h"
#include "vexa/internal/vexa_conversions.h"
#include "vexa/internal/vexa_init_params.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/signal_manager_interface.h"

namespace vexa {

// Declares one-way commands: each operation returns void, so an implementation may queue the call
// and return before it has run. A caller therefore learns neither a result nor a failure here; a
// query that needs an answer, such as the proxy's statistics, takes a callback outside this
// interface. The first part carries session state, user lists, settings and received packets
// towards the manager; the last part carries what the channels report or request. The proxy queues
// the first part, except packets and the ARQ timer request, and runs those and the channels' calls
// directly when it is already on the manager's thread.
class RemoteChannelManagerInterface {
 public:
  // Virtual so that an implementation can be deleted through a pointer to this interface.
  virtual ~RemoteChannelManagerInterface() = default;

  // `key` holds the raw key bytes.
  virtual void SetKey(const std::string& key, int tag_length) = 0;
  virtual void EnableDecryption(bool enable) = 0;
  virtual void Start() = 0;
  // The endpoint arrives by reference but the proxy copies it into its task, so the caller's
  // object need not outlive the call.
  virtual void SetConnectionInfo(const mav_net::IPEndPoint& server,
                                 uint64_t tinyid,
                                 uint32_t room_id) = 0;
  virtual void Stop() = 0;
  virtual void ResetState() = 0;
  // The lists are taken by value so that a caller can move them in and the proxy can move them on
  // into its task, without copying the users.
  virtual void UpdateAVUserList(std::vector<UserInfo> entered,
                                std::vector<UserInfo> changed,
                                std::vector<UserInfo> exited) = 0;
  virtual void UpdateHostUserList(
      const std::vector<RemoteUserInfo>& entered,
      const std::vector<RemoteUserInfo>& exited) = 0;
  virtual void UpdateMixingRobotList(
      const std::vector<MixingRobotInfo>& robots) = 0;
  virtual void UpdateStreamOutputStatus(StreamOutputStatus status) = 0;
  // `received` is the arrival time taken by the caller, so a wait in the task queue does not alter
  // it.
  virtual void DeliverPacket(mavel::CopyOnWriteBuffer packet,
                             const mav_net::IPEndPoint& from,
                             mav_base::TimeTicks received) = 0;
  // An unset `type` stands for all of the user's streams; the proxy records it as "all".
  virtual void SetSubscription(const std::string& user_id,
                               mav_base::Optional<StreamType> type,
                               bool on,
                               bool by_view) = 0;
  virtual void SetAllUserSubscription(MediaType type, bool on) = 0;
  virtual void SetPreferredRemoteVideo(StreamType type) = 0;
  virtual void SetUserPreferredRemoteVideo(const std::string& user_id,
                                           StreamType type) = 0;
  virtual void UpdateRtt(int rtt_ms) = 0;
  virtual void DisableAVSync(bool disable) = 0;
  // Unlike the packets it relates to, this is queued by the proxy even when the caller is on the
  // manager's thread, so it takes effect in a later task.
  virtual void HandleArqResponse(
      const std::vector<internal::ArqResponseData>& responses) = 0;
  // Loops a locally built packet back into the receive path.
  virtual void DispatchForTesting(mavel::CopyOnWriteBuffer packet,
                                  mav_base::TimeTicks received) = 0;
  virtual void OnServerConfig(const VexaServerConfig& config) = 0;
  virtual void SetMaxAudioChannelsToPlay(int count) = 0;
  virtual void SetAudioSelectorParams(
      const RemoteAudioSelectorParams& params) = 0;
  virtual void SetStreamRecvMode(StreamRecvMode mode) = 0;
  virtual void SetAuxVideoAutoRecv(bool enable) = 0;
  virtual void SetAudioPlayCacheType(VexaRole role) = 0;
  virtual void CheckAndUpdateSubscription(bool force) = 0;
  virtual void EnableServerAudioMix(bool enable) = 0;
  virtual void SetSeiPayloadType(int payload_type) = 0;
  virtual void EnableReceiveSeiMessage(int payload_type, bool enable) = 0;
  virtual void SetCacheParams(const CacheParams& params) = 0;
  virtual void SetNetEQParams(const NetEQParams& params) = 0;
  virtual void EnableChorus(bool enable) = 0;
  // Two kinds of absence are possible: an unset optional holds no listener at all, while a set one
  // may hold a weak pointer whose listener has since been destroyed. An implementation has to lock
  // the pointer before each use.
  virtual void SetEncodedDataProcessingListener(
      mav_base::Optional<std::weak_ptr<EncodedDataInterface>> listener) = 0;
  virtual void SetAudioPacketExtraDataListener(
      mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>>
          listener) = 0;
  virtual void OnVideoDecodeAbilityChanged(
      const VideoDecodeAbility& ability) = 0;
  virtual void EnsureArqProcessTimerStart() = 0;
  virtual void UpdateRemoteAnchorInfo(
      std::map<std::string, internal::AnchorNetInfo> info) = 0;

  // The channels' calls: from the network thread, the audio playout thread
  // and the video channels' worker threads.
  virtual void NotifyFirstAudioFramePlay(const std::string& user_id) = 0;
  // The request is passed by reference; the proxy copies it only when it has to cross threads.
  virtual void SendArq(const internal::ArqRequestData& request) = 0;
  virtual void AddKeyPathPoint(const KeyPathPoint& point) = 0;
  virtual void NotifyVideoReferenceStrategy(uint64_t tinyid,
                                            StreamType type,
                                            uint32_t strategy) = 0;
  virtual void RequestKeyFrame(const internal::InnerChannelId& id) = 0;
  virtual void SendRpsAck(const internal::RpsAck& ack) = 0;
  virtual void UpdateStreamDataAvailable(const internal::InnerChannelId& id,
                                         bool available) = 0;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_REMOTE_CHANNEL_MANAGER_INTERFACE_H_
