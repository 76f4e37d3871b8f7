#include "shims/epoll_kqueue/mach_port.h"

#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

#include "shims/epoll_kqueue/mach_port_internal.h"

namespace zy_shim {
namespace internal {

namespace {

constexpr mach_port_t kTaskSelf = 0x203;

struct NameTable {
  std::mutex lock;
  std::unordered_map<mach_port_t, std::shared_ptr<MachPort>> ports;
  mach_port_t next = 0x1003;
  // Advanced whenever a name goes, so that the per-thread caches below
  // drop what they hold.
  std::atomic<uint64_t> generation{1};
};

// Leaked: ports may be used by threads that outlive static destruction.
NameTable& Names() {
  static NameTable* table = new NameTable;
  return *table;
}

// Needs the table's lock.
std::shared_ptr<MachPort> FindLocked(mach_port_t name) {
  auto it = Names().ports.find(name);
  return it == Names().ports.end() ? nullptr : it->second;
}

// The names a thread used last: a pump receives on its own right and wakes
// another thread's, again and again. A hit costs no lock and no reference
// count traffic shared with other threads. An entry of a destroyed name is
// dropped at the thread's next look-up.
struct LookupCache {
  struct Entry {
    mach_port_t name = MACH_PORT_NULL;
    uint64_t generation = 0;
    std::shared_ptr<MachPort> port;
  };
  Entry entries[2];
  size_t next_victim = 0;
};

thread_local LookupCache tls_lookup_cache;

// Valid until the calling thread's next Find().
MachPort* Find(mach_port_t name) {
  const uint64_t generation =
      Names().generation.load(std::memory_order_acquire);
  LookupCache& cache = tls_lookup_cache;
  for (LookupCache::Entry& entry : cache.entries) {
    if (entry.name == name && entry.generation == generation)
      return entry.port.get();
  }
  std::shared_ptr<MachPort> port;
  {
    std::lock_guard<std::mutex> hold(Names().lock);
    port = FindLocked(name);
  }
  for (LookupCache::Entry& entry : cache.entries) {
    if (entry.generation != generation)
      entry = LookupCache::Entry();
  }
  if (!port)
    return nullptr;
  LookupCache::Entry& slot = cache.entries[cache.next_victim];
  cache.next_victim = (cache.next_victim + 1) % 2;
  slot.name = name;
  slot.generation = generation;
  slot.port = std::move(port);
  return slot.port.get();
}

void Erase(std::vector<mach_port_t>* names, mach_port_t name) {
  names->erase(std::remove(names->begin(), names->end(), name), names->end());
}

void RaiseFlag(MachPort* port) {
  const uint64_t one = 1;
  while (write(port->event_fd, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
}

// Lowers the readiness flag without the port's lock, so that a sender never
// waits for the read. `known_up`: the eventfd was seen readable, so it is
// read even when no sender claims to have raised it (a raise that landed
// after an earlier lowering had found nothing to read).
void LowerFlag(MachPort* port, bool known_up) {
  if (!port->flag_up.exchange(false) && !known_up)
    return;
  uint64_t value;
  while (read(port->event_fd, &value, sizeof(value)) < 0 && errno == EINTR) {
  }
  // The read may have taken the raise of a message queued meanwhile, whose
  // sender then saw the flag up and wrote nothing more: raise it again.
  // It may also have taken the raise of a sender that queued long before
  // and claimed the flag only now, after its message was received: the
  // flag is then up with nothing written, and every later sender would see
  // it up and write nothing. A flag found up again is written again too (at
  // worst one readiness with an empty queue, which the kqueue lowers).
  if (port->queue_size.load() > 0 || port->flag_up.load()) {
    port->flag_up.store(true);
    RaiseFlag(port);
  }
}

}  // namespace

MachPort::MachPort(mach_port_t name, bool is_set)
    : name(name), is_set(is_set) {}

MachPort::~MachPort() {
  if (event_fd >= 0)
    close(event_fd);
}

std::vector<std::shared_ptr<MachPort>> WatchedReceiveRights(
    mach_port_t name,
    std::shared_ptr<MachPort>* target) {
  std::lock_guard<std::mutex> hold(Names().lock);
  *target = FindLocked(name);
  if (!*target)
    return {};
  if (!(*target)->is_set)
    return {*target};
  std::vector<std::shared_ptr<MachPort>> rights;
  for (mach_port_t member : (*target)->members) {
    if (auto right = FindLocked(member))
      rights.push_back(std::move(right));
  }
  return rights;
}

bool HasMessage(MachPort* port) {
  if (port->queue_size.load() > 0)
    return true;
  LowerFlag(port, /*known_up=*/true);
  return false;
}

void LowerStaleFlag(MachPort* port) {
  if (!port->stale.exchange(false, std::memory_order_relaxed))
    return;
  if (port->queue_size.load() == 0)
    LowerFlag(port, /*known_up=*/false);
}

}  // namespace internal

using internal::MachPort;

mach_port_t mach_task_self() {
  return internal::kTaskSelf;
}

kern_return_t mach_port_allocate(ipc_space_t task,
                                 mach_port_right_t right,
                                 mach_port_name_t* name) {
  if (task != internal::kTaskSelf)
    return KERN_INVALID_TASK;
  if (!name)
    return KERN_INVALID_ARGUMENT;
  if (right != MACH_PORT_RIGHT_RECEIVE && right != MACH_PORT_RIGHT_PORT_SET)
    return KERN_INVALID_VALUE;
  int event_fd = -1;
  if (right == MACH_PORT_RIGHT_RECEIVE) {
    event_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (event_fd < 0)
      return KERN_RESOURCE_SHORTAGE;
  }
  internal::NameTable& names = internal::Names();
  std::lock_guard<std::mutex> hold(names.lock);
  mach_port_t chosen;
  do {
    chosen = names.next++;
  } while (chosen == MACH_PORT_NULL || chosen == internal::kTaskSelf ||
           names.ports.count(chosen));
  auto port =
      std::make_shared<MachPort>(chosen, right == MACH_PORT_RIGHT_PORT_SET);
  port->event_fd = event_fd;
  names.ports.emplace(chosen, std::move(port));
  *name = chosen;
  return KERN_SUCCESS;
}

kern_return_t mach_port_insert_member(ipc_space_t task,
                                      mach_port_name_t member,
                                      mach_port_name_t port_set) {
  if (task != internal::kTaskSelf)
    return KERN_INVALID_TASK;
  std::lock_guard<std::mutex> hold(internal::Names().lock);
  std::shared_ptr<MachPort> right = internal::FindLocked(member);
  std::shared_ptr<MachPort> set = internal::FindLocked(port_set);
  if (!right || !set)
    return KERN_INVALID_NAME;
  if (right->is_set || !set->is_set)
    return KERN_INVALID_RIGHT;
  if (std::count(set->members.begin(), set->members.end(), member))
    return KERN_ALREADY_IN_SET;
  set->members.push_back(member);
  right->sets.push_back(port_set);
  return KERN_SUCCESS;
}

kern_return_t mach_port_mod_refs(ipc_space_t task,
                                 mach_port_name_t name,
                                 mach_port_right_t right,
                                 mach_port_delta_t delta) {
  if (task != internal::kTaskSelf)
    return KERN_INVALID_TASK;
  std::shared_ptr<MachPort> port;
  {
    std::lock_guard<std::mutex> hold(internal::Names().lock);
    port = internal::FindLocked(name);
    if (!port)
      return KERN_INVALID_NAME;
    if (right != MACH_PORT_RIGHT_RECEIVE && right != MACH_PORT_RIGHT_PORT_SET) {
      return right == MACH_PORT_RIGHT_SEND || right == MACH_PORT_RIGHT_SEND_ONCE
                 ? KERN_INVALID_RIGHT
                 : KERN_INVALID_VALUE;
    }
    if (port->is_set != (right == MACH_PORT_RIGHT_PORT_SET))
      return KERN_INVALID_RIGHT;
    if (delta == 0)
      return KERN_SUCCESS;
    if (delta != -1)
      return KERN_INVALID_VALUE;
    internal::Names().ports.erase(name);
    internal::Names().generation.fetch_add(1, std::memory_order_release);
    for (mach_port_t other : port->is_set ? port->members : port->sets) {
      if (auto linked = internal::FindLocked(other))
        internal::Erase(port->is_set ? &linked->sets : &linked->members, name);
    }
    port->members.clear();
    port->sets.clear();
  }
  std::lock_guard<std::mutex> hold(port->lock);
  port->dead.store(true);
  for (internal::MachMessage& message : port->queue)
    message.heap.reset();
  port->queue_size.store(0);
  port->changed.notify_all();
  return KERN_SUCCESS;
}

kern_return_t mach_port_deallocate(ipc_space_t task, mach_port_name_t name) {
  if (task != internal::kTaskSelf)
    return KERN_INVALID_TASK;
  if (name == MACH_PORT_NULL)
    return KERN_SUCCESS;
  std::lock_guard<std::mutex> hold(internal::Names().lock);
  return internal::FindLocked(name) ? KERN_INVALID_RIGHT : KERN_INVALID_NAME;
}

mach_msg_return_t mach_msg_send(mach_msg_header_t* msg) {
  if (!msg)
    return MACH_SEND_INVALID_HEADER;
  const mach_msg_size_t size = msg->msgh_size;
  if (size < sizeof(mach_msg_header_t))
    return MACH_SEND_MSG_TOO_SMALL;
  if (size > kMachMaxMessageSize)
    return MACH_SEND_TOO_LARGE;
  if (msg->msgh_bits & MACH_MSGH_BITS_COMPLEX)
    return MACH_SEND_INVALID_HEADER;
  const mach_msg_type_name_t remote = MACH_MSGH_BITS_REMOTE(msg->msgh_bits);
  if (remote != MACH_MSG_TYPE_MAKE_SEND &&
      remote != MACH_MSG_TYPE_MAKE_SEND_ONCE) {
    return MACH_SEND_INVALID_DEST;
  }
  if (msg->msgh_local_port != MACH_PORT_NULL ||
      MACH_MSGH_BITS_LOCAL(msg->msgh_bits) != 0) {
    return MACH_SEND_INVALID_REPLY;
  }
  MachPort* const port = internal::Find(msg->msgh_remote_port);
  if (!port || port->is_set)
    return MACH_SEND_INVALID_DEST;

  // Stored as the receiver will see it: arrived through this port, with
  // the right the sender made, and no reply port.
  mach_msg_header_t received;
  memcpy(&received, msg, sizeof(received));
  received.msgh_bits = MACH_MSGH_BITS(0, remote == MACH_MSG_TYPE_MAKE_SEND_ONCE
                                             ? MACH_MSG_TYPE_PORT_SEND_ONCE
                                             : MACH_MSG_TYPE_PORT_SEND);
  received.msgh_remote_port = MACH_PORT_NULL;
  received.msgh_local_port = port->name;
  std::unique_ptr<uint8_t[]> heap;
  if (size > internal::MachMessage::kInlineBytes)
    heap.reset(new uint8_t[size]);

  std::unique_lock<std::mutex> hold(port->lock);
  constexpr size_t kLimit = MACH_PORT_QLIMIT_DEFAULT;
  if (port->queue_size.load(std::memory_order_relaxed) >= kLimit) {
    ++port->waiters;
    port->changed.wait(hold, [&] {
      return port->dead.load() ||
             port->queue_size.load(std::memory_order_relaxed) < kLimit;
    });
    --port->waiters;
  }
  if (port->dead.load())
    return MACH_SEND_INVALID_DEST;
  const size_t queued = port->queue_size.load(std::memory_order_relaxed);
  internal::MachMessage& message =
      port->queue[(port->queue_front + queued) % kLimit];
  message.heap = std::move(heap);
  message.size = size;
  uint8_t* const bytes = message.data();
  memcpy(bytes, &received, sizeof(received));
  memcpy(bytes + sizeof(received),
         reinterpret_cast<const uint8_t*>(msg) + sizeof(received),
         size - sizeof(received));
  // Counted once the message is in place: a kqueue reads the count
  // without the lock.
  port->queue_size.store(queued + 1);
  if (port->waiters)
    port->changed.notify_all();
  hold.unlock();
  // After the count (a lowering reads them in the other order), and out of
  // the lock, which the woken receiver takes first thing. `port` stays
  // valid: this thread's look-up cache holds it.
  if (!port->flag_up.exchange(true))
    internal::RaiseFlag(port);
  return MACH_MSG_SUCCESS;
}

mach_msg_return_t mach_msg_receive(mach_msg_header_t* msg) {
  if (!msg)
    return MACH_RCV_INVALID_NAME;
  const mach_msg_size_t buffer_size = msg->msgh_size;
  MachPort* const port = internal::Find(msg->msgh_local_port);
  if (!port || port->is_set)
    return MACH_RCV_INVALID_NAME;

  const mach_msg_trailer_t trailer = {0, sizeof(mach_msg_trailer_t)};
  std::unique_lock<std::mutex> hold(port->lock);
  if (port->queue_size.load(std::memory_order_relaxed) == 0) {
    ++port->waiters;
    port->changed.wait(hold, [&] {
      return port->dead.load() ||
             port->queue_size.load(std::memory_order_relaxed) > 0;
    });
    --port->waiters;
  }
  const size_t queued = port->queue_size.load(std::memory_order_relaxed);
  if (queued == 0)
    return MACH_RCV_PORT_DIED;
  constexpr uint32_t kLimit = MACH_PORT_QLIMIT_DEFAULT;
  internal::MachMessage& message = port->queue[port->queue_front];
  port->queue_front = (port->queue_front + 1) % kLimit;
  port->queue_size.store(queued - 1);
  // Left up: see MachPort.
  if (queued == 1)
    port->stale.store(true, std::memory_order_relaxed);
  mach_msg_return_t result = MACH_MSG_SUCCESS;
  if (message.size + sizeof(trailer) > buffer_size) {
    result = MACH_RCV_TOO_LARGE;
  } else {
    memcpy(msg, message.data(), message.size);
    memcpy(reinterpret_cast<uint8_t*>(msg) + message.size, &trailer,
           sizeof(trailer));
  }
  message.heap.reset();
  if (port->waiters)
    port->changed.notify_all();
  return result;
}

void mach_msg_destroy(mach_msg_header_t* msg) {}

const char* mach_error_string(mach_error_t error_value) {
  switch (error_value) {
    case KERN_SUCCESS:
      return "(os/kern) successful";
    case KERN_INVALID_ARGUMENT:
      return "(os/kern) invalid argument";
    case KERN_FAILURE:
      return "(os/kern) failure";
    case KERN_RESOURCE_SHORTAGE:
      return "(os/kern) resource shortage";
    case KERN_ALREADY_IN_SET:
      return "(os/kern) already in set";
    case KERN_INVALID_NAME:
      return "(os/kern) invalid name";
    case KERN_INVALID_TASK:
      return "(os/kern) invalid task";
    case KERN_INVALID_RIGHT:
      return "(os/kern) invalid right";
    case KERN_INVALID_VALUE:
      return "(os/kern) invalid value";
    case MACH_SEND_INVALID_DEST:
      return "(ipc/send) invalid destination port";
    case MACH_SEND_MSG_TOO_SMALL:
      return "(ipc/send) message too small";
    case MACH_SEND_INVALID_REPLY:
      return "(ipc/send) invalid reply port";
    case MACH_SEND_TOO_LARGE:
      return "(ipc/send) message too large";
    case MACH_SEND_INVALID_HEADER:
      return "(ipc/send) invalid header";
    case MACH_RCV_INVALID_NAME:
      return "(ipc/rcv) invalid name";
    case MACH_RCV_TOO_LARGE:
      return "(ipc/rcv) message too large";
    case MACH_RCV_PORT_DIED:
      return "(ipc/rcv) port died";
    default:
      return "unknown error code";
  }
}

}  // namespace zy_shim
