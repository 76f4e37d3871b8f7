// Whether a debugger is attached, and stopping in it. The fatal-log path
// asks before it ends the process. Both are safe on any thread.
#ifndef BASE_DEBUG_DEBUGGER_H_
#define BASE_DEBUG_DEBUGGER_H_

#include <stddef.h>

namespace mav_base {
namespace debug {

// True while a tracer is attached to this process. Once the answer is yes,
// or the question cannot be asked (which counts as no), it is kept for the
// life of the process; a no is asked again on the next call, since a
// debugger may attach at any time.
bool BeingDebugged();

// Stops in the debugger when one is attached; the process ends either way.
[[noreturn]] void BreakDebugger();

namespace internal {

// The TracerPid field of a /proc/<pid>/status text: the tracer's process
// id, 0 when untraced, -1 when the field is missing or malformed.
int ParseTracerPid(const char* status, size_t size);

// Where BeingDebugged() gets the tracer's id (-1: cannot tell).
using TracerPidReader = int (*)();

// Replaces the reader and forgets the kept answer; null restores the
// reading of /proc/self/status. Tests only; not thread-safe against calls of
// BeingDebugged().
void SetTracerPidReaderForTesting(TracerPidReader reader);

}  // namespace internal

}  // namespace debug
}  // namespace mav_base

#endif  // BASE_DEBUG_DEBUGGER_H_
