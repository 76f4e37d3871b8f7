// Stand-in for the Mach ports the I/O pump wakes itself with: receive
// rights that queue small messages, port sets that group them, and the
// send / receive calls. Each receive right keeps a non-blocking eventfd (in
// semaphore mode) that is readable while a message waits, which is how a
// kqueue of shims/epoll_kqueue/kqueue.h watches a port or a port set.
//
// Names are process-wide and never reused. Only what the pump needs is
// modelled: no send rights are held by names (a message's destination is
// made from the receive right with MACH_MSG_TYPE_MAKE_SEND or
// MACH_MSG_TYPE_MAKE_SEND_ONCE), no reply ports, no port descriptors.
// Every call is thread-safe.
#ifndef SHIMS_EPOLL_KQUEUE_MACH_PORT_H_
#define SHIMS_EPOLL_KQUEUE_MACH_PORT_H_

#include <stdint.h>

namespace zy_shim {

using kern_return_t = int;
using mach_error_t = kern_return_t;
using mach_msg_return_t = kern_return_t;
using natural_t = uint32_t;
using mach_port_t = natural_t;
using mach_port_name_t = natural_t;
using ipc_space_t = mach_port_t;
using mach_port_right_t = natural_t;
using mach_port_delta_t = int32_t;
using mach_msg_bits_t = uint32_t;
using mach_msg_size_t = natural_t;
using mach_msg_id_t = int32_t;
using mach_msg_type_name_t = uint32_t;
using mach_msg_trailer_type_t = uint32_t;

inline constexpr mach_port_t MACH_PORT_NULL = 0;

// Rights of mach_port_allocate / mach_port_mod_refs.
inline constexpr mach_port_right_t MACH_PORT_RIGHT_SEND = 0;
inline constexpr mach_port_right_t MACH_PORT_RIGHT_RECEIVE = 1;
inline constexpr mach_port_right_t MACH_PORT_RIGHT_SEND_ONCE = 2;
inline constexpr mach_port_right_t MACH_PORT_RIGHT_PORT_SET = 3;

// Dispositions in a message header.
inline constexpr mach_msg_type_name_t MACH_MSG_TYPE_MOVE_SEND = 17;
inline constexpr mach_msg_type_name_t MACH_MSG_TYPE_MOVE_SEND_ONCE = 18;
inline constexpr mach_msg_type_name_t MACH_MSG_TYPE_COPY_SEND = 19;
inline constexpr mach_msg_type_name_t MACH_MSG_TYPE_MAKE_SEND = 20;
inline constexpr mach_msg_type_name_t MACH_MSG_TYPE_MAKE_SEND_ONCE = 21;
// What a received header names the right it came through.
inline constexpr mach_msg_type_name_t MACH_MSG_TYPE_PORT_SEND =
    MACH_MSG_TYPE_MOVE_SEND;
inline constexpr mach_msg_type_name_t MACH_MSG_TYPE_PORT_SEND_ONCE =
    MACH_MSG_TYPE_MOVE_SEND_ONCE;

inline constexpr mach_msg_bits_t MACH_MSGH_BITS_COMPLEX = 0x80000000u;

constexpr mach_msg_bits_t MACH_MSGH_BITS(mach_msg_type_name_t remote,
                                         mach_msg_type_name_t local) {
  return remote | (local << 8);
}
constexpr mach_msg_type_name_t MACH_MSGH_BITS_REMOTE(mach_msg_bits_t bits) {
  return bits & 0x1f;
}
constexpr mach_msg_type_name_t MACH_MSGH_BITS_LOCAL(mach_msg_bits_t bits) {
  return (bits >> 8) & 0x1f;
}

// A message starts with this header; `msgh_size` counts the whole message.
// Received messages are followed in the buffer by a mach_msg_trailer_t.
struct mach_msg_header_t {
  mach_msg_bits_t msgh_bits;
  mach_msg_size_t msgh_size;
  mach_port_t msgh_remote_port;
  mach_port_t msgh_local_port;
  mach_port_name_t msgh_voucher_port;
  mach_msg_id_t msgh_id;
};
static_assert(sizeof(mach_msg_header_t) == 24, "header-only messages");

struct mach_msg_trailer_t {
  mach_msg_trailer_type_t msgh_trailer_type;
  mach_msg_size_t msgh_trailer_size;
};

// Messages a receive right holds before a send waits for room.
inline constexpr int MACH_PORT_QLIMIT_DEFAULT = 5;
// The largest message accepted by mach_msg_send.
inline constexpr mach_msg_size_t kMachMaxMessageSize = 1024;

// Results.
inline constexpr kern_return_t KERN_SUCCESS = 0;
inline constexpr kern_return_t KERN_INVALID_ARGUMENT = 4;
inline constexpr kern_return_t KERN_FAILURE = 5;
inline constexpr kern_return_t KERN_RESOURCE_SHORTAGE = 6;
inline constexpr kern_return_t KERN_ALREADY_IN_SET = 11;
inline constexpr kern_return_t KERN_INVALID_NAME = 15;
inline constexpr kern_return_t KERN_INVALID_TASK = 16;
inline constexpr kern_return_t KERN_INVALID_RIGHT = 17;
inline constexpr kern_return_t KERN_INVALID_VALUE = 18;
inline constexpr mach_msg_return_t MACH_MSG_SUCCESS = 0;
inline constexpr mach_msg_return_t MACH_SEND_INVALID_DEST = 0x10000003;
inline constexpr mach_msg_return_t MACH_SEND_MSG_TOO_SMALL = 0x10000008;
inline constexpr mach_msg_return_t MACH_SEND_INVALID_REPLY = 0x10000009;
inline constexpr mach_msg_return_t MACH_SEND_TOO_LARGE = 0x1000000e;
inline constexpr mach_msg_return_t MACH_SEND_INVALID_HEADER = 0x10000010;
inline constexpr mach_msg_return_t MACH_RCV_INVALID_NAME = 0x10004002;
inline constexpr mach_msg_return_t MACH_RCV_TOO_LARGE = 0x10004004;
inline constexpr mach_msg_return_t MACH_RCV_PORT_DIED = 0x10004009;

// The task's own name space; the only one there is.
mach_port_t mach_task_self();

// Makes a receive right (a message queue) or an empty port set.
kern_return_t mach_port_allocate(ipc_space_t task,
                                 mach_port_right_t right,
                                 mach_port_name_t* name);
// Puts a receive right in a port set.
kern_return_t mach_port_insert_member(ipc_space_t task,
                                      mach_port_name_t member,
                                      mach_port_name_t port_set);
// A delta of -1 on MACH_PORT_RIGHT_RECEIVE or MACH_PORT_RIGHT_PORT_SET
// destroys that right: queued messages are dropped, waiting senders and
// receivers return, the name is gone. 0 changes nothing.
kern_return_t mach_port_mod_refs(ipc_space_t task,
                                 mach_port_name_t name,
                                 mach_port_right_t right,
                                 mach_port_delta_t delta);
// Drops a send right. No name holds one here, so this answers
// KERN_INVALID_RIGHT for a known name (KERN_SUCCESS for MACH_PORT_NULL).
kern_return_t mach_port_deallocate(ipc_space_t task, mach_port_name_t name);

// Queues a copy of the `msgh_size` bytes at `msg` on the receive right named
// by `msgh_remote_port`. Waits while the queue holds
// MACH_PORT_QLIMIT_DEFAULT messages.
mach_msg_return_t mach_msg_send(mach_msg_header_t* msg);
// Waits for a message on the receive right named by `msgh_local_port` and
// copies it into the buffer at `msg`, whose size is `msgh_size` on entry;
// a trailer follows the message. A message that does not fit with its
// trailer is dropped (MACH_RCV_TOO_LARGE). Port sets are not received from.
mach_msg_return_t mach_msg_receive(mach_msg_header_t* msg);
// Releases the rights an unsent message carries; the dispositions accepted
// here carry none, so this does nothing.
void mach_msg_destroy(mach_msg_header_t* msg);

// A short text for a result code above.
const char* mach_error_string(mach_error_t error_value);

}  // namespace zy_shim

#endif  // SHIMS_EPOLL_KQUEUE_MACH_PORT_H_
