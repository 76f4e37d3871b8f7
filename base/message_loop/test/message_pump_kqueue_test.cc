/*
 * Drives a kqueue pump under a real sequence manager and checks how descriptor watches start,
 * fire, end and are counted, and that work posted from other threads arrives. The watch tests
 * register a controller and a recording watcher on a socket; where events are needed they run the
 * loop, and the watcher's hook can stop the watch or quit the loop from inside the callback. The
 * pump's event count is 1 with no descriptor watched and grows by one per watched direction, which
 * shows whether a registration is really gone. Only the last test uses other threads.
 */
#include "base/message_loop/message_pump_kqueue.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/cancelable_callback.h"
#include "base/location.h"
#include "base/run_loop.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue.h"

namespace mav_base {
namespace {

using sequence_manager::SequenceManager;
using sequence_manager::TaskQueue;
using sequence_manager::internal::SequenceManagerImpl;

// Counts the calls per direction and runs the test's hook after each.
class RecordingWatcher : public MessagePumpKqueue::FdWatcher {
 public:
  void OnFileCanReadWithoutBlocking(int fd) override {
    // Counted before the hook runs, so a hook that waits for `reads == 3` acts inside the third
    // call.
    ++reads;
    if (on_event)
      on_event(fd, true);
  }
  void OnFileCanWriteWithoutBlocking(int fd) override {
    ++writes;
    if (on_event)
      on_event(fd, false);
  }

  int reads = 0;
  int writes = 0;
  // May stay empty, and then events are only counted. `read` is true for the read direction and
  // false for the write direction.
  std::function<void(int fd, bool read)> on_event;
};

// A sequence manager bound to a kqueue pump on the test's thread, and a
// connected pair of non-blocking sockets.
class MessagePumpKqueueTest : public testing::Test {
 protected:
  MessagePumpKqueueTest() {
    std::unique_ptr<MessagePumpKqueue> pump =
        std::make_unique<MessagePumpKqueue>();
    // Taken before the move below gives the pump to the manager; from then on the pointer is good
    // only while manager_ lives.
    pump_ = pump.get();
    manager_ = SequenceManagerImpl::CreateUnbound(
        SequenceManager::Settings::Builder()
            .SetMessagePumpType(MessagePumpType::IO)
            .Build());
    manager_->BindToMessagePump(std::move(pump));
    queue_ = manager_->CreateTaskQueue(TaskQueue::Spec("test_tq"));
    manager_->SetDefaultTaskRunner(queue_->task_runner());

    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds_));
    for (int fd : fds_)
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }

  // The queue reference is dropped before the manager that made it, and the sockets are closed
  // only once the manager is gone. The first two steps do nothing when a test has already done
  // them.
  ~MessagePumpKqueueTest() override {
    queue_ = nullptr;
    manager_.reset();
    for (int fd : fds_)
      close(fd);
  }

  // Runs the loop until `run_loop_->Quit()` or until `limit` has passed.
  void Run(TimeDelta limit = TimeDelta::FromSeconds(5)) {
    RunLoop run_loop;
    // Hooks quit the loop through this pointer, so it is set only while a loop is on the stack.
    run_loop_ = &run_loop;
    // Cancelled when Run() returns, so it never reaches a later loop.
    CancelableOnceClosure timeout(
        BindOnce(&RunLoop::Quit, Unretained(&run_loop)));
    // The default limit keeps a test whose Quit() never comes from hanging. Tests that pass 30 ms
    // end by this timeout on purpose, which leaves time for an unwanted extra event to show up.
    queue_->task_runner()->PostDelayedTask(FROM_HERE, timeout.callback(),
                                           limit);
    run_loop.Run();
    run_loop_ = nullptr;
  }

  // Makes fds_[0] readable until somebody reads the byte. A failed ASSERT_EQ returns from this
  // helper only, not from the calling test.
  void WriteByte() { ASSERT_EQ(1, write(fds_[1], "x", 1)); }

