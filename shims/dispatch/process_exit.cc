#include "shims/dispatch/process_exit.h"

#include <stdlib.h>

#include <atomic>
#include <mutex>

namespace zy_shim {
namespace {

std::atomic<bool> g_exiting{false};

void MarkExiting() {
  g_exiting.store(true, std::memory_order_release);
}

}  // namespace

void WatchProcessExit() {
  // Handlers run in the reverse order of their installation, so this one
  // runs before those installed at start-up (the sanitizers' leak check).
  static std::once_flag once;
  std::call_once(once, [] { atexit(MarkExiting); });
}

bool ProcessIsExiting() {
  return g_exiting.load(std::memory_order_acquire);
}

}  // namespace zy_shim
