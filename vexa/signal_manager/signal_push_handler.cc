/*
 * Acts on what the server pushes over the signal channel and sends the answers. HandleS2CRequest
 * filters requests by room state and room index and picks a handler by command; the handler
 * decodes the body, updates the shared room state, tells the client and the channel managers, and
 * usually answers with the request's seq. Pieces of a split packet skip that filter: they are
 * gathered per sender and group, and the joined packet goes back into the manager's dispatch.
 * Custom messages come in separately through HandleCustomMessage. The user callbacks at the top
 * pass list changes on and keep the tinyid to user id map that custom messages are named from.
 */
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

namespace vexa {

using namespace signal_manager_internal;

SignalPushHandler::SignalPushHandler(Host* host) : host_(host) {}

SignalPushHandler::~SignalPushHandler() = default;

// Entered users are handled before those who left, so a tinyid in both lists is reported online,
// then offline, and ends up out of the map. The map is updated before the matching client
// callback, which therefore already finds the new names.
void SignalPushHandler::OnUserListChanged(
    const std::vector<RemoteUserInfo>& entered,
    const std::vector<RemoteUserInfo>& left) {
  host_->AddKeyPathPoint(kKppUserList, host_->NowMs());
  std::vector<UserInfo> online;
  for (const RemoteUserInfo& user : entered) {
    // Overwrites the entry of a known tinyid, so the latest user_id wins.
    host_->state().tinyid_to_user_id[user.tinyid] = user.user_id;
    UserInfo info;
    info.tinyid = user.tinyid;
    info.user_id = user.user_id;
    online.push_back(info);
  }
  if (!online.empty() && host_->client())
    host_->client()->OnUserOnline(online);
  std::vector<UserInfo> offline;
  for (const RemoteUserInfo& user : left) {
    host_->state().tinyid_to_user_id.erase(user.tinyid);
    UserInfo info;
    info.tinyid = user.tinyid;
    info.user_id = user.user_id;
    offline.push_back(info);
  }
  if (!offline.empty() && host_->client())
    host_->client()->OnUserOffline(offline);
  // Gets both lists even when they are empty, unlike the client, which is called only for a list
  // with users in it.
  if (host_->remote_channel_manager())
    host_->remote_channel_manager()->UpdateHostUserList(entered, left);
}

void SignalPushHandler::OnAvUserStateChanged(
    const std::vector<UserInfo>& entered,
    const std::vector<UserInfo>& changed,
    const std::vector<UserInfo>& exited) {
  if (host_->remote_channel_manager())
    host_->remote_channel_manager()->UpdateAVUserList(entered, changed, exited);
}

// Enters are reported before exits, and an empty list causes no callback.
void SignalPushHandler::OnAvUserListChanged(
    const std::vector<std::string>& added,
    const std::vector<std::string>& removed) {
  if (!host_->client())
    return;
  if (!added.empty())
    host_->client()->OnUserEnter(added);
  if (!removed.empty())
    host_->client()->OnUserExit(removed);
}

void SignalPushHandler::OnRemoteUsersEmpty(bool empty) {
  // Done first and without regard to the client, so the scene follows the room even when no client
  // is set.
  host_->SwitchQosSceneIfNeeded(empty);
  if (host_->client())
    host_->client()->OnRemoteUsersEmpty(empty);
}

// cmd is the command of the answer, not of the request. The callers pass the request's command
// plus one, for example 0x2103 for 0x2102. Seq and tinyid are echoed from the request so that the
// answer can be matched to it.
void SignalPushHandler::SendEmptyResponse(const AccessS2CRequest& request,
                                          uint32_t cmd) {
  S2CResponseHeader built =
      host_->BuildAnswerHeader(request.GetSeq(), cmd, request.GetTinyid());
  EmptyResponse::Builder builder;
  builder.SetSdkAppId(host_->state().join_params.sdk_app_id).SetHeader(&built);
  host_->SendOnServerChannel(builder.Build().TakeBuffer(), cmd,
                             request.GetSeq(), 0);
}

void SignalPushHandler::HandleS2CRequest(const AccessS2CRequest& request,
                                         const mavel::CopyOnWriteBuffer& body,
                                         const mav_net::IPEndPoint& source,
                                         mav_base::TimeTicks time) {
  const uint32_t cmd = request.GetCmd();
  if (IsNeedToLogResponse(cmd)) {
    LOG(INFO) << host_->Prefix() << "Signal: S2CRequest "
              << CommandToString(cmd) << ", seq:" << request.GetSeq()
              << ", tinyid:" << request.GetTinyid();
  }
  // Taken before the room checks, so pieces are gathered in any room state and with any room
  // index.
  if (cmd == 0x2300) {
    HandleServerSubPacketRequest(request, body, source, time);
    return;
  }
  // Outside a joined room a request is dropped without an answer.
  if (host_->GetRoomState() != internal::kRoomStateJoinedRoom)
    return;
  // A request for another room index must not touch this room's state. It is logged each time and
  // dropped without an answer.
  if (request.GetRoomIndex() != host_->state().room_index) {
    LOG(WARNING) << host_->Prefix()
                 << "S2CRequest, error room index: " << request.GetRoomIndex()
                 << " " << host_->state().room_index;
    const mav_base::TimeTicks now = host_->NowTicks();
    // Limits the key path point to one per interval. The first mismatch only starts the clock; a
    // later one is recorded if more than kWrongRoomIndexUs has passed since the stamp, which then
    // moves on. With an interval of 10, mismatches at 0, 6 and 11 record only the one at 11, and
    // the next needs a time above 21.
    if (host_->state().last_wrong_room_index_time.is_null()) {
      host_->state().last_wrong_room_index_time = now;
    } else if ((now - host_->state().last_wrong_room_index_time)
                   .InMicroseconds() > kWrongRoomIndexUs) {
      host_->AddReceiveKeyPathPoint(kReceiveCodeWrongIndex);
      host_->state().last_wrong_room_index_time = now;
    }
    return;
  }
  // A command not listed here is ignored and gets no answer.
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

// Takes the pushed list of publishers and mixing robots as the full current state, not as a
// change. It is compared with the kept list, and the remote user manager and the cloud mixing hear
// of it only when something differs. The local seat and the first-list report are handled apart
// from that comparison.
void SignalPushHandler::HandleHostPushRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  HostPushRequest push;
  const bool decoded = push.Init(body);
  // A push that lists nobody says that nobody publishes any more: kept as
  // it was, the last publisher to stop would never be reported gone.
  const bool lists_users =
      decoded && (push.HasAvUserList() || push.HasMixingRobotList());
  if (decoded && !host_->state().first_user_list_reported && !lists_users) {
    // The flag is shared with the report further down: whichever comes first sets it, so the
    // client gets a first list once until the flag is reset. It is set even without a client.
    host_->state().first_user_list_reported = true;
    if (host_->client())
      host_->client()->OnFirstUserListReceived({});
  }
  if (lists_users) {
    bool robots_changed = false;
    if (push.HasMixingRobotList()) {
      std::vector<MixingRobotInfo> robots = push.GetMixingRobotList();
      // Has to run before the move below, which leaves robots without its contents.
      if (host_->remote_user_manager().CheckIfMixingRobotListChanged(robots)) {
        mixing_robots_ = std::move(robots);
        robots_changed = true;
        if (host_->remote_channel_manager())
          host_->remote_channel_manager()->UpdateMixingRobotList(
              mixing_robots_);
      }
    } else if (!mixing_robots_.empty()) {
      mixing_robots_.clear();
      if (host_->remote_channel_manager())
        host_->remote_channel_manager()->UpdateMixingRobotList(mixing_robots_);
    }
    {
      std::vector<UserInfo> users = push.GetAvUserList(host_->state().tinyid);
      // Compares position by position, by tinyid and media_state only. The same users in another
      // order count as a change: 7, 9 against a kept 9, 7 differs at index 0. A differing user_id
      // alone does not count.
      bool unchanged = users.size() == host_->state().av_user_list.size();
      for (size_t i = 0; unchanged && i < users.size(); ++i) {
        unchanged =
            users[i].tinyid == host_->state().av_user_list[i].tinyid &&
            users[i].media_state == host_->state().av_user_list[i].media_state;
      }
      if (unchanged) {
        // The users are the same but the robots are not, so the kept list is handed over again to
        // be worked through with the new robots. Mixing is not told, as its user information has
        // not changed.
        if (robots_changed) {
          host_->remote_user_manager().UpdateMixingRobotList(mixing_robots_);
          host_->remote_user_manager().HandleAvUserlistPush(
              request.GetSeq(), host_->state().av_user_list);
        }
      } else {
        // Stored first, so that the calls below and the next comparison use the new list; users
        // must not be read after the move.
        host_->state().av_user_list = std::move(users);
        // The robots go in before the user list, so that HandleAvUserlistPush works with the
        // current ones. The other branches keep the same order.
        host_->remote_user_manager().UpdateMixingRobotList(mixing_robots_);
        host_->remote_user_manager().HandleAvUserlistPush(
            request.GetSeq(), host_->state().av_user_list);
        host_->mixed_transcoding()->SetRemoteUserInfo(
            host_->state().av_user_list);
      }
    }
    if (host_->local_channel_manager()) {
      // No entry for our own tinyid means that the server holds no seat for us, which is passed on
      // as a cleared seat.
      mav_base::Optional<UserInfo> self = push.GetSelf(host_->state().tinyid);
      if (self)
        host_->local_channel_manager()->OnMediaStateUpdated(self->media_state);
      else
        host_->local_channel_manager()->OnMediaSeatCleared();
    }
    // Comes after the list has been stored, so the client receives the users of this very push.
    if (!host_->state().first_user_list_reported) {
      host_->state().first_user_list_reported = true;
      if (host_->client())
        host_->client()->OnFirstUserListReceived(host_->state().av_user_list);
    }
  } else if (!host_->state().av_user_list.empty()) {
    // Runs only while a list is kept: clearing it makes further empty pushes skip this branch, so
    // the remote users are reported gone once.
    LOG(INFO) << host_->Prefix() << "HostPushRequest with empty userlist";
    host_->state().av_user_list.clear();
    if (!mixing_robots_.empty()) {
      mixing_robots_.clear();
      if (host_->remote_channel_manager())
        host_->remote_channel_manager()->UpdateMixingRobotList(mixing_robots_);
      host_->remote_user_manager().UpdateMixingRobotList(mixing_robots_);
    }
    host_->remote_user_manager().HandleAvUserlistPush(request.GetSeq(), {});
    host_->mixed_transcoding()->SetRemoteUserInfo({});
  }
  if (!lists_users && host_->local_channel_manager())
    host_->local_channel_manager()->OnMediaSeatCleared();
  if (host_->local_channel_manager()) {
    // Read after the seat calls above, so mixing gets the state the local channel manager expects
    // once it has taken in this push.
    host_->mixed_transcoding()->SetLocalMediaState(static_cast<MediaState>(
        host_->local_channel_manager()->GetExpectMediaState()));
  }
  // No path above returns early, so each host push is answered.
  SendEmptyResponse(request, 0x2103);
}

void SignalPushHandler::HandleIncSyncRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  IncSyncRequest push;
  if (!push.Init(body))
    return;
  mav_base::Optional<UserSyncState> state = push.GetUserSyncState();
  // The state of our own tinyid is left out, as remote_user_manager() deals with the others. The
  // push is answered all the same, also when it carries no state.
  if (state && state->tinyid != host_->state().tinyid) {
    host_->remote_user_manager().HandleIncSyncRequest(
        request.GetSeq(), push.GetSyncSeq(), *state);
  }
  SendEmptyResponse(request, 0x2109);
}