  // Not owned; the manager holds the pump after the constructor.
  MessagePumpKqueue* pump_ = nullptr;
  std::unique_ptr<SequenceManagerImpl> manager_;
  scoped_refptr<TaskQueue> queue_;
  RunLoop* run_loop_ = nullptr;
  // fds_[0] is the watched end and fds_[1] the end that sends.
  int fds_[2] = {-1, -1};
};

TEST_F(MessagePumpKqueueTest, OneShotReadFiresOnceThenStopsWatching) {
  MessagePumpKqueue::FdWatchController controller(FROM_HERE);
  RecordingWatcher watcher;
  WriteByte();
  ASSERT_TRUE(pump_->WatchFileDescriptor(
      fds_[0], false, MessagePumpKqueue::WATCH_READ, &controller, &watcher));
  // One for the idle pump and one for the read watch.
  EXPECT_EQ(2u, pump_->event_count_for_testing());
  // The byte stays unread: a watch still in place would fire again.
  Run(TimeDelta::FromMilliseconds(30));
  EXPECT_EQ(1, watcher.reads);
  // The controller is detached without a call to StopWatchingFileDescriptor().
  EXPECT_EQ(-1, controller.fd());
  EXPECT_EQ(1u, pump_->event_count_for_testing());
}

TEST_F(MessagePumpKqueueTest, PersistentWatchFiresUntilStopped) {
  MessagePumpKqueue::FdWatchController controller(FROM_HERE);
  RecordingWatcher watcher;
  watcher.on_event = [&](int fd, bool read) {
    // The byte is never read, so the socket stays readable and the watch keeps firing. The rest of
    // the 30 ms would reveal a fourth call after the stop.
    if (watcher.reads == 3) {
      EXPECT_TRUE(controller.StopWatchingFileDescriptor());
    }
  };
  WriteByte();
  ASSERT_TRUE(pump_->WatchFileDescriptor(
      fds_[0], true, MessagePumpKqueue::WATCH_READ, &controller, &watcher));
  Run(TimeDelta::FromMilliseconds(30));
  EXPECT_EQ(3, watcher.reads);
  EXPECT_EQ(1u, pump_->event_count_for_testing());
}

TEST_F(MessagePumpKqueueTest, ReadWriteWatchCountsTwoEvents) {
  MessagePumpKqueue::FdWatchController controller(FROM_HERE);
  RecordingWatcher watcher;
  ASSERT_TRUE(pump_->WatchFileDescriptor(fds_[0], true,
                                         MessagePumpKqueue::WATCH_READ_WRITE,
                                         &controller, &watcher));
  // The idle count of 1 plus one event for each direction.
  EXPECT_EQ(3u, pump_->event_count_for_testing());
  EXPECT_EQ(fds_[0], controller.fd());
  EXPECT_EQ(MessagePumpKqueue::WATCH_READ_WRITE, controller.mode());

  // The buffer grows to the count before the next wait.
  watcher.on_event = [&](int fd, bool read) { run_loop_->Quit(); };
  // No byte was sent, but a connected socket with an empty send buffer is writable at once, so the
  // write event ends this run.
  Run();
  EXPECT_GE(pump_->event_buffer_size_for_testing(), 3u);

  EXPECT_TRUE(controller.StopWatchingFileDescriptor());
  EXPECT_EQ(1u, pump_->event_count_for_testing());
  EXPECT_EQ(-1, controller.fd());
}

