// Free helpers of the room engine core: network type, time, address and
// protocol-value conversions. Any thread.
#ifndef VEXA_INTERNAL_INTERNAL_UTILS_H_
#define VEXA_INTERNAL_INTERNAL_UTILS_H_

#include <stdint.h>

#include <string>

#include "base/optional.h"
#include "base/strings/string_piece.h"
#include "net/base/ip_address.h"

namespace vexa {
namespace internal {

// The system's network type when it is 1 to 6, else 0.
uint32_t GetNetworkType();
uint32_t GetAppMemoryUsage();
int GetAppBackgroundState();

// Milliseconds since 1970 of the network time, or of the wall clock while
// there is no network time.
uint64_t GetNtpTime();

// Every character a letter, a digit, '-' or '_' (or '.' when `allow_dot`);
// the empty text passes.
bool IsURLEncoded(mav_base::StringPiece text, bool allow_dot);

// Chooses the environment for an application id: 5 below 1400000000, else 0.
void SetDefaultEnvironment(uint32_t sdk_app_id);
bool IsInFormalEnv(int32_t type);

// IPv4 from the four bytes of `value` as they lie in memory.
mav_net::IPAddress CreateAddress(uint32_t value);
// An address from 4 or 16 raw bytes in network order; none for any other
// length, which no address has.
mav_base::Optional<mav_net::IPAddress> CreateAddress(const std::string& bytes);

uint32_t StreamTypeToVideoSupportBitMask(uint32_t stream_type);
uint32_t GetProtoValueFromVideoRotation(int degrees);
uint32_t GetProtoValueFromVideoProfileAndCodec(uint32_t profile,
                                               uint32_t codec);
uint32_t GetVideoProfileFromProtoValue(uint32_t value);
uint32_t GetVideoCodecFromProtoValue(uint32_t value);
inline uint32_t GetProtoValueFromVideoFrameType(uint32_t type) {
  return type;
}
inline uint32_t GetVideoFrameTypeFromProtoValue(uint32_t value) {
  return value;
}

// The larger of `level` and a floor from the time since the last server
// answer (ms of the monotonic clock; 0 for none yet): one level per 500 ms
// of silence, at least 1, at most 5.
int CalculateNetworkQuality(int64_t last_response_ms, int level);
int CalculateNetworkQuality(int64_t last_response_ms,
                            int level,
                            int64_t now_ms);

}  // namespace internal
}  // namespace vexa

#endif  // VEXA_INTERNAL_INTERNAL_UTILS_H_
