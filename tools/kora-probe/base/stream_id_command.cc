#include <stdio.h>

#include <string>
#include <vector>

#include "mavel_base/data_report/event_4x_reporter.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

int RunStreamId(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return UsageError("stream-id");
  printf("%s\n", mavel::GetStreamIdFromUrl(args[0]).c_str());
  return 0;
}

}  // namespace kora_probe