// The socket layer watches each direction with its own controller.
TEST_F(MessagePumpKqueueTest, SeparateReadAndWriteControllersBothFire) {
  MessagePumpKqueue::FdWatchController read_controller(FROM_HERE);
  MessagePumpKqueue::FdWatchController write_controller(FROM_HERE);
  RecordingWatcher read_watcher;
  RecordingWatcher write_watcher;
  // Each hook quits only if the other direction has fired already, so the loop ends in whichever
  // callback completes the pair, whatever the order.
  read_watcher.on_event = [&](int fd, bool read) {
    EXPECT_TRUE(read);
    if (write_watcher.writes > 0)
      run_loop_->Quit();
  };
  write_watcher.on_event = [&](int fd, bool read) {
    EXPECT_FALSE(read);
    if (read_watcher.reads > 0)
      run_loop_->Quit();
  };
  WriteByte();
  ASSERT_TRUE(pump_->WatchFileDescriptor(fds_[0], true,
                                         MessagePumpKqueue::WATCH_READ,
                                         &read_controller, &read_watcher));
  ASSERT_TRUE(pump_->WatchFileDescriptor(fds_[0], true,
                                         MessagePumpKqueue::WATCH_WRITE,
                                         &write_controller, &write_watcher));
  EXPECT_EQ(3u, pump_->event_count_for_testing());
  Run();
  EXPECT_GT(read_watcher.reads, 0);
  EXPECT_GT(write_watcher.writes, 0);

  // Stopping one direction leaves the other watching.
  EXPECT_TRUE(read_controller.StopWatchingFileDescriptor());
  // The byte is still unread, so a read watch left in place would raise this count during the next
  // run, which the write event ends.
  const int reads = read_watcher.reads;
  write_watcher.on_event = [&](int fd, bool read) { run_loop_->Quit(); };
  Run();
  EXPECT_EQ(reads, read_watcher.reads);
  EXPECT_EQ(2u, pump_->event_count_for_testing());
}

