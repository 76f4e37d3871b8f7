// Engine: the room engine's public face. Started once per process
// (Initialize), one engine per room session (Create, Destroy), the server
// environment per application id (SetEnv) and the leave-on-terminate switch.
// Every event of an engine reaches its host through Engine::Client.
//
// The static operations may be called from any thread; Create runs on the
// thread that becomes the engine's main runner (the main business queue).
#ifndef VEXA_ENGINE_ENGINE_H_
#define VEXA_ENGINE_ENGINE_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "mavel_base/core/persist_storage.h"
#include "mavel_base/log/online_logger.h"
#include "net/base/ip_endpoint.h"
#include "vexa/common/transport_protocol.h"
#include "vexa/internal/publish_records.h"
#include "vexa/internal/stream_type.h"
#include "vexa/internal/vexa_conversions.h"
#include "vexa/internal/vexa_init_params.h"
#include "vexa/signal_manager_interface.h"

namespace mav_base {
class Value;
}  // namespace mav_base

namespace vexa {

class AudioSourceInterface;
class AudioPacketExtraDataInterface;
class EncodedDataInterface;
class LocalChannel;
class RemoteChannel;
enum RemoveReason : uint32_t;
class LocalChannelBase;
class VideoSourceInterface;
struct CacheParams;
struct ChorusParam;
struct CrossRoomLinkMicParams;
struct CustomMessageParams;
struct EventReport;
struct KeyPathPoint;
struct MixedTranscodingConfig;
struct QosConfigParams;
struct RemoteAudioSelectorParams;
struct SpeedTestParams;
struct SwitchRoomParams;
struct ThirdPartyCdnConfig;
struct AudioDeviceStats;
struct RemoteUserInfo;
struct SpeedInfo;
struct StreamOutputStatus;
struct VexaQualityInfo;
struct VexaServerConfig;
struct VexaStats;

// The code of a kick-out and of a warning given to the engine's client.
using KickOutError = int32_t;
using NetworkWarning = int32_t;

// What the enter-room answer says of the room's media.
struct JoinRoomServerConfig {
  bool hevc_encode_on = false;
};

class Engine {
 public:
  // A transport the app provides. The engine hands it every packet it
  // would have sent on its own sockets; the app hands received packets
  // back through the engine. Called on the engine's network thread.
  class TransportDelegate {
   public:
    enum Protocol : int {
      // Room packets: UDT media and signal frames.
      kProtocolUdt = 0,
    };

    virtual void SendPacket(const void* data,
                            int length,
                            const mav_net::IPEndPoint& destination,
                            Protocol protocol) = 0;

   protected:
    virtual ~TransportDelegate() = default;
  };

