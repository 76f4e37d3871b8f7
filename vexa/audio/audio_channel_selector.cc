/*
 * Decides at each SetEnergy call whether the caller's stream is heard, from a ring of recent
 * levels per channel and a set of chosen ids. AddChannel has to come first, as SetEnergy turns
 * down an unknown id while there are seats to share out. SetServerConfig and SetParams meet in
 * SetParamsInternal, where a priority settles which of them counts and the set is cut to its new
 * size. Users in default_selected take no seat in the set; they lower its size instead.
 * SetParamsInternal and the methods ending in Locked expect lock_ to be held.
 */
#include "vexa/audio/audio_channel_selector.h"

#include <math.h>

#include <algorithm>

#include "base/logging.h"
#include "base/time/default_tick_clock.h"

namespace vexa {

namespace {

constexpr int64_t kStaleReportMs = 500;
constexpr int kReportsPerAttempt = 5;

bool SameParams(const AudioChannelSelector::Params& a,
                const AudioChannelSelector::Params& b) {
  return a.max_count == b.max_count && a.default_selected == b.default_selected;
}

// Keeps the fraction that LevelToDb cuts off, so that close levels still compare. A level of 0 is
// raised to 1, since log10(0) is minus infinity.
double LevelDb(double level) {
  return 20.0 * log10(std::max(level, 1.0) / 32768.0);
}

}  // namespace

// -90 is also what LevelToDb gives for 0, so slots not yet written read as silence.
AudioChannelSelector::ChannelInfo::ChannelInfo()
    : levels(kLevelHistory, 0), level_db(kLevelHistory, -90) {}

AudioChannelSelector::AudioChannelSelector(
    scoped_refptr<mavel::OnlineLogger> logger,
    const mav_base::TickClock* clock)
    : logger_(std::move(logger)),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()) {
  channels_.max_load_factor(1.0f);
  selected_.max_load_factor(1.0f);
}

AudioChannelSelector::~AudioChannelSelector() = default;

int AudioChannelSelector::LevelToDb(uint16_t level) {
  if (level == 0)
    return -90;
  // The cast cuts toward zero, so for levels up to 32768 the 0.5 makes it round to the nearest dB:
  // 3277 is about -20.0, becomes -20.5 and ends as -20.
  return static_cast<int>(20.0 * log10(level / 32768.0) - 0.5);
}

std::string AudioChannelSelector::ToString() const {
  return "[remote-vexa]" + (logger_ ? logger_->ToString() : std::string());
}

bool AudioChannelSelector::SetServerConfig(int max_count) {
  mav_base::AutoLock lock(lock_);
  if (application_set_)
    return false;
  Params p;
  // Cast directly, a negative count would become a huge unsigned one.
  p.max_count = static_cast<uint32_t>(std::max(max_count, 0));
  return SetParamsInternal(p, kPriorityServer);
}

bool AudioChannelSelector::SetParams(const Params& params, bool reset) {
  mav_base::AutoLock lock(lock_);
  if (reset) {
    // Set here alone and not cleared by Clean, so SetServerConfig returns false from the first
    // reset on.
    application_set_ = true;
    params_ = Params();
    // The server's priority is the higher one; without this step the application's parameters
    // would be turned down while the server's are in force.
    params_priority_ = kPriorityDefault;
  }
  return SetParamsInternal(params, kPriorityApp);
}

bool AudioChannelSelector::SetParamsInternal(const Params& params,
                                             int priority) {
  if (priority < params_priority_)
    return false;
  // Equal parameters count as no change for the caller, yet the priority still moves, which
  // decides who may change them next.
  if (SameParams(params, params_)) {
    params_priority_ = priority;
    return false;
  }
  params_ = params;
  params_priority_ = priority;
  LOG(INFO) << ToString() << " audio selector max count: " << params.max_count
            << " default selected: " << params.default_selected.size();
  const size_t m = GetMaxSelectedChannelCountLocked();
  if (m == 0) {
    selected_.clear();
    return true;
  }
  if (!selected_.empty()) {
    // A default user needs no seat, so its entry goes before others are dropped for size. Which of
    // those go depends on the hash set's order, not on their levels.
    for (uint64_t tinyid : params_.default_selected) {
      for (auto it = selected_.begin(); it != selected_.end(); ++it) {
        if (it->tinyid == tinyid) {
          selected_.erase(it);
          break;
        }
      }
    }
    while (selected_.size() > m)
      selected_.erase(selected_.begin());
  }
  return true;
}

size_t AudioChannelSelector::GetMaxSelectedChannelCountLocked() const {
  const size_t count = params_.max_count;
  const size_t users = params_.default_selected.size();
  // Taking off the smaller number keeps the unsigned result from wrapping: 6 places with 2 users
  // leave 4, and 2 places with 3 users leave 0.
  return count - (users < count ? users : count);
}

size_t AudioChannelSelector::GetMaxSelectedChannelCount() {
  mav_base::AutoLock lock(lock_);
  return GetMaxSelectedChannelCountLocked();
}

void AudioChannelSelector::AddChannel(const internal::InnerChannelId& id) {
  mav_base::AutoLock lock(lock_);
  channels_.try_emplace(id);
}

void AudioChannelSelector::RemoveChannel(const internal::InnerChannelId& id) {
  mav_base::AutoLock lock(lock_);
  channels_.erase(id);
  selected_.erase(id);
  auto& users = params_.default_selected;
  // The leaving user's place returns to the shared ones: with a count of 6, going from 2 default
  // users to 1 raises the set's size from 4 to 5.
  auto it = std::find(users.begin(), users.end(), id.tinyid);
  if (it != users.end())
    users.erase(it);
}

