// Whether the process has begun to exit (exit() called or main returned).
// Thread pools keep their idle threads from then on instead of letting
// them end: nothing is gained by giving a thread back while the exit
// handlers run, and a thread that ends then races them (the leak check of
// sanitizer builds stops every thread from an exit handler, and can
// deadlock with a thread that is in its own exit at that moment).
#ifndef SHIMS_DISPATCH_PROCESS_EXIT_H_
#define SHIMS_DISPATCH_PROCESS_EXIT_H_

namespace zy_shim {

// Installs the exit handler that marks the exit, once per process; a pool
// calls it before its first thread starts. Thread-safe.
void WatchProcessExit();
// True once the exit handlers have begun (and WatchProcessExit ran before).
bool ProcessIsExiting();

}  // namespace zy_shim

#endif  // SHIMS_DISPATCH_PROCESS_EXIT_H_
