/*
 * Runs the start-up steps of the engine base once per process and reports the engine's version.
 * Initialize hands the process-wide state and the real steps to RunStartup, which does the
 * locking, the first-call test and the ordering. Because the state and steps are parameters, the
 * same algorithm can run on a separate state with other steps.
 */
#include "mavel_base/core/mav_base.h"

#include <utility>
#include <vector>

#include "base/command_line.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/task/post_task.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/version.h"
#include "mavel_base/cdn_config/global_cdn_config.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/pts.h"
#include "mavel_base/data_report/event_4x_report_channel.h"
#include "mavel_base/log/log_setting.h"

namespace mavel {

namespace {

constexpr char kSDKVersion[] = "11.0.0.14127";

// Made when the library is loaded, so that the first two callers already
// share it; never torn down before exit.
internal::StartupState g_startup_state;

void InitCommandLine(int argc, const char* const* argv) {
  mav_base::CommandLine::Init(argc, argv);
}

// Tasks posted to one sequence run one at a time in posting order, though not necessarily on the
// same thread.
scoped_refptr<mav_base::SequencedTaskRunner> CreateBestEffortSequence() {
  return mav_base::CreateSequencedTaskRunner(
      {mav_base::ThreadPool(), mav_base::TaskPriority::BEST_EFFORT});
}

void StartThreadPool() {
  mav_base::ThreadPoolInstance::CreateAndStartWithDefaultParams("mavel");
  // The server-configuration holder's update sequence comes from the pool,
  // which exists from here on.
  GlobalCdnConfigImpl::GetInstance()->SetTaskRunnerFactory(
      mav_base::BindRepeating(&CreateBestEffortSequence));
}

}  // namespace

// static
void MavBase::Initialize(const InitParams& params) {
  internal::RunStartup(&g_startup_state, params, internal::RealStartupSteps());
}

// static
void MavBase::SetStepHook(StepHook hook) {
  // Declared outside the locked block so that the old hook's bound state is destroyed after the
  // lock is released; a destructor that called back into MavBase would otherwise deadlock.
  StepHook old;
  {
    mav_base::AutoLock hold(g_startup_state.lock);
    old = std::move(g_startup_state.step_hook);
    g_startup_state.step_hook = std::move(hook);
  }
}

std::string GetSDKVersion() {
  return kSDKVersion;
}

// Computed once, on the first call. The fields stay apart only while the second and third
// components are below 16 and the fourth is below 65536. For 11.0.0.14127 the result is 11 << 24 |
// 14127 = 184563503.
int GetSDKIntVersion() {
  static const int version = [] {
    const mav_base::Version ver(kSDKVersion);
    CHECK(ver.IsValid());
    const std::vector<uint32_t>& components = ver.components();
    CHECK(components.size() == 4u);
    return static_cast<int>(components[0] << 24 | components[1] << 20 |
                            components[2] << 16 | components[3]);
  }();
  return version;
}

namespace internal {

StartupSteps::StartupSteps() = default;
StartupSteps::StartupSteps(StartupSteps&&) = default;
StartupSteps& StartupSteps::operator=(StartupSteps&&) = default;
StartupSteps::~StartupSteps() = default;

// The steps and the hook run with the state's lock held, and that lock is not recursive, so none
// of them may call Initialize or SetStepHook on the same thread. Every callback in steps must be
// bound, because each is run without a null check; set_log_path matters only when a log path is
// given.
void RunStartup(StartupState* state,
                const MavBase::InitParams& params,
                const StartupSteps& steps) {
  // Held to the end: a second caller waits until the start-up is done.
  mav_base::AutoLock hold(state->lock);
  // The count goes up before the steps run and is never reset, so the start-up is attempted once
  // for each state.
  if (state->start_count.fetch_add(1, std::memory_order_acq_rel) != 0)
    return;

  auto step = [state](const char* name) {
    if (state->step_hook)
      state->step_hook.Run(name);
  };
  step("CommandLine::Init");
  steps.init_command_line.Run(params.argc, params.argv);
  step("PersistStorageFactory::Initialize");
  steps.init_persist_storage.Run();
  // With an empty path the hook is not told of this step either.
  if (!params.log_path.empty()) {
    step("LogSetting::SetLogPath");
    steps.set_log_path.Run(params.log_path);
  }
  step("LogSetting::Initialize");
  steps.init_log_setting.Run();
  LOG(INFO) << "Initialize ThreadPool";
  // The pool has to start before the server-configuration step: start_thread_pool also gives that
  // holder the factory for its task runner, which draws on the pool.
  step("ThreadPoolInstance::CreateAndStartWithDefaultParams");
  steps.start_thread_pool.Run();
  step("Event4XReportChannel::Initialize");
  steps.init_report_channel.Run();
  step("PTS::Initialize");
  steps.init_pts.Run();
  step("GlobalCdnConfig::Initialize");
  steps.init_cdn_config.Run(params.server_config_address,
                            params.server_config_key);
}

// Only binds the functions; nothing runs until RunStartup calls them.
StartupSteps RealStartupSteps() {
  StartupSteps steps;
  steps.init_command_line = mav_base::BindRepeating(&InitCommandLine);
  steps.init_persist_storage =
      mav_base::BindRepeating(&PersistStorageFactory::Initialize);
  steps.set_log_path = mav_base::BindRepeating(&LogSetting::SetLogPath);
  steps.init_log_setting = mav_base::BindRepeating(&LogSetting::Initialize);
  steps.start_thread_pool = mav_base::BindRepeating(&StartThreadPool);
  steps.init_report_channel =
      mav_base::BindRepeating(&Event4XReportChannel::Initialize);
  steps.init_pts = mav_base::BindRepeating(&PTS::Initialize);
  steps.init_cdn_config = mav_base::BindRepeating(&GlobalCdnConfig::Initialize);
  return steps;
}

}  // namespace internal

}  // namespace mavel