  // The receiver of an engine's events, the room pipeline. Called on the
  // engine's main runner or its network thread, as the event arrives.
  class Client {
   public:
    virtual void OnJoinRoom(NetworkError code, const std::string& message) = 0;
    virtual void OnLeftRoom() = 0;
    virtual void OnKickOut(KickOutError code, const std::string& message) = 0;
    virtual void OnSwitchRoom(NetworkError code,
                              const std::string& message) = 0;
    virtual void OnSwitchRole(NetworkError code,
                              const std::string& message,
                              VexaRole role) = 0;
    virtual void OnError(NetworkError code, const std::string& message) = 0;
    virtual void OnWarning(NetworkWarning code,
                           const std::string& message,
                           const mav_base::Value& extra) = 0;
    virtual void OnUserOnline(const std::vector<RemoteUserInfo>& users) = 0;
    virtual void OnUserOffline(const std::vector<RemoteUserInfo>& users) = 0;
    virtual void OnConnectionStateChanged(ConnectionState old_state,
                                          ConnectionState new_state) = 0;
    // The remote channel slots (added, removed with its reason, video
    // switched) follow here once the remote channel type is in the tree.
    virtual void OnPlayFirstRemoteAudioFrame(const std::string& user_id) = 0;
    virtual void OnRemoteChannelAvailable(const std::string& user_id,
                                          StreamType type,
                                          bool available) = 0;
    virtual void OnRemoteChannelAdded(scoped_refptr<RemoteChannel> channel) = 0;
    virtual void OnRemoteChannelRemoved(scoped_refptr<RemoteChannel> channel,
                                        RemoveReason reason) = 0;
    // The channel now in use.
    virtual void OnRemoteVideoChannelSwitched(
        scoped_refptr<RemoteChannel> channel) = 0;
    virtual void OnLocalChannelAdded(scoped_refptr<LocalChannel> channel) = 0;
    virtual void OnLocalChannelRemoved(scoped_refptr<LocalChannel> channel) = 0;
    virtual void OnSendFirstLocalFrame(StreamType type) = 0;
    virtual void OnJoinRoomServerConfig(const JoinRoomServerConfig& config) = 0;
    virtual void OnServerConfig(const VexaServerConfig& config) = 0;
    virtual void OnCustomMessageSent(uint32_t stream_id, uint32_t sequence) = 0;
    virtual void OnCustomMessageReceived(const std::string& user_id,
                                         uint32_t stream_id,
                                         uint32_t sequence,
                                         const std::string& message,
                                         uint32_t length) = 0;
    virtual void OnCustomMessageMissed(const std::string& user_id,
                                       uint32_t stream_id,
                                       int error,
                                       uint32_t missed) = 0;
    virtual void OnJoinOtherRoom(const std::string& room_id,
                                 const std::string& user_id,
                                 NetworkError code,
                                 const std::string& message) = 0;
    virtual void OnLeftOtherRoom(NetworkError code,
                                 const std::string& message) = 0;
    virtual void OnMixedTranscodingStarted(NetworkError code,
                                           const std::string& message) = 0;
    virtual void OnMixedTranscodingStopped(NetworkError code,
                                           const std::string& message) = 0;
    virtual void OnCdnPublishingStarted(StreamType type,
                                        NetworkError code,
                                        const std::string& message) = 0;
    virtual void OnCdnPublishingStopped(StreamType type,
                                        NetworkError code,
                                        const std::string& message) = 0;
    virtual void OnThirdPartyCdnPublishingStarted(
        const std::string& url,
        NetworkError code,
        const std::string& message) = 0;
    virtual void OnThirdPartyCdnPublishingStopped(
        const std::string& url,
        NetworkError code,
        const std::string& message) = 0;
    virtual void OnStartPublishMediaStream(const std::string& task_id,
                                           NetworkError code,
                                           const std::string& message,
                                           const std::string& extra) = 0;
    virtual void OnUpdatePublishMediaStream(const std::string& task_id,
                                            NetworkError code,
                                            const std::string& message,
                                            const std::string& extra) = 0;
    virtual void OnStopPublishMediaStream(const std::string& task_id,
                                          NetworkError code,
                                          const std::string& message,
                                          const std::string& extra) = 0;
    virtual void OnCdnStreamStateChanged(const std::string& url,
                                         uint32_t status,
                                         NetworkError code,
                                         const std::string& message,
                                         const std::string& extra) = 0;
    virtual void OnStatsCollected(const VexaStats& stats) = 0;
    // Asked for, not told.
    virtual AudioDeviceStats GetAudioDeviceStats() = 0;
    virtual void OnNetworkQuality(
        const std::vector<VexaQualityInfo>& quality) = 0;
    // Progress of a speed test, then its end.
    virtual void OnSpeedTest(const SpeedInfo& result,
                             uint32_t index,
                             uint32_t total) = 0;
    virtual void OnSpeedTest(const SpeedInfo& result) = 0;
    virtual void OnRemoteVideoOutputStatusUpdate(
        const StreamOutputStatus& status) = 0;
    virtual void OnRemoteAudioOutputStatusUpdate(
        const StreamOutputStatus& status) = 0;
    virtual void OnUserEnter(std::vector<std::string>& user_ids) {}
    virtual void OnUserExit(std::vector<std::string>& user_ids) {}
    virtual void OnRequestAuxSeat(const NetworkError& code,
                                  const std::string& message) {}
    virtual ~Client() = default;
  };

  // The process-wide start-up parameters.
  struct GlobalInitParams {
    // Null: the storage of the global domain.
    scoped_refptr<mavel::PersistStorage> storage;
    // Given to every remote channel manager at its join.
    bool disable_av_sync = false;
  };

  // Once per process, before the first Create; later calls are ignored.
  static void Initialize(const GlobalInitParams& params);
  // One engine for one room session, owned by the caller until Destroy.
  // `logger` may be null (the engine makes its own).
  static Engine* Create(Client* client,
                        scoped_refptr<mavel::OnlineLogger> logger);
  // Callbacks stop at once; the engine ends now or when its leave is done.
  static void Destroy(Engine* engine);
  // Any time, any thread; the custom environment is refused.
  static void SetEnv(uint32_t sdk_app_id, ServerEnv env);
  static void SetLeaveRoomOnTerminateEnable(bool enable);

