/*
 * Runs a signal task controller and checks which tasks it sends, holds back, drops and releases,
 * and at what moment. Most behaviour is covered by text scripts in virtual time: RunScript plays
 * one and returns its event log, which is compared with the expected list as a whole, so the order
 * of events within one millisecond counts too. The two later tests call the controller directly
 * through NullClients, one for the frequency limit setting and one for the lookups and removals.
 */
#include "vexa/signal_task_controller.h"

#include <memory>
#include <string>
#include <vector>

#include "base/threading/thread_task_runner_handle.h"
#include "gtest/gtest.h"
#include "net/base/ip_address.h"
#include "testing/mock_time_task_runner.h"
#include "testing/signal_task_script.h"

namespace vexa {
namespace {

// Plays one script and returns its event log. A script that fails to run is reported with its
// error text, but the check is non-fatal, since the ASSERT macros need a function that returns
// void. The caller then compares whatever was logged.
std::vector<std::string> RunScript(const std::string& script) {
  std::vector<std::string> out;
  std::string error;
  EXPECT_TRUE(test::RunSignalTaskScript(script, &out, &error)) << error;
  return out;
}

// Each script line is a time in ms and an action; each expected line is a time and what came of
// it. A task queued without channel= is released under the number of its seq, so "release
// channel=2" tells that the task with seq=2 went away.
TEST(SignalTaskControllerTest, RunsQueuesFiltersAndLimits) {
  struct Case {
    const char* name;
    // Has to end in a newline, because the loop below may append one more line.
    const char* script;
    // Commands are logged in lower-case hex, so cmd=0x202B in a script becomes 0x202b here. Tasks
    // still held at the end are released at that time, like channel 1 at t=20 in the first case.
    std::vector<std::string> expected;
  };
  // Of the sequenced tasks only the first is sent; the next goes out once that one is removed
  // (t=30 in the second case) or times out (t=3000 in the timed-out one). Unsequenced 0x2007
  // requests are spaced by the interval instead: the first goes at once, a later one waits one
  // interval and gives way to a newer one. With requests at 0, 10 and 20 and an interval of 50,
  // seq 3 goes out at 20 + 50 = 70 and seq 2 is dropped then. With an interval of 200, a request
  // at 10 goes out at 210.
  const Case kCases[] = {
      {"a repeated stop-mixing request is dropped",
       "0 queue seq=1 cmd=0x2027 hash=5 sequenced=1\n"
       "10 queue seq=2 cmd=0x2027 hash=5 sequenced=1\n"
       "20 end\n",
       {"t=0 send seq=1 cmd=0x2027", "t=0 running seq=1",
        "t=10 release channel=2", "t=20 release channel=1"}},
      {"a new start drops the waiting stop and waits behind the first",
       "0 queue seq=1 cmd=0x2025 hash=7 sequenced=1\n"
       "10 queue seq=2 cmd=0x2027 hash=7 sequenced=1\n"
       "20 queue seq=3 cmd=0x2025 hash=7 sequenced=1\n"
       "30 remove seq=1\n"
       "40 end\n",
       {"t=0 send seq=1 cmd=0x2025", "t=0 running seq=1",
        "t=20 release channel=2", "t=30 send seq=3 cmd=0x2025",
        "t=30 running seq=3", "t=30 release channel=1",
        "t=40 release channel=3"}},
      {"a relayed-CDN stop drops the waiting start",
       "0 queue seq=1 cmd=0x202B hash=1 sequenced=1 kind=cdn stream_id=a\n"
       "10 queue seq=2 cmd=0x2029 hash=2 sequenced=1 kind=cdn stream_id=b\n"
       "20 queue seq=3 cmd=0x202B hash=3 sequenced=1 kind=cdn stream_id=b\n"
       "30 end\n",
       {"t=0 send seq=1 cmd=0x202b", "t=0 running seq=1",
        "t=20 release channel=2", "t=30 release channel=1",
        "t=30 release channel=3"}},
      {"an external-CDN stop drops only the start of its stream",
       "0 queue seq=1 cmd=0x2021 hash=1 sequenced=1 kind=cdn stream_id=a\n"
       "10 queue seq=2 cmd=0x2021 hash=2 sequenced=1 kind=cdn stream_id=b\n"
       "20 queue seq=3 cmd=0x2021 hash=3 sequenced=1 kind=cdn stream_id=c\n"
       "30 queue seq=4 cmd=0x2023 hash=4 sequenced=1 kind=cdn stream_id=b\n"
       "40 end\n",
       {"t=0 send seq=1 cmd=0x2021", "t=0 running seq=1",
        "t=30 release channel=2", "t=40 release channel=1",
        "t=40 release channel=3", "t=40 release channel=4"}},
      {"a user-link quit drops the waiting join",
       "0 queue seq=1 cmd=0x2017 sequenced=1 kind=cross user=a hash=1\n"
       "10 queue seq=2 cmd=0x2017 sequenced=1 kind=cross user=b hash=2\n"
       "20 queue seq=3 cmd=0x2019 sequenced=1 kind=cross user=b hash=3\n"
       "30 end\n",
       {"t=0 send seq=1 cmd=0x2017", "t=0 running seq=1",
        "t=20 release channel=2", "t=30 release channel=1",
        "t=30 release channel=3"}},
      {"a room-link quit drops the join of the same rooms only",
       "0 queue seq=1 cmd=0x2017 sequenced=1 kind=cross link=2 origin=1 "
       "dest=2 hash=1\n"
       "0 queue seq=2 cmd=0x2017 sequenced=1 kind=cross link=2 origin=1 "
       "dest=3 hash=2\n"
       "0 queue seq=3 cmd=0x2017 sequenced=1 kind=cross link=2 origin=1 "
       "dest=4 hash=3\n"
       "0 queue seq=4 cmd=0x2019 sequenced=1 kind=cross link=2 origin=1 "
       "dest=3 hash=4\n"
       "10 end\n",
       {"t=0 send seq=1 cmd=0x2017", "t=0 running seq=1",
        "t=0 release channel=2", "t=10 release channel=1",
        "t=10 release channel=3", "t=10 release channel=4"}},
      {"three change-ability requests in 50 ms send the first and the last",
       "0 queue seq=1 cmd=0x2007\n"
       "10 queue seq=2 cmd=0x2007\n"
       "20 queue seq=3 cmd=0x2007\n"
       "100 end\n",
       {"t=0 send seq=1 cmd=0x2007", "t=0 running seq=1",
        "t=70 send seq=3 cmd=0x2007", "t=70 running seq=3",
        "t=70 release channel=2", "t=100 release channel=1",
        "t=100 release channel=3"}},
      {"a delivered seq whose task is gone is ignored",
       "0 queue seq=1 cmd=0x2007\n"
       "10 queue seq=2 cmd=0x2007\n"
       "20 remove seq=2\n"
       "100 end\n",
       {"t=0 send seq=1 cmd=0x2007", "t=0 running seq=1",
        "t=20 release channel=2", "t=100 release channel=1"}},
      {"interval -1 sends every request at once",
       "0 limit value=0xFFFFFFFF\n"
       "0 queue seq=1 cmd=0x2007\n"
       "10 queue seq=2 cmd=0x2007\n"
       "20 queue seq=3 cmd=0x2007\n"
       "30 end\n",
       {"t=0 send seq=1 cmd=0x2007", "t=0 running seq=1",
        "t=10 send seq=2 cmd=0x2007", "t=10 running seq=2",
        "t=20 send seq=3 cmd=0x2007", "t=20 running seq=3",
        "t=30 release channel=1", "t=30 release channel=2",
        "t=30 release channel=3"}},
      {"an interval above 1000 leaves the one in force",
       "0 limit value=200\n"
       "0 limit value=1001\n"
       "0 queue seq=1 cmd=0x2007\n"
       "10 queue seq=2 cmd=0x2007\n"
       "300 end\n",
       {"t=0 send seq=1 cmd=0x2007", "t=0 running seq=1",
        "t=210 send seq=2 cmd=0x2007", "t=210 running seq=2",
        "t=300 release channel=1", "t=300 release channel=2"}},
      {"clearing keeps the enter request and forgets the limiters",
       "0 queue seq=1 cmd=0x2001\n"
       "0 queue seq=2 cmd=0x2033 sequenced=1 kind=publish\n"
       "0 queue seq=3 cmd=0x2035 sequenced=1 kind=publish\n"
       "0 queue seq=4 cmd=0x2007\n"
       "5 queue seq=5 cmd=0x2007\n"
       "10 clear keep_enter=1\n"
       "20 queue seq=6 cmd=0x2007\n"
       "30 end\n",
       {"t=0 send seq=1 cmd=0x2001", "t=0 running seq=1",
        "t=0 send seq=2 cmd=0x2033", "t=0 running seq=2",
        "t=0 send seq=4 cmd=0x2007", "t=0 running seq=4",
        "t=10 release channel=4", "t=10 release channel=5",
        "t=10 release channel=2", "t=10 release channel=3",
        "t=20 send seq=6 cmd=0x2007", "t=20 running seq=6",
        "t=30 release channel=1", "t=30 release channel=6"}},
      {"clearing everything",
       "0 queue seq=1 cmd=0x2001\n"
       "0 queue seq=2 cmd=0x2029 sequenced=1 kind=cdn\n"
       "10 clear keep_enter=0\n"
       "20 end\n",
       {"t=0 send seq=1 cmd=0x2001", "t=0 running seq=1",
        "t=0 send seq=2 cmd=0x2029", "t=0 running seq=2",
        "t=10 release channel=1", "t=10 release channel=2"}},
      {"removal by seq takes the running list before the queues",
       "0 queue seq=7 cmd=0x2025 sequenced=1 channel=70\n"
       "0 queue seq=7 cmd=0x2009 channel=71\n"
       "10 remove seq=7\n"
       "20 remove seq=7\n"
       "30 end\n",
       {"t=0 send seq=7 cmd=0x2025", "t=0 running seq=7",
        "t=0 send seq=7 cmd=0x2009", "t=0 running seq=7",
        "t=10 release channel=71", "t=20 release channel=70"}},
      {"removal by command",
       "0 queue seq=1 cmd=0x3001\n"
       "0 queue seq=2 cmd=0x3001 channel=9\n"
       "10 remove-cmd cmd=0x3001\n"
       "20 remove-cmd cmd=0x3001\n",
       {"t=0 send seq=1 cmd=0x3001", "t=0 running seq=1",
        "t=0 send seq=2 cmd=0x3001", "t=0 running seq=2",
        "t=10 release channel=1", "t=10 release channel=9",
        "t=10 removed=1", "t=20 removed=0"}},
      {"a timed-out task in a queue lets the next one run",
       "0 queue seq=1 cmd=0x2027 sequenced=1 proto=tcp hash=1\n"
       "0 queue seq=2 cmd=0x2025 sequenced=1 hash=2\n"
       "3500 end\n",
       {"t=0 send seq=1 cmd=0x2027", "t=0 running seq=1",
        "t=3000 timeout seq=1 cmd=0x2027", "t=3000 send seq=2 cmd=0x2025",
        "t=3000 running seq=2", "t=3000 release channel=1",
        "t=3500 release channel=2"}},
      {"an enter request over UDP: six sends, time-out at 3000 ms",
       "0 queue seq=1 cmd=0x2001\n",
       {"t=0 send seq=1 cmd=0x2001", "t=0 running seq=1",
        "t=500 send seq=1 cmd=0x2001", "t=1000 send seq=1 cmd=0x2001",
        "t=1500 send seq=1 cmd=0x2001", "t=2000 send seq=1 cmd=0x2001",
        "t=2500 send seq=1 cmd=0x2001", "t=3000 timeout seq=1 cmd=0x2001",
        "t=3000 release channel=1"}},
  };
  for (const Case& c : kCases) {
    // The checks are non-fatal and the loop goes on after a failure, so the name is needed to tell
    // which case failed.
    SCOPED_TRACE(c.name);
    // Scripts without "end" run on for 10 s of virtual time.
    std::string script = c.script;
    // The leading space and the newline make this match the end action only, not a word that
    // contains it. Of the two cases without it, one has removed all its tasks by then and the
    // other needs the run to go past the time-out at 3000 ms.
    if (script.find(" end\n") == std::string::npos)
      script += "10000 end\n";
    EXPECT_EQ(RunScript(script), c.expected);
  }
}

// Serves as client of both the tasks and the controller where a test looks at the controller's
// state and not at its callbacks. Both are given a plain pointer to it, so the tests declare it
// ahead of the controller to have it destroyed later.
class NullClients : public SignalTask::Client,
                    public SignalTaskController::Client {
 public:
  void OnSignalPacketSend(SignalTask*) override {}
  void HandleSignalTimeout(SignalTask*) override {}
  // Leaves both output values as the caller set them, so no retry interval is overridden from
  // here.
  void QueryRetryInterval(uint32_t, int32_t*, int32_t*, uint32_t) override {}
  uint32_t GetRtt() override { return 0; }
  // Channels are bare numbers in these tests, with nothing behind them to remove.
  void RemoveChannelIfNeeded(uint32_t) override {}
  void OnTaskRunningNotify(const SignalTask*) override {}
};

// One controller takes the values in turn, so what a row expects depends on the rows before it.
TEST(SignalTaskControllerTest, FrequencyLimitIntervalSettings) {
  NullClients clients;
  SignalTaskController controller(&clients, "[c]");
  EXPECT_EQ(controller.ToString(), "[c]");
  struct Case {
    uint32_t value;
    int32_t in_force;
  };
  // 0 selects the default of 50, values from 1 to 1000 are taken as they are, and 0xFFFFFFFF
  // becomes -1, which switches the limit off. Other values leave the interval alone: 1001 still
  // reads 1000 from the row before, and 0xFFFFFFFE, far above 1000 as an unsigned number, still
  // reads -1. The last row shows that 0 brings the default back after -1.
  const Case kCases[] = {{300, 300},        {0, 50},   {1, 1},
                         {1000, 1000},      {1001, 1000}, {0xFFFFFFFF, -1},
                         {0xFFFFFFFE, -1},  {0, 50}};
  for (const Case& c : kCases) {
    controller.SetFrequencyLimitInterval(c.value);
    EXPECT_EQ(controller.frequency_limit_interval_ms(), c.in_force) << c.value;
  }
}

// Virtual time is not advanced here, so no retry or time-out can change the tasks between the
// lookups.
TEST(SignalTaskControllerTest, LooksTasksUpBySeqChannelAndServer) {
  // Created outside the inner block because it is still used after the handle and the controller
  // are gone.
  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  {
    // Makes the mock runner the current thread's default, so it has to be in place before a task
    // can be queued and started.
    mav_base::ThreadTaskRunnerHandle handle(runner);
    NullClients clients;
    SignalTaskController controller(&clients, "[c]", runner->clock());
    const mav_net::IPEndPoint a(mav_net::IPAddress(127, 0, 0, 1), 8000);
    const mav_net::IPEndPoint b(mav_net::IPAddress(127, 0, 0, 2), 8000);
    // Queues a task with the given seq, command, server and channel, the values the lookups below
    // go by.
    auto add = [&](uint32_t seq, int32_t cmd, bool sequenced,
                   const mav_net::IPEndPoint& server, uint32_t channel) {
      auto task = std::make_unique<SignalTask>(&clients, seq, cmd, nullptr,
                                               sequenced, runner->clock());
      // Init sets the server and channel and has to come before QueueTask, which may start the
      // task at once.
      task->Init(mavel::CopyOnWriteBuffer(), server, channel,
                 kTransportProtocolUdp);
      // Ownership passes to the controller, so from here on the test reaches the task only through
      // lookups.
      controller.QueueTask(std::move(task));
    };
    // The two tasks with seq 1 also share their command and differ only in server and channel.
    add(1, 0x3001, false, a, 10);
    add(1, 0x3001, false, b, 11);
    // Both are sequenced, so seq 2 starts and seq 3 waits behind it.
    add(2, 0x2029, true, a, 12);
    add(3, 0x202B, true, a, 13);
    // A waiting task is found as well as a running one. The assert ends the test before the next
    // line could follow a null pointer.
    ASSERT_NE(controller.PeekTask(3), nullptr);
    EXPECT_EQ(controller.PeekTask(3)->cmd(), 0x202B);
    EXPECT_EQ(controller.PeekTask(4), nullptr);
    ASSERT_NE(controller.PeekTaskByChannelId(11), nullptr);
    EXPECT_EQ(controller.PeekTaskByChannelId(11)->server(), b);
    EXPECT_EQ(controller.PeekTaskByChannelId(12)->seq(), 2u);
    // Seq 1 alone would fit two tasks, so the server decides: channel 11 at b goes and channel 10
    // at a stays.
    controller.RemoveQueryAccessTask(1, b);
    EXPECT_EQ(controller.PeekTaskByChannelId(11), nullptr);
    EXPECT_NE(controller.PeekTaskByChannelId(10), nullptr);
    // The queued stop of seq 3 outlived the start it was queued behind.
    std::unique_ptr<SignalTask> start = controller.RemoveTaskBySeq(2);
    // The removed task is handed back to the caller and the one behind it is not started, as the
    // check on seq 3 confirms.
    ASSERT_TRUE(start);
    EXPECT_FALSE(controller.PeekTask(3)->started());
    // Starting the successor is a separate step that takes the removed task, so `start` must still
    // be alive here. Without this call seq 3 would go on waiting.
    controller.ExecuteNextSequencedTaskIfNeeded(start.get());
    EXPECT_TRUE(controller.PeekTask(3)->started());
  }
  // Drops what is still posted on the runner without running it, now that the controller is gone.
  runner->ClearPendingTasks();
}

}  // namespace
}  // namespace vexa
