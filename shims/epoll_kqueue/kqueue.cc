#include "shims/epoll_kqueue/kqueue.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "shims/epoll_kqueue/mach_port.h"
#include "shims/epoll_kqueue/mach_port_internal.h"

namespace zy_shim {

namespace {

using internal::MachPort;

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int64_t kNanosecondsPerSecond = 1000000000;
// At most this many epoll events are taken per wait; the rest stay ready.
constexpr int kMaxReady = 64;

// epoll_event.data: what kind of thing is ready, and which one.
enum Kind : uint64_t {
  kDescriptorKind = 1,
  kTimerKind = 2,
  kPortKind = 3,
};
uint64_t Tag(Kind kind, uint32_t value) {
  return (static_cast<uint64_t>(kind) << 32) | value;
}

int64_t MonotonicNowNs() {
  struct timespec ts = {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNanosecondsPerSecond + ts.tv_nsec;
}

struct Filter {
  bool active = false;
  bool one_shot = false;
  uint64_t udata = 0;
};

// The two filters of one descriptor and the mask epoll holds for it (0 =
// not registered).
struct WatchedFd {
  Filter read;
  Filter write;
  uint32_t mask = 0;
};

uint32_t MaskOf(const WatchedFd& watched) {
  uint32_t mask = 0;
  if (watched.read.active)
    mask |= EPOLLIN | EPOLLRDHUP;
  if (watched.write.active)
    mask |= EPOLLOUT;
  return mask;
}

struct WatchedPort {
  uint16_t flags = 0;  // EV_ONESHOT or 0.
  uint64_t udata = 0;
  // The Collect() pass that reported it last: one event per filter and call.
  uint64_t reported_in = 0;
  std::shared_ptr<MachPort> target;
  std::vector<std::shared_ptr<MachPort>> rights;
};

// One kqueue: its epoll descriptor (owned by the caller), its timerfd
// (owned here) and its filter tables, guarded by `lock_`. Waits happen
// outside the lock, so several threads may use one kqueue. `id` is never
// given to another kqueue, whatever descriptor number it gets.
class Kqueue {
 public:
  Kqueue(uint64_t id, bool in_live_set, int epoll_fd, int timer_fd)
      : id_(id),
        in_live_set_(in_live_set),
        epoll_fd_(epoll_fd),
        timer_fd_(timer_fd) {}
  Kqueue(const Kqueue&) = delete;
  Kqueue& operator=(const Kqueue&) = delete;
  ~Kqueue() { close(timer_fd_); }

  uint64_t id() const { return id_; }
  // Whether its instance went into the live set (see LiveSet()).
  bool in_live_set() const { return in_live_set_; }

  // Whether the caller's descriptor is still this epoll instance: only it
  // holds our timerfd. Asked only inside a call the caller made with that
  // descriptor, never of a number the caller may have closed meanwhile.
  bool StillOpen() {
    struct epoll_event event = {};
    event.events = EPOLLIN;
    event.data.u64 = Tag(kTimerKind, 0);
    return epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, timer_fd_, &event) == 0;
  }

  int Call(const struct kevent64_s* changes,
           int nchanges,
           struct kevent64_s* events,
           int nevents,
           unsigned int flags,
           const struct timespec* timeout);

 private:
  using FdTable = std::unordered_map<int, WatchedFd>;

  int ApplyChange(const struct kevent64_s& change);
  int ChangeDescriptor(const struct kevent64_s& change);
  int ChangePort(const struct kevent64_s& change);
  int Sync(int fd, WatchedFd* watched, bool verify = false);
  void RemovePort(std::map<uint64_t, WatchedPort>::iterator it);
  int Collect(const struct epoll_event* ready,
              int count,
              struct kevent64_s* out,
              int room,
              int64_t own_deadline);
  void Arm(int64_t wake_at);
  void RearmAfterExpiry(int64_t own_deadline);
  int64_t EarliestDeadline() const;
  void RemoveDeadline(int64_t deadline);

  const uint64_t id_;
  const bool in_live_set_;
  const int epoll_fd_;
  const int timer_fd_;
  std::mutex lock_;
  FdTable fds_;
  std::map<uint64_t, WatchedPort> ports_;
  // Receive right -> the filter watching it.
  struct Watcher {
    uint64_t ident;
    MachPort* right;  // Kept alive by the filter's WatchedPort.
  };
  std::unordered_map<mach_port_t, Watcher> watched_by_;
  uint64_t collect_pass_ = 0;
  // Deadlines of the waits in progress (one per waiting thread); the
  // timerfd is armed for the earliest.
  std::vector<int64_t> deadlines_;
  // What the timerfd was last set to (0 = disarmed).
  int64_t armed_ns_ = 0;
  // It went off since: it is readable until the next timerfd_settime(),
  // which the next wait makes anyway, so it is not read on the way out of
  // a wait.
  bool timer_fired_ = false;
};

int Kqueue::Call(const struct kevent64_s* changes,
                 int nchanges,
                 struct kevent64_s* events,
                 int nevents,
                 unsigned int flags,
                 const struct timespec* timeout) {
  int stored = 0;
  if (nchanges > 0) {
    std::lock_guard<std::mutex> hold(lock_);
    for (int i = 0; i < nchanges; ++i) {
      const int error = ApplyChange(changes[i]);
      if (!error)
        continue;
      if (stored == nevents) {
        errno = error;
        return -1;
      }
      events[stored] = changes[i];
      events[stored].flags = EV_ERROR;
      events[stored].data = error;
      ++stored;
    }
  }
  if (stored > 0 || nevents == 0)
    return stored;

  bool immediate = flags & KEVENT_FLAG_IMMEDIATE;
  int64_t deadline = kNever;
  if (!immediate && timeout) {
    if (timeout->tv_sec < 0 || timeout->tv_nsec < 0 ||
        timeout->tv_nsec >= kNanosecondsPerSecond) {
      errno = EINVAL;
      return -1;
    }
    if (timeout->tv_sec == 0 && timeout->tv_nsec == 0) {
      immediate = true;
    } else if (timeout->tv_sec < (kNever / kNanosecondsPerSecond) / 2) {
      deadline = MonotonicNowNs() + timeout->tv_sec * kNanosecondsPerSecond +
                 timeout->tv_nsec;
    }
  }
  if (!immediate) {
    std::lock_guard<std::mutex> hold(lock_);
    // Readiness left up by receives would end the sleep at once.
    for (const auto& watched : watched_by_)
      internal::LowerStaleFlag(watched.second.right);
    if (deadline != kNever)
      deadlines_.push_back(deadline);
    Arm(EarliestDeadline());
  }

  struct epoll_event ready[kMaxReady];
  const int max_ready = std::min(nevents + 1, kMaxReady);
  int result;
  int saved_errno = 0;
  for (;;) {
    // The timerfd holds the deadline; a wait needs no time-out of its own.
    const int count =
        epoll_wait(epoll_fd_, ready, max_ready, immediate ? 0 : -1);
    if (count < 0) {
      if (errno == EINTR && immediate)
        continue;
      saved_errno = errno;
      result = -1;
      if (deadline != kNever) {
        std::lock_guard<std::mutex> hold(lock_);
        RemoveDeadline(deadline);
      }
      break;
    }
    std::lock_guard<std::mutex> hold(lock_);
    stored = Collect(ready, count, events, nevents, deadline);
    if (stored > 0 || immediate) {
      result = stored;
    } else if (deadline != kNever && MonotonicNowNs() >= deadline) {
      result = 0;
    } else {
      // Woken for nothing of ours (another waiter's deadline, a watch that
      // just ended, a port emptied meanwhile): wait on.
      Arm(EarliestDeadline());
      continue;
    }
    if (deadline != kNever)
      RemoveDeadline(deadline);
    break;
  }
  if (result < 0)
    errno = saved_errno;
  return result;
}

int64_t Kqueue::EarliestDeadline() const {
  int64_t earliest = kNever;
  for (int64_t deadline : deadlines_)
    earliest = std::min(earliest, deadline);
  return earliest;
}

void Kqueue::RemoveDeadline(int64_t deadline) {
  auto it = std::find(deadlines_.begin(), deadlines_.end(), deadline);
  *it = deadlines_.back();
  deadlines_.pop_back();
}

int Kqueue::ApplyChange(const struct kevent64_s& change) {
  if (change.flags & ~(EV_ADD | EV_DELETE | EV_ONESHOT))
    return EINVAL;
  if (!(change.flags & EV_ADD) == !(change.flags & EV_DELETE))
    return EINVAL;
  switch (change.filter) {
    case EVFILT_READ:
    case EVFILT_WRITE:
      return ChangeDescriptor(change);
    case EVFILT_MACHPORT:
      return ChangePort(change);
    default:
      return EINVAL;
  }
}

int Kqueue::ChangeDescriptor(const struct kevent64_s& change) {
  if (change.ident > static_cast<uint64_t>(INT_MAX))
    return EBADF;
  const int fd = static_cast<int>(change.ident);
  const bool reading = change.filter == EVFILT_READ;
  auto it = fds_.find(fd);

  if (change.flags & EV_DELETE) {
    if (it == fds_.end())
      return ENOENT;
    Filter& filter = reading ? it->second.read : it->second.write;
    if (!filter.active)
      return ENOENT;
    filter.active = false;
    const int error = Sync(fd, &it->second);
    // On error the kernel no longer knows the descriptor: nor do we.
    if (error || it->second.mask == 0)
      fds_.erase(it);
    return error;
  }

  const bool existed = it != fds_.end();
  if (!existed)
    it = fds_.emplace(fd, WatchedFd()).first;
  const WatchedFd before = it->second;
  Filter added;
  added.active = true;
  added.one_shot = change.flags & EV_ONESHOT;
  added.udata = change.udata;
  (reading ? it->second.read : it->second.write) = added;
  int error = Sync(fd, &it->second, /*verify=*/true);
  if (error == ENOENT) {
    // Closed since it was watched (and the number reused): the other
    // filter went with it. Start afresh.
    it->second = WatchedFd();
    (reading ? it->second.read : it->second.write) = added;
    error = Sync(fd, &it->second);
  }
  if (error) {
    if (existed && error != ENOENT && error != EBADF)
      it->second = before;
    else
      fds_.erase(it);
  }
  return error;
}

// Brings epoll in line with the filters of `watched`; with `verify`, asks
// the kernel even when the mask is unchanged (ENOENT: the descriptor was
// closed since). Returns 0 or errno.
int Kqueue::Sync(int fd, WatchedFd* watched, bool verify) {
  const uint32_t mask = MaskOf(*watched);
  if (mask == watched->mask && !(verify && mask != 0))
    return 0;
  struct epoll_event event = {};
  event.events = mask;
  event.data.u64 = Tag(kDescriptorKind, static_cast<uint32_t>(fd));
  int rv;
  if (mask == 0) {
    rv = epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  } else if (watched->mask == 0) {
    rv = epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
    if (rv != 0 && errno == EEXIST)
      rv = epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &event);
  } else {
    rv = epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &event);
  }
  if (rv != 0)
    return errno;
  watched->mask = mask;
  return 0;
}

