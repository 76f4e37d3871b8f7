// SignalJoinFlow: how the signal manager gets into a room. It checks the
// join parameters, asks the signal servers for access (a stored token, or
// a key exchange) through the staggered queries of the server candidates,
// fetches the server configuration and enters the room on the access
// server the answer names.
//
// Owned by SignalManager and living on its sequence (the engine's main
// business queue). It keeps the join's keys, tokens and overload deadlines
// and reaches the rest of the session through Host. The staggered
// queries it posts to itself are bound to its own weak pointer, so they
// are dropped once the manager (and with it this part) is gone.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_JOIN_FLOW_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_JOIN_FLOW_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/log/online_logger.h"
#include "net/base/ip_endpoint.h"
#include "vexa/common/transport_protocol.h"
#include "vexa/signal/signal_task.h"
#include "vexa/signal_manager.h"
#include "vexa/signal_manager/signal_room_state.h"

namespace vexa {

class AbilityOptions;
class BizInfoParser;
class LocalChannelManager;
class MixedTranscodingManager;
class PacketCrypto;
class PingTool;
class PublishMediaStreamManager;
class RemoteChannelManagerProxy;
class RemoteMessageChannel;
class RemoteUserManager;
class SignalKeepAlive;
class SignalPublishing;
class SignalServerResolver;
class SignalTaskController;
class StatsCollector;
class StorageProxy;
class SwitchRoleController;

class SignalJoinFlow {
 public:
  // What the join needs of the manager: the shared session state and the
  // room state it moves, the engine and the collaborators (each may be
  // null but the storage, user, mixing, publish, stats and switch-role
  // ones), what a task is made with and queued on, the signal and access
  // servers with the pending access query, the packet crypto and
  // channels, the test hook for the local IP stack, the parts an enter
  // hands on to, and the manager steps a join runs. Implemented by the
  // manager, which outlives this part; every call comes on the manager's
  // sequence.
  class Host {
   public:
    virtual SignalRoomState& state() = 0;
    // The room state (internal::kRoomState...), read and moved here.
    virtual std::atomic<uint32_t>& room_state() = 0;
    virtual std::atomic<uint32_t>& quit_reason() = 0;
    virtual VexaRole role() const = 0;
    virtual std::string Prefix() const = 0;
    virtual mav_base::TimeTicks NowTicks() const = 0;
    virtual int64_t NowWallMs() const = 0;
    virtual void AddKeyPathPoint(uint32_t event, int64_t code) = 0;
    virtual void SetConnectionState(uint32_t state) = 0;

    virtual SignalManager::Client* client() = 0;
    virtual mavel::EnvironmentConfig* environment() = 0;
    virtual SignalServerResolver* resolver() = 0;
    virtual StorageProxy* storage_proxy() = 0;
    virtual PingTool* ping_tool() = 0;
    virtual LocalChannelManager* local_channel_manager() = 0;
    virtual RemoteChannelManagerProxy* remote_channel_manager() = 0;
    virtual RemoteUserManager& remote_user_manager() = 0;
    virtual MixedTranscodingManager* mixed_transcoding() = 0;
    virtual PublishMediaStreamManager* publish_manager() = 0;
    virtual StatsCollector* stats_collector() = 0;
    virtual SwitchRoleController* switch_role_controller() = 0;
    virtual BizInfoParser& biz_info_parser() = 0;
    virtual std::unique_ptr<RemoteMessageChannel>& message_channel() = 0;

    // What each task is made with and queued on.
    virtual SignalTask::Client* task_client() = 0;
    virtual const scoped_refptr<mavel::OnlineLogger>& logger() const = 0;
    // Null: the real clock.
    virtual const mav_base::TickClock* tick_clock() const = 0;
    virtual SignalTaskController* task_controller() = 0;
    virtual uint32_t NextSeq() = 0;

    virtual SignalManager::SignalServerCandidate& signal_candidates() = 0;
    virtual std::vector<SignalManager::ServerCandidate>&
    access_candidates() = 0;
    virtual std::unique_ptr<SignalTask>& access_query_task() = 0;

    virtual PacketCrypto& crypto() = 0;
    virtual mavel::CopyOnWriteBuffer BuildPacket(const uint8_t* data,
                                                 size_t size,
                                                 bool force_encrypt) = 0;
    virtual uint32_t CreateNetworkChannel(const mav_net::IPEndPoint& endpoint,
                                          TransportProtocol protocol) = 0;
    virtual void DestroyAllNetworkChannels() = 0;

