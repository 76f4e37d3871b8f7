// OnlineLogger: the remote logger of one engine instance. The log rate
// control only holds and forwards references to it; what a logger does with
// a line and its online flag is the logger's own. This is the smallest form
// the rate control needs: a counted, thread-safe object with the reporting
// operation, which does nothing here.
//
// Shared by scoped_refptr between the engine instance and the lines in
// flight; Log() may be called on any thread.
#ifndef MAVEL_BASE_LOG_ONLINE_LOGGER_H_
#define MAVEL_BASE_LOG_ONLINE_LOGGER_H_

#include <string>

#include "base/memory/ref_counted.h"

namespace mavel {

class OnlineLogger : public mav_base::RefCountedThreadSafe<OnlineLogger> {
 public:
  OnlineLogger() = default;
  OnlineLogger(const OnlineLogger&) = delete;
  OnlineLogger& operator=(const OnlineLogger&) = delete;

  // Reports one line as its first piece and the rest; `online_flag` is the
  // line's config flag, handed on unchanged.
  virtual void Log(int severity,
                   const std::string& text,
                   const std::string& more,
                   bool online_flag) {}

 protected:
  friend class mav_base::RefCountedThreadSafe<OnlineLogger>;
  virtual ~OnlineLogger() = default;
};

}  // namespace mavel

#endif  // MAVEL_BASE_LOG_ONLINE_LOGGER_H_
