// The SDK types a client reports to the signal server, and their names for
// the signal manager's logs.
#ifndef VEXA_SIGNAL_SDK_TYPE_H_
#define VEXA_SIGNAL_SDK_TYPE_H_

#include <stdint.h>

#include <string>

namespace vexa {
namespace proto {

enum SDKType : uint32_t {
  kSDKTypeChat = 3,
  // The room engine's own SDK.
  kSDKTypeVexa = 4,
};

// "Vexa" for 4, "CHAT" for 3, any other value in decimal.
std::string SDKTypeToString(SDKType type);

}  // namespace proto
}  // namespace vexa

#endif  // VEXA_SIGNAL_SDK_TYPE_H_
