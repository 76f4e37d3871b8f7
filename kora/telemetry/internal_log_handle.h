// InternalLogHandle: where the telemetry's own diagnostics go (a failed
// export, for example): errors and warnings to standard error, info and
// debug to standard output, one line each. Process-wide; any thread.
#ifndef KORA_TELEMETRY_INTERNAL_LOG_HANDLE_H_
#define KORA_TELEMETRY_INTERNAL_LOG_HANDLE_H_

#include <stdio.h>

#include <string>

namespace kora {

class InternalLogHandle {
 public:
  enum Level { kError = 0, kWarning = 1, kInfo = 2, kDebug = 3 };

  static InternalLogHandle& Get();

  virtual ~InternalLogHandle();
  // A null message writes nothing.
  virtual void Handle(int level,
                      const char* file,
                      int line,
                      const char* message);

  // The line Handle writes for `level`, and the stream it goes to.
  static std::string Format(int level,
                            const char* file,
                            int line,
                            const char* message,
                            FILE** stream);
};

}  // namespace kora

#endif  // KORA_TELEMETRY_INTERNAL_LOG_HANDLE_H_
