// What the kqueue stand-in needs to see of the Mach port stand-in: the
// eventfd of each receive right, whether a message waits, and the members
// of a port set.
#ifndef SHIMS_EPOLL_KQUEUE_MACH_PORT_INTERNAL_H_
#define SHIMS_EPOLL_KQUEUE_MACH_PORT_INTERNAL_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "shims/epoll_kqueue/mach_port.h"

namespace zy_shim {
namespace internal {

// One queued message, as the receiver will see it. Small ones (a wake-up is
// a bare header) live inline, so that a send allocates nothing.
// One cache line each, so that a send and its receive move one line of the
// ring between their threads.
struct alignas(64) MachMessage {
  static constexpr size_t kInlineBytes = 48;

  uint8_t* data() { return heap ? heap.get() : inline_bytes; }
  const uint8_t* data() const { return heap ? heap.get() : inline_bytes; }

  mach_msg_size_t size = 0;
  std::unique_ptr<uint8_t[]> heap;
  uint8_t inline_bytes[kInlineBytes];
};

// A receive right or a port set. Shared by the name table and by kqueues
// that watch it, so its eventfd outlives a kqueue registration.
//
// The eventfd is a readiness flag, not a count. A send raises it when
// `flag_up` was down, after queueing its message and out of the lock; it is
// lowered (also without the lock) only when the queue is found empty, and
// raised again when a message came or a sender claimed the flag meanwhile
// (a late sender's raise may be the one the lowering read). A receive that
// empties the queue leaves it up (marking it stale) instead of lowering it
// at once, so that a woken thread makes no system call before it gets to
// its work; the kqueue lowers stale flags before it next sleeps, and never
// reports a port whose queue is empty.
struct alignas(64) MachPort {
  MachPort(mach_port_t name, bool is_set);
  MachPort(const MachPort&) = delete;
  MachPort& operator=(const MachPort&) = delete;
  ~MachPort();

  // What every send and receive touches, on one cache line.
  std::mutex lock;
  // Written under `lock`, read without.
  std::atomic<size_t> queue_size{0};
  // Guarded by `lock`: the ring's first message, threads waiting on
  // `changed`.
  uint32_t queue_front = 0;
  int32_t waiters = 0;
  // A raise was claimed (the eventfd is written, or about to be) and not
  // lowered since.
  std::atomic<bool> flag_up{false};
  // Set once the right is destroyed; also written under `lock`.
  std::atomic<bool> dead{false};
  // The flag may be up with nothing queued.
  std::atomic<bool> stale{false};

  // Read-only once made.
  alignas(64) const mach_port_t name;
  const bool is_set;
  // Receive rights: readable while raised.
  int event_fd = -1;

  // Guarded by `lock`. A ring of at most MACH_PORT_QLIMIT_DEFAULT messages.
  std::condition_variable changed;
  MachMessage queue[MACH_PORT_QLIMIT_DEFAULT];

  // Guarded by the name table's lock: a set's members, a right's sets.
  std::vector<mach_port_t> members;
  std::vector<mach_port_t> sets;
};

static_assert(sizeof(MachMessage) == 64, "one cache line per message");

// The receive rights a kqueue watches for `name` (the right itself, or the
// members of a port set), and the named port in `*target`. Empty and null
// when the name is unknown.
std::vector<std::shared_ptr<MachPort>> WatchedReceiveRights(
    mach_port_t name,
    std::shared_ptr<MachPort>* target);

// Whether a message waits on the receive right `port`, whose eventfd was
// seen readable. When none does, the flag is lowered.
bool HasMessage(MachPort* port);

// Lowers the readiness flag of `port` when a receive left it stale and
// nothing is queued.
void LowerStaleFlag(MachPort* port);

}  // namespace internal
}  // namespace zy_shim

#endif  // SHIMS_EPOLL_KQUEUE_MACH_PORT_INTERNAL_H_