void SignalPushHandler::HandleStreamingControlRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  // With this server type the push is neither applied nor answered.
  if (host_->state().server_type == 1)
    return;
  StreamingControlRequest push;
  if (push.Init(body)) {
    host_->state().control_options = push.GetControlOptions();
    // Edits the stored options in place, by reference, before they are passed on, so the room
    // state and the local channel manager hold the same adjusted values.
    for (VideoQoSControl& c : host_->state().control_options.video_controls) {
      if (host_->state().join_params.mode == 1 && c.encoder_option_switch != 0)
        c.pacing_send_bitrate = 0;
      // -1 leaves the choice to this side: 1 if the stream type's bit is set in
      // unlimited_gop_mask, else 0. Other values from the server are kept.
      if (c.encoder_mode == -1)
        c.encoder_mode = IsUnlimitedGopEnabled(c.stream_type) ? 1 : 0;
    }
    if (host_->local_channel_manager())
      host_->local_channel_manager()->OnControlOptionsChanged(
          host_->state().control_options);
    // In a chorus the jitter buffers keep the chorus settings.
    if (!host_->state().chorus && host_->remote_channel_manager()) {
      // Each group of settings is applied only if the push carries it; otherwise the settings in
      // use stay.
      if (push.HasCacheParams())
        host_->remote_channel_manager()->SetCacheParams(push.GetCacheParams());
      if (push.HasNetEQParams())
        host_->remote_channel_manager()->SetNetEQParams(push.GetNetEQParams());
    }
  }
  SendEmptyResponse(request, 0x2101);
}

