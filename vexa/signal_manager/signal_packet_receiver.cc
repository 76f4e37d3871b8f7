#include "vexa/signal_manager/signal_packet_receiver.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/remote_message_channel.h"
#include "vexa/signal/access_header_message.h"
#include "vexa/signal/signal_header_message.h"
#include "vexa/signal_manager/signal_join_flow.h"
#include "vexa/signal_manager/signal_manager_common.h"
#include "vexa/signal_manager/signal_push_handler.h"

namespace vexa {

using namespace signal_manager_internal;

SignalPacketReceiver::SignalPacketReceiver(SignalManager* manager)
    : manager_(manager) {}

SignalPacketReceiver::~SignalPacketReceiver() = default;

int SignalPacketReceiver::FromServer(
    const mav_net::IPEndPoint& endpoint) const {
  if (manager_->signal_candidates_.IsValidAddress(endpoint))
    return 0;
  for (const SignalManager::ServerCandidate& c : manager_->access_candidates_) {
    if (c.endpoint == endpoint)
      return 1;
  }
  return 3;
}

void SignalPacketReceiver::WatchDroppedPackets() {
  const mav_base::TimeTicks now = manager_->NowTicks();
  if (manager_->first_drop_time_.is_null()) {
    manager_->first_drop_time_ = now;
    return;
  }
  if ((now - manager_->first_drop_time_).InMicroseconds() > kDroppedWatchUs) {
    manager_->first_drop_time_ = mav_base::TimeTicks();
    manager_->AddReceiveKeyPathPoint(kReceiveCodeDropped);
  }
}

void SignalPacketReceiver::DeliverPacket(const mavel::CopyOnWriteBuffer& buffer,
                                         const mav_net::IPEndPoint& source,
                                         mav_base::TimeTicks receive_time) {
  if (manager_->state_ == internal::kRoomStateLeftRoom)
    return;
  const int kind = FromServer(source);
  if (kind == 3) {
    LOG(INFO) << manager_->Prefix()
              << "Drop packets from unknown server:" << source.ToString();
    WatchDroppedPackets();
    return;
  }
  if (kind == 0 && manager_->answering_signal_server_ &&
      source != *manager_->answering_signal_server_ &&
      !(source.address() == manager_->answering_signal_server_->address() &&
        (source.port() == kConfigPortUdp || source.port() == kConfigPortTcp))) {
    LOG(INFO) << manager_->Prefix()
              << "Drop packets from unexpected server:" << source.ToString();
    WatchDroppedPackets();
    return;
  }
  if (kind == 1 && manager_->access_server_ &&
      source != *manager_->access_server_) {
    LOG(INFO) << manager_->Prefix()
              << "Drop packets from unexpected server:" << source.ToString();
    WatchDroppedPackets();
    return;
  }
  FrameParts parts;
  if (!SplitFrame(buffer, &parts)) {
    if (!manager_->decrypt_failure_reported_) {
      manager_->decrypt_failure_reported_ = true;
      manager_->AddReceiveKeyPathPoint(kReceiveCodeUndecodable);
    }
    return;
  }
  mavel::CopyOnWriteBuffer packet = buffer;
  const bool skip_decrypt =
      (kind == 1 && manager_->encryption_disabled_) || parts.body.empty() ||
      parts.body.size() <=
          static_cast<size_t>(std::max(manager_->tag_length_, 0));
  if (!skip_decrypt) {
    if (!manager_->crypto_.Decrypt(&packet) || !SplitFrame(packet, &parts)) {
      if (!manager_->decrypt_failure_reported_) {
        LOG(WARNING) << manager_->Prefix()
                     << "Decrypt data failed. payload_len[" << parts.body.size()
                     << "] tag_len[" << manager_->tag_length_ << "]";
        manager_->decrypt_failure_reported_ = true;
        manager_->AddReceiveKeyPathPoint(kReceiveCodeUndecodable);
      }
      return;
    }
  }
  if (receive_time > manager_->last_packet_receive_time_)
    manager_->last_packet_receive_time_ = receive_time;
  if (kind == 1)
    DispatchSignalFromAccessServer(packet, source, receive_time);
  else
    DispatchSignalFromSignalServer(packet, source, receive_time);
}

void SignalPacketReceiver::DispatchSignalFromAccessServer(
    const mavel::CopyOnWriteBuffer& packet,
    const mav_net::IPEndPoint& source,
    mav_base::TimeTicks time) {
  FrameParts parts;
  if (!SplitFrame(packet, &parts))
    return;
  AccessHeaderMessage head;
  if (!head.Init(parts.head.data(), parts.head.size()))
    return;
  switch (head.GetType()) {
    case kAccessC2SResponse:
      if (head.HasC2SResponse())
        manager_->HandleC2SResponse(head.GetC2SResponse(), parts.body, source,
                                    time);
      break;
    case kAccessS2CRequest:
      if (head.HasS2CRequest())
        manager_->push_handler_->HandleS2CRequest(head.GetS2CRequest(),
                                                  parts.body, source, time);
      break;
    case kAccessChannelMessage: {
      if (!head.HasChannelHeader())
        return;
      AccessChannelHeader channel = head.GetChannelHeader();
      if (channel.GetRoomIndex() != manager_->room_index_)
        return;
      if (manager_->trace_) {
        SignalManager::TraceEvent e;
        e.cmd = static_cast<uint32_t>(channel.GetCmd());
        e.seq = channel.GetSeq();
        e.peer = source;
        e.protocol = manager_->entered_protocol_.value_or(manager_->protocol_);
        e.code = channel.GetReturnCode();
        manager_->trace_(e);
      }
      manager_->push_handler_->HandleCustomMessage(channel, parts.body);
      break;
    }
    default:
      break;
  }
}

void SignalPacketReceiver::DispatchSignalFromSignalServer(
    const mavel::CopyOnWriteBuffer& packet,
    const mav_net::IPEndPoint& source,
    mav_base::TimeTicks time) {
  if (manager_->state_ == internal::kRoomStateRequestingLeaveRoom)
    return;
  FrameParts parts;
  if (!SplitFrame(packet, &parts))
    return;
  SignalHeaderMessage head;
  if (!head.Init(parts.head.data(), parts.head.size())) {
    LOG(WARNING) << manager_->Prefix() << "Failed to parse header";
    return;
  }
  const uint32_t cmd = head.GetCmd();
  if (head.GetErrorCode() != 0) {
    LOG(WARNING) << manager_->Prefix() << "Signal: Seq: " << head.GetSeq()
                 << ", Command: " << CommandToString(cmd)
                 << ", Tinyid: " << head.GetTinyid()
                 << ", ErrorCode: " << head.GetErrorCode()
                 << ", Reason: " << head.GetErrorReason();
  }
  if (manager_->trace_) {
    SignalManager::TraceEvent e;
    e.cmd = cmd;
    e.seq = head.GetSeq();
    e.peer = source;
    e.protocol = static_cast<TransportProtocol>(
        manager_->signal_candidates_.GetAddressProtocol(source));
    e.code = head.GetErrorCode();
    manager_->trace_(e);
  }
  std::unique_ptr<SignalTask> task =
      manager_->task_controller_->RemoveTaskBySeq(head.GetSeq());
  if (!task && IsRepeatableCommand(cmd))
    return;
  if (cmd == 0x3004) {
    manager_->join_flow_->HandleQueryConfigResponse(parts.body);
  } else if (cmd == 0x3002) {
    manager_->join_flow_->HandleQueryAccessResponse(
        head, parts.body, source, time,
        static_cast<TransportProtocol>(
            manager_->signal_candidates_.GetAddressProtocol(source)));
  }
}

}  // namespace vexa
