/*
 * Checks the order, duplicate and timeout handling of received custom messages, per sender.
 * Messages enter through HandleMessage, the mock clock drives the 5 s wait for a missing one, and
 * Recorder writes each delivery as tinyid:seq/missed_count. In 42:3/1, message 3 was delivered
 * after one message was given up.
 */
#include "vexa/channel/remote_message_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/threading/thread_task_runner_handle.h"
#include "testing/mock_time_task_runner.h"

namespace vexa {
namespace remote_message_channel_test {
namespace {

class Recorder : public SignalManager::Client {
 public:
  void OnCustomMessageReceived(const internal::RecvCustomMessage& m) override {
    got.push_back(std::to_string(m.tinyid) + ":" + std::to_string(m.seq) + "/" +
                  std::to_string(m.missed_count));
  }
  std::vector<std::string> got;
};

struct Msg {
  uint64_t tinyid;
  uint32_t seq;
  bool ordered;
  int64_t wait_ms;  // before this message
};

class RemoteMessageChannelTest : public testing::Test {
 protected:
  void Run(const std::vector<Msg>& msgs, int64_t tail_ms) {
    for (const Msg& m : msgs) {
      runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(m.wait_ms));
      channel_.HandleMessage(1, m.tinyid, m.seq, true, m.ordered, "d", "u");
    }
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(tail_ms));
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  // Declared after the runner it installs and before the channel, so the thread has its task
  // runner for the channel's whole lifetime.
  mav_base::ThreadTaskRunnerHandle handle_{runner_};
  Recorder client_;
  RemoteMessageChannel channel_{&client_, nullptr, runner_->clock()};
};

// The sender 43 starts at 7 and is delivered at once, so a sender's first number sets its starting
// point. A jump from 1 to 302 is treated the same way: nothing is waited for or counted as missed.
TEST_F(RemoteMessageChannelTest, OrdersDropsAndGivesUp) {
  struct Case {
    const char* name;
    std::vector<Msg> msgs;
    int64_t tail_ms;
    std::vector<std::string> got;
  };
  const Case kCases[] = {
      {"1, 3, 2: 3 released by 2",
       {{42, 1, true, 0}, {42, 3, true, 0}, {42, 2, true, 0}},
       0,
       {"42:1/0", "42:2/0", "42:3/0"}},
      {"2 never comes: 3 after 5 s, late 2 dropped",
       {{42, 1, true, 0}, {42, 3, true, 0}, {42, 2, true, 6000}},
       0,
       {"42:1/0", "42:3/1"}},
      {"3 waits less than 5 s",
       {{42, 1, true, 0}, {42, 3, true, 0}},
       4900,
       {"42:1/0"}},
      {"a duplicate once", {{42, 1, true, 0}, {42, 1, true, 0}}, 0, {"42:1/0"}},
      {"not ordered: at once",
       {{42, 5, false, 0}, {42, 2, false, 0}},
       0,
       {"42:5/0", "42:2/0"}},
      {"a jump of 301 clears",
       {{42, 1, true, 0}, {42, 302, true, 0}, {42, 303, true, 0}},
       0,
       {"42:1/0", "42:302/0", "42:303/0"}},
      {"two senders apart",
       {{42, 1, true, 0}, {43, 7, true, 0}, {43, 8, true, 0}},
       0,
       {"42:1/0", "43:7/0", "43:8/0"}},
  };
  for (const Case& c : kCases) {
    // Cases reuse sender 42 from number 1; without this the numbers remembered from the previous
    // case would make them duplicates.
    channel_.Clear();
    client_.got.clear();
    Run(c.msgs, c.tail_ms);
    EXPECT_EQ(c.got, client_.got) << c.name;
  }
}

// After 1 to 302 the window of 300 holds 3 to 302. So 3 is dropped as a duplicate, while 2 is no
// longer remembered and is delivered again.
TEST_F(RemoteMessageChannelTest, DuplicateWindowIs300) {
  for (uint32_t seq = 1; seq <= 302; ++seq)
    channel_.HandleMessage(1, 9, seq, true, false, "d", "u");
  client_.got.clear();
  // 1 and 2 left the window: on a stream that is not ordered, again.
  channel_.HandleMessage(1, 9, 3, true, false, "d", "u");
  channel_.HandleMessage(1, 9, 2, true, false, "d", "u");
  EXPECT_EQ((std::vector<std::string>{"9:2/0"}), client_.got);
}

TEST_F(RemoteMessageChannelTest, WakeUpAfterTheChannelIsGoneDoesNothing) {
  {
    RemoteMessageChannel channel(&client_, nullptr, runner_->clock());
    channel.HandleMessage(1, 9, 1, true, true, "d", "u");
    // 3 has to wait for 2, which leaves a wake-up pending when the channel is destroyed at the end
    // of this block. Running the clock past 5 s must not deliver 3.
    channel.HandleMessage(1, 9, 3, true, true, "d", "u");
  }
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(6));
  EXPECT_EQ((std::vector<std::string>{"9:1/0"}), client_.got);
}

}  // namespace
}  // namespace remote_message_channel_test
}  // namespace vexa
