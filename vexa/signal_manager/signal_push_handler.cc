#include "vexa/signal_manager/signal_push_handler.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/remote_channel_manager_proxy.h"
#include "vexa/channel/remote_message_channel.h"
#include "vexa/internal/internal_utils.h"
#include "vexa/ping/ping_tool.h"
#include "vexa/signal/access_header_message.h"
#include "vexa/signal/control_requests.h"
#include "vexa/signal/custom_message_request.h"
#include "vexa/signal/enter_room_request.h"
#include "vexa/signal/publish_cdn_stream_requests.h"
#include "vexa/signal/s2c_response_header.h"
#include "vexa/signal/server_requests.h"
#include "vexa/signal_manager/signal_manager_common.h"
#include "vexa/signal_manager/signal_packet_receiver.h"

namespace vexa {

using namespace signal_manager_internal;

SignalPushHandler::SignalPushHandler(SignalManager* manager)
    : manager_(manager) {}

SignalPushHandler::~SignalPushHandler() = default;

void SignalPushHandler::OnUserListChanged(
    const std::vector<RemoteUserInfo>& entered,
    const std::vector<RemoteUserInfo>& left) {
  manager_->AddKeyPathPoint(kKppUserList, manager_->NowMs());
  std::vector<UserInfo> online;
  for (const RemoteUserInfo& user : entered) {
    manager_->room_state_.tinyid_to_user_id[user.tinyid] = user.user_id;
    UserInfo info;
    info.tinyid = user.tinyid;
    info.user_id = user.user_id;
    online.push_back(info);
  }
  if (!online.empty() && manager_->client_)
    manager_->client_->OnUserOnline(online);
  std::vector<UserInfo> offline;
  for (const RemoteUserInfo& user : left) {
    manager_->room_state_.tinyid_to_user_id.erase(user.tinyid);
    UserInfo info;
    info.tinyid = user.tinyid;
    info.user_id = user.user_id;
    offline.push_back(info);
  }
  if (!offline.empty() && manager_->client_)
    manager_->client_->OnUserOffline(offline);
  if (manager_->remote_channel_manager_)
    manager_->remote_channel_manager_->UpdateHostUserList(entered, left);
}

void SignalPushHandler::OnAvUserStateChanged(
    const std::vector<UserInfo>& entered,
    const std::vector<UserInfo>& changed,
    const std::vector<UserInfo>& exited) {
  if (manager_->remote_channel_manager_)
    manager_->remote_channel_manager_->UpdateAVUserList(entered, changed,
                                                        exited);
}

void SignalPushHandler::OnAvUserListChanged(
    const std::vector<std::string>& added,
    const std::vector<std::string>& removed) {
  if (!manager_->client_)
    return;
  if (!added.empty())
    manager_->client_->OnUserEnter(added);
  if (!removed.empty())
    manager_->client_->OnUserExit(removed);
}

void SignalPushHandler::OnRemoteUsersEmpty(bool empty) {
  manager_->SwitchQosSceneIfNeeded(empty);
  if (manager_->client_)
    manager_->client_->OnRemoteUsersEmpty(empty);
}

void SignalPushHandler::SendEmptyResponse(const AccessS2CRequest& request,
                                          uint32_t cmd) {
  S2CResponseHeader built =
      manager_->BuildAnswerHeader(request.GetSeq(), cmd, request.GetTinyid());
  EmptyResponse::Builder builder;
  builder.SetSdkAppId(manager_->room_state_.join_params.sdk_app_id)
      .SetHeader(&built);
  manager_->SendOnServerChannel(builder.Build().TakeBuffer(), cmd,
                                request.GetSeq(), 0);
}

void SignalPushHandler::HandleS2CRequest(const AccessS2CRequest& request,
                                         const mavel::CopyOnWriteBuffer& body,
                                         const mav_net::IPEndPoint& source,
                                         mav_base::TimeTicks time) {
  const uint32_t cmd = request.GetCmd();
  if (IsNeedToLogResponse(cmd)) {
    LOG(INFO) << manager_->Prefix() << "Signal: S2CRequest "
              << CommandToString(cmd) << ", seq:" << request.GetSeq()
              << ", tinyid:" << request.GetTinyid();
  }
  if (cmd == 0x2300) {
    HandleServerSubPacketRequest(request, body, source, time);
    return;
  }
  if (manager_->state_ != internal::kRoomStateJoinedRoom)
    return;
  if (request.GetRoomIndex() != manager_->room_state_.room_index) {
    LOG(WARNING) << manager_->Prefix()
                 << "S2CRequest, error room index: " << request.GetRoomIndex()
                 << " " << manager_->room_state_.room_index;
    const mav_base::TimeTicks now = manager_->NowTicks();
    if (manager_->room_state_.last_wrong_room_index_time.is_null()) {
      manager_->room_state_.last_wrong_room_index_time = now;
    } else if ((now - manager_->room_state_.last_wrong_room_index_time)
                   .InMicroseconds() > kWrongRoomIndexUs) {
      manager_->AddReceiveKeyPathPoint(kReceiveCodeWrongIndex);
      manager_->room_state_.last_wrong_room_index_time = now;
    }
    return;
  }
  switch (cmd) {
    case 0x2039:
      HandleServerPublishCDNStreamStateRequest(request, body);
      break;
    case 0x2100:
      HandleStreamingControlRequest(request, body);
      break;
    case 0x2102:
      HandleHostPushRequest(request, body);
      break;
    case 0x2108:
      HandleIncSyncRequest(request, body);
      break;
    case 0x210A:
      HandleServerKickOutRequest(request, body);
      break;
    case 0x210E:
      HandleServerPingPushRequest(request);
      break;
    case 0x2112:
      HandleServerRedirectPushRequest(request, body);
      break;
    case 0x2104:
      HandleServerVideoControlRequest(request, body);
      break;
    case 0x2106:
      // The local channel manager answers through SendArqResponse.
      HandleServerArqRequest(request, body);
      break;
    default:
      break;
  }
}

void SignalPushHandler::HandleHostPushRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  HostPushRequest push;
  const bool decoded = push.Init(body);
  // A push that lists nobody says that nobody publishes any more: kept as
  // it was, the last publisher to stop would never be reported gone.
  const bool lists_users =
      decoded && (push.HasAvUserList() || push.HasMixingRobotList());
  if (decoded && !manager_->room_state_.first_user_list_reported &&
      !lists_users) {
    manager_->room_state_.first_user_list_reported = true;
    if (manager_->client_)
      manager_->client_->OnFirstUserListReceived({});
  }
  if (lists_users) {
    bool robots_changed = false;
    if (push.HasMixingRobotList()) {
      std::vector<MixingRobotInfo> robots = push.GetMixingRobotList();
      if (manager_->remote_user_manager_.CheckIfMixingRobotListChanged(
              robots)) {
        mixing_robots_ = std::move(robots);
        robots_changed = true;
        if (manager_->remote_channel_manager_)
          manager_->remote_channel_manager_->UpdateMixingRobotList(
              mixing_robots_);
      }
    } else if (!mixing_robots_.empty()) {
      mixing_robots_.clear();
      if (manager_->remote_channel_manager_)
        manager_->remote_channel_manager_->UpdateMixingRobotList(
            mixing_robots_);
    }
    {
      std::vector<UserInfo> users =
          push.GetAvUserList(manager_->room_state_.tinyid);
      bool unchanged =
          users.size() == manager_->room_state_.av_user_list.size();
      for (size_t i = 0; unchanged && i < users.size(); ++i) {
        unchanged =
            users[i].tinyid == manager_->room_state_.av_user_list[i].tinyid &&
            users[i].media_state ==
                manager_->room_state_.av_user_list[i].media_state;
      }
      if (unchanged) {
        if (robots_changed) {
          manager_->remote_user_manager_.UpdateMixingRobotList(mixing_robots_);
          manager_->remote_user_manager_.HandleAvUserlistPush(
              request.GetSeq(), manager_->room_state_.av_user_list);
        }
      } else {
        manager_->room_state_.av_user_list = std::move(users);
        manager_->remote_user_manager_.UpdateMixingRobotList(mixing_robots_);
        manager_->remote_user_manager_.HandleAvUserlistPush(
            request.GetSeq(), manager_->room_state_.av_user_list);
        manager_->mixed_transcoding_->SetRemoteUserInfo(
            manager_->room_state_.av_user_list);
      }
    }
    if (manager_->local_channel_manager_) {
      mav_base::Optional<UserInfo> self =
          push.GetSelf(manager_->room_state_.tinyid);
      if (self)
        manager_->local_channel_manager_->OnMediaStateUpdated(
            self->media_state);
      else
        manager_->local_channel_manager_->OnMediaSeatCleared();
    }
    if (!manager_->room_state_.first_user_list_reported) {
      manager_->room_state_.first_user_list_reported = true;
      if (manager_->client_)
        manager_->client_->OnFirstUserListReceived(
            manager_->room_state_.av_user_list);
    }
  } else if (!manager_->room_state_.av_user_list.empty()) {
    LOG(INFO) << manager_->Prefix() << "HostPushRequest with empty userlist";
    manager_->room_state_.av_user_list.clear();
    if (!mixing_robots_.empty()) {
      mixing_robots_.clear();
      if (manager_->remote_channel_manager_)
        manager_->remote_channel_manager_->UpdateMixingRobotList(
            mixing_robots_);
      manager_->remote_user_manager_.UpdateMixingRobotList(mixing_robots_);
    }
    manager_->remote_user_manager_.HandleAvUserlistPush(request.GetSeq(), {});
    manager_->mixed_transcoding_->SetRemoteUserInfo({});
  }
  if (!lists_users && manager_->local_channel_manager_)
    manager_->local_channel_manager_->OnMediaSeatCleared();
  if (manager_->local_channel_manager_) {
    manager_->mixed_transcoding_->SetLocalMediaState(static_cast<MediaState>(
        manager_->local_channel_manager_->GetExpectMediaState()));
  }
  SendEmptyResponse(request, 0x2103);
}