int Kqueue::ChangePort(const struct kevent64_s& change) {
  auto it = ports_.find(change.ident);
  if (change.flags & EV_DELETE) {
    if (it == ports_.end())
      return ENOENT;
    RemovePort(it);
    return 0;
  }
  const uint16_t flags = change.flags & EV_ONESHOT;
  if (it != ports_.end()) {
    it->second.flags = flags;
    it->second.udata = change.udata;
    return 0;
  }
  if (change.ident > std::numeric_limits<mach_port_t>::max())
    return ENOENT;
  WatchedPort watched;
  watched.flags = flags;
  watched.udata = change.udata;
  watched.rights = internal::WatchedReceiveRights(
      static_cast<mach_port_t>(change.ident), &watched.target);
  if (!watched.target)
    return ENOENT;
  for (size_t i = 0; i < watched.rights.size(); ++i) {
    const MachPort& right = *watched.rights[i];
    int error = watched_by_.count(right.name) ? EEXIST : 0;
    if (!error) {
      struct epoll_event event = {};
      event.events = EPOLLIN;
      event.data.u64 = Tag(kPortKind, right.name);
      if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, right.event_fd, &event) != 0)
        error = errno;
    }
    if (error) {
      for (size_t j = 0; j < i; ++j) {
        epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, watched.rights[j]->event_fd,
                  nullptr);
        watched_by_.erase(watched.rights[j]->name);
      }
      return error;
    }
    watched_by_[right.name] = Watcher{change.ident, watched.rights[i].get()};
  }
  ports_.emplace(change.ident, std::move(watched));
  return 0;
}

