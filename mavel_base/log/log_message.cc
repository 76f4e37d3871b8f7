#include "mavel_base/log/log_message.h"

#include <stdint.h>

#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/mavel_base/logging/log_operator_manager.h"
#include "base/strings/string_split.h"
#include "base/strings/stringprintf.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread_id_name_manager.h"

namespace mavel {

namespace {

// The base severity of a local line, or -1 for a level without one.
int LocalSeverity(LogMessageLevel level) {
  switch (level) {
    case kLogMessageLevelApi:
    case kLogMessageLevelInfo:
      return mav_logging::LOG_INFO;
    case kLogMessageLevelWarning:
      return mav_logging::LOG_WARNING;
    case kLogMessageLevelError:
      return mav_logging::LOG_ERROR;
  }
  return -1;
}

unsigned AddressTag(const void* object) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(object) & 0xffff);
}

// The online copy after rate control: the composite text is the line and
// its address text, one per line.
void PrintOnline(scoped_refptr<OnlineLogger> logger,
                 bool send_now,
                 int level,
                 std::string composite) {
  std::vector<std::string> pieces = mav_base::SplitString(
      composite, "\n", mav_base::TRIM_WHITESPACE, mav_base::SPLIT_WANT_ALL);
  const LogMessageLevel message_level = static_cast<LogMessageLevel>(level);
  if (pieces.size() >= 2) {
    logger->Log(message_level, pieces[0], pieces[1], send_now);
    return;
  }
  logger->Log(message_level, composite + "\n", "\n", send_now);
}

}  // namespace

const char* LogMessageLevelToString(int level) {
  switch (level) {
    case kLogMessageLevelApi:
      return "API";
    case kLogMessageLevelInfo:
      return "INFO";
    case kLogMessageLevelError:
      return "ERROR";
    case kLogMessageLevelWarning:
      return "WARNING";
  }
  return "";
}

// static
mav_logging::LogConfig LogMessage::DefaultConfig() {
  mav_logging::LogConfig config;
  config.enabled = true;
  config.interval_ms = 5000;
  config.lines_per_interval = 5;
  config.max_total_lines = 50;
  config.use_frequency_limiter = false;
  config.online_flag = false;
  return config;
}

LogMessage::LogMessage(const char* file,
                       int line,
                       LogMessageLevel level,
                       scoped_refptr<OnlineLogger> online_logger,
                       const char* function,
                       bool online,
                       const void* address,
                       const mav_logging::LogConfig& config)
    : file_(file),
      line_(line),
      function_(function),
      level_(level),
      online_logger_(std::move(online_logger)),
      online_(online),
      config_(config),
      address_(address) {
  const int severity = LocalSeverity(level_);
  if (severity < 0 || !mav_logging::ShouldCreateLogMessage(severity)) {
    own_stream_.emplace();
    return;
  }
  base_.emplace(file_, line_, function_, severity, config_, address_);
  if (online_logger_)
    base_->stream() << online_logger_->ToString();
  if (level_ == kLogMessageLevelApi)
    base_->stream() << "[API]";
  text_start_ = base_->str().size();
}

LogMessage::~LogMessage() {
  const bool copy_online = online_logger_ && online_ &&
                           level_ >= online_logger_->GetLevel() &&
                           online_logger_->GetEnabled();
  const std::string text = copy_online ? Text() : std::string();
  // The local line first, then the online copy.
  base_.reset();
  if (copy_online)
    EmitOnline(text);
}

std::string LogMessage::Text() const {
  if (!base_)
    return own_stream_->str();
  return base_->str().substr(text_start_);
}

void LogMessage::EmitOnline(const std::string& text) {
  if (!config_.enabled) {
    online_logger_->Log(level_, OnlinePrefix() + text + "\n",
                        AddressText() + "\n", config_.online_flag);
    return;
  }
  std::string composite = OnlinePrefix();
  composite.append(text).append("\n").append(AddressText()).append("\n");
  mav_logging::LogOperatorManagerInterface* manager =
      mav_logging::LogOperatorManagerInterface::is_ready_.load(
          std::memory_order_acquire)
          ? mav_logging::LogOperatorManagerInterface::GetInstance()
          : nullptr;
  if (!manager) {
    PrintOnline(online_logger_, config_.online_flag, level_,
                std::move(composite));
    return;
  }
  const std::string key =
      mav_base::StringPrintf("online_%s_%d_%p", file_, line_, address_);
  manager->PrintOnlineLogIfNeeded<OnlineLogger>(
      config_, key, level_, composite, online_logger_,
      mav_base::BindRepeating(&PrintOnline));
}

std::string LogMessage::OnlinePrefix() const {
  std::string prefix = "[";
  prefix.append(LogMessageLevelToString(level_)).append("]|");
  if (function_)
    prefix.append("[").append(function_).append("]|");
  return prefix;
}

std::string LogMessage::AddressText() const {
  const char* name =
      mav_base::ThreadIdNameManager::GetInstance()->GetNameForCurrentThread();
  return mav_base::StringPrintf(
      "[address:@%x|<%s:%llu>", AddressTag(online_logger_.get()),
      name ? name : "",
      static_cast<unsigned long long>(mav_base::PlatformThread::CurrentId()));
}

}  // namespace mavel
