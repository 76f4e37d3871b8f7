/*
 * Exercises MessageLoopCurrentForIO on real threads. One test streams bytes through a socket pair
 * to a reader watching on an I/O thread; the other asks IsSet on threads of three pump types.
 * Tasks carry the work to those threads, and a WaitableEvent tells the test thread when its locals
 * have been filled or the bytes have arrived.
 */
#include "base/threading/message_loop_current.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"

namespace mav_base {
namespace {

// Lives on the I/O thread: reads everything that arrives and signals once
// `expected` bytes came.
class Reader : public MessagePumpKqueue::FdWatcher {
 public:
  Reader(int fd, size_t expected, WaitableEvent* done)
      : fd_(fd), expected_(expected), done_(done) {}

  void Start() {
    // Get looks up the calling thread's loop, so this has to run as a task on the I/O thread.
    ASSERT_TRUE(MessageLoopCurrentForIO::Get().WatchFileDescriptor(
        fd_, true, MessagePumpKqueue::WATCH_READ, &controller_, this));
  }

  void OnFileCanReadWithoutBlocking(int fd) override {
    char buf[4096];
    ssize_t n;
    // Drains the socket; once it is empty, the non-blocking read returns -1 and ends the loop
    // instead of stalling the pump.
    while ((n = read(fd, buf, sizeof(buf))) > 0)
      received_ += static_cast<size_t>(n);
    if (received_ >= expected_) {
      // The watch is persistent, so it is stopped by hand, and before the signal that lets the
      // test go on to teardown.
      controller_.StopWatchingFileDescriptor();
      done_->Signal();
    }
  }
  void OnFileCanWriteWithoutBlocking(int fd) override {}

 private:
  const int fd_;
  const size_t expected_;
  WaitableEvent* const done_;
  MessagePumpKqueue::FdWatchController controller_{FROM_HERE};
  // Adds up across callbacks: 65536 bytes through a 4096-byte buffer take at least 16 reads.
  size_t received_ = 0;
};

TEST(MessageLoopCurrentForIOTest, WatchesDescriptorsOnTheIOThread) {
  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  // Only the reading end becomes non-blocking; the writing end may still wait for room.
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);

  Thread thread("io_echo");
  ASSERT_TRUE(thread.StartWithOptions(Thread::Options(MessagePumpType::IO, 0)));
  constexpr size_t kBytes = 65536;
  WaitableEvent done;
  auto reader = std::make_unique<Reader>(fds[0], kBytes, &done);
  thread.task_runner()->PostTask(
      FROM_HERE, BindOnce(&Reader::Start, Unretained(reader.get())));

  const std::string payload(kBytes, 'z');
  size_t sent = 0;
  // A write may take only part of the payload, so each round resumes at `sent`.
  while (sent < kBytes) {
    const ssize_t n = write(fds[1], payload.data() + sent, kBytes - sent);
    ASSERT_GT(n, 0);
    sent += static_cast<size_t>(n);
  }
  done.Wait();
  // The reader (and its controller) goes on its own thread.
  thread.task_runner()->DeleteSoon(FROM_HERE, std::move(reader));
  thread.Stop();
  close(fds[0]);
  close(fds[1]);
}

TEST(MessageLoopCurrentForIOTest, IsSetOnlyOnKqueueThreads) {
  struct Case {
    MessagePumpType type;
    bool is_set;
  };
  const Case kCases[] = {
      {MessagePumpType::IO, true},
      {MessagePumpType::DEFAULT, false},
      {MessagePumpType::NS_RUNLOOP, false},
  };
  EXPECT_FALSE(MessageLoopCurrentForIO::IsSet());
  for (const Case& c : kCases) {
    Thread thread("is_set");
    ASSERT_TRUE(thread.StartWithOptions(Thread::Options(c.type, 0)));
    // Starts as the opposite of the expected answer, so a task that never stored its result would
    // fail the comparison.
    bool is_set = !c.is_set;
    WaitableEvent done;
    thread.task_runner()->PostTask(
        FROM_HERE, BindOnce(
                       [](bool* is_set, WaitableEvent* done) {
                         *is_set = MessageLoopCurrentForIO::IsSet();
                         done->Signal();
                       },
                       &is_set, &done));
    // The task holds pointers to this iteration's locals, so they must stay alive until it has
    // signalled.
    done.Wait();
    thread.Stop();
    EXPECT_EQ(c.is_set, is_set);
  }
}

}  // namespace
}  // namespace mav_base
