// SignalInRoomRequests: what the signal manager asks of the access server
// while in the room (subscriptions, key frames, RPS acks, ARQ, abilities,
// custom messages, statistics reports, aux-video seats, media state), the
// room's settings (QoS scene, performance mode, log upload, chorus), and
// the switches of room and role and the cross-room links.
//
// Owned by SignalManager and living on its sequence. The delayed change of
// abilities is bound to this part's weak pointer.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_IN_ROOM_REQUESTS_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_IN_ROOM_REQUESTS_H_

#include "vexa/signal_manager.h"

namespace vexa {

class SignalInRoomRequests {
 public:
  explicit SignalInRoomRequests(SignalManager* manager);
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
  void NotifyLinkResult(SignalManager::LinkResultCallback report,
                        const CrossRoomLinkMicParams& params,
                        int32_t code,
                        const std::string& message);

 private:
  // The owner, whose session state this part works on; outlives it.
  SignalManager* const manager_;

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
