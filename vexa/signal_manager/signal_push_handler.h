// SignalPushHandler: what the access server pushes to the signal manager.
// Host pushes and user-list syncs, streaming and video control, kick-outs,
// redirects, the server's ARQ and key-frame requests, CDN stream states,
// the custom-message channel, and the packets sent in pieces (sub-packets),
// put together again here before they are dispatched.
//
// Owned by SignalManager and living on its sequence; every push it answers
// goes out on the manager's server channel.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_PUSH_HANDLER_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_PUSH_HANDLER_H_

#include "vexa/signal_manager.h"

namespace vexa {

class SignalPushHandler {
 public:
  explicit SignalPushHandler(SignalManager* manager);
  SignalPushHandler(const SignalPushHandler&) = delete;
  SignalPushHandler& operator=(const SignalPushHandler&) = delete;
  ~SignalPushHandler();

  void OnUserListChanged(const std::vector<RemoteUserInfo>& entered,
                         const std::vector<RemoteUserInfo>& left);
  void OnAvUserStateChanged(const std::vector<UserInfo>& added,
                            const std::vector<UserInfo>& changed,
                            const std::vector<UserInfo>& removed);
  void OnAvUserListChanged(const std::vector<std::string>& added,
                           const std::vector<std::string>& removed);
  void OnRemoteUsersEmpty(bool empty);
  void SendEmptyResponse(const AccessS2CRequest& request, uint32_t cmd);
  // Server requests (pushes).
  void HandleS2CRequest(const AccessS2CRequest& request,
                        const mavel::CopyOnWriteBuffer& body,
                        const mav_net::IPEndPoint& source,
                        mav_base::TimeTicks time);
  void HandleHostPushRequest(const AccessS2CRequest& request,
                             const mavel::CopyOnWriteBuffer& body);
  void HandleIncSyncRequest(const AccessS2CRequest& request,
                            const mavel::CopyOnWriteBuffer& body);
  void HandleStreamingControlRequest(const AccessS2CRequest& request,
                                     const mavel::CopyOnWriteBuffer& body);
  void HandleServerKickOutRequest(const AccessS2CRequest& request,
                                  const mavel::CopyOnWriteBuffer& body);
  // Retransmissions and key frames the server asks of the local channels.
  void HandleServerArqRequest(const AccessS2CRequest& request,
                              const mavel::CopyOnWriteBuffer& body);
  void HandleServerVideoControlRequest(const AccessS2CRequest& request,
                                       const mavel::CopyOnWriteBuffer& body);
  bool IsUnlimitedGopEnabled(uint32_t stream_type) const;
  void HandleServerPingPushRequest(const AccessS2CRequest& request);
  void HandleServerRedirectPushRequest(const AccessS2CRequest& request,
                                       const mavel::CopyOnWriteBuffer& body);
  void HandleServerPublishCDNStreamStateRequest(
      const AccessS2CRequest& request,
      const mavel::CopyOnWriteBuffer& body);
  void HandleServerSubPacketRequest(const AccessS2CRequest& request,
                                    const mavel::CopyOnWriteBuffer& body,
                                    const mav_net::IPEndPoint& source,
                                    mav_base::TimeTicks time);
  void SendServerSubPacketResponse(const AccessS2CRequest& request,
                                   uint32_t group_id,
                                   uint32_t packet_index,
                                   uint32_t cmd);
  // The custom-message channel.
  void HandleCustomMessage(const AccessChannelHeader& header,
                           const mavel::CopyOnWriteBuffer& body);
  void HandleSendCustomMsgPushRequest(const AccessChannelHeader& header,
                                      const mavel::CopyOnWriteBuffer& body);
  void HandleSendCustomMsgResponse(const AccessChannelHeader& header);
  void SendCustomMsgPushResponse(const AccessChannelHeader& header);

 private:
  // The owner, whose session state this part works on; outlives it.
  SignalManager* const manager_;

  std::vector<MixingRobotInfo> mixing_robots_;

  mav_base::WeakPtrFactory<SignalPushHandler> weak_factory_{this};
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_SIGNAL_PUSH_HANDLER_H_
