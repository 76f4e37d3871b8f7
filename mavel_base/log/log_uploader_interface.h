// LogUploaderInterface: the process-wide log uploader that the log settings
// feed: it is told where the log directory is and gets every base line for
// the log files. The uploader itself (log-file writer, compression, upload)
// is not part of this library yet; until it is, the instance does nothing
// with what it is given.
//
// The instance lives until the process ends. Its methods may be called on
// any thread.
#ifndef MAVEL_BASE_LOG_LOG_UPLOADER_INTERFACE_H_
#define MAVEL_BASE_LOG_LOG_UPLOADER_INTERFACE_H_

#include <string>

namespace mavel {

class LogUploaderInterface {
 public:
  // Never null.
  static LogUploaderInterface* GetInstance();
  // Replaces the instance that GetInstance returns (null: the built-in one).
  // Not owned; it must stay alive until it is replaced.
  static void SetInstanceForTesting(LogUploaderInterface* uploader);

  // Starts writing log files into `log_path`.
  virtual void Initialize(const std::string& log_path) = 0;
  virtual void SetLogPath(const std::string& log_path) = 0;
  // Queues one finished base line of `severity` for the log file.
  virtual void Log(const std::string& line, int severity) = 0;

 protected:
  virtual ~LogUploaderInterface() = default;
};

}  // namespace mavel

#endif  // MAVEL_BASE_LOG_LOG_UPLOADER_INTERFACE_H_
