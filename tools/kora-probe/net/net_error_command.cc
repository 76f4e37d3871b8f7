// net-error CODE: prints ErrorToString(CODE). net-error --all: prints the
// table, one "CODE NAME" line per code.
#include <stdio.h>

#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "net/base/net_errors.h"
#include "tools/kora-probe/net/net_commands.h"

namespace kora_probe {

int RunNetError(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return UsageError("net-error");
  if (args[0] == "--all") {
    const mav_net::NetErrorName* names = mav_net::GetNetErrorNames();
    for (int i = 0; i < mav_net::kNetErrorCount; ++i)
      printf("%d %s\n", names[i].code, names[i].name);
    return 0;
  }
  int code;
  if (!mav_base::StringToInt(args[0], &code))
    return UsageError("net-error");
  printf("%s\n", mav_net::ErrorToString(code).c_str());
  return 0;
}

}  // namespace kora_probe
