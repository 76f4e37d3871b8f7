/*
 * Drives the process-wide terminate hook with an injected will-terminate notice and compares the
 * uploads and observer calls that result. The fixture swaps in a recording uploader, remembers
 * what each test recorded and undoes it afterwards, since instance records, the leave switch and
 * observers outlive a test. A separate test checks the runners of TaskRunnerFactory on a real
 * thread pool.
 */
#include "vexa/app_terminate_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/scoped_set_task_priority_for_current_thread.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "shims/uikit/ui_application_state.h"
#include "testing/recording_log_uploader.h"
#include "vexa/task_runner_factory.h"

namespace vexa {
namespace app_terminate_manager_test {
namespace {

// The strings are not owned; the tests pass literals, which outlive the copies kept in
// `recorded_`.
struct Instance {
  uint32_t app;
  const char* room;
  const char* user;
  const char* role;
};

// Must build the same text as the list in TerminateAndListUploads(), which finds this test's
// uploads by comparing the two.
std::string Describe(const mavel::LogUploaderInterface::InstanceInfo& i) {
  return std::to_string(i.sdkappid) + "," + i.main_key + "," + i.sub_key + "," +
         i.role;
}

// Observes the hook as a signal manager would, noting the switch it saw.
class RecordingObserver : public AppTerminateManager::Observer {
 public:
  RecordingObserver(std::vector<std::string>* log, std::string name)
      : log_(log), name_(std::move(name)) {}
  // Reads the switch during the call, so the log shows the value in force when the notice came,
  // such as "first leave".
  void OnAppTerminate() override {
    log_->push_back(name_ + (AppTerminateManager::IsLeaveRoomOnterminateEnable()
                                 ? " leave"
                                 : " stay"));
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

class AppTerminateManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    mavel::LogUploaderInterface::SetInstanceForTesting(&uploader_);
  }
  void TearDown() override {
    // A record may be listed twice or be gone already; removing an absent one does nothing. The
    // uploader is unset last because it is a member and dies with the fixture.
    for (const Instance& i : recorded_)
      AppTerminateManager::RemoveInstanceInfo(i.app, i.room, i.user, i.role);
    AppTerminateManager::SetLeaveRoomOnTerminateEnable(true);
    mavel::LogUploaderInterface::SetInstanceForTesting(nullptr);
  }

  // Repeats are listed here too, which does no harm: the list serves only for matching and
  // removal.
  void Record(const Instance& i) {
    AppTerminateManager::SetInstanceInfo(i.app, i.room, i.user, i.role);
    recorded_.push_back(i);
  }

  // The uploads of the instances this test recorded, in their order. The
  // records are process-wide: rooms other tests of this binary entered may
  // have left theirs, and those are not this test's to check.
  std::vector<std::string> TerminateAndListUploads() {
    // Drops the uploads of an earlier notice, so a second call in one test lists its own alone.
    uploader_.ClearUploads();
    // The uploads are read straight after this returns, with no waiting, so the hook has to start
    // them within the notice.
    zy_shim::UIApplicationInjectWillTerminate();
    std::vector<std::string> ours;
    for (const Instance& i : recorded_) {
      ours.push_back(std::to_string(i.app) + "," + i.room + "," + i.user +
                     "," + i.role);
    }
    std::vector<std::string> out;
    for (const auto& info : uploader_.uploads()) {
      const std::string text = Describe(info);
      if (std::find(ours.begin(), ours.end(), text) != ours.end())
        out.push_back(text);
    }
    return out;
  }

