// SignalInRoomRequests: what the signal manager asks of the access server
// while in the room (subscriptions, key frames, RPS acks, ARQ, abilities,
// custom messages, statistics reports, aux-video seats, media state), the
// room's settings (QoS scene, performance mode, log upload, chorus), and
// the switches of room and role and the cross-room links.
//
// Owned by SignalManager and living on its sequence; it reaches the
// manager only through Host. The delayed change of abilities is bound to
// this part's weak pointer.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_IN_ROOM_REQUESTS_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_IN_ROOM_REQUESTS_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/functional/cancelable_callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/signal/signal_task.h"
#include "vexa/signal_manager.h"
#include "vexa/signal_manager/signal_room_state.h"

namespace vexa {

class FunctionRequestStatsUtil;
class LocalChannelManager;
class MixedTranscodingManager;
class PublishMediaStreamManager;
class RemoteChannelManagerProxy;
class S2CResponseHeader;
class SignalTaskController;
class StatsCollector;
class SwitchRoleController;

class SignalInRoomRequests {
 public:
  // What the in-room requests need of the manager: the shared session
  // state, the engine and the collaborators a request or setting reaches
  // (each may be null but the mixing, publish, stats and switch-role
  // ones), what a task is made with and queued on, the packet path and
  // key, the test hooks for the device values and background state, and
  // the few manager steps a switch starts. Implemented by the manager,
  // which outlives this part; every call comes on the manager's sequence.
  class Host {
   public:
    virtual SignalRoomState& state() = 0;
    // The room state (internal::kRoomState...).
    virtual uint32_t GetRoomState() const = 0;
    virtual std::atomic<uint32_t>& quit_reason() = 0;
    virtual VexaRole role() const = 0;
    virtual std::string Prefix() const = 0;
    virtual mav_base::TimeTicks NowTicks() const = 0;
    virtual int64_t NowMs() const = 0;
    virtual void AddKeyPathPoint(uint32_t event, int64_t code) = 0;

    virtual SignalManager::Client* client() = 0;
    virtual LocalChannelManager* local_channel_manager() = 0;
    virtual RemoteChannelManagerProxy* remote_channel_manager() = 0;
    virtual MixedTranscodingManager* mixed_transcoding() = 0;
    virtual PublishMediaStreamManager* publish_manager() = 0;
    virtual StatsCollector* stats_collector() = 0;
    virtual FunctionRequestStatsUtil* function_stats() = 0;
    virtual SwitchRoleController* switch_role_controller() = 0;

    // What each in-room task is made with and queued on.
    virtual SignalTask::Client* task_client() = 0;
    virtual const scoped_refptr<mavel::OnlineLogger>& logger() const = 0;
    // Null: the real clock.
    virtual const mav_base::TickClock* tick_clock() const = 0;
    virtual SignalTaskController* task_controller() = 0;
    virtual uint32_t NextSeq() = 0;
    virtual void QueueInRoomTask(std::unique_ptr<SignalTask> task,
                                 const mavel::Buffer& frame,
                                 uint64_t hash) = 0;

    // The packet path, for answers and requests sent without a task.
    virtual S2CResponseHeader BuildAnswerHeader(uint32_t seq,
                                                uint32_t cmd,
                                                uint64_t tinyid) const = 0;
    virtual void SendOnServerChannel(const mavel::Buffer& frame,
                                     uint32_t cmd,
                                     uint32_t seq,
                                     uint32_t index) = 0;
    virtual mavel::CopyOnWriteBuffer BuildPacket(const uint8_t* data,
                                                 size_t size,
                                                 bool force_encrypt) = 0;
    virtual void SendPacket(const mavel::CopyOnWriteBuffer& buffer,
                            uint32_t channel_id) = 0;
    virtual const std::string& packet_key() const = 0;

    // Null unless a test set them.
    virtual const std::function<SignalManager::DeviceValues()>& device_reader()
        const = 0;
    virtual const std::function<int()>& background_source() const = 0;

    virtual uint32_t CurrentNetworkType() const = 0;
    virtual internal::AbilityOptionsSettings GetAbilityOptions(
        bool with_join_params) = 0;
    virtual bool CheckRoomId(uint32_t room_id,
                             const std::string& str_room_id) const = 0;
    virtual void RequestAccessServerInfo(const VexaInitParams& params) = 0;
    virtual void Reset(bool keep_enter_room, bool keep_remote_info) = 0;
    virtual void RequestLeaveRoom() = 0;