    // Null unless a test set it.
    virtual const std::function<int()>& detect_ip_stack() const = 0;

    // The parts an enter or a failed join hands on to.
    virtual SignalKeepAlive& keep_alive() = 0;
    virtual SignalPublishing& publishing() = 0;

    virtual void Reset(bool keep_enter_room, bool keep_remote_info) = 0;
    virtual void RequestLeaveRoom() = 0;
    virtual void SetQosAppScene(uint32_t scene) = 0;
    virtual void SwitchQosSceneIfNeeded(bool remote_users_empty) = 0;
    virtual void AllowReceiveSubVideo(bool allowed) = 0;

   protected:
    virtual ~Host() = default;
  };

  explicit SignalJoinFlow(Host* host);
  SignalJoinFlow(const SignalJoinFlow&) = delete;
  SignalJoinFlow& operator=(const SignalJoinFlow&) = delete;
  ~SignalJoinFlow();

  bool CheckRoomId(uint32_t room_id, const std::string& str_room_id) const;
  SignalManager::CheckResult CheckJoinRoomParam(
      const VexaInitParams& params) const;
  bool IsSameRoom(const VexaInitParams& params) const;
  std::string RoomIdText() const;
  void SetPreferLocalIPStack(int stack);
  void SetFixedTransportProtocol(TransportProtocol protocol);
  void JoinRoom(const VexaInitParams& params);

  // --- join (access query) ---------------------------------------------
  void SetEnvAndChangeDomains(uint32_t sdk_app_id);
  void EnsureFreshJoinRoom(const VexaInitParams& params);
  void RestoreTokens();
  void RequestAccessServerInfo(const VexaInitParams& params);
  void SetupSignalServerCandidates(int local_ip_stack);
  void OnAddressResolved(const std::vector<internal::ServerInfo>& servers);
  void RequestInfoToAllServer(uint32_t seq,
                              uint32_t cmd,
                              const mavel::CopyOnWriteBuffer& packet);
  void RequestInfoToServer(uint32_t seq,
                           uint32_t cmd,
                           const mavel::CopyOnWriteBuffer& packet,
                           const SignalManager::ServerCandidate& candidate);
  void HandleQueryAccessResponse(const SignalHeaderMessage& head,
                                 const mavel::CopyOnWriteBuffer& body,
                                 const mav_net::IPEndPoint& source,
                                 mav_base::TimeTicks time,
                                 TransportProtocol protocol);

  // --- configuration and entering --------------------------------------
  void RequestQueryConfig();
  void HandleQueryConfigResponse(const mavel::CopyOnWriteBuffer& body);
  void SetQosAppSceneByServerConfig(uint32_t scene);
  internal::AbilityOptionsSettings GetAbilityOptions(bool with_join_params);
  // The abilities of the enter and of a change of abilities, with the
  // scene each announces.
  static AbilityOptions BuildAbilityOptions(
      const internal::AbilityOptionsSettings& settings,
      uint32_t qos_app_scene);
  void RequestEnterRoom(const mav_net::IPEndPoint& endpoint,
                        TransportProtocol protocol);
  bool TryEnterRoom();
  void HandleEnterRoomResponse(const AccessC2SResponse& header,
                               const mavel::CopyOnWriteBuffer& body,
                               const mav_net::IPEndPoint& source,
                               mav_base::TimeTicks time,
                               const SignalTask* task);
  void HandleEnterRoomSignalError(int32_t code, const std::string& message);

 private:
  Host* const host_;

  uint32_t access_query_seq_ = 0;
  std::string aes_key_;
  std::string token_;
  int64_t token_expiry_wall_ms_ = 0;
  std::string enter_room_key_;
  std::string signal_public_key_;
  mav_base::Optional<uint32_t> client_public_ip_;
  int64_t anchor_overload_deadline_ms_ = 0;
  int64_t audience_overload_deadline_ms_ = 0;
  int prefer_local_ip_stack_ = 0;
  bool env_dirty_ = true;
  int32_t env_id_ = 0;

  mav_base::WeakPtrFactory<SignalJoinFlow> weak_factory_{this};
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_SIGNAL_JOIN_FLOW_H_
