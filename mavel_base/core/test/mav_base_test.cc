/*
 * Checks the start-up sequence at two levels. RunStartup is driven with a fresh StartupState and
 * with steps from RecordingSteps that only write down their arguments, so order, single execution
 * and waiting callers can be tested again and again. One more test calls MavBase::Initialize for
 * real from two threads, inside a sandbox root, and then looks at what each component was left
 * with. That test changes process-wide state and puts it back itself at the end, in an order that
 * matters.
 */
#include "mavel_base/core/mav_base.h"

#include <stdint.h>

#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/lock.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "gtest/gtest.h"
#include "mavel_base/cdn_config/global_cdn_config.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/pts.h"
#include "mavel_base/core/test/scoped_sandbox_root.h"
#include "mavel_base/data_report/event_4x_report_channel.h"
#include "mavel_base/log/log_setting.h"

namespace mavel {
namespace {

using Calls = std::vector<std::string>;

// The names the step hook reports, in the order expected when a log path is given; with an empty
// path the SetLogPath step is left out.
const char* const kOrder[] = {
    "CommandLine::Init",
    "PersistStorageFactory::Initialize",
    "LogSetting::SetLogPath",
    "LogSetting::Initialize",
    "ThreadPoolInstance::CreateAndStartWithDefaultParams",
    "Event4XReportChannel::Initialize",
    "PTS::Initialize",
    "GlobalCdnConfig::Initialize",
};

// Steps that only write down that they ran, with what.
class RecordingSteps {
 public:
  // The steps hold a bare pointer to this recorder, so it has to outlive the returned StartupSteps
  // and their copies.
  internal::StartupSteps Make(mav_base::TimeDelta pts_duration = {}) {
    internal::StartupSteps steps;
    steps.init_command_line = mav_base::BindRepeating(
        [](RecordingSteps* self, int argc, const char* const* argv) {
          self->Add("command line " + std::to_string(argc) + " " +
                    (argv ? argv[0] : "null"));
        },
        mav_base::Unretained(this));
    steps.init_persist_storage = Simple("storage");
    steps.set_log_path = mav_base::BindRepeating(
        [](RecordingSteps* self, const std::string& path) {
          self->Add("log path " + path);
        },
        mav_base::Unretained(this));
    steps.init_log_setting = Simple("log settings");
    steps.start_thread_pool = Simple("pool");
    steps.init_report_channel = Simple("report channel");
    steps.init_pts = mav_base::BindRepeating(
        [](RecordingSteps* self, mav_base::TimeDelta duration) {
          // Long enough for the other callers to pile up on the lock.
          if (!duration.is_zero())
            mav_base::PlatformThread::Sleep(duration);
          self->Add("pts");
        },
        mav_base::Unretained(this), pts_duration);
    steps.init_cdn_config = mav_base::BindRepeating(
        [](RecordingSteps* self, const std::string& address,
           const std::string& key) { self->Add("cdn " + address + " " + key); },
        mav_base::Unretained(this));
    return steps;
  }

  // Gives back a copy made under the lock, so a thread can look at the calls while others are
  // still adding to them.
  Calls calls() {
    mav_base::AutoLock hold(lock_);
    return calls_;
  }

 private:
  mav_base::RepeatingClosure Simple(const char* what) {
    return mav_base::BindRepeating(
        [](RecordingSteps* self, const char* what) { self->Add(what); },
        mav_base::Unretained(this), what);
  }
  void Add(const std::string& call) {
    mav_base::AutoLock hold(lock_);
    calls_.push_back(call);
  }

