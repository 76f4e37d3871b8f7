// VexaServerConfig: the answer to the configuration query as seven optional
// parts, with the log texts the signal manager writes when one arrives and
// the SVC layers the server allows. Plain copyable values and functions;
// any thread.
#ifndef VEXA_INTERNAL_VEXA_SERVER_CONFIG_H_
#define VEXA_INTERNAL_VEXA_SERVER_CONFIG_H_

#include <stdint.h>

#include <string>

#include "base/optional.h"
#include "mavel_base/core/server_config.h"
#include "vexa/internal/server_records.h"

namespace vexa {

struct VexaServerConfig {
  mav_base::Optional<mavel::ServerAudioConfig> audio;
  mav_base::Optional<mavel::ServerVideoConfig> video;
  mav_base::Optional<LogUploadConfig> log_upload;
  mav_base::Optional<mavel::ServerAudioPlayConfig> audio_play;
  mav_base::Optional<ServerQosConfig> qos;
  mav_base::Optional<mavel::ServerBaseConfig> base;
  mav_base::Optional<mavel::ServerExtraAbilityConfig> extra_ability;
};

// The settings are written as ", name:value"; most only when they differ
// from a default part.
std::string ServerAudioConfigCommonToLogString(
    const mavel::AudioConfigCommon& common);
std::string ServerAudioConfigiOSToLogString(const mavel::AudioConfigiOS& ios);
std::string ServerAudioConfigToString(const mavel::ServerAudioConfig& config);
std::string ServerAudioPlayConfigToString(
    const mavel::ServerAudioPlayConfig& config);
std::string ServerVideoConfigToString(const mavel::ServerVideoConfig& config);
std::string ServerQosConfigToString(const ServerQosConfig& config);
std::string ServerBaseConfigToString(const mavel::ServerBaseConfig& config);
// Empty without a value.
std::string ServerExtraAbilityConfigToString(
    const mavel::ServerExtraAbilityConfig& config);
// The present parts: audio, audio play, video, QoS, base, extra ability.
std::string VexaServerConfigToString(const VexaServerConfig& config);

// The server's SVC value when it offers SVC (value-added bit 0x4) and the
// video part carries one; else 0.
uint32_t SvcSupportBitMask(const VexaServerConfig& config);

}  // namespace vexa

#endif  // VEXA_INTERNAL_VEXA_SERVER_CONFIG_H_
