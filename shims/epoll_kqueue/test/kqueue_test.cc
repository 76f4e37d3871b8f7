#include "shims/epoll_kqueue/kqueue.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/sanitizer_flags.h"
#include "base/threading/test/scoped_signal_storm.h"
#include "shims/epoll_kqueue/mach_port.h"

namespace zy_shim {
namespace kqueue_test {
namespace {

int64_t NowUs() {
  struct timespec ts = {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t ThreadCpuUs() {
  struct timespec ts = {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct timespec Microseconds(int64_t us) {
  struct timespec ts = {};
  ts.tv_sec = us / 1000000;
  ts.tv_nsec = (us % 1000000) * 1000;
  return ts;
}

kevent64_s Change(uint64_t ident,
                  int16_t filter,
                  uint16_t flags,
                  uint64_t udata = 0) {
  kevent64_s change = {};
  change.ident = ident;
  change.filter = filter;
  change.flags = flags;
  change.udata = udata;
  return change;
}

// Applies one change without collecting events; returns 0 or errno.
int Apply(int kq, const kevent64_s& change) {
  const int rv = kevent64(kq, &change, 1, nullptr, 0, 0, nullptr);
  return rv == 0 ? 0 : errno;
}

// Events ready now, in a buffer of `room` entries.
std::vector<kevent64_s> Ready(int kq, int room = 16) {
  std::vector<kevent64_s> events(room);
  const int n = kevent64(kq, nullptr, 0, events.data(), room,
                         KEVENT_FLAG_IMMEDIATE, nullptr);
  EXPECT_GE(n, 0) << strerror(errno);
  events.resize(std::max(n, 0));
  return events;
}

// What a test compares: (filter, udata, flags).
struct Seen {
  int16_t filter;
  uint64_t udata;
  uint16_t flags;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> Summarize(const std::vector<kevent64_s>& events) {
  std::vector<Seen> seen;
  for (const auto& event : events)
    seen.push_back({event.filter, event.udata, event.flags});
  return seen;
}

class KqueueTest : public testing::Test {
 protected:
  void SetUp() override {
    kq_ = kqueue();
    ASSERT_GE(kq_, 0);
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds));
    a_ = fds[0];
    b_ = fds[1];
  }
  void TearDown() override {
    for (int fd : {a_, b_, kq_}) {
      if (fd >= 0)
        close(fd);
    }
  }
  // Makes `a_` readable (it is always writable).
  void MakeReadable() { ASSERT_EQ(1, write(b_, "x", 1)); }

  int kq_ = -1;
  int a_ = -1;
  int b_ = -1;
};

TEST_F(KqueueTest, ReadAndWriteFiltersOfOneDescriptorBothFire) {
  // Two watchers, one per direction, as the socket layer registers them.
  ASSERT_EQ(0, Apply(kq_, Change(a_, EVFILT_READ, EV_ADD, 11)));
  ASSERT_EQ(0, Apply(kq_, Change(a_, EVFILT_WRITE, EV_ADD, 22)));
  const std::vector<Seen> kWritable = {{EVFILT_WRITE, 22, 0}};
  EXPECT_EQ(kWritable, Summarize(Ready(kq_)));
  MakeReadable();
  const std::vector<kevent64_s> events = Ready(kq_);
  const std::vector<Seen> kBoth = {{EVFILT_READ, 11, 0}, {EVFILT_WRITE, 22, 0}};
  EXPECT_EQ(kBoth, Summarize(events));
  for (const auto& event : events)
    EXPECT_EQ(static_cast<uint64_t>(a_), event.ident);
  // Persistent filters stay (level-triggered).
  EXPECT_EQ(kBoth, Summarize(Ready(kq_)));
}

TEST_F(KqueueTest, OneShotEndsOnlyItsOwnDirection) {
  struct Case {
    bool read_one_shot;
    bool write_one_shot;
  };
  const Case kCases[] = {{true, false}, {false, true}, {true, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "read one-shot " << c.read_one_shot
                                    << ", write one-shot " << c.write_one_shot);
    int kq = kqueue();
    ASSERT_GE(kq, 0);
    const uint16_t read_flags = c.read_one_shot ? EV_ONESHOT : 0;
    const uint16_t write_flags = c.write_one_shot ? EV_ONESHOT : 0;
    ASSERT_EQ(0, Apply(kq, Change(a_, EVFILT_READ, EV_ADD | read_flags, 1)));
    ASSERT_EQ(0, Apply(kq, Change(a_, EVFILT_WRITE, EV_ADD | write_flags, 2)));
    if (c.read_one_shot && c.write_one_shot) {
      // Nothing readable yet: the read filter waits while write fires.
      const std::vector<Seen> kWrite = {{EVFILT_WRITE, 2, EV_ONESHOT}};
      EXPECT_EQ(kWrite, Summarize(Ready(kq)));
    }
    char byte = 'x';
    ASSERT_EQ(1, write(b_, &byte, 1));
    std::vector<Seen> first;
    if (!(c.read_one_shot && c.write_one_shot))
      first = {{EVFILT_READ, 1, read_flags}, {EVFILT_WRITE, 2, write_flags}};
    else
      first = {{EVFILT_READ, 1, EV_ONESHOT}};
    EXPECT_EQ(first, Summarize(Ready(kq)));
    std::vector<Seen> after;
    if (!c.read_one_shot)
      after.push_back({EVFILT_READ, 1, 0});
    if (!c.write_one_shot)
      after.push_back({EVFILT_WRITE, 2, 0});
    EXPECT_EQ(after, Summarize(Ready(kq)));
    // A spent one-shot filter is gone.
    if (c.read_one_shot) {
      EXPECT_EQ(ENOENT, Apply(kq, Change(a_, EVFILT_READ, EV_DELETE)));
    }
    ASSERT_EQ(1, read(a_, &byte, 1));
    close(kq);
  }
}

TEST_F(KqueueTest, DeletingOneDirectionKeepsTheOther) {
  struct Case {
    int16_t deleted;
    int16_t kept;
  };
  const Case kCases[] = {{EVFILT_READ, EVFILT_WRITE},
                         {EVFILT_WRITE, EVFILT_READ}};
  MakeReadable();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.deleted);
    int kq = kqueue();
    ASSERT_GE(kq, 0);
    ASSERT_EQ(0, Apply(kq, Change(a_, EVFILT_READ, EV_ADD, EVFILT_READ)));
    ASSERT_EQ(0, Apply(kq, Change(a_, EVFILT_WRITE, EV_ADD, EVFILT_WRITE)));
    ASSERT_EQ(0, Apply(kq, Change(a_, c.deleted, EV_DELETE)));
    const std::vector<Seen> kKept = {
        {c.kept, static_cast<uint64_t>(static_cast<int64_t>(c.kept)), 0}};
    EXPECT_EQ(kKept, Summarize(Ready(kq)));
    EXPECT_EQ(ENOENT, Apply(kq, Change(a_, c.deleted, EV_DELETE)));
    ASSERT_EQ(0, Apply(kq, Change(a_, c.kept, EV_DELETE)));
    EXPECT_TRUE(Ready(kq).empty());
    close(kq);
  }
}

TEST_F(KqueueTest, HangUpAndErrorReachBothDirections) {
  struct Case {
    const char* name;
    // Returns a descriptor that will hang up or fail; `*peer` is closed to
    // cause it (or -1 when nothing needs closing).
    std::function<int(int* peer)> make;
    uint16_t read_flags;
    uint16_t write_flags;
  };
  const Case kCases[] = {
      {"socket peer closed",
       [](int* peer) {
         int fds[2];
         EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds));
         *peer = fds[1];
         return fds[0];
       },
       EV_EOF, EV_EOF},
      {"pipe writer closed",
       [](int* peer) {
         int fds[2];
         EXPECT_EQ(0, pipe2(fds, O_NONBLOCK));
         *peer = fds[1];
         return fds[0];
       },
       EV_EOF, EV_EOF},
      {"connection refused",
       [](int* peer) {
         // A port nobody listens on: bound, then closed.
         int probe = socket(AF_INET, SOCK_STREAM, 0);
         sockaddr_in address = {};
         address.sin_family = AF_INET;
         address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         socklen_t size = sizeof(address);
         EXPECT_EQ(0, bind(probe, reinterpret_cast<sockaddr*>(&address), size));
         EXPECT_EQ(0, getsockname(probe, reinterpret_cast<sockaddr*>(&address),
                                  &size));
         close(probe);
         int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
         connect(fd, reinterpret_cast<sockaddr*>(&address), size);
         *peer = -1;
         return fd;
       },
       EV_EOF, EV_EOF},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int kq = kqueue();
    ASSERT_GE(kq, 0);
    int peer = -1;
    const int fd = c.make(&peer);
    ASSERT_GE(fd, 0);
    // Read one-shot, write persistent: both hear of it.
    ASSERT_EQ(0, Apply(kq, Change(fd, EVFILT_READ, EV_ADD | EV_ONESHOT, 1)));
    ASSERT_EQ(0, Apply(kq, Change(fd, EVFILT_WRITE, EV_ADD, 2)));
    if (peer >= 0)
      close(peer);
    std::vector<kevent64_s> events(4);
    const struct timespec wait = Microseconds(2000000);
    const int n = kevent64(kq, nullptr, 0, events.data(), 4, 0, &wait);
    ASSERT_EQ(2, n);
    events.resize(n);
    const std::vector<Seen> kBoth = {
        {EVFILT_READ, 1, static_cast<uint16_t>(EV_ONESHOT | c.read_flags)},
        {EVFILT_WRITE, 2, c.write_flags}};
    EXPECT_EQ(kBoth, Summarize(events));
    const std::vector<Seen> kWriteOnly = {{EVFILT_WRITE, 2, c.write_flags}};
    EXPECT_EQ(kWriteOnly, Summarize(Ready(kq)));
    close(fd);
    close(kq);
  }
}

TEST_F(KqueueTest, FailedChangesAreReported) {
  int closed[2];
  ASSERT_EQ(0, pipe(closed));
  close(closed[0]);
  close(closed[1]);
  struct Case {
    const char* name;
    kevent64_s change;
    int error;
  };
  const Case kCases[] = {
      {"delete of a filter never added", Change(a_, EVFILT_READ, EV_DELETE),
       ENOENT},
      {"closed descriptor", Change(closed[0], EVFILT_READ, EV_ADD), EBADF},
      {"descriptor out of range", Change(1ull << 40, EVFILT_WRITE, EV_ADD),
       EBADF},
      {"unknown filter", Change(a_, -42, EV_ADD), EINVAL},
      {"add and delete at once", Change(a_, EVFILT_READ, EV_ADD | EV_DELETE),
       EINVAL},
      {"neither add nor delete", Change(a_, EVFILT_READ, 0), EINVAL},
      {"unknown Mach port", Change(0x7fffff01, EVFILT_MACHPORT, EV_ADD),
       ENOENT},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // No room for results: the call fails.
    EXPECT_EQ(-1, kevent64(kq_, &c.change, 1, nullptr, 0, 0, nullptr));
    EXPECT_EQ(c.error, errno);
    // Room: an EV_ERROR event, at once, without waiting for anything else.
    kevent64_s event = {};
    EXPECT_EQ(1, kevent64(kq_, &c.change, 1, &event, 1, 0, nullptr));
    EXPECT_EQ(EV_ERROR, event.flags);
    EXPECT_EQ(c.error, event.data);
    EXPECT_EQ(c.change.ident, event.ident);
  }
  EXPECT_EQ(-1, kevent64(a_, nullptr, 0, nullptr, 0, 0, nullptr));
  EXPECT_EQ(EBADF, errno);
}

TEST_F(KqueueTest, TimeoutsKeepMicrosecondPrecision) {
  const int64_t kTimeoutsUs[] = {50, 300, 1500, 20000};
  for (const int64_t timeout_us : kTimeoutsUs) {
    SCOPED_TRACE(timeout_us);
    kevent64_s event;
    const struct timespec timeout = Microseconds(timeout_us);
    const int64_t start = NowUs();
    EXPECT_EQ(0, kevent64(kq_, nullptr, 0, &event, 1, 0, &timeout));
    const int64_t late_us = NowUs() - start - timeout_us;
    EXPECT_GE(late_us, 0);
    EXPECT_LT(late_us, 500000);
    RecordProperty("late_us_" + std::to_string(timeout_us),
                   std::to_string(late_us));
  }
  // A wait rounded to whole milliseconds would be 750 us late every time.
  int64_t best_late_us = INT64_MAX;
  for (int i = 0; i < 20; ++i) {
    kevent64_s event;
    const struct timespec timeout = Microseconds(250);
    const int64_t start = NowUs();
    EXPECT_EQ(0, kevent64(kq_, nullptr, 0, &event, 1, 0, &timeout));
    best_late_us = std::min(best_late_us, NowUs() - start - 250);
  }
  EXPECT_LT(best_late_us, 700);
  RecordProperty("best_late_us_250", std::to_string(best_late_us));
}

TEST_F(KqueueTest, ImmediateFlagNeverWaits) {
  kevent64_s event;
  const struct timespec long_wait = Microseconds(5000000);
  const int64_t start = NowUs();
  EXPECT_EQ(0, kevent64(kq_, nullptr, 0, &event, 1, KEVENT_FLAG_IMMEDIATE,
                        &long_wait));
  EXPECT_EQ(
      0, kevent64(kq_, nullptr, 0, &event, 1, KEVENT_FLAG_IMMEDIATE, nullptr));
  EXPECT_LT(NowUs() - start, 1000000);
}

TEST_F(KqueueTest, SmallEventBufferLosesNothing) {
  // Three one-shot filters on three descriptors, and one descriptor with
  // both directions one-shot: read one at a time, each comes exactly once.
  int pairs[3][2];
  for (auto& pair : pairs) {
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair));
    ASSERT_EQ(1, write(pair[1], "x", 1));
    ASSERT_EQ(0, Apply(kq_, Change(pair[0], EVFILT_READ, EV_ADD | EV_ONESHOT,
                                   100 + pair[0])));
  }
  MakeReadable();
  ASSERT_EQ(0, Apply(kq_, Change(a_, EVFILT_READ, EV_ADD | EV_ONESHOT, 1)));
  ASSERT_EQ(0, Apply(kq_, Change(a_, EVFILT_WRITE, EV_ADD | EV_ONESHOT, 2)));
  std::vector<uint64_t> udata;
  for (int i = 0; i < 5; ++i) {
    const std::vector<kevent64_s> events = Ready(kq_, 1);
    ASSERT_EQ(1u, events.size());
    udata.push_back(events[0].udata);
  }
  EXPECT_TRUE(Ready(kq_).empty());
  std::sort(udata.begin(), udata.end());
  std::vector<uint64_t> expected = {1, 2};
  for (auto& pair : pairs)
    expected.push_back(100 + pair[0]);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, udata);
  for (auto& pair : pairs) {
    close(pair[0]);
    close(pair[1]);
  }
}

