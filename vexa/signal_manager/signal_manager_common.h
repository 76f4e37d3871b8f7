// The constants and small helpers the signal manager and its parts share:
// timings, key-path events and the conversions of times and ids.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_MANAGER_COMMON_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_MANAGER_COMMON_H_

#include <stdint.h>

#include <algorithm>
#include <limits>
#include <string>

#include "mavel_base/core/copy_on_write_buffer.h"
#include "vexa/common/transport_protocol.h"
#include "vexa/internal/internal_types.h"
#include "vexa/udt/udt_packet_reader.h"

namespace vexa {
namespace signal_manager_internal {

// The receive path also accepts these two source ports at the address of the signal server that
// has already answered.
inline constexpr uint16_t kConfigPortUdp = 9000;
inline constexpr uint16_t kConfigPortTcp = 37528;
inline constexpr int64_t kPrimaryStaggerMs = 300;
inline constexpr int64_t kSecondaryDelayMs = 2500;
inline constexpr int64_t kSecondaryDelayAfterTcpMs = 1000;
inline constexpr int64_t kJoinDeadlineMs = 20000;
// 1800 * 1000 gives 1,800,000 ms, which is 30 minutes.
inline constexpr int64_t kReconnectGiveUpMs = 1800 * 1000;
// Log upload mode 3 leaves the room's logs where they are: no upload at the
// enter or at the leave.
inline constexpr uint32_t kLogUploadModeSkip = 3;
inline constexpr uint32_t kLastFailedLogDelayMs = 2000;
// In microseconds, unlike the millisecond values around it: 90,000,000 us is 90 seconds. It is
// compared with InMicroseconds(), so keep the unit if the value changes.
inline constexpr int64_t kDroppedWatchUs = 90000000;
inline constexpr int64_t kOverloadGuardMs = 120000;
// In seconds: 172800 is 48 hours, and the window on the next line, 7200, is 2 hours.
inline constexpr int64_t kTokenWindowApiS = 172800;
inline constexpr int64_t kTokenWindowS = 7200;
// Seconds from 1601-01-01 to 1970-01-01 (UTC).
inline constexpr int64_t kSeconds1601To1970 = 11644473600;
inline constexpr char kRequestTimeout[] = "Request Timeout.";
inline constexpr char kAuxSeatTimeout[] = "[-3309]Sub video apply failed.";
inline constexpr char kParseAccessFailed[] =
    "Failed to parse requestaccess response";

// Key-path events.
inline constexpr uint32_t kKppJoinStart = 30001;
inline constexpr uint32_t kKppAccessQuery = 30005;
inline constexpr uint32_t kKppAccessAnswered = 30006;
inline constexpr uint32_t kKppAccessResult = 30013;
inline constexpr uint32_t kKppReconnect = 34001;
inline constexpr uint32_t kKppReceive = 39001;
inline constexpr uint32_t kKppFunctionStats = 42002;
// The receive codes share the number range of the key-path events above but are passed as the code
// of a point, not as its event.
inline constexpr int64_t kReceiveCodeDropped = 30002;
inline constexpr int64_t kReceiveCodeUndecodable = 30003;

inline constexpr uint32_t kEventAccessAnswered = 5002;
inline constexpr uint32_t kEventEntered = 5010;

inline constexpr int64_t kHeartbeatIntervalMs = 500;
inline constexpr int64_t kHeartbeatStaleMs = 1000;
inline constexpr uint32_t kHeartbeatMissesUdp = 16;
inline constexpr uint32_t kHeartbeatMissesTcp = 32;
inline constexpr int64_t kNoPacketRejoinMs = 5000;
inline constexpr int64_t kNetTypeRejoinMs = 100;
inline constexpr int64_t kLeaveHoldMs = 500;
inline constexpr int64_t kWrongRoomIndexUs = 90000000;
inline constexpr int kBadRttMs = 1000;
inline constexpr size_t kMaxSubPacketGroups = 32;
// A group past these bounds is a sender's fault, not a large packet: no
// signal packet needs more pieces or more bytes.
inline constexpr uint32_t kMaxSubPacketCount = 1024;
// 1,048,576 bytes, a bound on a whole group rather than on one piece.
inline constexpr size_t kMaxSubPacketGroupBytes = 1024 * 1024;

inline constexpr uint32_t kKppTimeoutRejoin = 42001;
inline constexpr uint32_t kKppBackground = 37001;
inline constexpr uint32_t kKppLeave = 31001;
inline constexpr uint32_t kKppQuitSent = 31002;
inline constexpr uint32_t kKppLeft = 31006;
inline constexpr uint32_t kKppUserList = 30008;
inline constexpr int64_t kReceiveCodeWrongIndex = 30004;
inline constexpr uint32_t kEventHeartbeatTimeout = 5005;
inline constexpr uint32_t kEventBackground = 2001;
inline constexpr uint32_t kEventQuit = 5008;

// Returns string literals, so the result is never null and stays valid for the life of the
// program. Zero and values above 6 give "unknown".
inline const char* NetworkTypeName(uint32_t type) {
  switch (type) {
    case 1:
      return "wifi";
    case 2:
      return "4G";
    case 3:
      return "3G";
    case 4:
      return "2G";
    case 5:
      return "cable";
    case 6:
      return "5G";
    default:
      return "unknown";
  }
}

// The division drops the milliseconds: 1500 ms becomes 1 + 11644473600 = 11644473601 seconds.
inline int64_t WallMsToSeconds1601(int64_t wall_ms) {
  return wall_ms / 1000 + kSeconds1601To1970;
}

// The reverse of WallMsToSeconds1601, clamped at both ends: times before 1970 give 0 and times too
// large for int64_t give its maximum. For example, 11644473601 gives 1000 ms; the part below a
// second is not restored.
inline int64_t Seconds1601ToWallMs(uint64_t seconds) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (seconds < static_cast<uint64_t>(kSeconds1601To1970))
    return 0;
  // Unsigned subtraction, which would wrap to a huge value for times before 1970 if the check
  // above did not return first.
  const uint64_t since_1970 = seconds - kSeconds1601To1970;
  // Compared with kMax / 1000 before multiplying, because a signed overflow in the product would
  // be undefined behaviour.
  if (since_1970 > static_cast<uint64_t>(kMax / 1000))
    return kMax;
  return static_cast<int64_t>(since_1970) * 1000;
}

// True only for exactly 32 hex digits in either case, so an empty string fails. The ranges are
// spelled out because isxdigit must not be given a negative char.
inline bool IsHex32(const std::string& text) {
  if (text.size() != 32)
    return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
           (c >= 'A' && c <= 'F');
  });
}

