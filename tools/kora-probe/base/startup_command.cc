#include "tools/kora-probe/base/base_commands.h"

#include <stdio.h>

#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/lock.h"
#include "mavel_base/cdn_config/cdn_config_dec_key.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/log/log_setting.h"
#include "shims/foundation/ns_path_utilities.h"

namespace kora_probe {

namespace {

struct StepLog {
  mav_base::Lock lock;
  std::vector<std::string> steps;
};

void RecordStep(StepLog* log, const char* step) {
  mav_base::AutoLock hold(log->lock);
  log->steps.push_back(step);
}

}  // namespace

// kora-probe startup [--root DIR] [--log-path PATH]: runs the engine-base
// start-up from two threads at once, in the sandbox of DIR (else the sandbox
// setting), and prints the version texts, one "step NAME" line per start-up
// step that ran, the log directory in effect and whether the deployment gave
// a server-configuration key. Exit 0, 2 for bad arguments.
int RunStartup(const std::vector<std::string>& args) {
  std::string log_path;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size() || args[i + 1].empty())
      return UsageError("startup");
    if (args[i] == "--root") {
      zy_shim::SetSandboxRoot(args[i + 1]);
    } else if (args[i] == "--log-path") {
      log_path = args[i + 1];
    } else {
      return UsageError("startup");
    }
  }

  StepLog step_log;
  mavel::MavBase::SetStepHook(
      mav_base::BindRepeating(&RecordStep, mav_base::Unretained(&step_log)));

  // Two callers at once: one runs the start-up, the other waits for it and
  // returns without running a step.
  const std::string key = mavel::cdn::CdnConfigDecKey();
  std::vector<std::thread> callers;
  for (int i = 0; i < 2; ++i) {
    callers.emplace_back([&log_path, &key] {
      mavel::MavBase::InitParams params;
      params.log_path = log_path;
      params.server_config_key = key;
      mavel::MavBase::Initialize(params);
    });
  }
  for (auto& caller : callers)
    caller.join();
  mavel::MavBase::SetStepHook(mavel::MavBase::StepHook());

  printf("version=%s int_version=%d\n", mavel::GetSDKVersion().c_str(),
         mavel::GetSDKIntVersion());
  {
    mav_base::AutoLock hold(step_log.lock);
    for (const std::string& step : step_log.steps)
      printf("step %s\n", step.c_str());
  }
  printf("log_path=%s\n", mavel::LogSetting::GetLogPath().c_str());
  printf("cdn_key=%s\n", key.empty() ? "unset" : "set");
  return 0;
}

}  // namespace kora_probe
