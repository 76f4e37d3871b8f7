// LogUploaderImpl: the log uploader of the process. It owns the log-file
// writer (LoggingThread) and hands it every line and switch; the writer's
// thread is the uploader's own sequence. The upload operations are accepted
// and do nothing yet.
//
// Made once by LogUploaderInterface::GetInstance (tests may make their own).
// Every method may be called on any thread; the log directory is changed on
// the logging thread.
#ifndef MAVEL_BASE_LOG_LOG_UPLOADER_IMPL_H_
#define MAVEL_BASE_LOG_LOG_UPLOADER_IMPL_H_

#include <string>
#include <vector>

#include "mavel_base/log/log_file_writer.h"
#include "mavel_base/log/log_uploader_interface.h"
#include "mavel_base/log/logging_thread.h"

namespace mavel {

class LogUploaderImpl : public LogUploaderInterface {
 public:
  explicit LogUploaderImpl(
      const LogFileWriter::Options& options = LogFileWriter::Options());
  LogUploaderImpl(const LogUploaderImpl&) = delete;
  LogUploaderImpl& operator=(const LogUploaderImpl&) = delete;
  ~LogUploaderImpl() override;

  void Initialize(const std::string& log_path) override;
  void Terminate() override;
  void Log(const std::string& line, int severity) override;
  void SetLogToFileEnabled(bool enabled) override;
  void SetCompressEnabled(bool enabled) override;
  void SetLogPath(const std::string& log_path) override;
  void StartUploading(const InstanceInfo& info) override;
  void SetUploadConfig(bool enable,
                       uint32_t max_upload_times,
                       uint32_t max_log_size) override;
  void UploadLastFailedLogFile(uint32_t delay_ms) override;
  std::vector<UploadStats> GetUploadStats() override;

 private:
  void DoSetLogPath(const std::string& log_path);

  LoggingThread logging_thread_;
  // On the logging thread after Initialize.
  std::string log_dir_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_LOG_LOG_UPLOADER_IMPL_H_
