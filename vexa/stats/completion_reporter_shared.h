// What the completion reporter's files share: the record keys, the quality
// types and the small helpers that fill optional fields.
#ifndef VEXA_STATS_COMPLETION_REPORTER_SHARED_H_
#define VEXA_STATS_COMPLETION_REPORTER_SHARED_H_

#include <stddef.h>
#include <stdint.h>

#include <algorithm>

#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/core/pb_encoder.h"
#include "net/base/ip_endpoint.h"

namespace vexa {
namespace completion_report {

// Holds the keys, limits and state numbers that the reporter's files must agree on, and small
// helpers for optional fields. The fill helpers keep an unset field distinct from one holding 0,
// so a record shows whether a value was ever seen. For output, SerializeRecord lets a record write
// itself into an encoder, and EncodeMessage turns that encoder into a buffer.
inline constexpr uint32_t kLocalCaptureKey = 40050000;
// A base to which the stream type is added: stream type 2 is stored under 40094002.
inline constexpr uint32_t kVideoReferenceStrategyKey = 40094000;
inline constexpr uint32_t kAnchorRole = 20;
inline constexpr uint32_t kAudienceRole = 21;
inline constexpr size_t kMaxErrorCodes = 10;
inline constexpr size_t kMaxReenterPaths = 10;
inline constexpr size_t kReenterPathsPerReport = 5;
inline constexpr size_t kMaxExceptionalThreads = 20;
inline constexpr uint32_t kRenderingBlockCapMs = 30000;
inline constexpr int64_t kJoinStartGraceMs = 1500;
inline constexpr uint64_t kSessionUsageMinMs = 60000;
inline constexpr uint32_t kIncompletePathMark = 4294967295u;
// The three states equal the event numbers handled in AddKeyPathPoint. The event is stored
// directly as the state, so both must change together.
inline constexpr uint32_t kJitterBufferFlowing = 41001;
inline constexpr uint32_t kJitterBufferWaiting = 41002;
inline constexpr uint32_t kJitterBufferClosed = 41003;

// Quality types.
enum : uint32_t {
  kQtVideoBlockDuration = 40005,
  kQtSubscribeVideo = 40021,
  // Holds 1 after a full first render and 2 when a restart is wanted; absent means neither.
  kQtRecvVideoPathState = 40022,
  kQtVideoBlockCount = 40030,
  kQtBackgroundAtSubscribe = 40042,
  kQtRemoteNonZeroAt = 40043,
  kQtRemoteZeroRun = 40044,
  kQtRemoteStalled = 40045,
  kQtVideoFeelingBlock = 40065,
  kQtVideoRenderingBlock = 40097,
  kQtJitterWaiting = 40098,
  kQtJitterBusy = 40099,
  kQtJitterChangeTime = 40100,
  kQtJitterLastState = 40101,
  kQtDecodableFrames = 40111,
  kQtTotalFrames = 40112,
  // Absent before any subscribe point, 0 after one, and 1 after a restart.
  kQtRecvVideoRestarted = 40118,
  kQtRemoteVideoValid = 40119,
};

// The first value wins, and a stored 0 counts as set.
template <typename T>
inline void SetIfUnset(mav_base::Optional<T>& field, T value) {
  if (!field)
    field = value;
}

// An unset target counts as 0, so adding 0 still makes the field present. The sum is cast back to
// T and wraps for an unsigned T.
template <typename T, typename U>
inline void SumInto(mav_base::Optional<T>& target, U value) {
  target = static_cast<T>(target.value_or(0) + value);
}

// An unset target takes the value directly; starting from 0 would pin the minimum at 0.
inline void MinInto(mav_base::Optional<uint32_t>& target, uint32_t value) {
  target = target ? std::min(*target, value) : value;
}

inline void MaxInto(mav_base::Optional<uint32_t>& target, uint32_t value) {
  target = target ? std::max(*target, value) : value;
}

// Puts the first byte in the lowest bits: bytes 1, 2, 3, 4 give 0x04030201. The caller must check
// for IPv4 first.
inline uint32_t PackIPv4(const mav_net::IPEndPoint& endpoint) {
  const auto& bytes = endpoint.address().bytes();
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i)
    value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return value;
}

// A failed encode and an empty message both give an empty buffer, so callers can't tell them
// apart.
inline mavel::CopyOnWriteBuffer EncodeMessage(
    const scoped_refptr<mavel::pb::PbEncoder>& encoder) {
  const uint32_t size = encoder->BytesSize();
  mavel::CopyOnWriteBuffer buffer(size);
  if (size != 0 && !encoder->Encode(buffer.data(), size))
    return mavel::CopyOnWriteBuffer();
  return buffer;
}

template <typename Record>
inline mavel::CopyOnWriteBuffer SerializeRecord(const Record& record) {
  auto encoder = mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
  Serialize(record, encoder);
  return EncodeMessage(encoder);
}

inline int64_t UnixEpochMs() {
  return mav_base::TimeTicks::UnixEpoch().ToInternalValue() / 1000;
}

// Moves a tick-clock time to Unix time. Run it once per field, since a second call would shift the
// value again.
inline void ToUnixMs(mav_base::Optional<uint64_t>& field) {
  if (field)
    *field =
        static_cast<uint64_t>(static_cast<int64_t>(*field) - UnixEpochMs());
}

}  // namespace completion_report
}  // namespace vexa

#endif  // VEXA_STATS_COMPLETION_REPORTER_SHARED_H_