  // --- the operations of one engine: all on its main runner, except
  // DeliverPacket (the app transport's thread), AddMonitorEvent and
  // AddKeyPathPoint (any thread). Results come later as Client events. ---
  virtual int JoinRoom(const VexaInitParams& params) = 0;
  virtual int LeaveRoom() = 0;
  virtual void SwitchRoom(const SwitchRoomParams& params) = 0;
  virtual void SwitchRole(VexaRole role,
                          const std::string& private_map_key,
                          bool update_private_map_key) = 0;
  virtual void CreateAudioChannel(AudioSourceInterface* source) = 0;
  virtual scoped_refptr<LocalChannelBase> CreateVideoChannel(
      std::weak_ptr<VideoSourceInterface> source,
      StreamType type) = 0;
  virtual void DestroyChannel(StreamType type) = 0;
  virtual void Subscribe(const std::string& user_id,
                         mav_base::Optional<StreamType> type,
                         bool flag) = 0;
  virtual void Unsubscribe(const std::string& user_id,
                           StreamType type,
                           bool flag) = 0;
  virtual void Subscribe(MediaType media) = 0;
  virtual void Unsubscribe(MediaType media) = 0;
  virtual void SetPreferredRemoteVideo(StreamType type) = 0;
  virtual void SetUserPreferredRemoteVideo(const std::string& user_id,
                                           StreamType type) = 0;
  virtual void SetQosConfigParams(const QosConfigParams& params) = 0;
  // Packets the app's transport received; any length.
  virtual void DeliverPacket(const void* data,
                             size_t length,
                             const mav_net::IPEndPoint& sender,
                             TransportDelegate::Protocol protocol) = 0;
  virtual void SendCustomMessage(const CustomMessageParams& params) = 0;
  virtual void JoinOtherRoom(const CrossRoomLinkMicParams& params) = 0;
  virtual void LeaveOtherRoom(const CrossRoomLinkMicParams& params) = 0;
  virtual void StartSpeedTest(const SpeedTestParams& params) = 0;
  virtual void StopSpeedTest() = 0;
  virtual void SetRemoteAudioSelectorParams(
      const RemoteAudioSelectorParams& params) = 0;
  virtual void StartCdnPublishing(const std::string& stream_id,
                                  StreamType type) = 0;
  virtual void StopCdnPublishing() = 0;
  virtual void StartThirdPartyCdnPublishing(
      const ThirdPartyCdnConfig& config) = 0;
  virtual void StopThirdPartyCdnPublishing() = 0;
  virtual void StartMixedTranscoding(const MixedTranscodingConfig& config) = 0;
  virtual void StopMixedTranscoding() = 0;
  virtual void SetPerformanceMode(PerformanceMode mode) = 0;
  virtual scoped_refptr<mavel::OnlineLogger> GetLogger() const = 0;
  virtual void AddMonitorEvent(const EventReport& report) = 0;
  virtual void AddKeyPathPoint(const KeyPathPoint& point) = 0;
  virtual void SetSeiPayloadType(int payload_type) = 0;
  virtual void EnableReceiveSeiMessage(int payload_type, bool enable) = 0;
  virtual void SetFramework(mav_base::Optional<uint32_t> framework,
                            mav_base::Optional<uint32_t> component) = 0;
  virtual void SetCacheParams(const CacheParams& params) = 0;
  virtual void SetLogUploadMode(LogUploadMode mode) = 0;
  virtual void SendJsonCmd(const std::string& json) = 0;
  virtual void SetEncodedDataProcessingListener(
      const mav_base::Optional<std::weak_ptr<EncodedDataInterface>>&
          listener) = 0;
  virtual void UpdatePrivateMapKey(const std::string& key) = 0;
  virtual void SetChorusParam(const ChorusParam& param) = 0;
  virtual void SetPreferLocalIPStack(int stack) = 0;
  virtual void StartPublishMediaStream(
      const PublishTarget& target,
      const std::shared_ptr<StreamEncoderParam>& encoder,
      const std::shared_ptr<StreamMixingConfig>& mixing) = 0;
  virtual void UpdatePublishMediaStream(
      const std::string& task_id,
      const PublishTarget& target,
      const std::shared_ptr<StreamEncoderParam>& encoder,
      const std::shared_ptr<StreamMixingConfig>& mixing) = 0;
  virtual void StopPublishMediaStream(const std::string& task_id) = 0;
  // An empty optional removes the listener.
  virtual void SetAudioPacketExtraDataListener(
      const mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>>&
          listener) = 0;
  virtual void SetMixStreamSeiMode(MixStreamSeiMode mode) = 0;
  virtual void SetFixedTransportProtocol(TransportProtocol protocol) = 0;
  // User id to volume level; callable on any thread.
  virtual std::map<std::string, uint32_t> GetVolumeLevels() = 0;

 protected:
  Engine() = default;
  virtual ~Engine() = default;
};

}  // namespace vexa

#endif  // VEXA_ENGINE_ENGINE_H_
