#include <stdio.h>

#include <string>
#include <vector>

#include "mavel_base/data_report/event_4x_reporter.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

int RunUuid4(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("uuid4");
  printf("%s\n", mavel::GenerateUuidV4().c_str());
  return 0;
}

}  // namespace kora_probe
