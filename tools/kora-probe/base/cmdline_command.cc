#include <stdio.h>

#include <string>

#include "base/command_line.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

int RunCmdline(const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back("kora-probe");
  argv.insert(argv.end(), args.begin(), args.end());

  mav_base::CommandLine command_line(mav_base::CommandLine::NO_PROGRAM);
  command_line.InitFromArgv(argv);
  for (const auto& [name, value] : command_line.GetSwitches())
    printf("switch %s=%s\n", name.c_str(), value.c_str());
  for (const std::string& arg : command_line.GetArgs())
    printf("arg %s\n", arg.c_str());
  return 0;
}

}  // namespace kora_probe