void Kqueue::RemovePort(std::map<uint64_t, WatchedPort>::iterator it) {
  for (const auto& right : it->second.rights) {
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, right->event_fd, nullptr);
    watched_by_.erase(right->name);
  }
  ports_.erase(it);
}

int Kqueue::Collect(const struct epoll_event* ready,
                    int count,
                    struct kevent64_s* out,
                    int room,
                    int64_t own_deadline) {
  int stored = 0;
  ++collect_pass_;
  auto store = [&](uint64_t ident, int16_t filter, uint16_t flags, int64_t data,
                   uint64_t udata) {
    out[stored] = {};
    out[stored].ident = ident;
    out[stored].filter = filter;
    out[stored].flags = flags;
    out[stored].data = data;
    out[stored].udata = udata;
    ++stored;
  };
  // Whatever doesn't fit stays ready in epoll (level-triggered) and is
  // reported by the next call.
  for (int i = 0; i < count; ++i) {
    const Kind kind = static_cast<Kind>(ready[i].data.u64 >> 32);
    const uint32_t value = static_cast<uint32_t>(ready[i].data.u64);
    if (kind == kTimerKind) {
      timer_fired_ = true;
      RearmAfterExpiry(own_deadline);
      continue;
    }
    if (stored == room)
      continue;

    if (kind == kPortKind) {
      auto by = watched_by_.find(value);
      if (by == watched_by_.end())
        continue;
      auto it = ports_.find(by->second.ident);
      if (it == ports_.end())
        continue;
      if (it->second.target->dead.load()) {
        RemovePort(it);
        continue;
      }
      // One event per filter and call, as a port set is one filter.
      if (it->second.reported_in == collect_pass_)
        continue;
      // Readable with nothing queued: left up by a receive.
      if (!internal::HasMessage(by->second.right)) {
        continue;
      }
      it->second.reported_in = collect_pass_;
      store(it->first, EVFILT_MACHPORT, it->second.flags, value,
            it->second.udata);
      if (it->second.flags & EV_ONESHOT)
        RemovePort(it);
      continue;
    }

    const int fd = static_cast<int>(value);
    auto it = fds_.find(fd);
    if (it == fds_.end()) {
      // Not ours any more; don't let it wake us again.
      epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
      continue;
    }
    WatchedFd& watched = it->second;
    const uint32_t bits = ready[i].events;
    const bool hang_up = bits & EPOLLHUP;
    if (watched.read.active &&
        (bits & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
      const uint16_t flags = (watched.read.one_shot ? EV_ONESHOT : 0) |
                             ((hang_up || (bits & EPOLLRDHUP)) ? EV_EOF : 0);
      store(static_cast<uint64_t>(fd), EVFILT_READ, flags, 0,
            watched.read.udata);
      if (watched.read.one_shot)
        watched.read.active = false;
    }
    if (stored < room && watched.write.active &&
        (bits & (EPOLLOUT | EPOLLHUP | EPOLLERR))) {
      const uint16_t flags = (watched.write.one_shot ? EV_ONESHOT : 0) |
                             ((hang_up || (bits & EPOLLERR)) ? EV_EOF : 0);
      store(static_cast<uint64_t>(fd), EVFILT_WRITE, flags, 0,
            watched.write.udata);
      if (watched.write.one_shot)
        watched.write.active = false;
    }
    if (Sync(fd, &watched) != 0 || watched.mask == 0)
      fds_.erase(it);
  }
  return stored;
}

void Kqueue::Arm(int64_t wake_at) {
  // 0 stands for disarmed; a deadline already passed fires at once.
  const int64_t target = wake_at == kNever ? 0 : std::max<int64_t>(1, wake_at);
  // A timer that went off is set again even to the same time: that also
  // makes it unreadable.
  if (target == armed_ns_ && !timer_fired_)
    return;
  struct itimerspec at = {};
  at.it_value.tv_sec = target / kNanosecondsPerSecond;
  at.it_value.tv_nsec = target % kNanosecondsPerSecond;
  timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &at, nullptr);
  armed_ns_ = target;
  timer_fired_ = false;
}

