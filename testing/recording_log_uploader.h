// RecordingLogUploader: a log uploader for tests and tools that keeps the
// instances whose upload was started, in order, and does nothing else.
// Install it with mavel::LogUploaderInterface::SetInstanceForTesting (and
// put null back before it goes). Thread-safe.
#ifndef TESTING_RECORDING_LOG_UPLOADER_H_
#define TESTING_RECORDING_LOG_UPLOADER_H_

#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

#include "mavel_base/log/log_uploader_interface.h"

namespace mav_testing {

class RecordingLogUploader : public mavel::LogUploaderInterface {
 public:
  RecordingLogUploader() = default;
  ~RecordingLogUploader() override = default;

  std::vector<InstanceInfo> uploads() {
    std::lock_guard<std::mutex> hold(mutex_);
    return uploads_;
  }
  void ClearUploads() {
    std::lock_guard<std::mutex> hold(mutex_);
    uploads_.clear();
    last_failed_delays_.clear();
  }
  // The delays of the uploads of the last failed log asked for, in order.
  std::vector<uint32_t> last_failed_delays() {
    std::lock_guard<std::mutex> hold(mutex_);
    return last_failed_delays_;
  }

  void Initialize(const std::string&) override {}
  void Terminate() override {}
  void Log(const std::string&, int) override {}
  void SetLogToFileEnabled(bool) override {}
  void SetCompressEnabled(bool) override {}
  void SetLogPath(const std::string&) override {}
  void StartUploading(const InstanceInfo& info) override {
    std::lock_guard<std::mutex> hold(mutex_);
    uploads_.push_back(info);
  }
  void SetUploadConfig(bool, uint32_t, uint32_t) override {}
  void UploadLastFailedLogFile(uint32_t delay_ms) override {
    std::lock_guard<std::mutex> hold(mutex_);
    last_failed_delays_.push_back(delay_ms);
  }
  std::vector<UploadStats> GetUploadStats() override { return {}; }

 private:
  std::mutex mutex_;
  std::vector<InstanceInfo> uploads_;
  std::vector<uint32_t> last_failed_delays_;
};

}  // namespace mav_testing

#endif  // TESTING_RECORDING_LOG_UPLOADER_H_
