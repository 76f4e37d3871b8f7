#include "kora/sip/sip_helper.h"

namespace kora {

bool SipHelper::isSingaporeSDK(uint32_t sdkAppId) {
  return (sdkAppId >= 20000000u && sdkAppId <= 29999999u) ||
         (sdkAppId >= 1720000000u && sdkAppId <= 1729999999u);
}

const char* SipHelper::safeCString(const char* text) {
  return text ? text : "";
}

}  // namespace kora