void SignalPushHandler::HandleIncSyncRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  IncSyncRequest push;
  if (!push.Init(body))
    return;
  mav_base::Optional<UserSyncState> state = push.GetUserSyncState();
  if (state && state->tinyid != manager_->room_state_.tinyid) {
    manager_->remote_user_manager_.HandleIncSyncRequest(
        request.GetSeq(), push.GetSyncSeq(), *state);
  }
  SendEmptyResponse(request, 0x2109);
}

void SignalPushHandler::HandleStreamingControlRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  if (manager_->room_state_.server_type == 1)
    return;
  StreamingControlRequest push;
  if (push.Init(body)) {
    manager_->room_state_.control_options = push.GetControlOptions();
    for (VideoQoSControl& c :
         manager_->room_state_.control_options.video_controls) {
      if (manager_->room_state_.join_params.mode == 1 &&
          c.encoder_option_switch != 0)
        c.pacing_send_bitrate = 0;
      if (c.encoder_mode == -1)
        c.encoder_mode = IsUnlimitedGopEnabled(c.stream_type) ? 1 : 0;
    }
    if (manager_->local_channel_manager_)
      manager_->local_channel_manager_->OnControlOptionsChanged(
          manager_->room_state_.control_options);
    // In a chorus the jitter buffers keep the chorus settings.
    if (!manager_->room_state_.chorus && manager_->remote_channel_manager_) {
      if (push.HasCacheParams())
        manager_->remote_channel_manager_->SetCacheParams(
            push.GetCacheParams());
      if (push.HasNetEQParams())
        manager_->remote_channel_manager_->SetNetEQParams(
            push.GetNetEQParams());
    }
  }
  SendEmptyResponse(request, 0x2101);
}

