// The identity of this process: its id as the system knows it, and the same
// id as a UniqueProcId for code that keys per-process state. Safe on any
// thread.
#ifndef BASE_PROCESS_PROCESS_HANDLE_H_
#define BASE_PROCESS_PROCESS_HANDLE_H_

#include <sys/types.h>

#include <iosfwd>

namespace mav_base {

using ProcessId = pid_t;

// getpid().
ProcessId GetCurrentProcId();

// A process id wrapped in its own type so that it is not mixed up with
// thread ids or counts. A plain value.
class UniqueProcId {
 public:
  explicit UniqueProcId(ProcessId value) : value_(value) {}
  UniqueProcId(const UniqueProcId&) = default;
  UniqueProcId& operator=(const UniqueProcId&) = default;

  // The id as the system knows it.
  ProcessId GetUnsafeValue() const { return value_; }

  friend bool operator==(const UniqueProcId&, const UniqueProcId&) = default;
  friend bool operator<(const UniqueProcId& lhs, const UniqueProcId& rhs) {
    return lhs.value_ < rhs.value_;
  }

 private:
  ProcessId value_;
};

// Writes the id as a decimal number.
std::ostream& operator<<(std::ostream& os, const UniqueProcId& proc_id);

// This process's id, as a UniqueProcId.
UniqueProcId GetUniqueIdForProcess();

}  // namespace mav_base

#endif  // BASE_PROCESS_PROCESS_HANDLE_H_
