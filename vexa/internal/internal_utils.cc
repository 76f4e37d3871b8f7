/*
 * Reads system facts and converts between engine values and protocol values. Stream types and
 * rotations without a mapping become 0 rather than an error. Video profile and codec share one
 * protocol value, so its writer and its two readers must change together.
 */
#include "vexa/internal/internal_utils.h"

#include <string.h>

#include <algorithm>

#include "base/time/time.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/system/system_info.h"
#include "vexa/internal/ntp_reliability.h"

namespace vexa {
namespace internal {

uint32_t GetNetworkType() {
  const uint32_t type = mavel::SystemInfo::GetNetworkType();
  return type >= 1 && type <= 6 ? type : 0;
}

uint32_t GetAppMemoryUsage() {
  return mavel::SystemInfo::GetAppMemoryUsage();
}

int GetAppBackgroundState() {
  return mavel::SystemInfo::GetAppBackgroundState();
}

uint64_t GetNtpTime() {
  const int64_t ntp_ms = GetNtpTimestamp1970Us() / 1000;
  // The division comes first, so a network time below one millisecond also counts as none.
  if (ntp_ms != 0)
    return static_cast<uint64_t>(ntp_ms);
  return static_cast<uint64_t>(mav_base::Time::Now().ToJavaTime());
}

bool IsURLEncoded(mav_base::StringPiece text, bool allow_dot) {
  for (const char c : text) {
    // Explicit ASCII ranges keep the result independent of the locale and refuse '%' too, so "%20"
    // does not pass.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                    (allow_dot && c == '.');
    if (!ok)
      return false;
  }
  return true;
}

void SetDefaultEnvironment(uint32_t sdk_app_id) {
  const auto type = sdk_app_id < 1400000000u
                        ? static_cast<mavel::EnvironmentConfig::EnvType>(5)
                        : static_cast<mavel::EnvironmentConfig::EnvType>(0);
  mavel::EnvironmentConfig::GetInstance()->SetEnvBySDK(sdk_app_id, type);
}

// Both types SetDefaultEnvironment chooses, 0 and 5, count as formal.
bool IsInFormalEnv(int32_t type) {
  return type == 0 || type == 3 || type == 4 || type == 5;
}

mav_net::IPAddress CreateAddress(uint32_t value) {
  uint8_t bytes[4];
  // There is no byte swap, so the value must already hold its bytes in network order. On a
  // little-endian machine 0x0100007F gives 127.0.0.1.
  memcpy(bytes, &value, sizeof(bytes));
  return mav_net::IPAddress(bytes, sizeof(bytes));
}

mav_base::Optional<mav_net::IPAddress> CreateAddress(const std::string& bytes) {
  if (bytes.size() != mav_net::IPAddress::kIPv4AddressSize &&
      bytes.size() != mav_net::IPAddress::kIPv6AddressSize) {
    return mav_base::nullopt;
  }
  return mav_net::IPAddress(reinterpret_cast<const uint8_t*>(bytes.data()),
                            bytes.size());
}

// Each known type has its own bit, so masks can be ORed: types 2 and 7 give 5.
uint32_t StreamTypeToVideoSupportBitMask(uint32_t stream_type) {
  switch (stream_type) {
    case 2:
      return 1;
    case 3:
      return 2;
    case 7:
      return 4;
  }
  return 0;
}

uint32_t GetProtoValueFromVideoRotation(int degrees) {
  switch (degrees) {
    case 90:
      return 1;
    case 180:
      return 2;
    case 270:
      return 3;
  }
  return 0;
}

uint32_t GetProtoValueFromVideoProfileAndCodec(uint32_t profile,
                                               uint32_t codec) {
  // Codec 1 takes the value 14 and drops the profile, so it reads back as profile 0, codec 1. A
  // profile of 14 with another codec would read back the same way.
  return codec == 1 ? 14 : profile;
}

uint32_t GetVideoProfileFromProtoValue(uint32_t value) {
  return value == 14 ? 0 : value;
}

uint32_t GetVideoCodecFromProtoValue(uint32_t value) {
  return value == 14 ? 1 : 0;
}

int CalculateNetworkQuality(int64_t last_response_ms, int level) {
  return CalculateNetworkQuality(last_response_ms, level,
                                 mav_base::TimeTicks::NowMs());
}

int CalculateNetworkQuality(int64_t last_response_ms,
                            int level,
                            int64_t now_ms) {
  int64_t floor = 1;
  if (last_response_ms != 0) {
    // Adding 100 raises the level 100 ms early: 899 ms of silence give 999 / 500 = 1, 900 ms give
    // 2, and 2400 ms reach 5.
    floor = (now_ms - last_response_ms + 100) / 500;
    // Clamping in 64 bits first keeps the later cast to int in range and turns a negative
    // difference into 1.
    floor = std::clamp<int64_t>(floor, 1, 5);
  }
  return std::max(level, static_cast<int>(floor));
}

}  // namespace internal
}  // namespace vexa
