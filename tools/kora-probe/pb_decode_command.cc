#include "tools/kora-probe/probe_command.h"

#include <stdio.h>

namespace kora_probe {

// Placeholder until the capability lands.
int RunPbDecode(const std::vector<std::string>& args) {
  fprintf(stderr, "kora-probe: not implemented yet\n");
  return 2;
}

}  // namespace kora_probe