// Both 0 and kInvalidRoomId count as no room number.
inline bool IsValidRoomNumber(uint32_t id) {
  return id != 0 && id != kInvalidRoomId;
}

// Any value other than TCP reads as "udp", including one that is neither.
inline const char* ProtocolName(int protocol) {
  return protocol == kTransportProtocolTcp ? "tcp" : "udp";
}

// Head and body of a parsed signal frame.
struct FrameParts {
  // Both are cut from the packet passed to SplitFrame, so they must be cut again after the packet
  // has been decrypted.
  mavel::CopyOnWriteBuffer head;
  mavel::CopyOnWriteBuffer body;
};

// Accepts only frames that parse and are of the signal kind. On false, `out` is left as it was,
// and DeliverPacket relies on this when it logs the body length after a failed decrypt.
inline bool SplitFrame(const mavel::CopyOnWriteBuffer& packet,
                       FrameParts* out) {
  PacketInfo info;
  if (!ParsePacket(packet, &info) || info.kind != kPacketTypeSignal)
    return false;
  out->head = packet.Slice(info.head_offset, info.head_length);
  out->body = packet.Slice(static_cast<size_t>(info.payload_offset),
                           static_cast<size_t>(info.payload_length));
  return true;
}

}  // namespace signal_manager_internal
}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_SIGNAL_MANAGER_COMMON_H_
