// sig-cmd: what the signalling knows of command numbers.
//   sig-cmd [CMD...]: one line per command (none given: every named command
//     and 0x210A, 0x210B, 0x2013): queue type, opposite, default resend
//     schedule, the filters and the name (last; it may hold a blank).
//   sig-cmd --retry-error CMD CODE: retry=1|0, whether an error answer is
//     left to the task's own resend timer.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tools/kora-probe/room_signal/room_signal_commands.h"
#include "vexa/signal/signal_command.h"

namespace kora_probe {

namespace {

bool ParseU32(const std::string& text, uint32_t* out) {
  if (text.empty())
    return false;
  char* end = nullptr;
  const unsigned long long v = strtoull(text.c_str(), &end, 0);
  if (*end != '\0' || v > 0xFFFFFFFFull || text[0] == '-')
    return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool ParseI32(const std::string& text, int32_t* out) {
  if (text.empty())
    return false;
  char* end = nullptr;
  const long long v = strtoll(text.c_str(), &end, 0);
  if (*end != '\0' || v < INT32_MIN || v > INT32_MAX)
    return false;
  *out = static_cast<int32_t>(v);
  return true;
}

void PrintCommand(uint32_t cmd) {
  const int32_t opposite = vexa::GetOppositeCommand(cmd);
  char opposite_text[16];
  if (opposite < 0)
    snprintf(opposite_text, sizeof(opposite_text), "-1");
  else
    snprintf(opposite_text, sizeof(opposite_text), "0x%04x", opposite);
  const std::vector<uint32_t> retry = vexa::GetSignalDefaultRetryConfig(cmd);
  const std::string retry_text =
      retry.empty() ? "none"
                    : std::to_string(retry.size()) + "x" +
                          std::to_string(retry[0]);
  printf(
      "cmd=0x%04x type=%d opposite=%s retry=%s check_repeat=%d "
      "limit_frequency=%d repeatable_request=%d repeatable_response=%d "
      "log_request=%d log_response=%d name=%s\n",
      cmd, static_cast<int>(vexa::GetSignalTypeByCmd(cmd)), opposite_text,
      retry_text.c_str(), vexa::IsNeedCheckRepeatRequest(cmd),
      vexa::IsNeedLimitFrequency(cmd), vexa::IsRepeatableRequest(cmd),
      vexa::IsRepeatableResponse(cmd), vexa::IsNeedToLogRequest(cmd),
      vexa::IsNeedToLogResponse(cmd), vexa::CommandToString(cmd).c_str());
}

}  // namespace

int RunSigCmd(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "--retry-error") {
    uint32_t cmd = 0;
    int32_t code = 0;
    if (args.size() != 3 || !ParseU32(args[1], &cmd) ||
        !ParseI32(args[2], &code)) {
      return UsageError("sig-cmd");
    }
    printf("retry=%d\n", vexa::IsNeedRetryRequest(cmd, code) ? 1 : 0);
    return 0;
  }
  std::vector<uint32_t> cmds;
  for (const std::string& arg : args) {
    uint32_t cmd = 0;
    if (!ParseU32(arg, &cmd))
      return UsageError("sig-cmd");
    cmds.push_back(cmd);
  }
  if (cmds.empty()) {
    cmds = vexa::internal::GetNamedCommands();
    cmds.insert(cmds.end(), {0x210A, 0x210B, 0x2013});
  }
  for (uint32_t cmd : cmds)
    PrintCommand(cmd);
  return 0;
}

}  // namespace kora_probe
