// utf8-check: whether standard input is strict UTF-8.
#include <stdio.h>

#include "base/strings/string_util.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

int RunUtf8Check(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("utf8-check");
  const bool valid = mav_base::IsStringUTF8(ReadStdin());
  printf("%s\n", valid ? "valid" : "invalid");
  return valid ? 0 : 1;
}

}  // namespace kora_probe
