#include "ffmpeg_log/ffmpeg_log.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string_view>

extern "C" {
#include <libavutil/log.h>
}

#include "base/logging.h"
#include "base/synchronization/lock.h"

namespace mavel {

namespace {

struct GlobalState {
  mav_base::Lock lock;
  int holders = 0;
};

GlobalState& GetState() {
  static GlobalState* state = new GlobalState;
  return *state;
}

// A longer line is cut into lines of this size.
constexpr size_t kLineCapacity = 1024;

// What FFmpeg has given of the current line on this thread: it writes a
// line in parts (the context's prefix, then the text, sometimes in several
// calls), and only a whole line goes to the log.
struct PendingLine {
  char text[kLineCapacity];
  size_t length;
  int level;
  // av_log_format_line2's state: whether the next part starts a line.
  int print_prefix;
};

PendingLine& Pending() {
  thread_local PendingLine pending = {{}, 0, AV_LOG_INFO, 1};
  return pending;
}

// One call site for every forwarded line: its rate control bounds what a
// burst of broken input can write.
mav_logging::LogConfig ForwardConfig() {
  mav_logging::LogConfig config;
  config.interval_ms = 5000;
  config.lines_per_interval = 20;
  config.max_total_lines = INT32_MAX;
  return config;
}

void Emit(PendingLine& pending) {
  size_t length = pending.length;
  pending.length = 0;
  while (length > 0 && (pending.text[length - 1] == '\n' ||
                        pending.text[length - 1] == '\r')) {
    --length;
  }
  if (length == 0)
    return;
  const int severity = ScopedFfmpegLog::SeverityForLevel(pending.level);
  if (!mav_logging::ShouldCreateLogMessage(severity))
    return;
  static const mav_logging::LogConfig config = ForwardConfig();
  mav_logging::LogMessage(__FILE__, __LINE__, "FFmpeg", severity, config,
                          nullptr)
          .stream()
      << std::string_view(pending.text, length);
}

void Forward(void* context, int level, const char* format, va_list args) {
  if (level > av_log_get_level())
    return;
  PendingLine& pending = Pending();
  char part[kLineCapacity];
  va_list copy;
  va_copy(copy, args);
  const int written = av_log_format_line2(context, level, format, copy, part,
                                          sizeof(part), &pending.print_prefix);
  va_end(copy);
  if (written < 0)
    return;
  const size_t size = strnlen(part, sizeof(part));
  for (size_t i = 0; i < size; ++i) {
    if (pending.length == 0)
      pending.level = level;
    pending.text[pending.length++] = part[i];
    if (part[i] == '\n' || pending.length == sizeof(pending.text))
      Emit(pending);
  }
}

}  // namespace

ScopedFfmpegLog::ScopedFfmpegLog() {
  GlobalState& state = GetState();
  mav_base::AutoLock hold(state.lock);
  if (state.holders++ == 0)
    av_log_set_callback(&Forward);
}

ScopedFfmpegLog::~ScopedFfmpegLog() {
  GlobalState& state = GetState();
  mav_base::AutoLock hold(state.lock);
  if (--state.holders == 0)
    av_log_set_callback(&av_log_default_callback);
}

// static
int ScopedFfmpegLog::SeverityForLevel(int av_level) {
  if (av_level <= AV_LOG_ERROR)
    return mav_logging::LOG_ERROR;
  if (av_level <= AV_LOG_WARNING)
    return mav_logging::LOG_WARNING;
  if (av_level <= AV_LOG_INFO)
    return mav_logging::LOG_INFO;
  if (av_level <= AV_LOG_VERBOSE)
    return -1;
  if (av_level <= AV_LOG_DEBUG)
    return -2;
  return -3;
}

// static
int ScopedFfmpegLog::HoldersForTesting() {
  GlobalState& state = GetState();
  mav_base::AutoLock hold(state.lock);
  return state.holders;
}

}  // namespace mavel
