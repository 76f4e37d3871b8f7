// Stand-in for CoreTelephony's radio information on Linux. A Linux host has
// no cellular modem that this code drives, so there is never a current
// radio access technology. Thread-safe.
#ifndef SHIMS_CORETELEPHONY_CT_TELEPHONY_NETWORK_INFO_H_
#define SHIMS_CORETELEPHONY_CT_TELEPHONY_NETWORK_INFO_H_

#include <string>

namespace zy_shim {

// The platform's technology names that system information tells apart.
extern const char CTRadioAccessTechnologyGPRS[];
extern const char CTRadioAccessTechnologyEdge[];
extern const char CTRadioAccessTechnologyLTE[];
extern const char CTRadioAccessTechnologyNRNSA[];
extern const char CTRadioAccessTechnologyNR[];

class CTTelephonyNetworkInfo {
 public:
  CTTelephonyNetworkInfo();
  CTTelephonyNetworkInfo(const CTTelephonyNetworkInfo&) = delete;
  CTTelephonyNetworkInfo& operator=(const CTTelephonyNetworkInfo&) = delete;
  ~CTTelephonyNetworkInfo();

  // The current technology's name; empty when there is none (always, here).
  std::string currentRadioAccessTechnology() const;
};

}  // namespace zy_shim

#endif  // SHIMS_CORETELEPHONY_CT_TELEPHONY_NETWORK_INFO_H_
