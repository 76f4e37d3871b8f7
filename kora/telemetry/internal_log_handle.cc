/*
 * Turns one diagnostic into a finished line of text and writes it to the stream its level selects,
 * through a single process-wide object.
 */
#include "kora/telemetry/internal_log_handle.h"

namespace kora {

InternalLogHandle& InternalLogHandle::Get() {
  // Never deleted, so code that runs during static destruction can still log.
  static InternalLogHandle* handle = new InternalLogHandle;
  return *handle;
}

InternalLogHandle::~InternalLogHandle() = default;

std::string InternalLogHandle::Format(int level,
                                      const char* file,
                                      int line,
                                      const char* message,
                                      FILE** stream) {
  const char* prefix;
  switch (level) {
    case kError:
      prefix = "[Log Error][";
      *stream = stderr;
      break;
    case kWarning:
      prefix = "[Log Warning][";
      *stream = stderr;
      break;
    case kInfo:
      prefix = "[Log Info][";
      *stream = stdout;
      break;
    case kDebug:
      prefix = "[Log Debug][";
      *stream = stdout;
      break;
    default:
      prefix = "[Log Unknown][";
      *stream = stdout;
      break;
  }
  // A null file becomes empty text, but message must not be null, which Handle checks first. Level
  // 1, "a.cc", 7 and "x" give "[Log Warning][a.cc:7]: x".
  return std::string(prefix) + (file ? file : "") + ":" + std::to_string(line) +
         "]: " + message + "\n";
}

void InternalLogHandle::Handle(int level,
                               const char* file,
                               int line,
                               const char* message) {
  if (!message)
    return;
  FILE* stream = stdout;
  const std::string text = Format(level, file, line, message, &stream);
  // One call per line keeps lines from different threads whole.
  fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace kora
