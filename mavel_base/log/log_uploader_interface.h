// LogUploaderInterface: the process-wide owner of the engine's log files.
// The log settings feed it: it is told where the log directory is, gets
// every base line for the log files and the two file switches. It also
// uploads the log files of a room instance to the log service.
//
// The instance (LogUploaderImpl) is made on first use and lives until the
// process ends. Its methods may be called on any thread.
#ifndef MAVEL_BASE_LOG_LOG_UPLOADER_INTERFACE_H_
#define MAVEL_BASE_LOG_LOG_UPLOADER_INTERFACE_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace mavel {

class LogUploaderInterface {
 public:
  // The room instance (one user in one room) whose logs are uploaded.
  struct InstanceInfo {
    uint32_t sdkappid = 0;
    std::string main_key;  // The room id as text.
    std::string sub_key;   // The user id.
    std::string role;      // "Anchor" or "Audience".
  };

  // The counters of one instance's upload.
  struct UploadStats {
    uint32_t expected_upload_count = 0;
    uint32_t successful_upload_count = 0;
    uint32_t upload_file_size = 0;
    uint32_t upload_time_cost_ms = 0;
  };

  // Never null.
  static LogUploaderInterface* GetInstance();
  // Replaces the instance that GetInstance returns (null: the built-in one).
  // Not owned; it must stay alive until it is replaced.
  static void SetInstanceForTesting(LogUploaderInterface* uploader);

  // Starts writing log files into `log_path`. Called once.
  virtual void Initialize(const std::string& log_path) = 0;
  // Writes out what was queued and stops the log-file writer.
  virtual void Terminate() = 0;
  // Queues one finished base line of `severity` for the log file.
  virtual void Log(const std::string& line, int severity) = 0;
  virtual void SetLogToFileEnabled(bool enabled) = 0;
  virtual void SetCompressEnabled(bool enabled) = 0;
  // Moves the log-file writer to `log_path`; ignored before Initialize.
  virtual void SetLogPath(const std::string& log_path) = 0;

  // Log upload.
  virtual void StartUploading(const InstanceInfo& info) = 0;
  virtual void SetUploadConfig(bool enable,
                               uint32_t max_upload_times,
                               uint32_t max_log_size) = 0;
  virtual void UploadLastFailedLogFile(uint32_t delay_ms) = 0;
  // The statistics of earlier processes, each handed out once.
  virtual std::vector<UploadStats> GetUploadStats() = 0;

 protected:
  virtual ~LogUploaderInterface() = default;
};

}  // namespace mavel

#endif  // MAVEL_BASE_LOG_LOG_UPLOADER_INTERFACE_H_
