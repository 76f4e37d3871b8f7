// VexaCloud's log plumbing: the log settings of the face and the one
// listener of the app that every cloud shares.
#include "sdk/vexa/cpp/vexa_cloud.h"

#include <condition_variable>
#include <mutex>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "mavel_base/log/log_setting.h"
#include "sdk/vexa/cpp/vexa_cloud_converters.h"
#include "sdk/vexa/vexa_pipeline.h"

namespace mavel {

namespace {

// The app's log listener, shared by all clouds, and the deliveries to it
// running now. A listener is called outside the lock; replacing it waits
// for the deliveries of other threads, never for the caller's own.
struct LogListener {
  std::mutex mutex;
  std::condition_variable ended;
  IVexaLogCallback* listener = nullptr;  // Guarded by mutex.
  int delivering = 0;                    // Guarded by mutex.
};

LogListener& TheLogListener() {
  static LogListener* log = new LogListener;
  return *log;
}

// Deliveries running on this thread (a listener that logs nests them).
thread_local int t_delivering = 0;

// Stores `listener` and waits until no other thread delivers. From inside
// a delivery it does not wait: two listeners replacing themselves on two
// threads would wait for each other.
void ReplaceLogListener(IVexaLogCallback* listener) {
  LogListener& log = TheLogListener();
  std::unique_lock<std::mutex> hold(log.mutex);
  log.listener = listener;
  if (t_delivering == 0)
    log.ended.wait(hold, [&log] { return log.delivering == 0; });
}

}  // namespace

// The level is the face's (info 2, warning 3, ...), which the pipeline
// turns into the log settings' own numbering.
void VexaCloud::setLogLevel(int32_t level) {
  vexa::Pipeline::SetLogLevel(static_cast<vexa::internal::VexaLogLevel>(level));
}

void VexaCloud::setConsoleEnabled(bool enabled) {
  vexa::Pipeline::SetConsoleLogEnabled(enabled);
}

void VexaCloud::setLogDirPath(const char* path) {
  if (!path) {
    LOG(ERROR) << "[API] setLogDirPath refused: no path";
    return;
  }
  vexa::Pipeline::SetLogFilePath(path);
}

void VexaCloud::setLogCallback(IVexaLogCallback* callback) {
  ReplaceLogListener(callback);
  LogSetting::SetLogCallback(
      callback ? mav_base::BindRepeating(
                     [](const std::string& line, LogSetting::LogLevel level) {
                       LogCallback(line, level);
                     })
               : LogSetting::LogCallback());
}

void VexaCloud::LogCallback(const std::string& line, int engine_level) {
  LogListener& log = TheLogListener();
  IVexaLogCallback* listener;
  {
    std::lock_guard<std::mutex> hold(log.mutex);
    listener = log.listener;
    if (!listener)
      return;
    ++log.delivering;
  }
  ++t_delivering;
  listener->onLog(line.c_str(), ToExternalVexaLogLevel(engine_level),
                  "ZyMavelSDK");
  --t_delivering;
  {
    std::lock_guard<std::mutex> hold(log.mutex);
    --log.delivering;
  }
  log.ended.notify_all();
}

void VexaCloud::setLogCompressEnabled(bool enabled) {
  vexa::Pipeline::SetLogCompressEnabled(enabled);
}

void VexaCloud::StopLogDelivery() {
  LogSetting::SetLogCallback(LogSetting::LogCallback());
  ReplaceLogListener(nullptr);
}

}  // namespace mavel
