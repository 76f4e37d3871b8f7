/*
 * Drives SignalTask on a mock clock and checks when it sends, when it times out and when it gives
 * its channel back. A recording client logs each callback in virtual milliseconds and can replace
 * the retry count, the interval and the round-trip time. A task sends nothing until Run, and its
 * timers then fire only as the tests advance the runner.
 */
#include "vexa/signal/signal_task.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/threading/thread_task_runner_handle.h"
#include "gtest/gtest.h"
#include "testing/mock_time_task_runner.h"

namespace vexa {
namespace signal_task_test {
namespace {

// Records what the tasks ask of their owner, in virtual ms.
class RecordingClient : public SignalTask::Client {
 public:
  explicit RecordingClient(const mav_base::MockTimeTaskRunner* runner)
      : runner_(runner) {}

  void OnSignalPacketSend(SignalTask* task) override {
    sends.push_back(Now());
  }
  void HandleSignalTimeout(SignalTask* task) override {
    timeouts.push_back(Now());
    // The owned task is deleted while its own call is still on the stack, so SignalTask must not
    // touch its members once this callback returns.
    if (task == owned.get())
      owned.reset();
  }
  void QueryRetryInterval(uint32_t cmd,
                          int32_t* retry_count,
                          int32_t* interval_ms,
                          uint32_t retry_index) override {
    // Without an override the value the task proposed stays in place; count and interval are
    // replaced independently.
    if (override_count)
      *retry_count = *override_count;
    if (override_interval)
      *interval_ms = *override_interval;
  }
  uint32_t GetRtt() override { return rtt; }
  void RemoveChannelIfNeeded(uint32_t channel_id) override {
    released.push_back(channel_id);
  }

  int64_t Now() const {
    return (runner_->NowTicks() - start_).InMilliseconds();
  }

  std::vector<int64_t> sends;
  std::vector<int64_t> timeouts;
  std::vector<uint32_t> released;
  std::optional<int32_t> override_count;
  std::optional<int32_t> override_interval;
  uint32_t rtt = 0;
  // A task the client destroys in its own time-out.
  std::unique_ptr<SignalTask> owned;

 private:
  const mav_base::MockTimeTaskRunner* runner_;
  // Initialised from runner_, so it must stay declared after it. Times count from the client's
  // construction.
  mav_base::TimeTicks start_ = runner_->NowTicks();
};

class SignalTaskTest : public testing::Test {
 protected:
  // This body runs before any member is destroyed, so queued work is dropped while client_ and the
  // runner still exist.
  ~SignalTaskTest() override { runner_->ClearPendingTasks(); }

  std::unique_ptr<SignalTask> MakeTask(int32_t cmd,
                                       TransportProtocol protocol,
                                       uint32_t channel = 7) {
    auto task = std::make_unique<SignalTask>(&client_, 1, cmd, nullptr, false,
                                             runner_->clock());
    task->Init(mavel::CopyOnWriteBuffer(), mav_net::IPEndPoint(), channel,
               protocol);
    return task;
  }

