// What the kqueue stand-in needs to see of the Mach port stand-in: the
// eventfd of each receive right and the members of a port set.
#ifndef SHIMS_EPOLL_KQUEUE_MACH_PORT_INTERNAL_H_
#define SHIMS_EPOLL_KQUEUE_MACH_PORT_INTERNAL_H_

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "shims/epoll_kqueue/mach_port.h"

namespace zy_shim {
namespace internal {

// A receive right or a port set. Shared by the name table and by kqueues
// that watch it, so its eventfd outlives a kqueue registration.
struct MachPort {
  MachPort(mach_port_t name, bool is_set);
  MachPort(const MachPort&) = delete;
  MachPort& operator=(const MachPort&) = delete;
  ~MachPort();

  const mach_port_t name;
  const bool is_set;
  // Receive rights: readable (semaphore mode) while messages are queued.
  int event_fd = -1;
  // Set once the right is destroyed; also written under `lock`.
  std::atomic<bool> dead{false};

  // Guarded by `lock`.
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::vector<uint8_t>> queue;
  int waiters = 0;

  // Guarded by the name table's lock: a set's members, a right's sets.
  std::vector<mach_port_t> members;
  std::vector<mach_port_t> sets;
};

// The receive rights a kqueue watches for `name` (the right itself, or the
// members of a port set), and the named port in `*target`. Empty and null
// when the name is unknown.
std::vector<std::shared_ptr<MachPort>> WatchedReceiveRights(
    mach_port_t name,
    std::shared_ptr<MachPort>* target);

}  // namespace internal
}  // namespace zy_shim

#endif  // SHIMS_EPOLL_KQUEUE_MACH_PORT_INTERNAL_H_
