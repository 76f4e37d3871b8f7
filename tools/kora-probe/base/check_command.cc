#include "base/logging.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

int RunCheck(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("check");
  // Fails at run time: no argument is never more than none.
  CHECK_GT(args.size(), 0u) << "kora-probe check";
  return 0;
}

}  // namespace kora_probe
