#include "mavel_base/data_report/event_4x_report_channel.h"

#include <atomic>

namespace mavel {

namespace {

std::atomic<bool> g_initialized{false};

}  // namespace

// static
void Event4XReportChannel::Initialize() {
  g_initialized.store(true, std::memory_order_release);
}

// static
bool Event4XReportChannel::IsInitialized() {
  return g_initialized.load(std::memory_order_acquire);
}

}  // namespace mavel
