#include "mavel_base/log/log_uploader_impl.h"

#include "base/functional/bind.h"

namespace mavel {

LogUploaderImpl::LogUploaderImpl(const LogFileWriter::Options& options)
    : logging_thread_(options) {}

LogUploaderImpl::~LogUploaderImpl() = default;

void LogUploaderImpl::Initialize(const std::string& log_path) {
  // Set before the thread starts; from then on read on the thread only.
  log_dir_ = log_path;
  logging_thread_.Initialize(log_path);
}

void LogUploaderImpl::Terminate() {
  logging_thread_.Terminate();
}

void LogUploaderImpl::Log(const std::string& line, int severity) {
  logging_thread_.Log(line);
}

void LogUploaderImpl::SetLogToFileEnabled(bool enabled) {
  logging_thread_.SetLogToFileEnabled(enabled);
}

void LogUploaderImpl::SetCompressEnabled(bool enabled) {
  logging_thread_.SetCompressEnabled(enabled);
}

void LogUploaderImpl::SetLogPath(const std::string& log_path) {
  // In order with the lines: those handed over before go to the old place.
  // Dropped before Initialize.
  logging_thread_.PostInOrder(mav_base::BindOnce(
      &LogUploaderImpl::DoSetLogPath, mav_base::Unretained(this), log_path));
}

void LogUploaderImpl::DoSetLogPath(const std::string& log_path) {
  if (log_path == log_dir_)
    return;
  log_dir_ = log_path;
  logging_thread_.SetLogPath(log_path);
}

void LogUploaderImpl::StartUploading(const InstanceInfo& info) {}

void LogUploaderImpl::SetUploadConfig(bool enable,
                                      uint32_t max_upload_times,
                                      uint32_t max_log_size) {}

void LogUploaderImpl::UploadLastFailedLogFile(uint32_t delay_ms) {}

std::vector<LogUploaderInterface::UploadStats>
LogUploaderImpl::GetUploadStats() {
  return {};
}

}  // namespace mavel
