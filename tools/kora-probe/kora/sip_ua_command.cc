// sip-ua OP...: builds the SIP user agent alone (its stack on the
// configuration's bind address), prints its state, then runs the operations
// in order and prints the state after each:
//   proxy:TEXT   setOutboundProxy(TEXT)
//   timer:0|1    setEnableTimer
//   vexa:0|1     setVexaEanble
//   reset:0|1    resetSip(relogin)
//   release      releaseSip
// State lines: "state proxy=<text> transport=udp|tcp|tls bound=0|1 timer=0|1
// vexa=0|1" (bound=0 also when no stack is built); listener events as
// "L onError code=... message=...". Exit code 0, 2 on a bad operation.
#include <stdio.h>

#include <string>
#include <vector>

#include "kora/core/workstation_sip_host.h"
#include "kora/sip/sipx/stack.h"
#include "kora/sip/user_agent_client.h"
#include "kora/telemetry/zy_logger.h"
#include "kora/testing/recording_listener.h"
#include "tools/kora-probe/kora/kora_commands.h"

namespace kora_probe {

namespace {

void PrintLine(const std::string& line) {
  printf("%s\n", line.c_str());
  fflush(stdout);
}

void PrintState(kora::UserAgentClient& agent) {
  const std::string proxy = agent.outboundProxy();
  kora::sipx::Stack* stack = agent.sipStackForTesting();
  const bool bound = stack && stack->waitUntilStarted(5000);
  PrintLine("state proxy=" + proxy + " transport=" +
            kora::sipx::Stack::TransportName(
                kora::sipx::Stack::TransportForProxy(proxy)) +
            " bound=" + (bound ? "1" : "0") +
            " timer=" + (agent.profileHasTimer() ? "1" : "0") +
            " vexa=" + (agent.profileVexaMode() ? "1" : "0"));
}

bool Flag(const std::string& text, bool* out) {
  if (text != "0" && text != "1")
    return false;
  *out = text == "1";
  return true;
}

}  // namespace

int RunSipUa(const std::vector<std::string>& args) {
  // Every operation is read before the stack is built.
  for (const std::string& op : args) {
    const std::string name = op.substr(0, op.find(':'));
    const std::string value =
        op.find(':') == std::string::npos ? "" : op.substr(op.find(':') + 1);
    bool flag;
    const bool ok = (name == "proxy" && !value.empty()) ||
                    op == "release" ||
                    ((name == "timer" || name == "vexa" || name == "reset") &&
                     Flag(value, &flag));
    if (!ok)
      return UsageError("sip-ua");
  }
  kora::testing::RecordingListener listener("L ", PrintLine);
  {
    kora::UserAgentClient agent(kora::WorkstationSipHost::Get());
    agent.setCallback(&listener);
    PrintState(agent);
    for (const std::string& op : args) {
      const std::string name = op.substr(0, op.find(':'));
      const std::string value = op.substr(op.find(':') + 1);
      bool flag = value == "1";
      if (name == "proxy")
        agent.setOutboundProxy(value);
      else if (name == "timer")
        agent.setEnableTimer(flag);
      else if (name == "vexa")
        agent.setVexaEanble(flag);
      else if (name == "reset")
        agent.resetSip(flag);
      else
        agent.releaseSip();
      PrintState(agent);
    }
  }
  kora::ZyLogger::destroyInstance();
  return 0;
}

}  // namespace kora_probe
