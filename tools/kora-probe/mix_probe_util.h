// Helpers of the cloud-mixing subcommands: the identity, mixing config and
// remote user records read from their JSON text forms.
#ifndef TOOLS_KORA_PROBE_MIX_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_MIX_PROBE_UTIL_H_

#include <string>
#include <vector>

#include "base/values.h"
#include "vexa/internal/user_info.h"
#include "vexa/mixed_transcoding/mixed_transcoding_config.h"

namespace kora_probe {

// Reads the whole file; false when it cannot be read.
bool ReadTextFile(const std::string& path, std::string* text);
// {"app_id","room_id","user_id","user_sig","private_map_key"}.
vexa::MixedTranscodingUserInfo MixIdentityFromJson(const mav_base::Value& v);
// Keyed by the config's field names; "users" by the user's.
vexa::MixedTranscodingConfig MixConfigFromJson(const mav_base::Value& v);
// [{"tinyid","user_id","media_state"}...].
std::vector<vexa::UserInfo> MixRemoteUsersFromJson(const mav_base::Value* v);
uint32_t MixU32(const mav_base::Value& dict, const char* key, uint32_t dflt);
std::string MixString(const mav_base::Value& dict, const char* key);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_MIX_PROBE_UTIL_H_
