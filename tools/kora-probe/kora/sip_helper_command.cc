// sip-helper hex TEXT | region ID | proxy TEXT | addr TEXT: one SIP helper
// at a time:
//   hex TEXT      hex=<two lower-case digits per byte>
//   region ID     international=0|1 (the region rule of application ids)
//   proxy TEXT    proxy=<TEXT with a known proxy host resolved>
//                 transport=tcp|udp|tls
//   addr TEXT     parse=ok user=U host=H port=P | parse=error code=20003
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "kora/sip/sip_helper.h"
#include "kora/sip/sipx/name_addr.h"
#include "kora/sip/sipx/stack.h"
#include "tools/kora-probe/kora/kora_commands.h"

namespace kora_probe {

int RunSipHelper(const std::vector<std::string>& args) {
  if (args.size() != 2)
    return UsageError("sip-helper");
  const std::string& what = args[0];
  const std::string& text = args[1];
  if (what == "hex") {
    printf("hex=%s\n", kora::SipHelper::hexEncode(text).c_str());
    return 0;
  }
  if (what == "region") {
    uint64_t id = 0;
    if (!mav_base::StringToUint64(text, &id) || id > 0xffffffffu)
      return UsageError("sip-helper");
    printf("international=%d\n",
           kora::SipHelper::isSingaporeSDK(static_cast<uint32_t>(id)) ? 1 : 0);
    return 0;
  }
  if (what == "proxy") {
    std::string proxy = text;
    kora::SipHelper::convertProxyToIp(proxy);
    printf("proxy=%s transport=%s\n", proxy.c_str(),
           kora::sipx::Stack::TransportName(
               kora::sipx::Stack::TransportForProxy(proxy)));
    return 0;
  }
  if (what == "addr") {
    kora::sipx::NameAddr addr;
    const int code = kora::sipx::NameAddr::parse(text, &addr);
    if (code != 0) {
      printf("parse=error code=%d\n", code);
      return 0;
    }
    printf("parse=ok user=%s host=%s port=%d\n", addr.user().c_str(),
           addr.host().c_str(), addr.port());
    return 0;
  }
  return UsageError("sip-helper");
}

}  // namespace kora_probe