// The timerfd went off (and is disarmed). Another waiter's deadline is
// armed at once; with none, the timer is left as it is until the next wait
// sets it. The caller's own deadline, when it has passed, is done.
void Kqueue::RearmAfterExpiry(int64_t own_deadline) {
  const int64_t now = MonotonicNowNs();
  int64_t next = kNever;
  bool skipped_own = false;
  for (int64_t deadline : deadlines_) {
    if (!skipped_own && deadline == own_deadline && deadline <= now) {
      skipped_own = true;
      continue;
    }
    next = std::min(next, deadline);
  }
  if (next != kNever)
    Arm(next);
}

std::mutex& RegistryLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

std::unordered_map<int, std::shared_ptr<Kqueue>>& Registry() {
  static auto* registry = new std::unordered_map<int, std::shared_ptr<Kqueue>>;
  return *registry;
}

// Advanced (under RegistryLock()) whenever the registry changes.
std::atomic<uint64_t> g_registry_generation{1};

// Under RegistryLock(): the id of the next kqueue.
uint64_t g_next_kqueue_id = 1;

// An epoll set of the shim's own that holds every kqueue's epoll instance,
// tagged with the kqueue's id. The kernel drops an instance from it when
// its last descriptor is closed, so the set tells which kqueues are alive
// without the shim touching descriptor numbers that other threads may be
// closing or reusing. -1 when it could not be made. Never closed.
int LiveSet() {
  static const int live_set = epoll_create1(EPOLL_CLOEXEC);
  return live_set;
}

