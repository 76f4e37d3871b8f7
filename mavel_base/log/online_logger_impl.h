// OnlineLoggerImpl: the online logger. Lines that pass the throttle of
// repeated texts are sent as event reports (command 40003, module 1004)
// under the account; before the account is set they wait in a pre-cache of
// at most 300 (oldest dropped first), sent in order when it is.
//
// Reference-counted across threads. Log, SetAccountInfo, GetAccountInfo and
// Reset take `lock_` (reports are sent under it, so they keep the order of
// Log calls); the level and the two switches are atomics.
#ifndef MAVEL_BASE_LOG_ONLINE_LOGGER_IMPL_H_
#define MAVEL_BASE_LOG_ONLINE_LOGGER_IMPL_H_

#include <stdint.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "mavel_base/log/online_logger.h"

namespace mav_base {
class TickClock;
}

namespace mavel {

struct PreCachedLogItem {
  LogMessageLevel level = kLogMessageLevelApi;
  std::string text;
  std::string more;
  uint64_t time_ms = 0;
};

// How often a text was accepted, and when last.
struct ItemFreqRecorder {
  int32_t count = 0;
  mav_base::TimeTicks last;
};

// The pre-cache and the throttle of one logger. Not locked: its logger's
// lock guards it.
class ReportController {
 public:
  static constexpr size_t kMaxPreCached = 300;
  static constexpr size_t kMaxTexts = 1000;
  static constexpr size_t kEvictedTexts = 500;
  static constexpr int64_t kRepeatIntervalMs = 100;

  explicit ReportController(const mav_base::TickClock* clock);
  ReportController(const ReportController&) = delete;
  ReportController& operator=(const ReportController&) = delete;
  ~ReportController();

  // False for a text accepted less than 100 ms ago. A new text when 1000
  // are known first evicts the 500 least accepted.
  bool ShouldReport(const std::string& text);
  void PreCache(PreCachedLogItem item);
  std::deque<PreCachedLogItem> TakePreCached();
  void ClearFrequencies();

  size_t pre_cached_count() const { return pre_cache_.size(); }
  size_t known_texts() const { return frequencies_.size(); }

 private:
  const mav_base::TickClock* const clock_;
  std::deque<PreCachedLogItem> pre_cache_;
  std::map<std::string, ItemFreqRecorder> frequencies_;
};

class OnlineLoggerImpl : public OnlineLogger {
 public:
  static constexpr int32_t kModuleId = 1004;
  static constexpr int32_t kCommandId = 40003;

  // Null clocks: the process's.
  using WallClock = mav_base::Time (*)();
  explicit OnlineLoggerImpl(const mav_base::TickClock* tick_clock = nullptr,
                            WallClock wall_clock = nullptr);

  void SetLevel(LogMessageLevel level) override;
  LogMessageLevel GetLevel() const override;
  void SetEnabled(bool enabled) override;
  bool GetEnabled() const override;
  void SetAccountInfo(const AccountInfo& info) override;
  AccountInfo GetAccountInfo() const override;
  void Reset() override;
  void SetModuleApiLogEnabled(bool enabled) override;
  bool IsModuleApiLogEnabled() const override;
  void Log(LogMessageLevel level,
           const std::string& text,
           const std::string& more,
           bool send_now) override;
  std::string ToString() const override;

  size_t PreCachedCountForTesting() const;

 private:
  ~OnlineLoggerImpl() override;

  void SendLocked(const PreCachedLogItem& item, bool send_now);

  const WallClock wall_clock_;
  mutable mav_base::Lock lock_;
  bool account_set_ = false;
  AccountInfo account_;
  std::unique_ptr<ReportController> controller_;
  std::atomic<LogMessageLevel> level_{kLogMessageLevelApi};
  std::atomic<bool> enabled_{true};
  std::atomic<bool> module_api_log_enabled_{true};
};

}  // namespace mavel

#endif  // MAVEL_BASE_LOG_ONLINE_LOGGER_IMPL_H_
