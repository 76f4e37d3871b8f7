#include "tools/kora-probe/live_objc/live_objc_commands.h"

#include <string.h>

namespace kora_probe {

namespace {

constexpr char kName[] = "live-objc";

int RunLiveObjc(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError(kName);
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "describe")
    return RunLiveObjcDescribe(rest);
  if (args[0] == "premier")
    return RunLiveObjcPremier(rest);
  if (args[0] == "v2")
    return RunLiveObjcV2(rest);
  if (args[0] == "v1")
    return RunLiveObjcV1(rest);
  return UsageError(kName);
}

const ProbeCommand kCommands[] = {
    {kName,
     "live-objc describe | premier STEP... | v2 URL [--seconds S] "
     "[--switch-at MS URL] [--property KEY=VALUE]... [--tamo] "
     "[--observe-video FORMAT,TYPE] [--observe-audio] | v1 URL [--seconds S] "
     "[--config KEY=VALUE]... [--record-at MS] [--record-stop-at MS]   "
     "(the live player's Objective-C faces: value descriptions; premier "
     "steps log-config L,OBS,CONSOLE,FILE, socks HOST PORT USER PASS (- for "
     "nil), zyf-log KIND TEXT, user-id ID as step=NAME result=N with the log "
     "lines they caused; players with one t=MS line per callback and "
     "call=NAME result=N per call)",
     RunLiveObjc},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterLiveObjcCommands(CommandTable* table) {
  table->Add(kCommands);
}

}  // namespace kora_probe