// Changes no room state itself: the client is told the code and reason, and what follows from the
// kick is up to it. The answer goes out after the callback.
void SignalPushHandler::HandleServerKickOutRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  KickOutRequest push;
  if (!push.Init(body))
    return;
  const int32_t code = push.GetCode();
  const std::string reason = push.GetReason();
  LOG(WARNING) << host_->Prefix() << "Network: onReceiveKickOutPush. RoomID: "
               << request.GetRoomId() << " tinyid: " << request.GetTinyid()
               << " code: " << code << " reason: " << reason;
  if (host_->client())
    host_->client()->OnKickOut(code, reason);
  SendEmptyResponse(request, 0x210B);
}

void SignalPushHandler::HandleServerArqRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  ServerArqRequest push;
  if (!push.Init(body) || !host_->local_channel_manager())
    return;
  internal::ServerArqRequestData data;
  // Seq and tinyid travel with the requests because the answer is sent later from elsewhere and
  // has to name the request it belongs to.
  data.requests = push.GetArqs();
  data.seq = request.GetSeq();
  data.tinyid = request.GetTinyid();
  host_->local_channel_manager()->OnArqRequest(data);
}

void SignalPushHandler::HandleServerVideoControlRequest(
    const AccessS2CRequest&,
    const mavel::CopyOnWriteBuffer& body) {
  ServerVideoControlRequest push;
  if (!push.Init(body) || !host_->local_channel_manager())
    return;
  // One push carries one meaning: with options set it is an RPS acknowledgement and no key frame
  // is asked for, otherwise it is a key frame request. Neither is answered here.
  if (push.GetOptions()) {
    host_->local_channel_manager()->OnRpsAck(push.GetRpsAck());
    return;
  }
  LOG(INFO) << host_->Prefix() << "Received Server KeyFrameRequest";
  host_->local_channel_manager()->OnKeyFrameRequest(push.GetKeyFrameRequest());
}

