// LoggingThread: the engine's log-file writer on a thread of its own,
// "MavBase_LoggingThread". Lines and switches may come from any thread; they
// are posted to the thread and applied there in posting order by the
// LogFileWriter it owns (file names, format and limits are described there).
// The thread is also the log uploader's sequence: GetThreadTaskRunner()
// gives it to the owner for its own work.
//
// Owned by the log uploader, which calls Initialize once and Terminate once.
// Log, SetLogToFileEnabled and SetCompressEnabled may be called on any
// thread (the runner is read under `lock_`); SetLogPath runs on the logging
// thread.
#ifndef MAVEL_BASE_LOG_LOGGING_THREAD_H_
#define MAVEL_BASE_LOG_LOGGING_THREAD_H_

#include <memory>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "mavel_base/log/log_file_writer.h"

namespace mav_base {
class Thread;
}

namespace mavel {

class LoggingThread {
 public:
  static constexpr char kThreadName[] = "MavBase_LoggingThread";

  explicit LoggingThread(
      const LogFileWriter::Options& options = LogFileWriter::Options());
  LoggingThread(const LoggingThread&) = delete;
  LoggingThread& operator=(const LoggingThread&) = delete;
  ~LoggingThread();

  // Starts the thread writing into `dir`.
  void Initialize(const std::string& dir);
  // Writes what was posted before, ends the compressed stream, stops the
  // thread and closes the file. Called once.
  void Terminate();

  // Queues a copy of `line`; nothing before Initialize or after Terminate.
  void Log(const std::string& line);
  void SetLogToFileEnabled(bool enabled);
  void SetCompressEnabled(bool enabled);
  // On the logging thread: the next line opens a file in `dir`.
  void SetLogPath(const std::string& dir);

  // Null before Initialize and after Terminate.
  scoped_refptr<mav_base::SingleThreadTaskRunner> GetThreadTaskRunner() const;

 private:
  void PostToWriter(void (*apply)(LogFileWriter*, bool), bool value);

  const LogFileWriter::Options options_;
  std::unique_ptr<mav_base::Thread> thread_;
  // Used on the logging thread only, between Initialize and Terminate.
  std::unique_ptr<LogFileWriter> writer_;
  bool is_destroyed_ = false;

  mutable mav_base::Lock lock_;
  scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_LOG_LOGGING_THREAD_H_
