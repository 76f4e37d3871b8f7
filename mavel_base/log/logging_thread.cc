#include "mavel_base/log/logging_thread.h"

#include <utility>

#include "base/files/file_path.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/threading/thread.h"

namespace mavel {

namespace {

void WriteLine(LogFileWriter* writer, const std::string& line) {
  writer->Write(line);
}

void ApplyLogToFile(LogFileWriter* writer, bool enabled) {
  writer->SetLogToFileEnabled(enabled);
}

void ApplyCompress(LogFileWriter* writer, bool enabled) {
  writer->SetCompressEnabled(enabled);
}

void FinishWriter(LogFileWriter* writer) {
  writer->Finish();
}

}  // namespace

LoggingThread::LoggingThread(const LogFileWriter::Options& options)
    : options_(options) {}

LoggingThread::~LoggingThread() {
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
    runner = std::move(task_runner_);
  }
  if (runner) {
    runner->PostTask(FROM_HERE,
                     mav_base::BindOnce(&FinishWriter, writer_.get()));
  }
  if (thread_)
    thread_->Stop();
  // The thread has ended: the file is closed here.
  writer_.reset();
  is_destroyed_ = true;
}

void LoggingThread::Log(const std::string& line) {
  mav_base::AutoLock hold(lock_);
  if (!task_runner_)
    return;
  task_runner_->PostTask(FROM_HERE,
                         mav_base::BindOnce(&WriteLine, writer_.get(), line));
}

void LoggingThread::PostToWriter(void (*apply)(LogFileWriter*, bool),
                                 bool value) {
  mav_base::AutoLock hold(lock_);
  if (!task_runner_)
    return;
  task_runner_->PostTask(FROM_HERE,
                         mav_base::BindOnce(apply, writer_.get(), value));
}

void LoggingThread::SetLogToFileEnabled(bool enabled) {
  PostToWriter(&ApplyLogToFile, enabled);
}

void LoggingThread::SetCompressEnabled(bool enabled) {
  PostToWriter(&ApplyCompress, enabled);
}

void LoggingThread::SetLogPath(const std::string& dir) {
  // Runs as a task of the logging thread, possibly while Terminate drains
  // the queue.
  writer_->SetLogPath(mav_base::FilePath(dir));
}

scoped_refptr<mav_base::SingleThreadTaskRunner>
LoggingThread::GetThreadTaskRunner() const {
  mav_base::AutoLock hold(lock_);
  return task_runner_;
}

}  // namespace mavel