// Tests the stream type's bit in the room's mask. For a type with bit 4, a mask of 6 gives true
// and a mask of 3 gives false; a type without a bit gives false.
bool SignalPushHandler::IsUnlimitedGopEnabled(uint32_t stream_type) const {
  const uint32_t bit = internal::StreamTypeToVideoSupportBitMask(stream_type);
  return bit != 0 && (host_->state().unlimited_gop_mask & bit) != 0;
}

void SignalPushHandler::HandleServerPingPushRequest(
    const AccessS2CRequest& request) {
  // Answered before the ping starts, and also when there is no ping tool.
  SendEmptyResponse(request, 0x210F);
  if (host_->ping_tool())
    host_->ping_tool()->RequestPingFromServer();
}

void SignalPushHandler::HandleServerRedirectPushRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  RoomRedirectRequest push;
  if (!push.Init(body))
    return;
  // The answer has to leave before the channel is paused and the reconnect is scheduled below.
  SendEmptyResponse(request, 0x2113);
  LOG(INFO) << host_->Prefix()
            << "Network: Server redirect push occurred, reason: "
            << push.GetRedirectReason();
  // Code and reason are set before the reconnect is scheduled, so they are in place for the enter
  // that follows, even though the delay is zero.
  host_->state().redirect_code = static_cast<uint32_t>(push.GetRedirectCode());
  host_->state().enter_room_reason = kEnterRoomReasonRedirect;
  if (host_->local_channel_manager())
    host_->local_channel_manager()->Pause();
  host_->ScheduleReconnect(mav_base::TimeDelta(), false, true);
  host_->AddKeyPathPoint(kKppTimeoutRejoin, 0);
}

