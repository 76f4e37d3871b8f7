/*
 * Runs a LogFileWriter on a thread of its own and feeds it through one ordered queue. Log, the two
 * switches and PostInOrder each add an entry under `lock_`, and a single posted Drain takes the
 * whole queue and applies it in order, so a switch takes effect exactly between the lines around
 * it. `task_runner_` marks the open period: before Initialize and after Terminate it is null and
 * entries are dropped.
 */
#include "mavel_base/log/logging_thread.h"

#include <utility>

#include "base/files/file_path.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/threading/thread.h"

namespace mavel {

LoggingThread::LoggingThread(const LogFileWriter::Options& options)
    : options_(options) {}

LoggingThread::~LoggingThread() {
  // Terminate fails its CHECK on a second call, so an owner that already called it must not cause
  // another one here.
  if (thread_ && !is_destroyed_)
    Terminate();
}

void LoggingThread::Initialize(const std::string& dir) {
  CHECK(!thread_);
  writer_ = std::make_unique<LogFileWriter>(mav_base::FilePath(dir), options_);
  thread_ = std::make_unique<mav_base::Thread>(kThreadName);
  thread_->Start();
  mav_base::AutoLock hold(lock_);
  task_runner_ = thread_->task_runner();
}

void LoggingThread::Terminate() {
  CHECK(!is_destroyed_);
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner;
  {
    mav_base::AutoLock hold(lock_);
    // Moving the runner out closes the queue: a later Enqueue finds null and returns, so nothing
    // can be added behind the final drain.
    runner = std::move(task_runner_);
  }
  if (runner) {
    // After the last drain: what was handed over is written, then the
    // stream gets its final block.
    runner->PostTask(FROM_HERE, mav_base::BindOnce(
                                    [](LoggingThread* self) {
                                      self->Drain();
                                      self->writer_->Finish();
                                    },
                                    mav_base::Unretained(this)));
  }
  if (thread_)
    thread_->Stop();
  // The thread has ended: the file is closed here.
  writer_.reset();
  is_destroyed_ = true;
}

void LoggingThread::Enqueue(Entry entry) {
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner;
  {
    mav_base::AutoLock hold(lock_);
    if (!task_runner_)
      return;
    pending_.push_back(std::move(entry));
    // One Drain is enough for all entries queued before it runs, so a burst of 100 lines may post
    // a single task.
    if (drain_posted_)
      return;
    drain_posted_ = true;
    runner = task_runner_;
  }
  runner->PostTask(FROM_HERE, mav_base::BindOnce(&LoggingThread::Drain,
                                                 mav_base::Unretained(this)));
}

void LoggingThread::Drain() {
  std::vector<Entry> entries;
  {
    mav_base::AutoLock hold(lock_);
    // The swap keeps the lock short and lets a task run below without it. Such a task may enqueue
    // again: the flag is already cleared, so a new Drain is posted.
    entries.swap(pending_);
    drain_posted_ = false;
  }
  writer_->BeginBatch();
  for (Entry& entry : entries) {
    switch (entry.kind) {
      case Entry::kLine:
        writer_->Write(entry.line);
        break;
      case Entry::kLogToFile:
        writer_->SetLogToFileEnabled(entry.value);
        break;
      case Entry::kCompress:
        writer_->SetCompressEnabled(entry.value);
        break;
      case Entry::kTask:
        std::move(entry.task).Run();
        break;
    }
  }
  writer_->EndBatch();
}

void LoggingThread::Log(const std::string& line) {
  Entry entry{Entry::kLine};
  entry.line = line;
  Enqueue(std::move(entry));
}

void LoggingThread::SetLogToFileEnabled(bool enabled) {
  Entry entry{Entry::kLogToFile};
  entry.value = enabled;
  Enqueue(std::move(entry));
}

void LoggingThread::SetCompressEnabled(bool enabled) {
  Entry entry{Entry::kCompress};
  entry.value = enabled;
  Enqueue(std::move(entry));
}

void LoggingThread::PostInOrder(mav_base::OnceClosure task) {
  Entry entry{Entry::kTask};
  entry.task = std::move(task);
  Enqueue(std::move(entry));
}

void LoggingThread::SetLogPath(const std::string& dir) {
  // Runs on the logging thread, from an ordered task of the owner.
  writer_->SetLogPath(mav_base::FilePath(dir));
}

scoped_refptr<mav_base::SingleThreadTaskRunner>
LoggingThread::GetThreadTaskRunner() const {
  mav_base::AutoLock hold(lock_);
  return task_runner_;
}

}  // namespace mavel
