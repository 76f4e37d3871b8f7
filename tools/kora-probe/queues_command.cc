#include "tools/kora-probe/probe_command.h"

namespace kora_probe {

int RunQueues(const std::vector<std::string>& args) {
  return 2;
}

}  // namespace kora_probe