void SignalPushHandler::HandleServerPublishCDNStreamStateRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  PublishCdnStreamStateRequest push;
  if (!push.Init(body))
    return;
  if (host_->client()) {
    // The third argument is a fixed 0, so a failure shows only in the state and the message.
    host_->client()->OnCdnStreamStateChanged(push.GetPublishUrl(),
                                             push.GetPublishCdnStreamState(), 0,
                                             push.GetErrorMsg(), std::string());
  }
  SendEmptyResponse(request, 0x203A);
}

// Collects the pieces of a split packet until all are there, then joins and dispatches them. A
// kept piece is answered, and so is a repeated one, since the sender may have missed the first
// answer. A packet of one piece (count 1, index 0) completes at once.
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
  // Group ids are told apart by sender, so equal ids from two servers do not mix their pieces.
  key.group_id = info.group_id;
  key.sender = source;
  auto it = sub_packet_groups_.find(key);
  if (it == sub_packet_groups_.end()) {
    // A new group takes the time of its first piece. Later pieces do not renew it, so a group that
    // never completes grows old and is the one removed below.
    it = sub_packet_groups_
             .emplace(key, std::make_pair(
                               time, std::vector<internal::SubPacketInfo>()))
             .first;
  }
  // Refers into the map entry: neither pieces nor it may be used once the group is erased.
  std::vector<internal::SubPacketInfo>& pieces = it->second.second;
  // The group keeps the count of its first piece (every kept piece carries
  // it): a piece telling another count belongs to no packet of this group.
  if (!pieces.empty() && pieces.front().total_count != info.total_count) {
    LOG(WARNING) << host_->Prefix() << "Sub packet of group " << info.group_id
                 << " index " << info.index << " counts " << info.total_count
                 << " pieces, the group " << pieces.front().total_count
                 << ": dropped";
    return;
  }
  // A repeated index keeps the piece first received.
  auto at = std::lower_bound(pieces.begin(), pieces.end(), info);
  // Inserting at the lower bound keeps the pieces sorted, so they can be joined front to back
  // however they arrived. With 0 and 2 of 3 present, piece 1 goes in before 2 and completes the
  // group.
  if (at == pieces.end() || !(*at == info))
    pieces.insert(at, info);
  // Summed after the insert, so the limit covers the newest piece too; the sum then serves as the
  // size to reserve.
  size_t bytes = 0;
  for (const internal::SubPacketInfo& piece : pieces)
    bytes += piece.body.size();
  if (bytes > kMaxSubPacketGroupBytes) {
    // No answer: the sender learns nothing from a group it overran.
    sub_packet_groups_.erase(it);
    return;
  }
  // Distinct indices, each below the count: complete when all are here.
  if (pieces.size() == info.total_count) {
    std::string whole;
    whole.reserve(bytes);
    for (const internal::SubPacketInfo& piece : pieces)
      whole += piece.body;
    // Erased before the dispatch, which can lead back into this handler and change the map. The
    // joined bytes are in whole by now.
    sub_packet_groups_.erase(it);
    mavel::CopyOnWriteBuffer packet(
        reinterpret_cast<const uint8_t*>(whole.data()), whole.size());
    FrameParts parts;
    // Joined bytes that do not form a frame are dropped and this last piece gets no answer. The
    // group is gone already, so a resend starts from nothing.
    if (!SplitFrame(packet, &parts))
      return;
    // The whole packet carries the source and time of the piece that completed it.
    host_->DispatchSignalFromAccessServer(packet, source, time);
  }
  // Uses info, not the group, because the group may just have been erased.
  SendServerSubPacketResponse(request, info.group_id, info.index, 0x2301);
  // A call adds at most one group of its own, so removing one brings the map back to the limit.
  // The group whose first piece came earliest goes, even if it received another piece just now.
  if (sub_packet_groups_.size() > kMaxSubPacketGroups) {
    auto oldest = sub_packet_groups_.begin();
    for (auto g = sub_packet_groups_.begin(); g != sub_packet_groups_.end();
         ++g) {
      if (g->second.first < oldest->second.first)
        oldest = g;
    }
    sub_packet_groups_.erase(oldest);
  }
}