  mav_testing::RecordingLogUploader uploader_;
  std::vector<Instance> recorded_;
};

TEST_F(AppTerminateManagerTest, UploadsEachRecordedInstanceOnceInOrder) {
  const Instance a{1400000001, "1234", "alice", "Anchor"};
  const Instance b{1400000001, "1234", "bob", "Audience"};
  // Differs from `a` in the role alone: a record of its own.
  const Instance a_audience{1400000001, "1234", "alice", "Audience"};
  Record(a);
  Record(b);
  Record(a);  // Equal to the first: kept once.
  Record(a_audience);
  EXPECT_EQ((std::vector<std::string>{"1400000001,1234,alice,Anchor",
                                      "1400000001,1234,bob,Audience",
                                      "1400000001,1234,alice,Audience"}),
            TerminateAndListUploads());

  // One removal takes the record away for good, however often it was added.
  AppTerminateManager::RemoveInstanceInfo(a.app, a.room, a.user, a.role);
  AppTerminateManager::RemoveInstanceInfo(9, "none", "none", "Anchor");
  EXPECT_EQ((std::vector<std::string>{"1400000001,1234,bob,Audience",
                                      "1400000001,1234,alice,Audience"}),
            TerminateAndListUploads());
}

TEST_F(AppTerminateManagerTest, ObserversHearInOrderWhateverTheSwitch) {
  // Declared before the observers, which write to it through a raw pointer; each observer still
  // registered is removed before the test ends.
  std::vector<std::string> log;
  RecordingObserver first(&log, "first");
  RecordingObserver second(&log, "second");
  RecordingObserver gone(&log, "gone");
  AppTerminateManager::AddObserver(&first);
  AppTerminateManager::AddObserver(&second);
  AppTerminateManager::AddObserver(&first);  // Present: no second call.
  AppTerminateManager::AddObserver(&gone);
  AppTerminateManager::RemoveObserver(&gone);
  AppTerminateManager::RemoveObserver(&gone);  // Absent: nothing.
  Record({7, "room", "me", "Anchor"});

  EXPECT_TRUE(AppTerminateManager::IsLeaveRoomOnterminateEnable());
  EXPECT_EQ(std::vector<std::string>{"7,room,me,Anchor"},
            TerminateAndListUploads());
  EXPECT_EQ((std::vector<std::string>{"first leave", "second leave"}), log);

  // With the switch off the uploads still start and the observers still
  // hear; they see the switch and stay in the room.
  log.clear();
  AppTerminateManager::SetLeaveRoomOnTerminateEnable(false);
  EXPECT_EQ(std::vector<std::string>{"7,room,me,Anchor"},
            TerminateAndListUploads());
  EXPECT_EQ((std::vector<std::string>{"first stay", "second stay"}), log);

  AppTerminateManager::RemoveObserver(&first);
  AppTerminateManager::RemoveObserver(&second);
  log.clear();
  // With no observer left the notice still runs, and nothing may be logged.
  TerminateAndListUploads();
  EXPECT_TRUE(log.empty());
}

// Needs a running pool, since CreateTaskRunner() gives null without one, and so makes its own and
// takes it down at the end.
TEST(TaskRunnerFactoryTest, HandsOutDistinctUserBlockingSequences) {
  mav_base::ThreadPoolInstance::CreateAndStartWithDefaultParams("factory");
  auto one = TaskRunnerFactory::CreateTaskRunner();
  auto two = TaskRunnerFactory::CreateTaskRunner();
  ASSERT_TRUE(one);
  ASSERT_TRUE(two);
  EXPECT_NE(one.get(), two.get());

  // The defaults are the failing values: if the task wrote nothing, each of the three checks below
  // would fail.
  struct Seen {
    bool one_on_own_sequence = false;
    bool one_not_on_two = false;
    mav_base::TaskPriority priority = mav_base::TaskPriority::BEST_EFFORT;
  } seen;
  mav_base::WaitableEvent done;
  // The task gets raw pointers to locals and runners; they stay valid because the test blocks on
  // `done` until the task has written its last result.
  one->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          [](Seen* seen, mav_base::SequencedTaskRunner* a,
             mav_base::SequencedTaskRunner* b, mav_base::WaitableEvent* done) {
            seen->one_on_own_sequence = a->RunsTasksInCurrentSequence();
            seen->one_not_on_two = !b->RunsTasksInCurrentSequence();
            seen->priority = mav_base::GetTaskPriorityForCurrentThread();
            done->Signal();
          },
          &seen, one.get(), two.get(), &done));
  done.Wait();
  EXPECT_TRUE(seen.one_on_own_sequence);
  EXPECT_TRUE(seen.one_not_on_two);
  EXPECT_EQ(mav_base::TaskPriority::USER_BLOCKING, seen.priority);

  // The runners are released first, then the pool is flushed and joined, so no worker is running
  // when the instance is dropped.
  one = nullptr;
  two = nullptr;
  mav_base::ThreadPoolInstance::Get()->FlushForTesting();
  mav_base::ThreadPoolInstance::Get()->JoinForTesting();
  mav_base::ThreadPoolInstance::Set(nullptr);
}

}  // namespace
}  // namespace app_terminate_manager_test
}  // namespace vexa
