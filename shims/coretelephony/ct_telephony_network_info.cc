/*
 * Each constant spells out its own identifier as text. The query returns an empty string, so
 * comparing its result with the names never gives a match, and the object holds no state.
 */
#include "shims/coretelephony/ct_telephony_network_info.h"

namespace zy_shim {

const char CTRadioAccessTechnologyGPRS[] = "CTRadioAccessTechnologyGPRS";
const char CTRadioAccessTechnologyEdge[] = "CTRadioAccessTechnologyEdge";
const char CTRadioAccessTechnologyLTE[] = "CTRadioAccessTechnologyLTE";
const char CTRadioAccessTechnologyNRNSA[] = "CTRadioAccessTechnologyNRNSA";
const char CTRadioAccessTechnologyNR[] = "CTRadioAccessTechnologyNR";

CTTelephonyNetworkInfo::CTTelephonyNetworkInfo() = default;
CTTelephonyNetworkInfo::~CTTelephonyNetworkInfo() = default;

std::string CTTelephonyNetworkInfo::currentRadioAccessTechnology() const {
  return std::string();
}

}  // namespace zy_shim