TEST_F(KqueueTest, ClosedDescriptorWatchedAgainStartsAfresh) {
  ASSERT_EQ(0, Apply(kq_, Change(a_, EVFILT_READ, EV_ADD, 1)));
  ASSERT_EQ(0, Apply(kq_, Change(a_, EVFILT_WRITE, EV_ADD, 2)));
  // Closed without deleting its filters; the number comes back as a new
  // socket.
  int fresh[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fresh));
  ASSERT_EQ(a_, dup2(fresh[0], a_));
  close(fresh[0]);
  ASSERT_EQ(0, Apply(kq_, Change(a_, EVFILT_READ, EV_ADD, 7)));
  ASSERT_EQ(1, write(fresh[1], "x", 1));
  // The old write filter went with the old socket.
  const std::vector<Seen> kReadOnly = {{EVFILT_READ, 7, 0}};
  EXPECT_EQ(kReadOnly, Summarize(Ready(kq_)));
  close(fresh[1]);
}

int CountOpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir))
    ++count;
  closedir(dir);
  return count;
}

TEST_F(KqueueTest, ClosedKqueueLeavesNothingBehind) {
  MakeReadable();
  const int before = CountOpenDescriptors();
  for (int i = 0; i < 10; ++i) {
    const int kq = kqueue();
    ASSERT_GE(kq, 0);
    // A fresh kqueue knows nothing of the one that had its number.
    EXPECT_EQ(ENOENT, Apply(kq, Change(a_, EVFILT_READ, EV_DELETE)));
    EXPECT_TRUE(Ready(kq).empty());
    ASSERT_EQ(0, Apply(kq, Change(a_, EVFILT_READ, EV_ADD, i)));
    close(kq);
  }
  // At most the last closed kqueue's timerfd waits for the next kqueue().
  EXPECT_LE(CountOpenDescriptors(), before + 1);
}

int CountTimerDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (struct dirent* entry = readdir(dir)) {
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(link.c_str(), target, sizeof(target) - 1) > 0 &&
        strstr(target, "timerfd"))
      ++count;
  }
  closedir(dir);
  return count;
}

// A kqueue's number, once closed, may come back as any descriptor; the
// kqueue's table must not serve it, on the thread that used the kqueue (and
// remembers it) or on another.
TEST_F(KqueueTest, ReusedNumberOfAClosedKqueueIsNotTakenForIt) {
  struct Case {
    const char* name;
    std::function<int()> make;  // the new descriptor
  } kCases[] = {
      {"pipe",
       [] {
         int fds[2];
         EXPECT_EQ(0, pipe(fds));
         close(fds[1]);
         return fds[0];
       }},
      {"plain epoll", [] { return epoll_create1(EPOLL_CLOEXEC); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const int kq = kqueue();
    ASSERT_GE(kq, 0);
    ASSERT_EQ(0, Apply(kq, Change(a_, EVFILT_READ, EV_ADD, 1)));
    close(kq);
    const int fresh = c.make();
    ASSERT_GE(fresh, 0);
    if (fresh != kq) {
      ASSERT_EQ(kq, dup2(fresh, kq));
      close(fresh);
    }
    std::thread other([&] {
      EXPECT_EQ(EBADF, Apply(kq, Change(b_, EVFILT_READ, EV_ADD, 2)));
    });
    other.join();
    EXPECT_EQ(EBADF, Apply(kq, Change(a_, EVFILT_READ, EV_ADD, 3)));
    kevent64_s event = {};
    EXPECT_EQ(-1, kevent64(kq, nullptr, 0, &event, 1, KEVENT_FLAG_IMMEDIATE,
                           nullptr));
    EXPECT_EQ(EBADF, errno);
    // Nothing was registered with the new descriptor on the kqueue's behalf.
    EXPECT_NE(0, epoll_ctl(kq, EPOLL_CTL_DEL, a_, nullptr));
    EXPECT_NE(0, epoll_ctl(kq, EPOLL_CTL_DEL, b_, nullptr));
    close(kq);
  }
}

// Closed kqueues whose numbers went to other descriptors are let go by the
// next kqueue(), their timerfds with them.
TEST_F(KqueueTest, ClosedKqueueWhoseNumberWasReusedLeavesNothingBehind) {
  const int before = CountTimerDescriptors();
  std::vector<int> held;
  for (int i = 0; i < 10; ++i) {
    const int kq = kqueue();
    ASSERT_GE(kq, 0);
    close(kq);
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    held.insert(held.end(), {fds[0], fds[1]});
  }
  const int kq = kqueue();
  ASSERT_GE(kq, 0);
  EXPECT_EQ(CountTimerDescriptors(), before + 1);
  close(kq);
  for (int fd : held)
    close(fd);
}

// One thread makes and closes kqueues while another takes each freed
// number for a pipe: making the next kqueue never touches that pipe. The
// two threads step in turn through relaxed flags, which order nothing for
// the race detector, so a touch of the pipe's number shows as a race.
TEST(KqueueChurnTest, NextKqueueLeavesTheNumberOfAClosedOneAlone) {
  std::atomic<int> step{0};
  auto wait_for = [&](int value) {
    while (step.load(std::memory_order_relaxed) != value)
      std::this_thread::yield();
  };
  constexpr int kRounds = 50;
  std::vector<int> closed(kRounds), piped(kRounds);
  std::thread pipes([&] {
    for (int i = 0; i < kRounds; ++i) {
      wait_for(4 * i + 1);
      int fds[2] = {-1, -1};
      const bool made = pipe(fds) == 0;
      piped[i] = fds[0];
      step.store(4 * i + 2, std::memory_order_relaxed);
      wait_for(4 * i + 3);
      if (made) {
        close(fds[0]);
        close(fds[1]);
      }
      step.store(4 * i + 4, std::memory_order_relaxed);
    }
  });
  int failures = 0;
  for (int i = 0; i < kRounds; ++i) {
    const int kq = kqueue();
    failures += kq < 0;
    closed[i] = kq;
    close(kq);
    step.store(4 * i + 1, std::memory_order_relaxed);
    wait_for(4 * i + 2);
    const int next = kqueue();
    failures += next < 0;
    close(next);
    step.store(4 * i + 3, std::memory_order_relaxed);
    wait_for(4 * i + 4);
  }
  pipes.join();
  EXPECT_EQ(failures, 0);
  // The pipes did take the closed kqueues' numbers.
  EXPECT_EQ(closed, piped);
}

TEST_F(KqueueTest, IdleWaitSleepsWithoutSpinning) {
  ASSERT_EQ(0, Apply(kq_, Change(a_, EVFILT_READ, EV_ADD, 1)));
  kevent64_s event;
  const struct timespec timeout = Microseconds(100000);
  const int64_t cpu_start = ThreadCpuUs();
  EXPECT_EQ(0, kevent64(kq_, nullptr, 0, &event, 1, 0, &timeout));
  EXPECT_LT(ThreadCpuUs() - cpu_start, 20000);
}

// The wake-up of the I/O pump: a receive right in a port set, the set in
// the kqueue.
class KqueueMachPortTest : public testing::Test {
 protected:
  void SetUp() override {
    kq_ = kqueue();
    ASSERT_GE(kq_, 0);
    ASSERT_EQ(
        KERN_SUCCESS,
        mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &port_));
    ASSERT_EQ(
        KERN_SUCCESS,
        mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_PORT_SET, &set_));
    ASSERT_EQ(KERN_SUCCESS,
              mach_port_insert_member(mach_task_self(), port_, set_));
  }
  void TearDown() override {
    mach_port_mod_refs(mach_task_self(), port_, MACH_PORT_RIGHT_RECEIVE, -1);
    mach_port_mod_refs(mach_task_self(), set_, MACH_PORT_RIGHT_PORT_SET, -1);
    close(kq_);
  }
  mach_msg_return_t Send() {
    mach_msg_header_t header = {};
    header.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_MAKE_SEND_ONCE, 0);
    header.msgh_size = sizeof(header);
    header.msgh_remote_port = port_;
    return mach_msg_send(&header);
  }
  mach_msg_return_t Receive() {
    struct {
      mach_msg_header_t header;
      mach_msg_trailer_t trailer;
    } buffer = {};
    buffer.header.msgh_size = sizeof(buffer);
    buffer.header.msgh_local_port = port_;
    return mach_msg_receive(&buffer.header);
  }

  int kq_ = -1;
  mach_port_t port_ = MACH_PORT_NULL;
  mach_port_t set_ = MACH_PORT_NULL;
};

