/*
 * Maps the two named SDK types to fixed strings and falls back to the number.
 */
#include "vexa/signal/sdk_type.h"

namespace vexa {
namespace proto {

std::string SDKTypeToString(SDKType type) {
  switch (type) {
    case kSDKTypeVexa:
      return "Vexa";
    case kSDKTypeChat:
      return "CHAT";
  }
  return std::to_string(static_cast<uint32_t>(type));
}

}  // namespace proto
}  // namespace vexa
