// SignalPushHandler: what the access server pushes to the signal manager.
// Host pushes and user-list syncs, streaming and video control, kick-outs,
// redirects, the server's ARQ and key-frame requests, CDN stream states,
// the custom-message channel, and the packets sent in pieces (sub-packets),
// put together again here before they are dispatched.
//
// Owned by SignalManager and living on its sequence; every push it answers
// goes out on the manager's server channel. It reaches the manager only
// through Host.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_PUSH_HANDLER_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_PUSH_HANDLER_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/memory/weak_ptr.h"
#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "net/base/ip_endpoint.h"
#include "vexa/internal/internal_types.h"
#include "vexa/signal_manager.h"
#include "vexa/signal_manager/signal_room_state.h"

namespace vexa {

class AccessChannelHeader;
class AccessS2CRequest;
class LocalChannelManager;
class MixedTranscodingManager;
class PingTool;
class RemoteChannelManagerProxy;
class RemoteMessageChannel;
class RemoteUserManager;
class S2CResponseHeader;
class SignalTaskController;

class SignalPushHandler {
 public:
  // What the push handler needs of the manager: the shared session state,
  // the engine and the manager's collaborators the pushes reach (each may
  // be null but the user manager), the server channel its answers go out
  // on, and the few manager steps a push starts. Implemented by the
  // manager, which outlives the handler; every call comes on the
  // manager's sequence.
  class Host {
   public:
    virtual SignalRoomState& state() = 0;
    // The room state (internal::kRoomState...).
    virtual uint32_t GetRoomState() const = 0;
    virtual std::string Prefix() const = 0;
    virtual mav_base::TimeTicks NowTicks() const = 0;
    virtual int64_t NowMs() const = 0;
    virtual void AddKeyPathPoint(uint32_t event, int64_t code) = 0;
    virtual void AddReceiveKeyPathPoint(int64_t code) = 0;

    virtual SignalManager::Client* client() = 0;
    virtual RemoteUserManager& remote_user_manager() = 0;
    virtual LocalChannelManager* local_channel_manager() = 0;
    virtual RemoteChannelManagerProxy* remote_channel_manager() = 0;
    virtual MixedTranscodingManager* mixed_transcoding() = 0;
    virtual PingTool* ping_tool() = 0;
    virtual RemoteMessageChannel* message_channel() = 0;
    virtual SignalTaskController* task_controller() = 0;

    virtual S2CResponseHeader BuildAnswerHeader(uint32_t seq,
                                                uint32_t cmd,
                                                uint64_t tinyid) const = 0;
    virtual void SendOnServerChannel(const mavel::Buffer& frame,
                                     uint32_t cmd,
                                     uint32_t seq,
                                     uint32_t index) = 0;

    virtual void SwitchQosSceneIfNeeded(bool remote_users_empty) = 0;
    virtual void ScheduleReconnect(mav_base::TimeDelta delay,
                                   bool keep_enter_room,
                                   bool keep_remote_info) = 0;
    // A packet put together from sub-packets, checked as received.
    virtual void DispatchSignalFromAccessServer(
        const mavel::CopyOnWriteBuffer& packet,
        const mav_net::IPEndPoint& source,
        mav_base::TimeTicks time) = 0;

   protected:
    virtual ~Host() = default;
  };

  explicit SignalPushHandler(Host* host);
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

  size_t sub_packet_group_count() const { return sub_packet_groups_.size(); }

 private:
  Host* const host_;

  // The pieces of each packet sent in sub-packets, with the time of the
  // group's first piece.
  std::map<internal::SubPacketKey,
           std::pair<mav_base::TimeTicks, std::vector<internal::SubPacketInfo>>>
      sub_packet_groups_;

  std::vector<MixingRobotInfo> mixing_robots_;

  mav_base::WeakPtrFactory<SignalPushHandler> weak_factory_{this};
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_SIGNAL_PUSH_HANDLER_H_