// The ids of the kqueues still open, read from the live set's fdinfo
// (one "tfd: <fd> events: <mask> data: <id in hex> ..." line per member).
// False when that could not be read.
bool LiveKqueueIds(std::unordered_set<uint64_t>* ids) {
  if (LiveSet() < 0)
    return false;
  const std::string path = "/proc/self/fdinfo/" + std::to_string(LiveSet());
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      close(fd);
      if (n < 0)
        return false;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  for (size_t at = text.find("tfd:"); at != std::string::npos;
       at = text.find("tfd:", at + 1)) {
    const size_t data = text.find("data:", at);
    if (data == std::string::npos)
      return false;
    ids->insert(strtoull(text.c_str() + data + 5, nullptr, 16));
  }
  return true;
}

// The kqueue a thread used last: a pump waits on its own again and again,
// and a hit takes no lock shared with the other pumps. A table dropped from
// the registry is let go at the thread's next call.
struct RegistryCache {
  int kq = -1;
  uint64_t generation = 0;
  std::shared_ptr<Kqueue> queue;
};

thread_local RegistryCache tls_registry_cache;

Kqueue* FindKqueue(int kq) {
  RegistryCache& cache = tls_registry_cache;
  const uint64_t generation =
      g_registry_generation.load(std::memory_order_acquire);
  if (cache.kq == kq && cache.generation == generation)
    return cache.queue.get();
  std::shared_ptr<Kqueue> queue;
  {
    std::lock_guard<std::mutex> hold(RegistryLock());
    auto it = Registry().find(kq);
    if (it != Registry().end())
      queue = it->second;
  }
  if (!queue) {
    cache = RegistryCache();
    return nullptr;
  }
  cache.kq = kq;
  cache.generation = generation;
  cache.queue = std::move(queue);
  return cache.queue.get();
}

