// sig-task: signal tasks and their controller on virtual time, the probe
// playing the signal manager. The script on standard input and the lines
// printed are those of testing/signal_task_script.h.
#include <stdio.h>

#include <string>
#include <vector>

#include "testing/signal_task_script.h"
#include "tools/kora-probe/room_signal/room_signal_commands.h"

namespace kora_probe {

int RunSigTask(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("sig-task");
  std::vector<std::string> out;
  std::string error;
  const bool ok = vexa::test::RunSignalTaskScript(ReadStdin(), &out, &error);
  for (const std::string& line : out)
    printf("%s\n", line.c_str());
  if (!ok) {
    printf("error=%s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace kora_probe
