// SignalJoinFlow: how the signal manager gets into a room. It checks the
// join parameters, asks the signal servers for access (a stored token, or
// a key exchange) through the staggered queries of the server candidates,
// fetches the server configuration and enters the room on the access
// server the answer names.
//
// Owned by SignalManager and living on its sequence (the engine's main
// business queue). It keeps the join's keys, tokens and overload deadlines
// and reaches the rest of the session through the manager. The staggered
// queries it posts to itself are bound to its own weak pointer, so they
// are dropped once the manager (and with it this part) is gone.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_JOIN_FLOW_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_JOIN_FLOW_H_

#include "vexa/signal_manager.h"

namespace vexa {

class AbilityOptions;

class SignalJoinFlow {
 public:
  explicit SignalJoinFlow(SignalManager* manager);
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
  // The owner, whose session state this part works on; outlives it.
  SignalManager* const manager_;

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
