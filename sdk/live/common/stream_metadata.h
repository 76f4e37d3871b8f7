// The two conversions the live networks share: a decoded AMF metadata
// object flattened into a string map, and the text of a connection state.
// Stateless; any thread.
#ifndef SDK_LIVE_COMMON_STREAM_METADATA_H_
#define SDK_LIVE_COMMON_STREAM_METADATA_H_

#include <map>
#include <string>

#include "sdk/live/common/live_state.h"
#include "sdk/live/common/net/rtmp/amf.h"

namespace mavel {
namespace live {

// Nested objects are walked into the same map; strings are stored as they
// are, numbers as a default-formatted stream writes them (six significant
// digits); other types are skipped. Keys are cut to 18 characters; an
// unnamed property goes under "no-name."; a later key wins.
void ParseAMFObject(std::map<std::string, std::string>* out, AMFObject* object);

// "none", "connecting", "connected", "reconnecting", "disconnected".
std::string StateToString(State state);

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_STREAM_METADATA_H_
