// The room engine's enum-to-text conversions for logs and reports, and its
// small enum-to-number conversions. Plain functions; any thread. Values
// outside a table give its fallback text.
#ifndef VEXA_INTERNAL_VEXA_CONVERSIONS_H_
#define VEXA_INTERNAL_VEXA_CONVERSIONS_H_

#include <stdint.h>

#include <string>

namespace vexa {

enum ServerEnv : uint32_t {
  kServerEnvOfficial = 0,
  kServerEnvDevelopment = 1,
  kServerEnvExperimental = 2,
  kServerEnvPstn = 3,
  kServerEnvOldOfficial = 4,
  kServerEnvOversea = 5,
  kServerEnvCustom = 6,
};

enum PerformanceMode : uint32_t {
  kPerformanceModeDefault = 0,
  kPerformanceModeHighPerformance = 1,
  kPerformanceModeHighQuality = 2,
};

enum LogUploadMode : uint32_t {
  kLogUploadModeNone = 0,
  kLogUploadModeOnJoinAndQuitRoom = 1,
  kLogUploadModeOnQuitRoom = 2,
};

enum MediaType : uint32_t {
  kMediaTypeAudio = 0,
  kMediaTypeVideo = 1,
};

enum ConnectionState : uint32_t {
  kConnectionStateInit = 0,
  kConnectionStateDisconnected = 1,
  kConnectionStateConnecting = 2,
  kConnectionStateConnected = 3,
};

std::string EnvToString(uint32_t env);
std::string RoleToString(uint32_t role);
// "audio", "video" (big, small and sub stream), "custom"; else "unknown".
std::string StreamTypeToMainString(uint32_t type);
std::string RecvModeToString(uint32_t mode);
std::string PerformanceModeToString(uint32_t mode);
std::string LogUploadModeToString(uint32_t mode);
std::string MediaTypeToString(uint32_t type);
std::string ConnectionStateToString(uint32_t state);
// Compared on the low byte.
std::string TransportProtocolToString(uint32_t protocol);

// The video support bit of a stream type: big 1, small 2, sub 4, else 0.
uint32_t StreamTypeToVideoSupportBitMask(uint32_t type);
// Degrees of a rotation as the messages carry it (1, 2, 3 quarter turns).
uint32_t GetVideoRotationFromProtoValue(uint8_t value);

}  // namespace vexa

#endif  // VEXA_INTERNAL_VEXA_CONVERSIONS_H_
