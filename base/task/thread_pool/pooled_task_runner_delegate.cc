#include "base/task/thread_pool/pooled_task_runner_delegate.h"

#include <atomic>

namespace mav_base {
namespace internal {

namespace {

// A count rather than a flag: when one pool replaces another, the new one
// is made before the old one goes, and the old one's end must not make the
// new one's runners refuse work.
std::atomic<int> g_num_delegates{0};

}  // namespace

PooledTaskRunnerDelegate::PooledTaskRunnerDelegate() {
  g_num_delegates.fetch_add(1);
}

PooledTaskRunnerDelegate::~PooledTaskRunnerDelegate() {
  g_num_delegates.fetch_sub(1);
}

// static
bool PooledTaskRunnerDelegate::Exists() {
  return g_num_delegates.load() > 0;
}

}  // namespace internal
}  // namespace mav_base