void SignalPushHandler::HandleServerKickOutRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  KickOutRequest push;
  if (!push.Init(body))
    return;
  const int32_t code = push.GetCode();
  const std::string reason = push.GetReason();
  LOG(WARNING) << manager_->Prefix()
               << "Network: onReceiveKickOutPush. RoomID: "
               << request.GetRoomId() << " tinyid: " << request.GetTinyid()
               << " code: " << code << " reason: " << reason;
  if (manager_->client_)
    manager_->client_->OnKickOut(code, reason);
  SendEmptyResponse(request, 0x210B);
}

void SignalPushHandler::HandleServerArqRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  ServerArqRequest push;
  if (!push.Init(body) || !manager_->local_channel_manager_)
    return;
  internal::ServerArqRequestData data;
  data.requests = push.GetArqs();
  data.seq = request.GetSeq();
  data.tinyid = request.GetTinyid();
  manager_->local_channel_manager_->OnArqRequest(data);
}

void SignalPushHandler::HandleServerVideoControlRequest(
    const AccessS2CRequest&,
    const mavel::CopyOnWriteBuffer& body) {
  ServerVideoControlRequest push;
  if (!push.Init(body) || !manager_->local_channel_manager_)
    return;
  if (push.GetOptions()) {
    manager_->local_channel_manager_->OnRpsAck(push.GetRpsAck());
    return;
  }
  LOG(INFO) << manager_->Prefix() << "Received Server KeyFrameRequest";
  manager_->local_channel_manager_->OnKeyFrameRequest(
      push.GetKeyFrameRequest());
}