  // Runs `task` to its time-out (owned by the client, which drops it then).
  void RunToTimeout(std::unique_ptr<SignalTask> task) {
    // Ownership moves before Run so that HandleSignalTimeout can match the pointer and delete the
    // task. The 20 seconds exceed the longest schedule used here, 3000 ms.
    client_.owned = std::move(task);
    client_.owned->Run();
    runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(20));
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  mav_base::ThreadTaskRunnerHandle handle_{runner_};
  RecordingClient client_{runner_.get()};
};

TEST_F(SignalTaskTest, SendsAndTimesOutOnItsSchedule) {
  struct Case {
    const char* name;
    int32_t cmd;
    TransportProtocol protocol;
    std::optional<int32_t> override_count;
    std::optional<int32_t> override_interval;
    std::vector<int64_t> sends;
    int64_t timeout;
  };
  // Over UDP 0x2001 sends six times, 500 ms apart; over TCP it sends once, yet both time out at
  // 3000. An interval of 0 or less falls back to 500 ms, so one retry at -5 sends at 0 and 500 and
  // ends at 1000.
  const Case kCases[] = {
      {"enter over UDP", 0x2001, kTransportProtocolUdp, {}, {},
       {0, 500, 1000, 1500, 2000, 2500}, 3000},
      {"enter over TCP", 0x2001, kTransportProtocolTcp, {}, {}, {0}, 3000},
      {"change role over TCP", 0x201D, kTransportProtocolTcp, {}, {}, {0},
       3000},
      {"video control over TCP", 0x200B, kTransportProtocolTcp, {}, {}, {0},
       400},
      {"empty schedule", 0x2003, kTransportProtocolUdp, {}, {}, {0}, 500},
      {"override to no retries", 0x2005, kTransportProtocolUdp, 0, {}, {0},
       1000},
      {"override of the interval", 0x2009, kTransportProtocolUdp, {}, 300,
       {0, 300, 600, 900}, 1200},
      {"zero interval", 0x2009, kTransportProtocolUdp, {}, 0,
       {0, 500, 1000, 1500}, 2000},
      {"negative interval", 0x2003, kTransportProtocolUdp, 1, -5, {0, 500},
       1000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Assigning a new client empties the logs and restarts its clock, while the address handed to
    // the tasks stays the same.
    client_ = RecordingClient(runner_.get());
    client_.override_count = c.override_count;
    client_.override_interval = c.override_interval;
    const int64_t start = client_.Now();
    RunToTimeout(MakeTask(c.cmd, c.protocol));
    std::vector<int64_t> sends;
    for (int64_t t : client_.sends)
      sends.push_back(t - start);
    EXPECT_EQ(sends, c.sends);
    ASSERT_EQ(client_.timeouts.size(), 1u);
    EXPECT_EQ(client_.timeouts[0] - start, c.timeout);
    // The braces make a list holding the single value 7, MakeTask's default channel, so a second
    // release would fail here.
    EXPECT_EQ(client_.released, std::vector<uint32_t>{7});
    EXPECT_FALSE(client_.owned);
  }
}

TEST_F(SignalTaskTest, LastWaitCoversOneRoundTrip) {
  // 0x200B: one resend 200 ms after the first send, then the last wait.
  struct Case {
    uint32_t rtt;
    int64_t timeout;
  };
  // The last wait is rtt + 100 - 200, held between 200 and 2000, and starts at the resend at 200.
  // For rtt 400 it is 300, which ends at 500. Read as signed 32 bits, 0xFFFFFF00 is -256, which
  // gives -356 and so the floor of 200.
  const Case kCases[] = {
      {0, 400},        // 100 - 200 < 200: the schedule holds
      {250, 400},      // 350 - 200 = 150 < 200
      {400, 500},      // 500 - 200 = 300
      {1900, 2000},    // 1800
      {2500, 2200},    // 2400, capped at 2000
      {0xFFFFFF00u, 400},  // wraps negative: the schedule holds
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rtt);
    client_ = RecordingClient(runner_.get());
    client_.rtt = c.rtt;
    const int64_t start = client_.Now();
    RunToTimeout(MakeTask(0x200B, kTransportProtocolUdp));
    ASSERT_EQ(client_.sends.size(), 2u);
    EXPECT_EQ(client_.sends[1] - start, 200);
    ASSERT_EQ(client_.timeouts.size(), 1u);
    EXPECT_EQ(client_.timeouts[0] - start, c.timeout);
  }
}

TEST_F(SignalTaskTest, DestroyedTasksReleaseTheirChannelAndStopSending) {
  // Waiting, never run.
  MakeTask(0x2001, kTransportProtocolUdp, 11).reset();
  // In flight, destroyed after two sends.
  std::unique_ptr<SignalTask> task = MakeTask(0x2001, kTransportProtocolUdp, 12);
  task->Run();
  // 600 ms lies between the second send at 500 and a third due at 1000, so the 10 seconds after
  // the reset would expose a timer that outlived the task.
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(600));
  task.reset();
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(10));
  EXPECT_EQ(client_.sends, (std::vector<int64_t>{0, 500}));
  EXPECT_TRUE(client_.timeouts.empty());
  // Destroyed by the client inside its own time-out.
  RunToTimeout(MakeTask(0x2003, kTransportProtocolUdp, 13));
  EXPECT_EQ(client_.released, (std::vector<uint32_t>{11, 12, 13}));
  EXPECT_EQ(runner_->NumPendingTasks(), 0u);
}

TEST_F(SignalTaskTest, ProposedRetryValues) {
  // 0x2009: three entries of 200 ms.
  std::unique_ptr<SignalTask> task = MakeTask(0x2009, kTransportProtocolUdp);
  EXPECT_EQ(task->QueryRetryInterval(0), std::make_pair(3, 200));
  // An index equal to the number of entries has no retries left but still yields the interval; one
  // further on, both values are 0.
  EXPECT_EQ(task->QueryRetryInterval(3), std::make_pair(0, 200));
  EXPECT_EQ(task->QueryRetryInterval(4), std::make_pair(0, 0));
  client_.override_count = 9;
  EXPECT_EQ(task->QueryRetryInterval(0), std::make_pair(9, 200));
  std::unique_ptr<SignalTask> empty = MakeTask(0x2003, kTransportProtocolUdp);
  // The count of 9 set above applies to this task too. The interval comes back as a plain 0; the
  // 500 ms fallback shows only when a task runs.
  EXPECT_EQ(empty->QueryRetryInterval(0), std::make_pair(9, 0));
  client_.override_count.reset();
  EXPECT_EQ(empty->QueryRetryInterval(0), std::make_pair(0, 0));
  EXPECT_EQ(empty->ToString(), "[local-vexa]");
}

}  // namespace
}  // namespace signal_task_test
}  // namespace vexa
