// CompletionReporterImpl: the room statistics accumulated into the report
// (basic, local and remote values).
#include "vexa/stats/completion_reporter_impl.h"

#include <string.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "base/logging.h"
#include "base/memory/scoped_refptr.h"
#include "base/strings/string_number_conversions.h"
#include "base/time/default_tick_clock.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/core/pb_encoder.h"
#include "mavel_base/core/thread_manager.h"
#include "mavel_base/data_report/https/reliable_report_channel_https.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/log/log_uploader_interface.h"
#include "mavel_base/ntp_service.h"
#include "mavel_base/system/system_info.h"
#include "vexa/internal/internal_utils.h"
#include "vexa/stats/completion_reporter_shared.h"
#include "vexa/stats/sso_request_packet.h"

namespace vexa {

using completion_report::kAudienceRole;
using completion_report::kQtDecodableFrames;
using completion_report::kQtRemoteNonZeroAt;
using completion_report::kQtRemoteStalled;
using completion_report::kQtRemoteVideoValid;
using completion_report::kQtRemoteZeroRun;
using completion_report::kQtTotalFrames;
using completion_report::MaxInto;
using completion_report::MinInto;
using completion_report::SetIfUnset;
using completion_report::SumInto;

// Folds periodic RoomStats samples into the running report. UpdateRoomStats accepts a sample only
// if it belongs to the report's user, then runs the basic, local, remote and remote-all steps in
// that order. Averages live in avg_values_ under numeric keys, while sums, peaks and latest values
// sit directly in report_. The order matters, because the local step relies on the user set
// beforehand and the remote-all step reads an average that the basic step has just updated.
// GetAccumulatedStatsValue hands back two of the remote sums and gives no value for other types.
mav_base::Optional<uint32_t> CompletionReporterImpl::GetAccumulatedStatsValue(
    uint32_t quality_type,
    uint64_t tinyid,
    uint32_t stream_type) const {
  const mav_base::Optional<uint32_t> role = LocalRole();
  if (!role)
    return mav_base::nullopt;
  for (const CompletionRemoteStatistics& entry : report_.remote_stats) {
    if (!entry.user || entry.user->tinyid != tinyid ||
        entry.user->role != *role || entry.field_20 != stream_type) {
      continue;
    }
    if (quality_type == 40008)
      return entry.field_9;
    if (quality_type == 40009)
      return entry.field_10;
    return mav_base::nullopt;
  }
  return mav_base::nullopt;
}

// The score object gets each sample, even one that is rejected below. The identity fields are
// checked up front because later steps read the user's tinyid without testing it again.
void CompletionReporterImpl::UpdateRoomStats(const RoomStats& stats) {
  quality_score_.UpdateRoomStats(stats);
  if (!stats.p1 || !stats.p1->user_id || !stats.p1->tinyid || !stats.p1->role)
    return;
  const RoomUserInfo& sample_user = *stats.p1;
  if (report_.user) {
    // A sample of a different user is dropped, so two users' values never mix in one report. A
    // report whose tinyid is still missing accepts the sample and takes over its tinyid.
    if (report_.user->user_id != sample_user.user_id)
      return;
    if (report_.user->tinyid && report_.user->tinyid != sample_user.tinyid)
      return;
  } else {
    report_.user.emplace();
    report_.user->user_id = sample_user.user_id;
    report_.user->tinyid = sample_user.tinyid;
  }
  if (!report_.user->tinyid)
    report_.user->tinyid = sample_user.tinyid;
  // The role follows the latest sample, and AccumulateLocal uses it right away to decide whether
  // local values count.
  report_.user->role = sample_user.role;

  const uint64_t tinyid = *sample_user.tinyid;
  AccumulateBasic(tinyid, stats);
  AccumulateLocal(tinyid, stats);
  AccumulateRemote(stats);
  AccumulateRemoteAll(stats);
}

void CompletionReporterImpl::AccumulateBasic(uint64_t tinyid,
                                             const RoomStats& stats) {
  if (!report_.basic || !stats.p2)
    return;
  const RoomBasicInfo& s = *stats.p2;
  CompletionBasicInfo& b = *report_.basic;
  // A missing value leaves the average as it was instead of counting as 0: samples 20, missing and
  // 40 average to 30.
  auto avg = [&](const mav_base::Optional<uint32_t>& source, uint32_t key,
                 mav_base::Optional<uint32_t>& target) {
    if (source)
      target = SetAndGetAvgValue(tinyid, key, *source);
  };
  avg(s.p1, 400012000, b.avg_app_cpu);
  avg(s.p2, 400013000, b.avg_sys_cpu);
  avg(s.p3, 40017000, b.avg_basic_3);
  if (s.p3) {
    // The lowest value comes from the raw sample, but the highest comes from what the detector
    // returns for it, so the two need not stem from the same readings.
    MinInto(b.basic_3_lowest, *s.p3);
    MaxInto(b.basic_3_highest, basic_level_detector_.Update(NowMs(), *s.p3));
  }
  avg(s.p4, 40018000, b.avg_memory);
  avg(s.p5, 40019000, b.avg_basic_5);
  avg(s.p6, 40093000, b.avg_basic_6);
  avg(s.p7, 40025000, b.capture_thread_health);
  avg(s.p8, 40032000, b.play_thread_health);
  avg(s.p9, 40124000, b.device_play_delay);
  // Holds the latest known value; a sample without one does not erase it.
  if (s.p10)
    b.network_type = s.p10;
  avg(s.p11, 40055000, b.avg_basic_11);
  avg(s.p12, 40056000, b.avg_basic_12);
  avg(s.p13, 40121000, b.main_thread_task_delay_us);
  avg(s.p14, 40122000, b.avg_thread_task_delay_us);
  avg(s.p15, 40123000, b.avg_thread_task_jitter_ms);
  if (s.p16)
    b.max_stuck_thread_num = s.p16;
  if (s.p17)
    b.is_memory_leak = s.p17;
}

// An audience member adds nothing here. The return comes before local_stats is created, so this
// step does not produce an empty section for that role.
void CompletionReporterImpl::AccumulateLocal(uint64_t tinyid,
                                             const RoomStats& stats) {
  if (report_.user->role == kAudienceRole)
    return;
  if (!report_.local_stats)
    report_.local_stats.emplace();
  if (!stats.p3)
    return;
  const RoomLocalStats& s = *stats.p3;
  CompletionLocalStatistics& l = *report_.local_stats;
  auto avg = [&](const mav_base::Optional<uint32_t>& source, uint32_t key,
                 mav_base::Optional<uint32_t>& target) {
    if (source)
      target = SetAndGetAvgValue(tinyid, key, *source);
  };
  // Assigned without a test, so it mirrors the latest sample, unlike the averaged and guarded
  // fields around it.
  l.field_2 = s.p1;
  avg(s.p2, 40034002, l.field_4);
  avg(s.p3, 40035002, l.field_5);
  // Collects bits over the whole session: samples 1 and 4 leave 5, and a bit once set stays set.
  if (s.p4)
    l.field_6 = l.field_6.value_or(0) | *s.p4;
  l.field_38 = s.p5;
  l.field_7 = s.p6;
  avg(s.p7, 40034007, l.field_8);
  avg(s.p8, 40035007, l.field_9);
  if (s.p9)
    l.field_10 = l.field_10.value_or(0) | *s.p9;
  l.field_39 = s.p10;
  l.field_11 = s.p11;
  // An absent value compares unequal to 1, so p12 is averaged only after the value was explicitly
  // set.
  if (GetQualityValue(40050, kLocalKey, 0, 0) == uint64_t{1})
    avg(s.p12, 40066000, l.field_14);
  avg(s.p13, 40102001, l.field_28);
  // The report gets running sums, while the loss check gets this sample's counts alone. Both
  // counts must be present, and a returned event of 0 means there is nothing to record.
  if (s.p14 && s.p15) {
    SumInto(l.field_42, *s.p14);
    SumInto(l.field_43, *s.p15);
    if (int32_t event =
            UpdateLossLevelAndGetNetEvent(tinyid, 1, *s.p14, *s.p15))
      l.bad_net_events.insert(event);
  }
  if (s.p21 && report_.enter_room)
    report_.enter_room->local_21 = s.p21;
  if (s.p23)
    l.field_34 = s.p23;
  if (s.p24)
    l.field_35 = s.p24;
  if (s.p25)
    l.field_36 = s.p25;

  // Keeps one entry per stream type, created at its first sample. The type is also added to each
  // average key, so type 2 uses 40103002 and streams don't share an average.
  for (const RoomLocalVideoExtraStats& e : s.p16) {
    if (!e.p1)
      continue;
    const uint32_t st = *e.p1;
    auto it = std::find_if(l.video_extras.begin(), l.video_extras.end(),
                           [st](const CompletionLocalVideoExtra& x) {
                             return x.stream_type == st;
                           });
    if (it == l.video_extras.end()) {
      CompletionLocalVideoExtra extra;
      extra.stream_type = st;
      l.video_extras.push_back(std::move(extra));
      // The iterator is taken again because push_back may have moved the entries.
      it = l.video_extras.end() - 1;
    }
    CompletionLocalVideoExtra& x = *it;
    avg(e.p2, 40103000 + st, x.field_2);
    avg(e.p3, 40104000 + st, x.field_3);
    avg(e.p4, 40105000 + st, x.field_4);
    avg(e.p5, 40106000 + st, x.uplink_video_delay_ms);
    avg(e.p6, 40107000 + st, x.uplink_video_final_loss);
    // A zero is treated like a missing value, so the last nonzero reading stays.
    if (e.p7 && *e.p7 != 0.0)
      x.field_7 = e.p7;
    if (e.p8 && *e.p8 != 0.0)
      x.fps_health = e.p8;
    if (e.p9 && *e.p9 != 0.0)
      x.bitrate_health = e.p9;
    if (e.p10 && *e.p10 != 0)
      x.uplink_time_cost = e.p10;
    if (e.p13 && e.p14) {
      SumInto(x.expected_packets, *e.p13);
      SumInto(x.received_packets, *e.p14);
      if (int32_t event =
              UpdateLossLevelAndGetNetEvent(tinyid, st, *e.p13, *e.p14)) {
        x.bad_net_events.insert(event);
      }
    }
  }

  // These counters move together, once per sample that has both the capture health and p18. Each
  // is added to even when the amount is 0, and field_33 counts the samples the others can be
  // compared with.
  if (stats.p2 && stats.p2->p7 && s.p18) {
    const uint32_t health = *stats.p2->p7;
    SumInto(l.field_1, s.p19 && *s.p19 != 0 ? 1u : 0u);
    SumInto(l.field_40, s.p20.value_or(0));
    // Counts samples outside 1900 to 2100: 1899 and 2101 count, while 1900 and 2100 do not.
    SumInto(l.field_30, health > 2100 || health < 1900 ? 1u : 0u);
    // Only the lowest bit matters, so 3 adds 1 and 2 adds 0.
    SumInto(l.field_25, s.p17.value_or(0) & 1u);
    l.field_31 = SetAndGetAvgValue(tinyid, 40115000, *s.p18);
    SumInto(l.field_32, *s.p18 > 15 ? 1u : 0u);
    SumInto(l.field_33, 1u);
  }
}

// Keeps one entry per user, role and stream type, and skips samples that lack any of the three.
void CompletionReporterImpl::AccumulateRemote(const RoomStats& stats) {
  const int64_t now = NowMs();
  for (const RoomRemoteStats& s : stats.p4) {
    if (!s.p1 || !s.p1->tinyid || !s.p1->role || !s.p13)
      continue;
    const uint64_t tinyid = *s.p1->tinyid;
    const uint32_t role = *s.p1->role;
    const uint32_t st = *s.p13;
    // Video is counted only while point 32008 has left a nonzero value for the stream. Audio needs
    // no such mark.
    if (st != kStreamTypeAudio) {
      const auto valid = GetQualityValue(kQtRemoteVideoValid, tinyid, st, 0);
      if (!valid || *valid == 0)
        continue;
    }
    auto it =
        std::find_if(report_.remote_stats.begin(), report_.remote_stats.end(),
                     [&](const CompletionRemoteStatistics& r) {
                       return r.user && r.user->tinyid == tinyid &&
                              r.user->role == role && r.field_20 == st;
                     });
    if (it == report_.remote_stats.end()) {
      CompletionRemoteStatistics entry;
      entry.user.emplace();
      entry.user->user_id = s.p1->user_id;
      entry.user->tinyid = tinyid;
      entry.user->role = role;
      report_.remote_stats.push_back(std::move(entry));
      it = report_.remote_stats.end() - 1;
    }
    CompletionRemoteStatistics& r = *it;
    // Completes a new entry's identity; without it the search above would not find the entry next
    // time.
    r.field_20 = st;
    if (s.p35 && s.p36) {
      AddQualityValue(kQtDecodableFrames, tinyid, st, role, *s.p35);
      AddQualityValue(kQtTotalFrames, tinyid, st, role, *s.p36);
    }
    // Makes room for the stream type in the last digit of the key: type 2 with role 20 gives
    // 40001202, and with role 21 gives 40001212. This stays unique only while stream types are
    // below 10.
    const uint32_t role10 = 10 * role;
    if (s.p2) {
      if (!in_background_)
        r.field_2 = SetAndGetAvgValue(tinyid, 40001000 + st + role10, *s.p2);
      // A nonzero value ends the run of zeros and notes the time. Zeros in the background neither
      // lengthen the run nor end it.
      if (*s.p2 != 0) {
        SetQualityValue(kQtRemoteNonZeroAt, tinyid, st, 0,
                        static_cast<uint64_t>(now));
        SetQualityValue(kQtRemoteZeroRun, tinyid, st, 0, 0);
      } else if (!in_background_) {
        AddQualityValue(kQtRemoteZeroRun, tinyid, st, 0, 1);
        const uint64_t run = *GetQualityValue(kQtRemoteZeroRun, tinyid, st, 0);
        const int64_t since = static_cast<int64_t>(
            GetQualityValue(kQtRemoteNonZeroAt, tinyid, st, 0).value_or(0));
        // Needs at least 15 zeros in a row and more than 30000 ms since the last nonzero value. If
        // there never was one, the time counts from 0. The mark is not cleared here when values
        // return.
        if (run > 14 && now - since > 30000)
          SetQualityValue(kQtRemoteStalled, tinyid, st, 0, 1);
      }
    }
    auto avg = [&](const mav_base::Optional<uint32_t>& source, uint32_t key,
                   mav_base::Optional<uint32_t>& target) {
      if (source)
        target = SetAndGetAvgValue(tinyid, key, *source);
    };
    if (s.p3)
      r.field_3 = s.p3;
    if (s.p4)
      r.field_4 = s.p4;
    avg(s.p5, 40004000 + st + role10, r.field_5);
    if (s.p6)
      r.field_7 = s.p6;
    avg(s.p7, 40007000 + role, r.field_8);
    // This sum and the next are the ones GetAccumulatedStatsValue returns.
    if (s.p8)
      SumInto(r.field_9, *s.p8);
    if (s.p9)
      SumInto(r.field_10, *s.p9);
    avg(s.p10, 40096000 + st + role10, r.field_15);
    avg(s.p11, 40095000 + role, r.field_16);
    avg(s.p12, 40020000 + st + role10, r.field_17);
    avg(s.p27, 40108000 + st + role10, r.field_56);
    avg(s.p28, 40109000 + st + role10, r.field_57);
    if (s.p14)
      r.field_21 = r.field_21.value_or(0) | *s.p14;
    r.field_63 = s.p15;
    if (s.p16)
      SumInto(r.field_27, *s.p16);
    avg(s.p17, 40031000 + role, r.field_28);
    avg(s.p18, 40051000 + role, r.field_33);
    avg(s.p20, 40067000 + role, r.field_43);
    avg(s.p29, 40110000 + st + role10, r.field_55);
    avg(s.p37, 40113000 + st + role10, r.field_61);
    avg(s.p38, 40114000 + st + role10, r.field_62);
    r.field_46 = s.p21;
    r.field_47 = s.p22;
    if (s.p30)
      r.field_58 = s.p30;
    if (s.p31)
      r.field_59 = s.p31;
    if (s.p32)
      r.field_64 = s.p32;
    if (s.p39 && s.p40) {
      SumInto(r.field_66, *s.p39);
      SumInto(r.field_67, *s.p40);
      if (int32_t event =
              UpdateLossLevelAndGetNetEvent(tinyid, st, *s.p39, *s.p40)) {
        r.bad_net_events.insert(event);
      }
    }
  }
}

// Condenses the remote users of one sample into session-wide counters. Fields 12 and 13 come from
// the first entry only, and everything after them needs the play health p8.
void CompletionReporterImpl::AccumulateRemoteAll(const RoomStats& stats) {
  if (!report_.remote_all)
    report_.remote_all.emplace();
  CompletionRemoteAllStatistics& a = *report_.remote_all;
  const uint64_t tinyid = *stats.p1->tinyid;
  if (!stats.p4.empty()) {
    if (stats.p4[0].p33)
      a.field_12 = stats.p4[0].p33;
    if (stats.p4[0].p34)
      a.field_13 = stats.p4[0].p34;
  }
  if (!stats.p2 || !stats.p2->p8)
    return;
  mav_base::Optional<uint32_t> max8, max24, max25, max26, max11;
  uint32_t n = 0;
  uint64_t weight_sum = 0;
  uint64_t weighted = 0;
  bool had_zero = false;
  for (const RoomRemoteStats& s : stats.p4) {
    if (!s.p1 || !s.p1->tinyid || !s.p1->role || !s.p13)
      continue;
    if (s.p8)
      MaxInto(max8, *s.p8);
    if (s.p24)
      MaxInto(max24, *s.p24);
    if (s.p25)
      MaxInto(max25, *s.p25);
    if (s.p26)
      MaxInto(max26, *s.p26);
    if (s.p11)
      MaxInto(max11, *s.p11);
    if (s.p23) {
      ++n;
      const uint32_t w = s.p20.value_or(0);
      weight_sum += w;
      // Multiplied in 64 bits, because two 32-bit factors could overflow.
      weighted += static_cast<uint64_t>(w) * *s.p23;
      had_zero = had_zero || *s.p23 == 0;
    }
  }
  mav_base::Optional<uint32_t> mean;
  if (n > 0) {
    const uint32_t health = *stats.p2->p8;
    SumInto(a.field_1, health > 2100 || health < 1900 ? 1u : 0u);
    // Keeps the peak over all samples. The extra 1 stands for the local user, so three remote
    // entries with p23 give 4.
    a.participants = std::max(a.participants, n + 1);
    // A mean weighted by p20: weights 10 and 30 with scores 80 and 40 give 2000 / 40 = 50. If the
    // weights add up to 0, the result is 0 when some score was 0, otherwise 100.
    mean = weight_sum != 0 ? static_cast<uint32_t>(weighted / weight_sum)
                           : (had_zero ? 0u : 100u);
  }
  if (max8) {
    // Both counters become present at 0, so a session without blocks differs from one without
    // data. A sample then raises at most one: 500 or more goes to field_4 and not to field_3 as
    // well.
    SetIfUnset(a.field_3, 0u);
    SetIfUnset(a.field_4, 0u);
    if (*max8 >= 500)
      *a.field_4 += 1;
    else if (*max8 >= kAudioDownlinkBlockMediumThresholdMs)
      *a.field_3 += 1;
    a.field_2 = SetAndGetAvgValue(tinyid, 40117000, *max8);
  }
  if (mean) {
    SetIfUnset(a.field_6, 0u);
    SetIfUnset(a.field_7, 0u);
    // The lower threshold is tested first, so a very bad mean is not also counted as bad.
    if (*mean <= kAudioSubjectiveScoreVeryBadThreshold)
      *a.field_7 += 1;
    else if (*mean <= kAudioSubjectiveScoreBadThreshold)
      *a.field_6 += 1;
    a.field_5 = SetAndGetAvgValue(tinyid, 40116000, *mean);
    SumInto(a.field_11, 1u);
  }
  // Adds only the largest value of the sample: users with 200 and 300 add 300, not 500.
  if (max24)
    SumInto(a.field_8, *max24);
  if (max25)
    SumInto(a.field_9, *max25);
  if (max26)
    SumInto(a.field_10, *max26);
  if (max11) {
    uint32_t play_delay = 0;
    auto user = avg_values_.find(tinyid);
    if (user != avg_values_.end()) {
      // Reads the play delay average that AccumulateBasic keeps under the same tinyid, without
      // adding a sample to it. With no samples the delay stays 0, which also avoids a division by
      // zero.
      auto it = user->second.find(40124000);
      if (it != user->second.end() && it->second.count != 0)
        play_delay = static_cast<uint32_t>(it->second.sum / it->second.count);
    }
    // The delay is added after averaging, so it never enters the stored average: 90 with a delay
    // of 40 reports 130.
    a.field_14 = SetAndGetAvgValue(tinyid, 40120000, *max11) + play_delay;
  }
}

}  // namespace vexa
