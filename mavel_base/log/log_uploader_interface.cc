#include "mavel_base/log/log_uploader_interface.h"

#include <atomic>

namespace mavel {

namespace {

// Keeps nothing: the log-file writer arrives with the diagnostics services.
class NullLogUploader : public LogUploaderInterface {
 public:
  void Initialize(const std::string& log_path) override {}
  void SetLogPath(const std::string& log_path) override {}
  void Log(const std::string& line, int severity) override {}
};

std::atomic<LogUploaderInterface*> g_uploader_for_testing{nullptr};

}  // namespace

// static
LogUploaderInterface* LogUploaderInterface::GetInstance() {
  LogUploaderInterface* uploader =
      g_uploader_for_testing.load(std::memory_order_acquire);
  if (uploader)
    return uploader;
  static NullLogUploader* instance = new NullLogUploader;
  return instance;
}

// static
void LogUploaderInterface::SetInstanceForTesting(
    LogUploaderInterface* uploader) {
  g_uploader_for_testing.store(uploader, std::memory_order_release);
}

}  // namespace mavel
