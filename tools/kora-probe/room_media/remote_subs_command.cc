// remote-subs: the remote channel manager's subscriptions and services on
// virtual time, driven by script lines on standard input (the commands and
// the output lines are listed in testing/remote_subs/remote_subs_script.h).
#include <stdio.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/remote_subs/remote_subs_script.h"
#include "tools/kora-probe/room_media/room_media_commands.h"

namespace kora_probe {

int RunRemoteSubs(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("remote-subs");
  mav_testing::RemoteSubsScript script;
  script.set_echo(true);
  std::istringstream input(ReadStdin());
  std::string line;
  while (!script.ended() && std::getline(input, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::string error;
    if (!script.RunLine(line, &error)) {
      fprintf(stderr, "kora-probe remote-subs: %s\n", error.c_str());
      return 2;
    }
  }
  return 0;
}

}  // namespace kora_probe