bool AudioChannelSelector::IsChannelSelected(
    const internal::InnerChannelId& id) {
  mav_base::AutoLock lock(lock_);
  const size_t m = GetMaxSelectedChannelCountLocked();
  // Without shared seats nothing is filtered here, and while one is free a stream counts as
  // selected before it has entered the set.
  if (m == 0 || selected_.size() < m)
    return true;
  return selected_.count(id) != 0;
}

void AudioChannelSelector::Clean() {
  mav_base::AutoLock lock(lock_);
  params_ = Params();
  params_priority_ = kPriorityDefault;
  selected_.clear();
}

bool AudioChannelSelector::ReplaceLocked(const internal::InnerChannelId& leaving,
                                         const internal::InnerChannelId& id) {
  if (selected_.count(id))
    return true;
  const size_t m = GetMaxSelectedChannelCountLocked();
  if (selected_.erase(leaving) == 0 && selected_.size() >= m)
    return false;
  if (m == 0 || selected_.size() < m)
    selected_.insert(id);
  return true;
}

bool AudioChannelSelector::SetEnergy(const internal::InnerChannelId& id,
                                     uint16_t level) {
  uint16_t candidate = 0;
  std::vector<internal::InnerChannelId> members;
  {
    mav_base::AutoLock lock(lock_);
    const size_t m = GetMaxSelectedChannelCountLocked();
    if (m == 0)
      return true;
    auto found = channels_.find(id);
    if (found == channels_.end())
      return false;
    ChannelInfo& info = found->second;
    // Both rings use the same index, so a slot's dB value can pick the linear level to average
    // further down.
    info.levels[info.index] = level;
    info.level_db[info.index] = LevelToDb(level);
    info.last_report = clock_->NowTicks();
    info.index = (info.index + 1) % kLevelHistory;
    if (selected_.count(id))
      return true;
    if (selected_.size() < m) {
      selected_.insert(id);
      return true;
    }
    // With a full set, four reports only raise the peak and return false. The fifth competes with
    // the highest of the five, and a new round starts whether it wins or not.
    info.pending_peak = std::max(info.pending_peak, level);
    if (info.pending_count < kReportsPerAttempt - 1) {
      ++info.pending_count;
      return false;
    }
    candidate = info.pending_peak;
    info.pending_count = 0;
    info.pending_peak = 0;
    // selected_ may change once the lock is released; weakest and silent point into this copy,
    // which stays as it is.
    members.assign(selected_.begin(), selected_.end());
  }

  // Weigh the members without the lock; each one's info is copied briefly.
  const mav_base::TimeTicks now = clock_->NowTicks();
  const internal::InnerChannelId* weakest = nullptr;
  const internal::InnerChannelId* silent = nullptr;
  double weakest_average = 0;
  for (const internal::InnerChannelId& member : members) {
    ChannelInfo copy;
    {
      mav_base::AutoLock lock(lock_);
      auto it = channels_.find(member);
      if (it == channels_.end())
        continue;
      copy = it->second;
    }
    // A member without a report for more than 500 ms gives way at once, however quiet the newcomer
    // is.
    if ((now - copy.last_report).InMilliseconds() > kStaleReportMs) {
      mav_base::AutoLock lock(lock_);
      return ReplaceLocked(member, id);
    }
    size_t hi_index = 0;
    size_t lo_index = 0;
    for (size_t i = 1; i < kLevelHistory; ++i) {
      if (copy.levels[i] > copy.levels[hi_index])
        hi_index = i;
      if (copy.levels[i] < copy.levels[lo_index])
        lo_index = i;
    }
    const int hi = copy.level_db[hi_index];
    const int lo = copy.level_db[lo_index];
    // Only levels between the floor and 2 dB below the peak are averaged, which leaves out pauses
    // and the peak itself. With a peak of -20 and a low of -90, slots from -30 to -22 dB count.
    const int floor = lo < -30 ? -30 : lo + 1;
    double sum = 0;
    int n = 0;
    for (size_t i = 0; i < kLevelHistory; ++i) {
      if (copy.level_db[i] >= floor && copy.level_db[i] <= hi - 2) {
        sum += copy.levels[i];
        ++n;
      }
    }
    // No slot falls in the band when the history is flat or its peak is -29 dB or lower; such a
    // member is replaced without comparing levels.
    if (n == 0) {
      silent = &member;
      break;
    }
    const double average = sum / n;
    if (!weakest || average < weakest_average) {
      weakest = &member;
      weakest_average = average;
    }
  }
  if (silent) {
    mav_base::AutoLock lock(lock_);
    return ReplaceLocked(*silent, id);
  }
  if (!weakest)
    return false;
  const double new_db = LevelDb(candidate);
  const double weak_db =
      LevelDb(static_cast<uint16_t>(static_cast<int>(weakest_average)));
  // A weak member at or below -30 dB is protected by a 3 dB margin: an average of 1000 is about
  // -30.3 dB, so the newcomer needs a peak of 1413. Above that, any higher level wins.
  if (new_db > weak_db + (weak_db <= -30 ? 3 : 0)) {
    mav_base::AutoLock lock(lock_);
    return ReplaceLocked(*weakest, id);
  }
  return false;
}

}  // namespace vexa
