// Stand-in for kqueue on Linux, over epoll. A kqueue here is an epoll
// descriptor plus a table kept by this shim:
//  - per watched descriptor, the read and the write filter apart (each with
//    its own udata and one-shot flag); epoll holds one level-triggered
//    registration with the union of their masks, and a one-shot filter is
//    dropped in user space when its event is returned;
//  - per watched Mach port or port set (EVFILT_MACHPORT), the eventfds of
//    its receive rights (shims/epoll_kqueue/mach_port.h);
//  - a CLOCK_MONOTONIC timerfd in the epoll set for time-outs, so a wait
//    ends on its microsecond, not on a rounded millisecond.
// Hang-up and error reach both filters of a descriptor.
//
// The caller owns the descriptor kqueue() returns and closes it with
// close(); the shim's table for it is dropped by a later kqueue() call,
// which learns of the close from an epoll set of the shim's own that holds
// every kqueue's instance under an id never used twice (the shim never
// probes numbers that may be closed or reused meanwhile). A closed
// kqueue's number that comes back as another descriptor is not a kqueue
// (EBADF). Delete a descriptor's filters before closing the descriptor, as
// with kqueue; a closed descriptor whose number is watched again starts
// afresh. kevent64 may be called from any thread.
#ifndef SHIMS_EPOLL_KQUEUE_KQUEUE_H_
#define SHIMS_EPOLL_KQUEUE_KQUEUE_H_

#include <stdint.h>
#include <time.h>

namespace zy_shim {

struct kevent64_s {
  uint64_t ident;   // Descriptor, or Mach port name.
  int16_t filter;   // EVFILT_*.
  uint16_t flags;   // EV_*.
  uint32_t fflags;  // Unused here (0).
  int64_t data;     // EVFILT_MACHPORT: the port with a message; EV_ERROR:
                    // the errno of the change. Otherwise 0.
  uint64_t udata;   // Handed back with every event of the filter.
  uint64_t ext[2];  // Unused here.
};

inline constexpr int16_t EVFILT_READ = -1;
inline constexpr int16_t EVFILT_WRITE = -2;
inline constexpr int16_t EVFILT_MACHPORT = -8;

inline constexpr uint16_t EV_ADD = 0x0001;
inline constexpr uint16_t EV_DELETE = 0x0002;
inline constexpr uint16_t EV_ONESHOT = 0x0010;
// Returned: a change failed (data = errno).
inline constexpr uint16_t EV_ERROR = 0x4000;
// Returned: the peer hung up (or, for writing, an error is pending).
inline constexpr uint16_t EV_EOF = 0x8000;

// kevent64 flags: don't wait, ignore the time-out.
inline constexpr unsigned int KEVENT_FLAG_NONE = 0;
inline constexpr unsigned int KEVENT_FLAG_IMMEDIATE = 0x1;

// A new kqueue, or -1 with errno.
int kqueue();

// Applies `nchanges` changes in order, then, when `nevents` > 0, waits for
// events: without waiting when `flags` holds KEVENT_FLAG_IMMEDIATE, until an
// event when `timeout` is null, else at most `timeout` (relative). Returns
// the number of events stored, 0 on time-out, or -1 with errno. A failed
// change is stored as an EV_ERROR event when there is room (the call then
// returns without waiting), else fails the call (-1, errno). A signal ends
// a wait with -1 and EINTR; the caller computes its remaining time-out.
int kevent64(int kq,
             const struct kevent64_s* changelist,
             int nchanges,
             struct kevent64_s* eventlist,
             int nevents,
             unsigned int flags,
             const struct timespec* timeout);

}  // namespace zy_shim

#endif  // SHIMS_EPOLL_KQUEUE_KQUEUE_H_