bool SignalPushHandler::IsUnlimitedGopEnabled(uint32_t stream_type) const {
  const uint32_t bit = internal::StreamTypeToVideoSupportBitMask(stream_type);
  return bit != 0 && (manager_->room_state_.unlimited_gop_mask & bit) != 0;
}

void SignalPushHandler::HandleServerPingPushRequest(
    const AccessS2CRequest& request) {
  SendEmptyResponse(request, 0x210F);
  if (manager_->ping_tool_)
    manager_->ping_tool_->RequestPingFromServer();
}

void SignalPushHandler::HandleServerRedirectPushRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  RoomRedirectRequest push;
  if (!push.Init(body))
    return;
  SendEmptyResponse(request, 0x2113);
  LOG(INFO) << manager_->Prefix()
            << "Network: Server redirect push occurred, reason: "
            << push.GetRedirectReason();
  manager_->room_state_.redirect_code =
      static_cast<uint32_t>(push.GetRedirectCode());
  manager_->room_state_.enter_room_reason = kEnterRoomReasonRedirect;
  if (manager_->local_channel_manager_)
    manager_->local_channel_manager_->Pause();
  manager_->ScheduleReconnect(mav_base::TimeDelta(), false, true);
  manager_->AddKeyPathPoint(kKppTimeoutRejoin);
}

void SignalPushHandler::HandleServerPublishCDNStreamStateRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  PublishCdnStreamStateRequest push;
  if (!push.Init(body))
    return;
  if (manager_->client_) {
    manager_->client_->OnCdnStreamStateChanged(
        push.GetPublishUrl(), push.GetPublishCdnStreamState(), 0,
        push.GetErrorMsg(), std::string());
  }
  SendEmptyResponse(request, 0x203A);
}

void SignalPushHandler::HandleServerSubPacketRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body,
    const mav_net::IPEndPoint& source,
    mav_base::TimeTicks time) {
  SubPacketRequest push;
  if (!push.Init(body))
    return;
  internal::SubPacketInfo info;
  info.group_id = push.GetPacketGroupId();
  info.total_count = push.GetPacketTotalCount();
  info.index = push.GetPacketIndex();
  info.body = push.GetPacketBody();
  // A piece that cannot belong to any packet is dropped like one that does
  // not decode.
  if (info.total_count == 0 || info.total_count > kMaxSubPacketCount ||
      info.index >= info.total_count) {
    return;
  }
  internal::SubPacketKey key;
  key.group_id = info.group_id;
  key.sender = source;
  auto it = manager_->sub_packet_groups_.find(key);
  if (it == manager_->sub_packet_groups_.end()) {
    it = manager_->sub_packet_groups_
             .emplace(key, std::make_pair(
                               time, std::vector<internal::SubPacketInfo>()))
             .first;
  }
  std::vector<internal::SubPacketInfo>& pieces = it->second.second;
  // The group keeps the count of its first piece (every kept piece carries
  // it): a piece telling another count belongs to no packet of this group.
  if (!pieces.empty() && pieces.front().total_count != info.total_count) {
    LOG(WARNING) << manager_->Prefix() << "Sub packet of group "
                 << info.group_id << " index " << info.index << " counts "
                 << info.total_count << " pieces, the group "
                 << pieces.front().total_count << ": dropped";
    return;
  }
  // A repeated index keeps the piece first received.
  auto at = std::lower_bound(pieces.begin(), pieces.end(), info);
  if (at == pieces.end() || !(*at == info))
    pieces.insert(at, info);
  size_t bytes = 0;
  for (const internal::SubPacketInfo& piece : pieces)
    bytes += piece.body.size();
  if (bytes > kMaxSubPacketGroupBytes) {
    // No answer: the sender learns nothing from a group it overran.
    manager_->sub_packet_groups_.erase(it);
    return;
  }
  // Distinct indices, each below the count: complete when all are here.
  if (pieces.size() == info.total_count) {
    std::string whole;
    whole.reserve(bytes);
    for (const internal::SubPacketInfo& piece : pieces)
      whole += piece.body;
    manager_->sub_packet_groups_.erase(it);
    mavel::CopyOnWriteBuffer packet(
        reinterpret_cast<const uint8_t*>(whole.data()), whole.size());
    FrameParts parts;
    if (!SplitFrame(packet, &parts))
      return;
    manager_->receiver_->DispatchSignalFromAccessServer(packet, source, time);
  }
  SendServerSubPacketResponse(request, info.group_id, info.index, 0x2301);
  if (manager_->sub_packet_groups_.size() > kMaxSubPacketGroups) {
    auto oldest = manager_->sub_packet_groups_.begin();
    for (auto g = manager_->sub_packet_groups_.begin();
         g != manager_->sub_packet_groups_.end(); ++g) {
      if (g->second.first < oldest->second.first)
        oldest = g;
    }
    manager_->sub_packet_groups_.erase(oldest);
  }
}

