// LogMessage: one engine log line, built on the stack of the logging call:
// the caller streams its text into stream() and the destructor emits it,
// first as a local line (system log, the app's callback, the log files) and
// then, when the line asks for it and its online logger takes it, as an
// online copy to that logger.
//
// Local line: the base line's prefix (severity letter, local time, process
// and thread ids, file and line), the logger's instance tag, "[API]" for API
// lines, the text. API and INFO lines are INFO, WARNING and ERROR keep their
// names; any other level makes no local line. Both copies pass the rate
// control of their call site (file, line, `address`) unless `config` turns
// it off.
//
// Used on one thread, the one that logs.
#ifndef MAVEL_BASE_LOG_LOG_MESSAGE_H_
#define MAVEL_BASE_LOG_LOG_MESSAGE_H_

#include <optional>
#include <sstream>
#include <string>

#include "base/logging.h"
#include "base/memory/scoped_refptr.h"
#include "mavel_base/log/log_message_level.h"
#include "mavel_base/log/online_logger.h"

namespace mavel {

class LogMessage {
 public:
  // The rate control of a call site that gives none: 5 lines per 5 s, 50 in
  // all.
  static mav_logging::LogConfig DefaultConfig();

  LogMessage(const char* file,
             int line,
             LogMessageLevel level,
             scoped_refptr<OnlineLogger> online_logger,
             const char* function,
             bool online,
             const void* address,
             const mav_logging::LogConfig& config = DefaultConfig());
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  ~LogMessage();

  std::ostream& stream() { return base_ ? base_->stream() : *own_stream_; }

 private:
  // The caller's text.
  std::string Text() const;
  void EmitOnline(const std::string& text);
  // "[LEVEL]|" and "[function]|".
  std::string OnlinePrefix() const;
  // "[address:@hex|<thread name:thread id>".
  std::string AddressText() const;

  const char* const file_;
  const int line_;
  const char* const function_;
  const LogMessageLevel level_;
  const scoped_refptr<OnlineLogger> online_logger_;
  const bool online_;
  const mav_logging::LogConfig config_;
  const void* const address_;
  // The local line, built from the start so that the caller's text goes
  // straight into it after the tag; `text_start_` is where that text
  // begins. Without a local line the text goes into `own_stream_`.
  std::optional<mav_logging::LogMessage> base_;
  size_t text_start_ = 0;
  std::optional<std::ostringstream> own_stream_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_LOG_LOG_MESSAGE_H_
