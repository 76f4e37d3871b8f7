/*
 * Sorts received signal packets by sender, drops those that do not fit the current join, decrypts
 * the rest and routes them to handlers. DeliverPacket is the way in: it checks the source, opens
 * the packet, and passes it to the access or the signal dispatcher, which splits it again and
 * parses its header. The access dispatcher goes by header type; the signal dispatcher first takes
 * out the waiting task and then goes by command. The drop watch, the failure flag and the last
 * receive time live in the room state shared through Host.
 */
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
#include "vexa/signal_manager/signal_manager_common.h"

namespace vexa {

using namespace signal_manager_internal;

SignalPacketReceiver::SignalPacketReceiver(Host* host) : host_(host) {}

SignalPacketReceiver::~SignalPacketReceiver() = default;

// Gives 0 for a signal server, 1 for an access server and 3 for neither. An endpoint on both lists
// counts as a signal server.
int SignalPacketReceiver::FromServer(
    const mav_net::IPEndPoint& endpoint) const {
  if (host_->IsSignalServer(endpoint))
    return 0;
  if (host_->IsAccessServer(endpoint))
    return 1;
  return 3;
}

// No timer runs here; time is looked at only when a packet is dropped. With drops at 0, 40 and 91
// seconds, the first opens the window, the second does nothing and the third reports.
void SignalPacketReceiver::WatchDroppedPackets() {
  const mav_base::TimeTicks now = host_->NowTicks();
  if (host_->state().first_drop_time.is_null()) {
    host_->state().first_drop_time = now;
    return;
  }
  if ((now - host_->state().first_drop_time).InMicroseconds() >
      kDroppedWatchUs) {
    // Set to null rather than to now, so the next drop opens a new window.
    host_->state().first_drop_time = mav_base::TimeTicks();
    host_->AddReceiveKeyPathPoint(kReceiveCodeDropped);
  }
}

void SignalPacketReceiver::DeliverPacket(const mavel::CopyOnWriteBuffer& buffer,
                                         const mav_net::IPEndPoint& source,
                                         mav_base::TimeTicks receive_time) {
  if (host_->GetRoomState() == internal::kRoomStateLeftRoom)
    return;
  const int kind = FromServer(source);
  if (kind == 3) {
    LOG(INFO) << host_->Prefix()
              << "Drop packets from unknown server:" << source.ToString();
    WatchDroppedPackets();
    return;
  }
  // Once a signal server has answered, others on the list are refused. The same address still
  // passes from port 9000 or 37528; from another port it passes only if that is the port that
  // answered.
  if (kind == 0 && host_->state().answering_signal_server &&
      source != *host_->state().answering_signal_server &&
      !(source.address() == host_->state().answering_signal_server->address() &&
        (source.port() == kConfigPortUdp || source.port() == kConfigPortTcp))) {
    LOG(INFO) << host_->Prefix()
              << "Drop packets from unexpected server:" << source.ToString();
    WatchDroppedPackets();
    return;
  }
  // The access server must match in address and port. Until one is set, any access candidate
  // passes.
  if (kind == 1 && host_->state().access_server &&
      source != *host_->state().access_server) {
    LOG(INFO) << host_->Prefix()
              << "Drop packets from unexpected server:" << source.ToString();
    WatchDroppedPackets();
    return;
  }
  FrameParts parts;
  // This split needs only the outer framing, so it works while the body is still encrypted. The
  // flag is shared with the decrypt failure below, so one report covers both until it is cleared
  // elsewhere.
  if (!SplitFrame(buffer, &parts)) {
    if (!host_->state().decrypt_failure_reported) {
      host_->state().decrypt_failure_reported = true;
      host_->AddReceiveKeyPathPoint(kReceiveCodeUndecodable);
    }
    return;
  }
  mavel::CopyOnWriteBuffer packet = buffer;
  // A body no longer than the tag holds nothing to decrypt: with a tag of 16, a body of 16 bytes
  // is passed on as it is and one of 17 is decrypted. A negative tag length is raised to 0, since
  // the cast would turn it into a huge size.
  const bool skip_decrypt =
      (kind == 1 && host_->state().encryption_disabled) || parts.body.empty() ||
      parts.body.size() <=
          static_cast<size_t>(std::max(host_->state().tag_length, 0));
  if (!skip_decrypt) {
    // Decrypting changes the packet, so head and body are cut again.
    if (!host_->Decrypt(&packet) || !SplitFrame(packet, &parts)) {
      if (!host_->state().decrypt_failure_reported) {
        LOG(WARNING) << host_->Prefix() << "Decrypt data failed. payload_len["
                     << parts.body.size() << "] tag_len["
                     << host_->state().tag_length << "]";
        host_->state().decrypt_failure_reported = true;
        host_->AddReceiveKeyPathPoint(kReceiveCodeUndecodable);
      }
      return;
    }
  }
  // Moves forward only, so a packet handled late does not pull the time back. Dropped packets have
  // returned before this point and do not count.
  if (receive_time > host_->state().last_packet_receive_time)
    host_->state().last_packet_receive_time = receive_time;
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
        host_->HandleC2SResponse(head.GetC2SResponse(), parts.body, source,
                                 time);
      break;
    case kAccessS2CRequest:
      if (head.HasS2CRequest())
        host_->HandleS2CRequest(head.GetS2CRequest(), parts.body, source, time);
      break;
    case kAccessChannelMessage: {
      if (!head.HasChannelHeader())
        return;
      AccessChannelHeader channel = head.GetChannelHeader();
      // Channel messages for another room index are dropped before they are traced or handled.
      if (channel.GetRoomIndex() != host_->state().room_index)
        return;
      if (host_->trace_sink()) {
        SignalManager::TraceEvent e;
        e.cmd = static_cast<uint32_t>(channel.GetCmd());
        e.seq = channel.GetSeq();
        e.peer = source;
        e.protocol =
            host_->state().entered_protocol.value_or(host_->state().protocol);
        e.code = channel.GetReturnCode();
        host_->trace_sink()(e);
      }
      host_->HandleCustomMessage(channel, parts.body);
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
  // While a leave is being requested, signal servers are ignored, but access servers are still
  // heard.
  if (host_->GetRoomState() == internal::kRoomStateRequestingLeaveRoom)
    return;
  FrameParts parts;
  if (!SplitFrame(packet, &parts))
    return;
  SignalHeaderMessage head;
  if (!head.Init(parts.head.data(), parts.head.size())) {
    LOG(WARNING) << host_->Prefix() << "Failed to parse header";
    return;
  }
  const uint32_t cmd = head.GetCmd();
  // An error is only logged; the answer still goes on to its handler.
  if (head.GetErrorCode() != 0) {
    LOG(WARNING) << host_->Prefix() << "Signal: Seq: " << head.GetSeq()
                 << ", Command: " << CommandToString(cmd)
                 << ", Tinyid: " << head.GetTinyid()
                 << ", ErrorCode: " << head.GetErrorCode()
                 << ", Reason: " << head.GetErrorReason();
  }
  if (host_->trace_sink()) {
    SignalManager::TraceEvent e;
    e.cmd = cmd;
    e.seq = head.GetSeq();
    e.peer = source;
    e.protocol = host_->GetSignalServerProtocol(source);
    e.code = head.GetErrorCode();
    host_->trace_sink()(e);
  }
  // Taking the task out ends its wait for an answer. It is owned here from now on and destroyed
  // when this function returns, after the handler has run.
  std::unique_ptr<SignalTask> task = host_->RemoveTaskBySeq(head.GetSeq());
  // A second answer to a repeatable command finds no task and stops here. Other commands go on
  // without one.
  if (!task && IsRepeatableCommand(cmd))
    return;
  if (cmd == 0x3004) {
    host_->HandleQueryConfigResponse(parts.body);
  } else if (cmd == 0x3002) {
    host_->HandleQueryAccessResponse(head, parts.body, source, time,
                                     host_->GetSignalServerProtocol(source));
  }
}

}  // namespace vexa