// Both directions are ready in one batch; the first call ends the watch
// and the second event of the batch finds no controller.
TEST_F(MessagePumpKqueueTest, StoppingWatchInsideItsCallbackIsSafe) {
  struct Case {
    const char* name;
    bool destroy;
  };
  // "stop" leaves the controller object alive, while "destroy" frees it during the callback it was
  // registered for.
  const Case kCases[] = {{"stop", false}, {"destroy", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto controller =
        std::make_unique<MessagePumpKqueue::FdWatchController>(FROM_HERE);
    RecordingWatcher watcher;
    watcher.on_event = [&](int fd, bool read) {
      if (c.destroy) {
        controller.reset();
      } else {
        EXPECT_TRUE(controller->StopWatchingFileDescriptor());
      }
    };
    WriteByte();
    ASSERT_TRUE(pump_->WatchFileDescriptor(fds_[0], true,
                                           MessagePumpKqueue::WATCH_READ_WRITE,
                                           controller.get(), &watcher));
    Run(TimeDelta::FromMilliseconds(30));
    // A sum, because the test does not depend on which direction is reported first.
    EXPECT_EQ(1, watcher.reads + watcher.writes);
    EXPECT_EQ(1u, pump_->event_count_for_testing());
    char buf[8];
    // Both cases share the socket pair; taking out the one byte gives the second case the same
    // start as the first.
    EXPECT_EQ(1, read(fds_[0], buf, sizeof(buf)));
  }
}

// One event ends a one-shot watch of both directions: the direction that
// did not fire is dropped too, so nothing reaches the controller after its
// owner freed it.
TEST_F(MessagePumpKqueueTest, OneShotReadWriteEndsBothDirections) {
  auto controller =
      std::make_unique<MessagePumpKqueue::FdWatchController>(FROM_HERE);
  RecordingWatcher watcher;
  watcher.on_event = [&](int fd, bool read) {
    // The watch has to be over before the watcher is called, since the next step frees the
    // controller.
    EXPECT_EQ(-1, controller->fd());
    // The socket is done with it.
    controller.reset();
    // Makes the direction that did not fire ready as well. A read registration left behind would
    // fire in the time that remains and show up in `reads`.
    WriteByte();
  };
  // Writable at once, not yet readable.
  ASSERT_TRUE(pump_->WatchFileDescriptor(fds_[0], false,
                                         MessagePumpKqueue::WATCH_READ_WRITE,
                                         controller.get(), &watcher));
  EXPECT_EQ(3u, pump_->event_count_for_testing());
  Run(TimeDelta::FromMilliseconds(30));
  EXPECT_EQ(1, watcher.writes);
  EXPECT_EQ(0, watcher.reads);
  EXPECT_EQ(1u, pump_->event_count_for_testing());
}

TEST_F(MessagePumpKqueueTest, ControllerOnAnotherDescriptorIsRefused) {
  MessagePumpKqueue::FdWatchController controller(FROM_HERE);
  RecordingWatcher watcher;
  ASSERT_TRUE(pump_->WatchFileDescriptor(
      fds_[0], true, MessagePumpKqueue::WATCH_READ, &controller, &watcher));
  // The refusal must leave the existing watch alone, so the controller still reports fds_[0]
  // afterwards.
  EXPECT_FALSE(pump_->WatchFileDescriptor(
      fds_[1], true, MessagePumpKqueue::WATCH_READ, &controller, &watcher));
  EXPECT_EQ(fds_[0], controller.fd());
  // The same descriptor again replaces the earlier watch.
  ASSERT_TRUE(pump_->WatchFileDescriptor(
      fds_[0], true, MessagePumpKqueue::WATCH_WRITE, &controller, &watcher));
  EXPECT_EQ(MessagePumpKqueue::WATCH_WRITE, controller.mode());
  // Replaced, not merged: 1 + 1 for the write watch. Had the read direction been kept, the count
  // would be 3.
  EXPECT_EQ(2u, pump_->event_count_for_testing());
}

TEST_F(MessagePumpKqueueTest, FailedRegistrationReturnsFalseWithErrno) {
  MessagePumpKqueue::FdWatchController controller(FROM_HERE);
  RecordingWatcher watcher;
  // Duplicating and closing at once yields a number that was valid a moment ago and now names no
  // open descriptor.
  const int closed_fd = dup(fds_[0]);
  ASSERT_GE(closed_fd, 0);
  close(closed_fd);
  // Cleared so that EBADF below can only come from the failed call.
  errno = 0;
  EXPECT_FALSE(pump_->WatchFileDescriptor(closed_fd, true,
                                          MessagePumpKqueue::WATCH_READ_WRITE,
                                          &controller, &watcher));
  EXPECT_EQ(EBADF, errno);
  // Neither direction may stay registered after the failure, and the controller stays free for
  // another descriptor.
  EXPECT_EQ(-1, controller.fd());
  EXPECT_EQ(1u, pump_->event_count_for_testing());
}

TEST_F(MessagePumpKqueueTest, ControllerOutlivingThePumpStopsQuietly) {
  MessagePumpKqueue::FdWatchController controller(FROM_HERE);
  RecordingWatcher watcher;
  ASSERT_TRUE(pump_->WatchFileDescriptor(
      fds_[0], true, MessagePumpKqueue::WATCH_READ, &controller, &watcher));
  queue_ = nullptr;
  // Destroys the pump while the controller still has a watch on it.
  manager_.reset();
  pump_ = nullptr;
  // With the pump gone there is nothing left to unregister, and that counts as a clean stop.
  EXPECT_TRUE(controller.StopWatchingFileDescriptor());
}

// Many wake-up requests from other threads neither block the senders nor
// get lost.
TEST_F(MessagePumpKqueueTest, WakeUpsFromManyThreadsAreNotLost) {
  std::atomic<int> done_posting{0};
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  scoped_refptr<SingleThreadTaskRunner> runner = queue_->task_runner();
  std::atomic<int> ran{0};
  // 4 threads with 500 rounds each make 2000 tasks, plus 2000 direct wake-ups that carry no task
  // of their own.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        pump_->ScheduleWork();
        runner->PostTask(FROM_HERE,
                         BindOnce([](std::atomic<int>* ran) { ++*ran; }, &ran));
      }
      ++done_posting;
    });
  }
  // Quits once every task has run.
  std::function<void()> check;
  // Runs on the loop's thread and posts itself again every millisecond until the count reaches
  // 2000. If tasks went missing, Run()'s five-second limit would end the loop and the final
  // expectation would fail.
  check = [&] {
    if (ran.load() == kThreads * 500) {
      run_loop_->Quit();
      return;
    }
    runner->PostDelayedTask(
        FROM_HERE,
        BindOnce([](std::function<void()>* check) { (*check)(); }, &check),
        TimeDelta::FromMilliseconds(1));
  };
  runner->PostTask(
      FROM_HERE,
      BindOnce([](std::function<void()>* check) { (*check)(); }, &check));
  Run();
  // The threads use this test's locals by reference, so they must finish before those go out of
  // scope.
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(kThreads * 500, ran.load());
}

}  // namespace
}  // namespace mav_base