TEST_F(KqueueMachPortTest, MessageFromAnotherThreadWakesTheWait) {
  ASSERT_EQ(0, Apply(kq_, Change(set_, EVFILT_MACHPORT, EV_ADD, 5)));
  kevent64_s event = {};
  int rv = 0;
  std::thread waiter(
      [&] { rv = kevent64(kq_, nullptr, 0, &event, 1, 0, nullptr); });
  // Let the waiter fall asleep first (it is found either way).
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(MACH_MSG_SUCCESS, Send());
  waiter.join();
  ASSERT_EQ(1, rv);
  EXPECT_EQ(set_, event.ident);
  EXPECT_EQ(EVFILT_MACHPORT, event.filter);
  EXPECT_EQ(static_cast<int64_t>(port_), event.data);
  EXPECT_EQ(5u, event.udata);
  // The event stays until the message is received.
  EXPECT_EQ(1u, Ready(kq_).size());
  EXPECT_EQ(MACH_MSG_SUCCESS, Receive());
  EXPECT_TRUE(Ready(kq_).empty());
}

TEST_F(KqueueMachPortTest, FilterEndsByDeleteOneShotOrDestruction) {
  struct Case {
    const char* name;
    uint16_t flags;
    // Ends the filter, or not; returns how many events the second look
    // should find.
    std::function<size_t(int kq, mach_port_t set)> after_first;
  };
  const Case kCases[] = {
      {"persistent", EV_ADD, [](int, mach_port_t) { return size_t{1}; }},
      {"one-shot", EV_ADD | EV_ONESHOT,
       [](int, mach_port_t) { return size_t{0}; }},
      {"deleted", EV_ADD,
       [](int kq, mach_port_t set) {
         EXPECT_EQ(0, Apply(kq, Change(set, EVFILT_MACHPORT, EV_DELETE)));
         return size_t{0};
       }},
      {"set destroyed", EV_ADD,
       [](int, mach_port_t set) {
         EXPECT_EQ(KERN_SUCCESS,
                   mach_port_mod_refs(mach_task_self(), set,
                                      MACH_PORT_RIGHT_PORT_SET, -1));
         return size_t{0};
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    mach_port_t set;
    ASSERT_EQ(KERN_SUCCESS, mach_port_allocate(mach_task_self(),
                                               MACH_PORT_RIGHT_PORT_SET, &set));
    ASSERT_EQ(KERN_SUCCESS,
              mach_port_insert_member(mach_task_self(), port_, set));
    const int kq = kqueue();
    ASSERT_EQ(0, Apply(kq, Change(set, EVFILT_MACHPORT, c.flags)));
    ASSERT_EQ(MACH_MSG_SUCCESS, Send());
    EXPECT_EQ(1u, Ready(kq).size());
    const size_t expected = c.after_first(kq, set);
    EXPECT_EQ(expected, Ready(kq).size());
    EXPECT_EQ(MACH_MSG_SUCCESS, Receive());
    mach_port_mod_refs(mach_task_self(), set, MACH_PORT_RIGHT_PORT_SET, -1);
    close(kq);
  }
}

TEST_F(KqueueMachPortTest, ReceiveRightCanBeWatchedDirectly) {
  ASSERT_EQ(0, Apply(kq_, Change(port_, EVFILT_MACHPORT, EV_ADD, 9)));
  ASSERT_EQ(MACH_MSG_SUCCESS, Send());
  ASSERT_EQ(MACH_MSG_SUCCESS, Send());
  // One filter, one event per call, however many messages wait.
  const std::vector<kevent64_s> events = Ready(kq_);
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(port_, events[0].ident);
  EXPECT_EQ(static_cast<int64_t>(port_), events[0].data);
  EXPECT_EQ(MACH_MSG_SUCCESS, Receive());
  EXPECT_EQ(1u, Ready(kq_).size());
  EXPECT_EQ(MACH_MSG_SUCCESS, Receive());
  EXPECT_TRUE(Ready(kq_).empty());
}

// A receive that empties the queue and a time-out that ends a wait leave
// their descriptors readable until the next wait: that wait must still
// sleep for its whole time-out, and report nothing.
TEST_F(KqueueMachPortTest, WaitAfterAReceiveOrATimeOutSleeps) {
  ASSERT_EQ(0, Apply(kq_, Change(set_, EVFILT_MACHPORT, EV_ADD, 1)));
  struct Case {
    const char* name;
    std::function<void()> before;
  };
  const Case kCases[] = {
      {"after a receive",
       [this] {
         ASSERT_EQ(MACH_MSG_SUCCESS, Send());
         ASSERT_EQ(1u, Ready(kq_).size());
         ASSERT_EQ(MACH_MSG_SUCCESS, Receive());
       }},
      {"after a time-out",
       [this] {
         kevent64_s event;
         const struct timespec timeout = Microseconds(1000);
         ASSERT_EQ(0, kevent64(kq_, nullptr, 0, &event, 1, 0, &timeout));
       }},
      {"after both",
       [this] {
         ASSERT_EQ(MACH_MSG_SUCCESS, Send());
         ASSERT_EQ(MACH_MSG_SUCCESS, Receive());
         kevent64_s event;
         const struct timespec timeout = Microseconds(1000);
         ASSERT_EQ(0, kevent64(kq_, nullptr, 0, &event, 1, 0, &timeout));
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.before();
    EXPECT_TRUE(Ready(kq_).empty());
    kevent64_s event;
    const struct timespec timeout = Microseconds(30000);
    const int64_t start = NowUs();
    const int64_t cpu_start = ThreadCpuUs();
    EXPECT_EQ(0, kevent64(kq_, nullptr, 0, &event, 1, 0, &timeout));
    EXPECT_GE(NowUs() - start, 30000);
    EXPECT_LT(ThreadCpuUs() - cpu_start, 10000);
    // And a message sent now is still seen.
    ASSERT_EQ(MACH_MSG_SUCCESS, Send());
    EXPECT_EQ(1, kevent64(kq_, nullptr, 0, &event, 1, 0, &timeout));
    EXPECT_EQ(MACH_MSG_SUCCESS, Receive());
  }
}

// Senders raise the readiness flag after letting go of the port, so a
// receive and the lowering before a wait can come between a send and its
// raise. However they interleave, every message is reported, and no event
// comes with an empty queue (its receive would block for good).
TEST_F(KqueueMachPortTest, ConcurrentSendersNeverLeaveAnEmptyEvent) {
  ASSERT_EQ(0, Apply(kq_, Change(set_, EVFILT_MACHPORT, EV_ADD, 1)));
  constexpr int kSenders = 4;
#if MAV_TSAN_IS_ON()
  constexpr int kPerSender = 500;
#else
  constexpr int kPerSender = 3000;
#endif
  constexpr int kTotal = kSenders * kPerSender;
  std::atomic<int> sent{0};
  std::atomic<int> received{0};
  std::atomic<bool> stuck{false};
  std::thread receiver([&] {
    while (received.load() < kTotal) {
      // Counted before the wait: whatever was sent by then is queued.
      const int pending = sent.load() - received.load();
      kevent64_s event;
      const struct timespec timeout = Microseconds(5000000);
      const int rv = kevent64(kq_, nullptr, 0, &event, 1, 0, &timeout);
      if (rv < 0)
        continue;
      if (rv == 0) {
        // A slow sender is not a fault; a queued message that the wait
        // slept through is. Either way the rest is drained straight from
        // the port, so senders blocked on a full queue finish.
        if (pending > 0) {
          stuck = true;
          while (received.load() < kTotal) {
            ASSERT_EQ(MACH_MSG_SUCCESS, Receive());
            ++received;
          }
          return;
        }
        continue;
      }
      ASSERT_EQ(MACH_MSG_SUCCESS, Receive());
      ++received;
    }
  });
  std::vector<std::thread> senders;
  for (int i = 0; i < kSenders; ++i) {
    senders.emplace_back([&] {
      for (int n = 0; n < kPerSender; ++n) {
        EXPECT_EQ(MACH_MSG_SUCCESS, Send());
        ++sent;
      }
    });
  }
  for (std::thread& sender : senders)
    sender.join();
  receiver.join();
  EXPECT_FALSE(stuck) << "a queued message was never reported";
  EXPECT_EQ(kTotal, received.load());
  if (!stuck) {
    EXPECT_TRUE(Ready(kq_).empty());
  }
}

TEST_F(KqueueMachPortTest, SignalStormLeavesTheCallerToRecompute) {
  ASSERT_EQ(0, Apply(kq_, Change(set_, EVFILT_MACHPORT, EV_ADD, 1)));
  mav_base::ScopedSignalStorm storm(pthread_self());
  struct Case {
    const char* name;
    bool send;
  };
  for (const Case& c : {Case{"time-out", false}, Case{"wake-up", true}}) {
    SCOPED_TRACE(c.name);
    std::thread sender;
    if (c.send) {
      sender = std::thread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(MACH_MSG_SUCCESS, Send());
      });
    }
    // As the pump waits: on EINTR, the time left from the deadline.
    const int64_t start = NowUs();
    const int64_t deadline = start + 40000;
    int interrupted = 0;
    int rv;
    kevent64_s event = {};
    for (;;) {
      const struct timespec left =
          Microseconds(std::max<int64_t>(0, deadline - NowUs()));
      rv = kevent64(kq_, nullptr, 0, &event, 1, 0, &left);
      if (rv < 0 && errno == EINTR) {
        ++interrupted;
        continue;
      }
      break;
    }
    const int64_t elapsed_us = NowUs() - start;
    if (sender.joinable())
      sender.join();
    RecordProperty(std::string("interrupted_") + (c.send ? "wake" : "timeout"),
                   std::to_string(interrupted));
    if (c.send) {
      ASSERT_EQ(1, rv);
      EXPECT_EQ(EVFILT_MACHPORT, event.filter);
      EXPECT_EQ(MACH_MSG_SUCCESS, Receive());
    } else {
      EXPECT_EQ(0, rv);
      EXPECT_GE(elapsed_us, 40000);
      EXPECT_LT(elapsed_us, 40000 + 500000);
    }
  }
}

}  // namespace
}  // namespace kqueue_test
}  // namespace zy_shim