// `kq` was closed and its number now names something else: its table goes.
void ForgetKqueue(int kq, const Kqueue* queue) {
  tls_registry_cache = RegistryCache();
  std::lock_guard<std::mutex> hold(RegistryLock());
  auto it = Registry().find(kq);
  if (it != Registry().end() && it->second.get() == queue) {
    Registry().erase(it);
    g_registry_generation.fetch_add(1, std::memory_order_release);
  }
}

}  // namespace

int kqueue() {
  const int epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd < 0)
    return -1;
  const int timer_fd =
      timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  struct epoll_event event = {};
  event.events = EPOLLIN;
  event.data.u64 = Tag(kTimerKind, 0);
  if (timer_fd < 0 ||
      epoll_ctl(epoll_fd, EPOLL_CTL_ADD, timer_fd, &event) != 0) {
    const int error = errno;
    if (timer_fd >= 0)
      close(timer_fd);
    close(epoll_fd);
    errno = error;
    return -1;
  }
  std::lock_guard<std::mutex> hold(RegistryLock());
  const uint64_t id = g_next_kqueue_id++;
  // Nobody else knows the new descriptor yet, so it may be touched here.
  event.events = 0;
  event.data.u64 = id;
  const bool in_live_set = LiveSet() >= 0 && epoll_ctl(LiveSet(), EPOLL_CTL_ADD,
                                                       epoll_fd, &event) == 0;
  // Tables of kqueues closed since (their instance left the live set) go
  // here. A table outside the live set waits for its number to come back
  // from kqueue() or to fail a call.
  auto& registry = Registry();
  std::unordered_set<uint64_t> live;
  if (LiveKqueueIds(&live)) {
    for (auto it = registry.begin(); it != registry.end();) {
      if (!it->second->in_live_set() || live.count(it->second->id()))
        ++it;
      else
        it = registry.erase(it);
    }
  }
  registry[epoll_fd] =
      std::make_shared<Kqueue>(id, in_live_set, epoll_fd, timer_fd);
  g_registry_generation.fetch_add(1, std::memory_order_release);
  return epoll_fd;
}

int kevent64(int kq,
             const struct kevent64_s* changelist,
             int nchanges,
             struct kevent64_s* eventlist,
             int nevents,
             unsigned int flags,
             const struct timespec* timeout) {
  if (nchanges < 0 || nevents < 0) {
    errno = EINVAL;
    return -1;
  }
  if ((nchanges > 0 && !changelist) || (nevents > 0 && !eventlist)) {
    errno = EFAULT;
    return -1;
  }
  Kqueue* const queue = FindKqueue(kq);
  if (!queue) {
    errno = EBADF;
    return -1;
  }
  // The table of a closed kqueue whose number came back as another
  // descriptor (not from kqueue()) is not that descriptor's.
  if (!queue->StillOpen()) {
    ForgetKqueue(kq, queue);
    errno = EBADF;
    return -1;
  }
  return queue->Call(changelist, nchanges, eventlist, nevents, flags, timeout);
}

}  // namespace zy_shim
