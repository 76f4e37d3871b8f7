// MavBase: the one-time start of the engine base (command line, persistent
// storage, log settings, worker pool, event report channel, presentation
// clock, server-configuration holder), whichever engine component is made
// first; and the engine's version.
//
// Process-wide: a lock made at load time serialises the callers of
// Initialize and an atomic counter lets only the first one start; nothing
// is ever torn down. Every function may be called on any thread.
#ifndef MAVEL_BASE_CORE_MAV_BASE_H_
#define MAVEL_BASE_CORE_MAV_BASE_H_

#include <stdint.h>

#include <atomic>
#include <string>

#include "base/functional/callback.h"
#include "base/synchronization/lock.h"

namespace mavel {

class MavBase {
 public:
  // Start parameters; a default value has every field zero or empty.
  struct InitParams {
    // For the command line.
    int argc = 0;
    const char* const* argv = nullptr;
    // Directory for log files; empty keeps the default.
    std::string log_path;
    // The server-configuration file's address and its key text, for the
    // global server-configuration holder.
    std::string server_config_address;
    std::string server_config_key;
  };

  // Told the name of each start-up step just before it runs.
  using StepHook = mav_base::RepeatingCallback<void(const char* step)>;

  MavBase() = delete;

  // Starts the engine base on the first call; later calls return once the
  // first start-up has finished, without effect.
  static void Initialize(const InitParams& params);

  // For tests and tools that show the order of the steps; an empty hook
  // removes it. Waits for a start-up in progress.
  static void SetStepHook(StepHook hook);
};

// "11.0.0.14127".
std::string GetSDKVersion();
// The version as c0 << 24 | c1 << 20 | c2 << 16 | c3.
int GetSDKIntVersion();

namespace internal {

// The steps of the start-up, in the order they run. MavBase runs the real
// ones; tests give their own.
struct StartupSteps {
  StartupSteps();
  StartupSteps(StartupSteps&&);
  StartupSteps& operator=(StartupSteps&&);
  ~StartupSteps();

  mav_base::RepeatingCallback<void(int argc, const char* const* argv)>
      init_command_line;
  mav_base::RepeatingClosure init_persist_storage;
  // Skipped for an empty path.
  mav_base::RepeatingCallback<void(const std::string& path)> set_log_path;
  mav_base::RepeatingClosure init_log_setting;
  mav_base::RepeatingClosure start_thread_pool;
  mav_base::RepeatingClosure init_report_channel;
  mav_base::RepeatingClosure init_pts;
  mav_base::RepeatingCallback<void(const std::string& address,
                                   const std::string& key)>
      init_cdn_config;
};

// One "runs once" record: the lock that serialises the callers and the
// counter that picks the first.
struct StartupState {
  mav_base::Lock lock;
  std::atomic<uint32_t> start_count{0};
  // Guarded by `lock`.
  MavBase::StepHook step_hook;
};

// The start-up algorithm: the first call on `state` runs `steps` with
// `params` under the state's lock; later calls wait for it and return.
void RunStartup(StartupState* state,
                const MavBase::InitParams& params,
                const StartupSteps& steps);

// The engine's own steps.
StartupSteps RealStartupSteps();

}  // namespace internal

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_MAV_BASE_H_