  mav_base::Lock lock_;
  Calls calls_;
};

TEST(MavBaseTest, VersionTexts) {
  EXPECT_EQ("11.0.0.14127", GetSDKVersion());
  EXPECT_EQ(184563503, GetSDKIntVersion());
  // Shifts bind tighter than |, so the parts are shifted first and then merged: 11 << 24 is
  // 184549376, and 14127 fits in the low 16 bits, which gives 184563503.
  EXPECT_EQ(11 << 24 | 0 << 20 | 0 << 16 | 14127, GetSDKIntVersion());
}

TEST(StartupTest, FirstCallRunsTheStepsInOrderLaterCallsNothing) {
  const char* const argv[] = {"app", "--v=1"};
  struct Case {
    const char* what;
    std::string first_log_path;
    Calls expected;
  } const kCases[] = {
      {"with a log path",
       "/logs/first",
       {"command line 2 app", "storage", "log path /logs/first", "log settings",
        "pool", "report channel", "pts", "cdn http://127.0.0.1/conf key-text"}},
      {"with an empty log path",
       "",
       {"command line 2 app", "storage", "log settings", "pool",
        "report channel", "pts", "cdn http://127.0.0.1/conf key-text"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The state is what remembers that the start-up has run, so each case needs a new one; with a
    // shared one the second case would record nothing.
    internal::StartupState state;
    RecordingSteps recorder;
    const internal::StartupSteps steps = recorder.Make();
    MavBase::InitParams first;
    first.argc = 2;
    first.argv = argv;
    first.log_path = c.first_log_path;
    first.server_config_address = "http://127.0.0.1/conf";
    first.server_config_key = "key-text";
    internal::RunStartup(&state, first, steps);
    EXPECT_EQ(c.expected, recorder.calls());

    // A second call with other parameters has no effect.
    MavBase::InitParams second;
    second.log_path = "/logs/second";
    second.server_config_address = "http://127.0.0.2/other";
    internal::RunStartup(&state, second, steps);
    EXPECT_EQ(c.expected, recorder.calls());
  }
}

TEST(StartupTest, DefaultParamsPassZeroAndEmpty) {
  internal::StartupState state;
  RecordingSteps recorder;
  internal::RunStartup(&state, MavBase::InitParams(), recorder.Make());
  // The empty log path drops its step, which leaves seven calls. The empty address and key still
  // go to the last step and leave only the two spaces after "cdn".
  EXPECT_EQ((Calls{"command line 0 null", "storage", "log settings", "pool",
                   "report channel", "pts", "cdn  "}),
            recorder.calls());
}

TEST(StartupTest, CallersOnSeveralThreadsWaitForTheOneStartUp) {
  internal::StartupState state;
  RecordingSteps recorder;
  // The sleep comes before the seventh of eight entries is added, so a caller that returned during
  // it would see six calls and fail the check at the end.
  const internal::StartupSteps steps =
      recorder.Make(mav_base::TimeDelta::FromMilliseconds(30));
  constexpr int kThreads = 6;
  std::vector<std::thread> threads;
  // Sized in advance, so that each thread writes to an element of its own and the vector never
  // reallocates under them.
  std::vector<size_t> seen_on_return(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    // The rest is captured by reference and lives until the joins.
    threads.emplace_back([&, i] {
      MavBase::InitParams params;
      params.log_path = "/logs/" + std::to_string(i);
      internal::RunStartup(&state, params, steps);
      seen_on_return[i] = recorder.calls().size();
    });
  }
  for (auto& thread : threads)
    thread.join();

  const Calls calls = recorder.calls();
  ASSERT_EQ(8u, calls.size());
  // One caller's path, the others' parameters had no effect.
  EXPECT_EQ(0u, calls[2].rfind("log path /logs/", 0));
  // Nobody returned before the start-up had finished.
  for (int i = 0; i < kThreads; ++i)
    EXPECT_EQ(8u, seen_on_return[i]) << i;
}

// The real start-up runs once per process, so everything about it is here.
TEST(MavBaseTest, StartsTheEngineBaseOncePerProcessInOrder) {
  test::ScopedSandboxRoot sandbox;
  // Guards steps, because the hook runs on whichever of the two threads does the start-up, while
  // this thread reads the list later.
  mav_base::Lock lock;
  Calls steps;
  MavBase::SetStepHook(mav_base::BindRepeating(
      [](mav_base::Lock* lock, Calls* steps, const char* step) {
        mav_base::AutoLock hold(*lock);
        steps->push_back(step);
      },
      mav_base::Unretained(&lock), mav_base::Unretained(&steps)));
  // Clears what the process may already hold, so that the path, address and key checked below come
  // from this start-up.
  LogSetting::ResetForTesting();
  GlobalCdnConfigImpl::GetInstance()->ResetForTesting();

  const std::string paths[] = {sandbox.root() + "/Documents/log-a",
                               sandbox.root() + "/Documents/log-b"};
  std::vector<std::thread> threads;
  for (const std::string& path : paths) {
    // Each thread refers to its own element of paths, and the array outlives the joins.
    threads.emplace_back([&path] {
      MavBase::InitParams params;
      params.log_path = path;
      params.server_config_address = "http://127.0.0.1:9/config";
      params.server_config_key = "key for " + path;
      MavBase::Initialize(params);
    });
  }
  for (auto& thread : threads)
    thread.join();

  {
    mav_base::AutoLock hold(lock);
    // Both threads called Initialize, yet each step is listed once and in order.
    EXPECT_EQ(Calls(std::begin(kOrder), std::end(kOrder)), steps);
  }
  const std::string log_path = LogSetting::GetLogPath();
  EXPECT_TRUE(log_path == paths[0] || log_path == paths[1]) << log_path;
  // The stored path is relative to the sandbox root: with the root cut off, the first path is kept
  // as "/Documents/log-a".
  EXPECT_EQ(
      log_path.substr(sandbox.root().size()),
      PersistStorageFactory::GetStorage(PersistStorageFactory::kGlobalDomain)
          ->GetString(LogSetting::kLogPathKey)
          .value_or("absent"));
  EXPECT_TRUE(Event4XReportChannel::IsInitialized());
  EXPECT_NE(0u, InternalPts::GetInstance()->base_pts());
  EXPECT_EQ("http://127.0.0.1:9/config",
            GlobalCdnConfigImpl::GetInstance()->GetAddressForTesting());
  // The key came with the same call as the log path.
  EXPECT_EQ("key for " + log_path,
            GlobalCdnConfigImpl::GetInstance()->GetKeyTextForTesting());
  // The pool runs, and the holder's update sequence is one of its own.
  ASSERT_NE(nullptr, mav_base::ThreadPoolInstance::Get());
  EXPECT_TRUE(GlobalCdnConfigImpl::GetInstance()->HasTaskRunnerForTesting());
  GlobalCdnConfig::SetKobUrl("http://127.0.0.1:9/moved");
  // The new address is set by a task on the pool, so the flush has to come before the read.
  mav_base::ThreadPoolInstance::Get()->FlushForTesting();
  EXPECT_EQ("http://127.0.0.1:9/moved",
            GlobalCdnConfigImpl::GetInstance()->GetAddressForTesting());

  // Later calls change nothing.
  mav_base::ThreadPoolInstance* const pool =
      mav_base::ThreadPoolInstance::Get();
  MavBase::InitParams later;
  later.log_path = sandbox.root() + "/Documents/log-c";
  later.server_config_address = "http://127.0.0.1:9/later";
  MavBase::Initialize(later);
  EXPECT_EQ(log_path, LogSetting::GetLogPath());
  EXPECT_EQ("http://127.0.0.1:9/moved",
            GlobalCdnConfigImpl::GetInstance()->GetAddressForTesting());
  EXPECT_EQ(pool, mav_base::ThreadPoolInstance::Get());
  {
    mav_base::AutoLock hold(lock);
    // The hook is still installed, so a step repeated by the later call would show up as a ninth
    // entry.
    EXPECT_EQ(8u, steps.size());
  }

  // An empty hook replaces the one bound to lock and steps, which are destroyed when this test
  // returns.
  MavBase::SetStepHook(MavBase::StepHook());
  LogSetting::ResetForTesting();
  // The holder's runner goes before the pool it posts to; the pool's
  // threads are joined before the test ends.
  GlobalCdnConfigImpl::GetInstance()->ResetForTesting();
  mav_base::ThreadPoolInstance::Set(nullptr);
}

}  // namespace
}  // namespace mavel
