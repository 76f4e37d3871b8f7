// The debug text of the signal messages the client reads: one NAME=VALUE
// line per getter (GetServers=..., a list as NAME.count and NAME[i]), in the
// order the class declares them, numbers in decimal and byte strings quoted
// as the field codec's text form prints them (mavel_base/core/pb_text.h).
// kora-probe's sig-msg read prints it after the Init result, and its tests
// compare it byte for byte. The getters read the decoded body lazily, hence
// the messages are taken by non-const reference; call after Init, on the
// sequence that owns the message.
#ifndef VEXA_SIGNAL_SIG_MSG_DEBUG_STRING_H_
#define VEXA_SIGNAL_SIG_MSG_DEBUG_STRING_H_

#include <stdint.h>

#include <string>

namespace vexa {

class AccessHeaderMessage;
class ArqResponse;
class CustomMessagePushRequest;
class EnterRoomResponse;
class FullSyncResponse;
class HeartbeatResponse;
class HostPushRequest;
class IncSyncRequest;
class KickOutRequest;
class PublishCdnStreamStateRequest;
class QueryAccessResponse;
class QueryConfigResponse;
class RoomRedirectRequest;
class ServerArqRequest;
class ServerVideoControlRequest;
class SignalHeaderMessage;
class StartPublishCdnStreamResponse;
class StatsReportResponse;
class StreamingControlRequest;
class SubPacketRequest;

// Heads.
std::string ToDebugString(AccessHeaderMessage& message);
std::string ToDebugString(SignalHeaderMessage& message);

// Bodies. Those with user lists leave out (or pick) the user `own_tinyid`
// as their getters do.
std::string ToDebugString(QueryAccessResponse& message);
std::string ToDebugString(QueryConfigResponse& message);
std::string ToDebugString(EnterRoomResponse& message, uint64_t own_tinyid);
std::string ToDebugString(HeartbeatResponse& message);
std::string ToDebugString(ArqResponse& message);
std::string ToDebugString(ServerArqRequest& message);
std::string ToDebugString(ServerVideoControlRequest& message);
std::string ToDebugString(CustomMessagePushRequest& message);
std::string ToDebugString(FullSyncResponse& message, uint64_t own_tinyid);
std::string ToDebugString(IncSyncRequest& message);
std::string ToDebugString(HostPushRequest& message, uint64_t own_tinyid);
std::string ToDebugString(KickOutRequest& message);
std::string ToDebugString(RoomRedirectRequest& message);
std::string ToDebugString(StatsReportResponse& message);
std::string ToDebugString(StreamingControlRequest& message);
std::string ToDebugString(SubPacketRequest& message);
std::string ToDebugString(StartPublishCdnStreamResponse& message);
std::string ToDebugString(PublishCdnStreamStateRequest& message);

}  // namespace vexa

#endif  // VEXA_SIGNAL_SIG_MSG_DEBUG_STRING_H_
