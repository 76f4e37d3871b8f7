#include "mavel_base/log/online_logger_impl.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/strings/stringprintf.h"
#include "base/time/tick_clock.h"
#include "mavel_base/data_report/event_4x_reporter.h"
#include "mavel_base/system/system_info.h"

namespace mavel {

ReportController::ReportController(const mav_base::TickClock* clock)
    : clock_(clock) {}

ReportController::~ReportController() = default;

bool ReportController::ShouldReport(const std::string& text) {
  const mav_base::TimeTicks now =
      clock_ ? clock_->NowTicks() : mav_base::TimeTicks::Now();
  auto it = frequencies_.find(text);
  if (it != frequencies_.end()) {
    if (now < it->second.last +
                  mav_base::TimeDelta::FromMilliseconds(kRepeatIntervalMs)) {
      return false;
    }
    it->second.last = now;
    ++it->second.count;
    return true;
  }
  if (frequencies_.size() >= kMaxTexts) {
    std::vector<std::pair<std::string, ItemFreqRecorder>> entries(
        frequencies_.begin(), frequencies_.end());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) {
                       return a.second.count < b.second.count;
                     });
    for (size_t i = 0; i < kEvictedTexts && i < entries.size(); ++i)
      frequencies_.erase(entries[i].first);
  }
  frequencies_[text] = ItemFreqRecorder{1, now};
  return true;
}

void ReportController::PreCache(PreCachedLogItem item) {
  while (pre_cache_.size() >= kMaxPreCached)
    pre_cache_.pop_front();
  pre_cache_.push_back(std::move(item));
}

std::deque<PreCachedLogItem> ReportController::TakePreCached() {
  std::deque<PreCachedLogItem> items;
  items.swap(pre_cache_);
  return items;
}

void ReportController::ClearFrequencies() {
  frequencies_.clear();
}

// static
scoped_refptr<OnlineLogger> OnlineLogger::CreateOnlineLogger(int product_type) {
  return mav_base::MakeRefCounted<OnlineLoggerImpl>();
}

OnlineLoggerImpl::OnlineLoggerImpl(const mav_base::TickClock* tick_clock,
                                   WallClock wall_clock)
    : wall_clock_(wall_clock),
      controller_(std::make_unique<ReportController>(tick_clock)) {}

OnlineLoggerImpl::~OnlineLoggerImpl() = default;

void OnlineLoggerImpl::SetLevel(LogMessageLevel level) {
  level_.store(level, std::memory_order_relaxed);
}

LogMessageLevel OnlineLoggerImpl::GetLevel() const {
  return level_.load(std::memory_order_relaxed);
}

void OnlineLoggerImpl::SetEnabled(bool enabled) {
  enabled_.store(enabled, std::memory_order_relaxed);
}

bool OnlineLoggerImpl::GetEnabled() const {
  return enabled_.load(std::memory_order_relaxed);
}

void OnlineLoggerImpl::SetModuleApiLogEnabled(bool enabled) {
  module_api_log_enabled_.store(enabled, std::memory_order_relaxed);
}

bool OnlineLoggerImpl::IsModuleApiLogEnabled() const {
  return module_api_log_enabled_.load(std::memory_order_relaxed);
}

void OnlineLoggerImpl::SetAccountInfo(const AccountInfo& info) {
  mav_base::AutoLock hold(lock_);
  account_set_ = true;
  account_ = info;
  for (const PreCachedLogItem& item : controller_->TakePreCached())
    SendLocked(item, false);
}

OnlineLogger::AccountInfo OnlineLoggerImpl::GetAccountInfo() const {
  mav_base::AutoLock hold(lock_);
  return account_;
}

void OnlineLoggerImpl::Reset() {
  mav_base::AutoLock hold(lock_);
  controller_->ClearFrequencies();
  account_ = AccountInfo();
  account_set_ = false;
}

void OnlineLoggerImpl::Log(LogMessageLevel level,
                           const std::string& text,
                           const std::string& more,
                           bool send_now) {
  if (text.empty())
    return;
  const mav_base::Time now =
      wall_clock_ ? wall_clock_() : mav_base::Time::Now();
  PreCachedLogItem item{level, text, more,
                        static_cast<uint64_t>(now.ToJavaTime())};
  mav_base::AutoLock hold(lock_);
  if (!controller_->ShouldReport(text))
    return;
  if (account_set_)
    SendLocked(item, send_now);
  else
    controller_->PreCache(std::move(item));
}

void OnlineLoggerImpl::SendLocked(const PreCachedLogItem& item, bool send_now) {
  Event4XReporter reporter(kCommandId, kModuleId, account_.user_id, false, 1);
  reporter.SetEventStringValue("u32_error_code", std::to_string(item.level));
  reporter.SetEventStringValue("str_error_msg", item.text);
  reporter.SetEventStringValue("str_msg_more", item.more);
  reporter.SetEventStringValue("str_roomid", account_.room_id);
  reporter.SetEventIntValue("uint64_data_time",
                            static_cast<int64_t>(item.time_ms / 1000));
  reporter.SetEventStringValue("datatime",
                               GetFormattedTime(mav_base::Time::FromJavaTime(
                                   static_cast<int64_t>(item.time_ms))));
  reporter.SetEventStringValue("str_userid", account_.user_id);
  reporter.SetEventStringValue("u32_sdkappid",
                               std::to_string(account_.sdk_app_id));
  reporter.SetEventIntValue("u32_subcode", 0);
  reporter.SetEventStringValue("dev_id", SystemInfo::GetDeviceUuid());
  reporter.SendReport(send_now);
}

std::string OnlineLoggerImpl::ToString() const {
  return mav_base::StringPrintf(
      "@%x ",
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(this) & 0xffff));
}

size_t OnlineLoggerImpl::PreCachedCountForTesting() const {
  mav_base::AutoLock hold(lock_);
  return controller_->pre_cached_count();
}

}  // namespace mavel
