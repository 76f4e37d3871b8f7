// OnlineLogger: the remote logger of one engine instance. It tags the
// instance's local lines (ToString) and sends selected lines, throttled, as
// event reports under the account of the room session; lines that come
// before the account is known wait in a bounded pre-cache.
//
// Shared by scoped_refptr between the engine instance and the lines in
// flight. Every operation may be called on any thread: the level and the two
// switches are plain atomics, the rest is the implementation's to lock.
#ifndef MAVEL_BASE_LOG_ONLINE_LOGGER_H_
#define MAVEL_BASE_LOG_ONLINE_LOGGER_H_

#include <stdint.h>

#include <string>

#include "base/memory/ref_counted.h"
#include "mavel_base/log/log_message_level.h"

namespace mavel {

class OnlineLogger : public mav_base::RefCountedThreadSafe<OnlineLogger> {
 public:
  // The account under which an instance reports.
  struct AccountInfo {
    uint32_t sdk_app_id = 0;
    std::string room_id;
    std::string user_id;
  };

  // `product_type` is accepted and has no effect.
  static scoped_refptr<OnlineLogger> CreateOnlineLogger(int product_type);

  OnlineLogger(const OnlineLogger&) = delete;
  OnlineLogger& operator=(const OnlineLogger&) = delete;

  // Lines below `level` (by number) get no online copy.
  virtual void SetLevel(LogMessageLevel level) = 0;
  virtual LogMessageLevel GetLevel() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool GetEnabled() const = 0;
  // Sends what waits in the pre-cache, in order, and every later line.
  virtual void SetAccountInfo(const AccountInfo& info) = 0;
  virtual AccountInfo GetAccountInfo() const = 0;
  // Back to the state without account; forgets the throttle history.
  virtual void Reset() = 0;
  virtual void SetModuleApiLogEnabled(bool enabled) = 0;
  virtual bool IsModuleApiLogEnabled() const = 0;
  // `text` is the line with its level and function prefix, `more` its
  // address text; `send_now` asks the report channel to send at once.
  virtual void Log(LogMessageLevel level,
                   const std::string& text,
                   const std::string& more,
                   bool send_now) = 0;
  // The instance tag of local lines: "@" + low 16 bits of the address in
  // hexadecimal + " ".
  virtual std::string ToString() const = 0;

 protected:
  friend class mav_base::RefCountedThreadSafe<OnlineLogger>;
  OnlineLogger() = default;
  virtual ~OnlineLogger() = default;
};

}  // namespace mavel

#endif  // MAVEL_BASE_LOG_ONLINE_LOGGER_H_
