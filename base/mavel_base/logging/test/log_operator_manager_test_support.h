// What the log rate control tests share: a print recorder, the usual
// configs, and a manager whose merged lines run on a sequence manager of the
// test's thread, whose test pump moves the test clock to each delayed task.
#ifndef BASE_MAVEL_BASE_LOGGING_TEST_LOG_OPERATOR_MANAGER_TEST_SUPPORT_H_
#define BASE_MAVEL_BASE_LOGGING_TEST_LOG_OPERATOR_MANAGER_TEST_SUPPORT_H_

#include <stdint.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/mavel_base/logging/log_operator_manager_impl.h"
#include "base/run_loop.h"
#include "base/synchronization/lock.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/time/time.h"
#include "testing/simple_test_tick_clock.h"
#include "testing/test_message_pump.h"

namespace mav_logging {
namespace log_test {

inline mav_base::TimeDelta Ms(int64_t ms) {
  return mav_base::TimeDelta::FromMilliseconds(ms);
}

inline constexpr int32_t kNoCap = INT32_MAX;
inline const LogConfig kDefault;
inline const LogConfig kMerging{true, 1000, 5, 50, true, false};

// The name the kernel knows the calling thread by.
inline std::string CurrentThreadComm() {
  std::ifstream in("/proc/thread-self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// What reached the print callback. Any thread.
class PrintRecorder {
 public:
  struct Printed {
    int severity;
    std::string line;
    int64_t at_ms;
  };

  explicit PrintRecorder(const mav_base::SimpleTestTickClock* clock = nullptr)
      : clock_(clock) {}

  mav_base::RepeatingCallback<void(int, std::string)> Callback() {
    return mav_base::BindRepeating(&PrintRecorder::Print,
                                   mav_base::Unretained(this));
  }

  void Print(int severity, std::string line) {
    mav_base::AutoLock lock(lock_);
    printed_.push_back(
        {severity, std::move(line),
         clock_ ? (clock_->NowTicks() - start_).InMilliseconds() : 0});
  }

  std::vector<Printed> Take() {
    mav_base::AutoLock lock(lock_);
    return std::move(printed_);
  }

  size_t CountOf(const std::string& line) {
    mav_base::AutoLock lock(lock_);
    size_t n = 0;
    for (const auto& p : printed_)
      n += p.line == line;
    return n;
  }

 private:
  const mav_base::SimpleTestTickClock* const clock_;
  const mav_base::TimeTicks start_ =
      clock_ ? clock_->NowTicks() : mav_base::TimeTicks();
  mav_base::Lock lock_;
  std::vector<Printed> printed_;
};

// A manager whose merged lines run on a sequence manager of the test's
// thread; the test pump moves the test clock to each delayed task.
class LogOperatorManagerImplTest : public testing::Test {
 protected:
  void SetUp() override {
    auto pump = std::make_unique<mav_base::TestMessagePump>(&clock_);
    sequence_manager_ = mav_base::sequence_manager::internal::
        SequenceManagerImpl::CreateUnbound(
            mav_base::sequence_manager::SequenceManager::Settings::Builder()
                .SetTickClock(&clock_)
                .Build());
    sequence_manager_->BindToMessagePump(std::move(pump));
    queue_ = sequence_manager_->CreateTaskQueue(
        mav_base::sequence_manager::TaskQueue::Spec("default_tq"));
    sequence_manager_->SetDefaultTaskRunner(queue_->task_runner());
    manager_ = MakeManager();
  }

  void TearDown() override {
    manager_.reset();
    queue_ = nullptr;
    sequence_manager_.reset();
  }

  std::unique_ptr<LogOperatorManagerImpl> MakeManager() {
    return std::make_unique<LogOperatorManagerImpl>(queue_->task_runner(),
                                                    &clock_);
  }

  // Runs what is due in the next `delta` of test time.
  void RunFor(mav_base::TimeDelta delta) {
    mav_base::RunLoop run_loop;
    queue_->task_runner()->PostDelayedTask(
        FROM_HERE,
        mav_base::BindOnce(&mav_base::RunLoop::Quit,
                           mav_base::Unretained(&run_loop)),
        delta);
    run_loop.Run();
  }

  void Log(const LogConfig& config,
           const std::string& key,
           const std::string& line,
           int severity = LOG_INFO) {
    manager_->PrintLocalLogIfNeeded(config, key, severity, line,
                                    recorder_.Callback());
  }

  mav_base::SimpleTestTickClock clock_;
  std::unique_ptr<mav_base::sequence_manager::internal::SequenceManagerImpl>
      sequence_manager_;
  scoped_refptr<mav_base::sequence_manager::TaskQueue> queue_;
  PrintRecorder recorder_{&clock_};
  std::unique_ptr<LogOperatorManagerImpl> manager_;
};

}  // namespace log_test
}  // namespace mav_logging

#endif  // BASE_MAVEL_BASE_LOGGING_TEST_LOG_OPERATOR_MANAGER_TEST_SUPPORT_H_
