// SipHelper: small helpers of the SIP layer, shared by the user agent and
// the workstation core. Stateless; any thread.
#ifndef KORA_SIP_SIP_HELPER_H_
#define KORA_SIP_SIP_HELPER_H_

#include <stdint.h>

namespace kora {

class SipHelper {
 public:
  // True for the international region's application ids: 20000000 to
  // 29999999 and 1720000000 to 1729999999, bounds included.
  static bool isSingaporeSDK(uint32_t sdkAppId);
  // `text`, or "" for a null pointer.
  static const char* safeCString(const char* text);
};

}  // namespace kora

#endif  // KORA_SIP_SIP_HELPER_H_