void SignalPushHandler::SendServerSubPacketResponse(
    const AccessS2CRequest& request,
    uint32_t group_id,
    uint32_t packet_index,
    uint32_t cmd) {
  if (!manager_->room_state_.entered_channel_id)
    return;
  S2CResponseHeader built =
      manager_->BuildAnswerHeader(request.GetSeq(), cmd, request.GetTinyid());
  SubPacketResponse::Builder builder;
  builder.SetSdkAppId(manager_->room_state_.join_params.sdk_app_id)
      .SetHeader(&built)
      .SetPacketGroupId(group_id)
      .SetPacketIndex(packet_index);
  manager_->SendOnServerChannel(builder.Build().TakeBuffer(), cmd,
                                request.GetSeq(), packet_index);
}

void SignalPushHandler::HandleCustomMessage(
    const AccessChannelHeader& header,
    const mavel::CopyOnWriteBuffer& body) {
  if (manager_->state_ != internal::kRoomStateJoinedRoom)
    return;
  if (header.GetCmd() == 0x2403)
    HandleSendCustomMsgPushRequest(header, body);
  else if (header.GetCmd() == 0x2402)
    HandleSendCustomMsgResponse(header);
}

void SignalPushHandler::HandleSendCustomMsgPushRequest(
    const AccessChannelHeader& header,
    const mavel::CopyOnWriteBuffer& body) {
  CustomMessagePushRequest push;
  if (!push.Init(body))
    return;
  const std::string user_id =
      manager_->room_state_.tinyid_to_user_id[header.GetTinyid()];
  if (manager_->message_channel_)
    manager_->message_channel_->HandleS2CPushCustomMsg(header, push, user_id);
  SendCustomMsgPushResponse(header);
}

void SignalPushHandler::HandleSendCustomMsgResponse(
    const AccessChannelHeader& header) {
  if (SignalTask* task =
          manager_->task_controller_->PeekTask(header.GetSeq())) {
    if (!(task->sequenced() && task->retries_left() > 0 &&
          header.GetReturnCode() == -102078)) {
      std::unique_ptr<SignalTask> owned =
          manager_->task_controller_->RemoveTaskBySeq(header.GetSeq());
      manager_->task_controller_->ExecuteNextSequencedTaskIfNeeded(owned.get());
    } else {
      return;
    }
  }
  if (manager_->client_)
    manager_->client_->OnCustomMessageSent(header.GetStreamId(),
                                           header.GetStreamSeq());
}

void SignalPushHandler::SendCustomMsgPushResponse(
    const AccessChannelHeader& header) {
  CustomMessagePushResponse::Builder builder;
  builder.SetSeq(header.GetSeq())
      .SetSdkAppId(manager_->room_state_.join_params.sdk_app_id)
      .SetTinyId(manager_->room_state_.tinyid)
      .SetRoomId(manager_->room_state_.room_id)
      .SetRoomIndex(manager_->room_state_.room_index)
      .SetLocationId(manager_->room_state_.location_id)
      .SetStreamId(header.GetStreamId())
      .SetReliable(false)
      .SetOrdered(false)
      .SetStreamSeq(header.GetStreamSeq());
  builder.SetReturnCode(0).SetReturnMsg("OK");
  builder.SetBodyTinyId(header.GetTinyid())
      .SetBodyStreamId(header.GetStreamId())
      .SetBodyStreamSeq(header.GetStreamSeq());
  manager_->SendOnServerChannel(builder.Build().TakeBuffer(), 0x2404,
                                header.GetSeq(), 0);
}

}  // namespace vexa
