// LoggingThread: the engine's log-file writer on a thread of its own,
// "MavBase_LoggingThread". Lines and switches may come from any thread;
// they are applied on the thread, in the order in which they were handed
// over, by the LogFileWriter it owns (file names, format and limits are
// described there). The thread is also the log uploader's sequence: the
// owner's own work goes through PostInOrder (or, when order with lines does
// not matter, GetThreadTaskRunner()).
//
// Design note: a task per line costs the caller a task post and, while the
// thread sleeps, a wake-up, and costs the thread a task dispatch; that
// missed log_bench's end-to-end target (plain file, against spdlog's async
// logger) by 40 per cent. So lines, switches and the owner's ordered tasks
// go into one list under `lock_`, and only the entry that finds the list
// empty posts a drain task, which takes the whole list and applies it in
// order. BM_LogMessageEndToEnd and BM_LogMessageCall in bench/log_bench.cc
// guard it.
//
// Owned by the log uploader, which calls Initialize once and Terminate once.
// Log, the switches and PostInOrder may be called on any thread; `lock_`
// guards the list and the runner.
#ifndef MAVEL_BASE_LOG_LOGGING_THREAD_H_
#define MAVEL_BASE_LOG_LOGGING_THREAD_H_

#include <memory>
#include <string>
#include <vector>

#include "base/functional/callback.h"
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
  // Writes what was handed over before, ends the compressed stream, stops
  // the thread and closes the file. Called once.
  void Terminate();

  // Queues a copy of `line`; nothing before Initialize or after Terminate.
  void Log(const std::string& line);
  void SetLogToFileEnabled(bool enabled);
  void SetCompressEnabled(bool enabled);
  // Runs `task` on the logging thread after everything handed over before
  // it; dropped before Initialize and after Terminate.
  void PostInOrder(mav_base::OnceClosure task);
  // On the logging thread: the next line opens a file in `dir`.
  void SetLogPath(const std::string& dir);

  // Null before Initialize and after Terminate.
  scoped_refptr<mav_base::SingleThreadTaskRunner> GetThreadTaskRunner() const;

 private:
  struct Entry {
    enum Kind { kLine, kLogToFile, kCompress, kTask } kind;
    std::string line;
    bool value = false;
    mav_base::OnceClosure task;
  };

  // Appends under the lock; posts a drain when the list was empty.
  void Enqueue(Entry entry);
  // On the logging thread.
  void Drain();

  const LogFileWriter::Options options_;
  std::unique_ptr<mav_base::Thread> thread_;
  // Used on the logging thread only, between Initialize and Terminate.
  std::unique_ptr<LogFileWriter> writer_;
  bool is_destroyed_ = false;

  mutable mav_base::Lock lock_;
  scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner_;
  std::vector<Entry> pending_;
  // A drain is posted and has not taken the list yet.
  bool drain_posted_ = false;
};

}  // namespace mavel

#endif  // MAVEL_BASE_LOG_LOGGING_THREAD_H_
