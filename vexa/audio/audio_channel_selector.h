// AudioChannelSelector: the set of remote audio streams of a room that are
// played. Each received packet's level is reported (SetEnergy); a stream
// enters freely while the set has room, and once it is full a newcomer may
// replace a silent, stale or clearly weaker member on every fifth report.
// The count comes from the application (with users always played) or the
// server, the application winning once it has set it.
//
// One per remote channel manager, shared by reference with the room's
// remote audio jitter buffers. One lock guards everything; SetEnergy
// releases it while it weighs the members.
#ifndef VEXA_AUDIO_AUDIO_CHANNEL_SELECTOR_H_
#define VEXA_AUDIO_AUDIO_CHANNEL_SELECTOR_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/common/loggable.h"
#include "vexa/internal/internal_types.h"

namespace vexa {
namespace internal {

struct InnerChannelIdHash {
  size_t operator()(const InnerChannelId& id) const {
    return std::hash<uint64_t>()(id.tinyid) * 31u + id.stream_type;
  }
};

}  // namespace internal

class AudioChannelSelector
    : public mav_base::RefCountedThreadSafe<AudioChannelSelector>,
      public Loggable {
 public:
  static constexpr size_t kLevelHistory = 50;

  struct Params {
    uint32_t max_count = 6;
    std::vector<uint64_t> default_selected;
  };
  enum ParamsPriority { kPriorityDefault = 1, kPriorityApp = 2,
                        kPriorityServer = 3 };

  struct ChannelInfo {
    ChannelInfo();
    std::vector<uint16_t> levels;
    std::vector<int> level_db;
    size_t index = 0;
    uint16_t pending_peak = 0;
    int pending_count = 0;
    mav_base::TimeTicks last_report;
  };

  // `clock` (the default tick clock when null) outlives the selector.
  explicit AudioChannelSelector(scoped_refptr<mavel::OnlineLogger> logger,
                                const mav_base::TickClock* clock = nullptr);

  bool SetServerConfig(int max_count);
  bool SetParams(const Params& params, bool reset);
  size_t GetMaxSelectedChannelCount();
  void AddChannel(const internal::InnerChannelId& id);
  void RemoveChannel(const internal::InnerChannelId& id);
  bool IsChannelSelected(const internal::InnerChannelId& id);
  bool SetEnergy(const internal::InnerChannelId& id, uint16_t level);
  void Clean();
  std::string ToString() const override;

  // dB of a 16-bit level: (int)(20 log10(level / 32768) - 0.5), -90 for 0.
  static int LevelToDb(uint16_t level);

 private:
  friend class mav_base::RefCountedThreadSafe<AudioChannelSelector>;
  ~AudioChannelSelector() override;

  bool SetParamsInternal(const Params& params, int priority);
  size_t GetMaxSelectedChannelCountLocked() const;
  // Takes `leaving` out of the set and puts `id` in, when `leaving` is
  // still selected or the set has room; false when another caller got
  // there first.
  bool ReplaceLocked(const internal::InnerChannelId& leaving,
                     const internal::InnerChannelId& id);

  scoped_refptr<mavel::OnlineLogger> logger_;
  const mav_base::TickClock* const clock_;
  mutable mav_base::Lock lock_;
  Params params_;
  int params_priority_ = kPriorityDefault;
  bool application_set_ = false;
  std::unordered_map<internal::InnerChannelId,
                     ChannelInfo,
                     internal::InnerChannelIdHash>
      channels_;
  std::unordered_set<internal::InnerChannelId, internal::InnerChannelIdHash>
      selected_;
};

}  // namespace vexa

#endif  // VEXA_AUDIO_AUDIO_CHANNEL_SELECTOR_H_