   protected:
    virtual ~Host() = default;
  };

  using LinkResultCallback =
      void (SignalManager::Client::*)(const CrossRoomLinkMicParams&,
                                      NetworkError,
                                      const std::string&);

  explicit SignalInRoomRequests(Host* host);
  SignalInRoomRequests(const SignalInRoomRequests&) = delete;
  SignalInRoomRequests& operator=(const SignalInRoomRequests&) = delete;
  ~SignalInRoomRequests();

  // --- in-room requests ------------------------------------------------
  // Entered with a known server channel: what every in-room request needs.
  bool CanSendInRoom() const;
  void Subscribe(const std::set<UserInfo>& users);
  void RequestKeyFrame(uint64_t tinyid, uint32_t stream_type);
  void SendKeyFrameRequest(const internal::StreamSource& source, bool task);
  void SendRpsAck(const internal::RpsAck& ack);
  void SendArq(const internal::ArqRequestData& request);
  void OnVideoDecodeAbilityChanged(const VideoDecodeAbility& ability);
  void HandleArqResponse(const mavel::CopyOnWriteBuffer& body);
  void AllowReceiveSubVideo(bool allowed);
  void HandleAuxVideoSeatResponse(internal::AuxVideoRequestType type,
                                  int32_t code,
                                  const std::string& message);
  void RequestChangeAbility();
  uint32_t GetStreamSeq(uint32_t stream_id);
  void SendCustomMessage(const CustomMessageParams& params);
  void SendJsonCmd(const std::string& cmd);
  SignalManager::DeviceValues ReadDeviceValues() const;
  void RequestStatsReport(
      const mav_base::Optional<LocalChannelStatsReport>& local,
      const std::vector<RemoteChannelStatsReport>& remotes);
  void HandleStatsReportResponse(const mavel::CopyOnWriteBuffer& body);
  void SetQosAppSceneByApi(uint32_t scene);
  void SetQosAppScene(uint32_t scene);
  void SwitchQosScene(uint32_t scene);
  void SwitchQosSceneIfNeeded(bool remote_users_empty);
  void SetPerformanceMode(uint32_t mode);
  void EnterPerformanceMode();
  void DoPerformanceCheck();
  void SetLogUploadMode(uint32_t mode);
  void EnableChorus(bool enable);
  void SetFramework(mav_base::Optional<uint32_t> framework,
                    mav_base::Optional<uint32_t> component);
  void ClearFunctionRequestStatsCache();
  internal::CryptoState GetCryptoState() const;
  void RequestAuxVideoSeat(internal::AuxVideoRequestType type);
  void RequestUpdateLocalMediaState(uint32_t media_state);
  void SendArqResponse(const internal::ServerArqResponseData& data);
  void NotifyAbilityOptionsChanged();
  void UpdateVideoQosForTcp(const VideoQoSControl& control);
  bool CheckRequestOperationValid(std::string* message) const;
  void SwitchRoom(const SwitchRoomParams& params);
  void SwitchRole(uint32_t role,
                  const std::string& private_map_key,
                  bool has_key);
  void RequestChangeRole(uint32_t role,
                         const std::string& private_map_key,
                         bool has_key);
  void JoinOtherRoom(const CrossRoomLinkMicParams& params);
  void LeaveOtherRoom(const CrossRoomLinkMicParams& params);
  // The task's cross-room parameters; empty ones when it carries none.
  static CrossRoomLinkMicParams CrossRoomParamsOf(const SignalTask* task);

  // --- room and role switches, cross-room links ---------------------------
  void NotifyJoinOtherRoomResult(const CrossRoomLinkMicParams& params,
                                 int32_t code,
                                 const std::string& message);
  void NotifyLeaveOtherRoomResult(const CrossRoomLinkMicParams& params,
                                  int32_t code,
                                  const std::string& message);
  void NotifyLinkResult(LinkResultCallback report,
                        const CrossRoomLinkMicParams& params,
                        int32_t code,
                        const std::string& message);

 private:
  Host* const host_;

  std::map<uint32_t, uint32_t> stream_seqs_;
  mav_base::CancelableOnceClosure pending_ability_change_;
  int64_t last_anchor_push_ms_ = 0;
  bool anchor_pushed_ = false;
  int32_t arq_unavailable_count_ = 0;
  uint32_t low_performance_count_ = 0;

  mav_base::WeakPtrFactory<SignalInRoomRequests> weak_factory_{this};
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_SIGNAL_IN_ROOM_REQUESTS_H_
