#include "mavel_base/log/log_uploader_interface.h"

#include <atomic>

#include "mavel_base/log/log_uploader_impl.h"

namespace mavel {

namespace {

std::atomic<LogUploaderInterface*> g_uploader_for_testing{nullptr};

}  // namespace

// static
LogUploaderInterface* LogUploaderInterface::GetInstance() {
  LogUploaderInterface* uploader =
      g_uploader_for_testing.load(std::memory_order_acquire);
  if (uploader)
    return uploader;
  // Never destroyed: lines may be logged while the process exits.
  static LogUploaderImpl* instance = new LogUploaderImpl;
  return instance;
}

// static
void LogUploaderInterface::SetInstanceForTesting(
    LogUploaderInterface* uploader) {
  g_uploader_for_testing.store(uploader, std::memory_order_release);
}

}  // namespace mavel
