// Helpers of the cloud-mixing subcommands: the identity, mixing config and
// remote user records read from their JSON text forms.
#ifndef TOOLS_KORA_PROBE_ROOM_SIGNAL_MIX_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_ROOM_SIGNAL_MIX_PROBE_UTIL_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/values.h"
#include "vexa/internal/user_info.h"
#include "vexa/mixed_transcoding/mixed_transcoding_config.h"

namespace kora_probe {

// Reads the whole file; false when it cannot be read.
bool ReadTextFile(const std::string& path, std::string* text);

// The record readers leave a field the JSON lacks at its default. A value
// that is not a number fitting its field (negative, past the field's
// range, with a fraction) is refused, never wrapped: the reader returns
// false with `error` naming the key; true and false read as 1 and 0.
// {"app_id","room_id","user_id","user_sig","private_map_key"}.
bool MixIdentityFromJson(const mav_base::Value& v,
                         vexa::MixedTranscodingUserInfo* out,
                         std::string* error);
// Keyed by the config's field names; "users" by the user's.
bool MixConfigFromJson(const mav_base::Value& v,
                       vexa::MixedTranscodingConfig* out,
                       std::string* error);
// [{"tinyid","user_id","media_state"}...]; null: none.
bool MixRemoteUsersFromJson(const mav_base::Value* v,
                            std::vector<vexa::UserInfo>* out,
                            std::string* error);
// One number of `dict`; absent: `out` kept.
bool MixU32(const mav_base::Value& dict,
            const char* key,
            uint32_t* out,
            std::string* error);
std::string MixString(const mav_base::Value& dict, const char* key);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_SIGNAL_MIX_PROBE_UTIL_H_
