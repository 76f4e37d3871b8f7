// kora-probe: black-box access to the SDK's capabilities, one subcommand
// each.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "tools/kora-probe/probe_command.h"

namespace {

void PrintHelp() {
  fprintf(stderr, "usage: kora-probe COMMAND [ARGS...]\ncommands:\n");
  for (const kora_probe::ProbeCommand* c = kora_probe::GetProbeCommands();
       c->name; ++c) {
    fprintf(stderr, "  %s\n", c->usage);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || strcmp(argv[1], "help") == 0 ||
      strcmp(argv[1], "--help") == 0) {
    PrintHelp();
    return argc < 2 ? 2 : 0;
  }
  for (const kora_probe::ProbeCommand* c = kora_probe::GetProbeCommands();
       c->name; ++c) {
    if (strcmp(c->name, argv[1]) == 0) {
      std::vector<std::string> args(argv + 2, argv + argc);
      return c->run(args);
    }
  }
  fprintf(stderr, "kora-probe: unknown command '%s'\n", argv[1]);
  PrintHelp();
  return 2;
}