void SignalPushHandler::SendServerSubPacketResponse(
    const AccessS2CRequest& request,
    uint32_t group_id,
    uint32_t packet_index,
    uint32_t cmd) {
  // Pieces can come in before a channel is entered; they are still gathered, only the answer is
  // left out.
  if (!host_->state().entered_channel_id)
    return;
  S2CResponseHeader built =
      host_->BuildAnswerHeader(request.GetSeq(), cmd, request.GetTinyid());
  SubPacketResponse::Builder builder;
  builder.SetSdkAppId(host_->state().join_params.sdk_app_id)
      .SetHeader(&built)
      .SetPacketGroupId(group_id)
      .SetPacketIndex(packet_index);
  // The index is also passed to the send call, where SendEmptyResponse passes 0, so the answers to
  // different pieces of a group stay distinct there.
  host_->SendOnServerChannel(builder.Build().TakeBuffer(), cmd,
                             request.GetSeq(), packet_index);
}

void SignalPushHandler::HandleCustomMessage(
    const AccessChannelHeader& header,
    const mavel::CopyOnWriteBuffer& body) {
  if (host_->GetRoomState() != internal::kRoomStateJoinedRoom)
    return;
  // 0x2403 is a message pushed to us, 0x2402 the answer to one we sent.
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
  // A sender that OnUserListChanged has not entered gives an empty user_id; the message is still
  // handed on and answered.
  const std::string user_id =
      host_->state().tinyid_to_user_id[header.GetTinyid()];
  if (host_->message_channel())
    host_->message_channel()->HandleS2CPushCustomMsg(header, push, user_id);
  SendCustomMsgPushResponse(header);
}

void SignalPushHandler::HandleSendCustomMsgResponse(
    const AccessChannelHeader& header) {
  if (SignalTask* task = host_->task_controller()->PeekTask(header.GetSeq())) {
    // The task stays queued, and the client is not told, only if it is sequenced, has retries left
    // and the code is -102078. With 2 retries left that code returns here; with 0 left the task is
    // removed and the client is told.
    if (!(task->sequenced() && task->retries_left() > 0 &&
          header.GetReturnCode() == -102078)) {
      // owned keeps the task alive while the controller uses it to find the next sequenced one.
      // After this block task points to a deleted object.
      std::unique_ptr<SignalTask> owned =
          host_->task_controller()->RemoveTaskBySeq(header.GetSeq());
      host_->task_controller()->ExecuteNextSequencedTaskIfNeeded(owned.get());
    } else {
      return;
    }
  }
  // Also reached when no queued task has this seq.
  if (host_->client())
    host_->client()->OnCustomMessageSent(header.GetStreamId(),
                                         header.GetStreamSeq());
}

void SignalPushHandler::SendCustomMsgPushResponse(
    const AccessChannelHeader& header) {
  CustomMessagePushResponse::Builder builder;
  builder.SetSeq(header.GetSeq())
      .SetSdkAppId(host_->state().join_params.sdk_app_id)
      .SetTinyId(host_->state().tinyid)
      .SetRoomId(host_->state().room_id)
      .SetRoomIndex(host_->state().room_index)
      .SetLocationId(host_->state().location_id)
      .SetStreamId(header.GetStreamId())
      .SetReliable(false)
      .SetOrdered(false)
      .SetStreamSeq(header.GetStreamSeq());
  builder.SetReturnCode(0).SetReturnMsg("OK");
  builder.SetBodyTinyId(header.GetTinyid())
      .SetBodyStreamId(header.GetStreamId())
      .SetBodyStreamSeq(header.GetStreamSeq());
  host_->SendOnServerChannel(builder.Build().TakeBuffer(), 0x2404,
                             header.GetSeq(), 0);
}

}  // namespace vexa
