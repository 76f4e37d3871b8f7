/*
 * Flattens AMF properties into text by recursion, with each level writing into the caller's map,
 * and names connection states.
 */
#include "sdk/live/common/stream_metadata.h"

#include <sstream>

namespace mavel {
namespace live {

namespace {

constexpr size_t kMaxKeyLength = 18;

}  // namespace

void ParseAMFObject(std::map<std::string, std::string>* out,
                    AMFObject* object) {
  if (!out || !object)
    return;
  for (int i = 0; i < object->o_num; ++i) {
    AMFObjectProperty* prop = &object->o_props[i];
    if (prop->p_type == AMF_OBJECT) {
      // The nested object's own name is not used, so its entries mix with its parent's, and the
      // same key in either overwrites.
      ParseAMFObject(out, &prop->p_vu.p_object);
      continue;
    }
    std::string value;
    if (prop->p_type == AMF_STRING) {
      // An empty string still gets an entry, with an empty value.
      if (prop->p_vu.p_aval.av_len > 0)
        value.assign(prop->p_vu.p_aval.av_val, prop->p_vu.p_aval.av_len);
    } else if (prop->p_type == AMF_NUMBER) {
      std::ostringstream text;
      text << prop->p_vu.p_number;
      value = text.str();
    } else {
      continue;
    }
    std::string key = "no-name.";
    if (prop->p_name.av_len > 0) {
      // Names alike in their first 18 characters end up under one key.
      key.assign(prop->p_name.av_val,
                 std::min<size_t>(prop->p_name.av_len, kMaxKeyLength));
    }
    (*out)[key] = std::move(value);
  }
}

std::string StateToString(State state) {
  switch (state) {
    case kStateNone:
      return "none";
    case kStateConnecting:
      return "connecting";
    case kStateConnected:
      return "connected";
    case kStateReconnecting:
      return "reconnecting";
    case kStateDisconnected:
      return "disconnected";
  }
  // Reached only by a value outside the enumerators above.
  return "unknown";
}

}  // namespace live
}  // namespace mavel
