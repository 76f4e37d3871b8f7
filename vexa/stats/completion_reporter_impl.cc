/*
 * Turns what one room session has gathered into a finished report, wraps it in a request packet
 * and hands it to the reliable channel. SendReportWithDelay drives that path: PrepareReport
 * completes report_ in place, the record is serialized and packed, and ClearReport follows.
 * SendReenterRoomReport uses the same packing for re-entry paths but leaves report_ alone. The
 * quality-value store feeds the receive-path and remote-video steps. PrepareReport rewrites and
 * drops records as it goes, so a second run over the same report would start from changed records.
 */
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

using completion_report::kIncompletePathMark;
using completion_report::kJitterBufferClosed;
using completion_report::kJoinStartGraceMs;
using completion_report::kMaxExceptionalThreads;
using completion_report::kMaxReenterPaths;
using completion_report::kQtBackgroundAtSubscribe;
using completion_report::kQtDecodableFrames;
using completion_report::kQtJitterBusy;
using completion_report::kQtJitterWaiting;
using completion_report::kQtRecvVideoRestarted;
using completion_report::kQtSubscribeVideo;
using completion_report::kQtTotalFrames;
using completion_report::kQtVideoBlockCount;
using completion_report::kQtVideoBlockDuration;
using completion_report::kQtVideoFeelingBlock;
using completion_report::kQtVideoRenderingBlock;
using completion_report::kReenterPathsPerReport;
using completion_report::kSessionUsageMinMs;
using completion_report::PackIPv4;
using completion_report::SerializeRecord;
using completion_report::ToUnixMs;

mavel::ReliableReportChannel* GetCompletionReportChannel() {
  // A function-local static is initialised exactly once even when threads race, which is what
  // allows first use from any thread. Holding a raw pointer means no destructor runs at process
  // exit, when another thread could still be sending. The URL is read in that first call alone.
  static mavel::ReliableReportChannelHttps* const channel =
      new mavel::ReliableReportChannelHttps(
          kCompletionReportChannelName,
          mavel::EnvironmentConfig::GetInstance()
              ->GetCompletionReportEnvInfo()
              .end_report_url,
          443, false, false, nullptr);
  return channel;
}

bool CompletionReporter::Host::IsStreamAvailable(MediaState state,
                                                 uint32_t stream_type) const {
  // The vexa:: qualifier is needed: without it the name would resolve to this member and the call
  // would recurse without end.
  return vexa::IsStreamAvailable(state, stream_type);
}

std::unique_ptr<CompletionReporter> CompletionReporter::Create(
    mav_base::WeakPtr<Host> host,
    scoped_refptr<mavel::OnlineLogger> logger) {
  return std::make_unique<CompletionReporterImpl>(
      std::move(host), std::move(logger), TestHooks());
}

std::unique_ptr<CompletionReporter> CompletionReporter::CreateForTesting(
    mav_base::WeakPtr<Host> host,
    scoped_refptr<mavel::OnlineLogger> logger,
    const TestHooks& hooks) {
  return std::make_unique<CompletionReporterImpl>(std::move(host),
                                                  std::move(logger), hooks);
}

// quality_score_ takes the members logger_ and clock_ rather than the parameters, because the
// logger parameter has been moved from by then.
CompletionReporterImpl::CompletionReporterImpl(
    mav_base::WeakPtr<Host> host,
    scoped_refptr<mavel::OnlineLogger> logger,
    const TestHooks& hooks)
    : host_(std::move(host)),
      logger_(std::move(logger)),
      clock_(hooks.clock ? hooks.clock
                         : mav_base::DefaultTickClock::GetInstance()),
      channel_for_testing_(hooks.channel),
      on_send_(hooks.on_send),
      on_discard_(hooks.on_discard),
      basic_level_detector_(1, 10000),
      quality_score_(logger_, clock_),
      random_(std::random_device()()) {}

CompletionReporterImpl::~CompletionReporterImpl() = default;

int64_t CompletionReporterImpl::NowMs() const {
  return clock_->NowMs();
}

mavel::ReliableReportChannel* CompletionReporterImpl::channel() const {
  return channel_for_testing_ ? channel_for_testing_
                              : GetCompletionReportChannel();
}

std::string CompletionReporterImpl::ToString() const {
  return "[local-vexa]" + (logger_ ? logger_->ToString() : std::string());
}

void CompletionReporterImpl::SetJoinRoomUserList(
    const std::vector<UserInfo>& users) {
  if (&users != &join_user_list_)
    join_user_list_ = users;
}

// Quality-value store.

mav_base::Optional<uint64_t> CompletionReporterImpl::GetQualityValue(
    uint32_t type,
    uint64_t tinyid,
    uint32_t stream_type,
    uint32_t index) const {
  // Lookups use find rather than operator[], so a miss adds no entry and comes back as nullopt.
  // Callers rely on telling a value that is not stored from a stored 0, as the subscription check
  // in PreparePathRecvVideoReport does.
  auto user = quality_values_.find(tinyid);
  if (user == quality_values_.end())
    return mav_base::nullopt;
  auto it = user->second.find(QualityKey(type, stream_type, index));
  if (it == user->second.end())
    return mav_base::nullopt;
  return it->second;
}

void CompletionReporterImpl::SetQualityValue(uint32_t type,
                                             uint64_t tinyid,
                                             uint32_t stream_type,
                                             uint32_t index,
                                             uint64_t value) {
  quality_values_[tinyid][QualityKey(type, stream_type, index)] = value;
}

void CompletionReporterImpl::AddQualityValue(uint32_t type,
                                             uint64_t tinyid,
                                             uint32_t stream_type,
                                             uint32_t index,
                                             uint64_t value) {
  quality_values_[tinyid][QualityKey(type, stream_type, index)] += value;
}

void CompletionReporterImpl::ClearQualityValue(uint32_t type,
                                               uint64_t tinyid,
                                               uint32_t stream_type,
                                               uint32_t index) {
  auto user = quality_values_.find(tinyid);
  if (user != quality_values_.end())
    user->second.erase(QualityKey(type, stream_type, index));
}

// Running mean of the values given for this user and key, rounded down: 10, 20 and 40 return 10,
// 15 and 23 (70 / 3). The count goes up before the division, so the first call divides by 1.
uint32_t CompletionReporterImpl::SetAndGetAvgValue(uint64_t tinyid,
                                                   uint32_t key,
                                                   uint32_t value) {
  QualityItem& item = avg_values_[tinyid][key];
  item.sum += value;
  item.count += 1;
  return static_cast<uint32_t>(item.sum / item.count);
}

int32_t CompletionReporterImpl::UpdateLossLevelAndGetNetEvent(
    uint64_t tinyid,
    uint32_t key,
    uint32_t expected,
    uint32_t received) {
  uint32_t level = 0;
  // The level is loss in thousandths: 200 expected and 190 received keep 950, so the level is 50.
  // Nothing expected counts as no loss, and more received than expected is held at 0 instead of
  // wrapping below it. The product is taken in 64 bits because received * 1000 can overflow 32.
  if (expected != 0) {
    const uint64_t kept = static_cast<uint64_t>(received) * 1000 / expected;
    level = kept >= 1000 ? 0 : static_cast<uint32_t>(1000 - kept);
  }
  auto& detectors = loss_detectors_[tinyid];
  auto it = detectors.find(key);
  // Each user and key has its own detector, made at the first sample and kept for later calls. A
  // shared one would mix unrelated losses.
  if (it == detectors.end())
    it = detectors.emplace(key, LevelDetector(50, 5000)).first;
  const uint32_t r = it->second.Update(NowMs(), level);
  // The event comes from the detector's result, not from this sample's level. Upper bounds are
  // inclusive: 50 gives 0, 51 to 150 gives 1, 151 to 300 gives 2, and anything higher gives 3.
  if (r <= 50)
    return 0;
  if (r <= 150)
    return 1;
  if (r <= 300)
    return 2;
  return 3;
}

mav_base::Optional<uint32_t> CompletionReporterImpl::LocalRole() const {
  if (!report_.user || !report_.user->role)
    return mav_base::nullopt;
  return *report_.user->role;
}

// Preparation and sending.

bool CompletionReporterImpl::IsUserStreamAvailable(uint64_t tinyid,
                                                   uint32_t stream_type) const {
  Host* host = host_.get();
  if (!host)
    return false;
  // The answer rests on the media state stored in the join list, and the first entry with this
  // tinyid decides. A user missing from the list counts as not available, as does a host that is
  // gone.
  for (const UserInfo& user : join_user_list_) {
    if (user.tinyid == tinyid)
      return host->IsStreamAvailable(user.media_state, stream_type);
  }
  return false;
}

void CompletionReporterImpl::PreparePathRecvAudioReport() {
  std::vector<PathRecvAudio> kept;
  for (PathRecvAudio& path : report_.recv_audios) {
    // A path survives only if the user's audio was available in the join list and both times are
    // present and in order; equal times pass.
    if (!path.user || !path.user->tinyid ||
        !IsUserStreamAvailable(*path.user->tinyid, kStreamTypeAudio) ||
        !path.first_packet || !path.first_played ||
        *path.first_played < *path.first_packet) {
      continue;
    }
    path.join_start =
        report_.enter_room ? report_.enter_room->join_start : mav_base::nullopt;
    kept.push_back(std::move(path));
  }
  report_.recv_audios = std::move(kept);
}

void CompletionReporterImpl::PreparePathRecvVideoReport(uint32_t mode) {
  std::vector<PathRecvVideo> kept;
  for (PathRecvVideo& path : report_.recv_videos) {
    const uint32_t st = path.stream_type;
    if (st == 0 || !path.user.tinyid)
      continue;
    const uint64_t tinyid = *path.user.tinyid;
    const auto subscribed = GetQualityValue(kQtSubscribeVideo, tinyid, st, 0);
    // Without a stored subscription there is no point to measure the wait from. The second test
    // drops a path only on a stored 1; a missing value compares unequal and lets it through.
    if (!subscribed || GetQualityValue(kQtBackgroundAtSubscribe, tinyid, st,
                                       0) == uint64_t{1}) {
      continue;
    }
    const bool all_times = path.first_packet && path.first_frame_assembled &&
                           path.first_frame_decoded &&
                           path.first_frame_rendered;
    // Only a path with all four times is checked for order and for a restart. One that lacks a
    // time skips these checks and is kept as incomplete.
    if (all_times) {
      if (*path.first_frame_assembled < *path.first_packet ||
          *path.first_frame_decoded < *path.first_frame_assembled ||
          *path.first_frame_rendered < *path.first_frame_decoded) {
        continue;
      }
      const auto restarted =
          GetQualityValue(kQtRecvVideoRestarted, tinyid, st, 0);
      if (restarted && *restarted != 0)
        continue;
    }
    const mav_base::Optional<uint64_t> join_start =
        report_.enter_room ? report_.enter_room->join_start : mav_base::nullopt;
    // One of the two wait starts is set here. In mode 1, a stream available in the join list and
    // subscribed no later than join start plus the grace is timed from the join. Otherwise the
    // wait starts at the subscription, or at the first packet if a complete path got it earlier: a
    // packet at 900 and a subscription at 1000 give 900.
    if (mode == 1 && IsUserStreamAvailable(tinyid, st) && join_start &&
        *subscribed <= *join_start + kJoinStartGraceMs) {
      path.wait_start_join = *join_start;
    } else if (all_times && *path.first_packet < *subscribed) {
      path.wait_start_subscribe = *path.first_packet;
    } else {
      path.wait_start_subscribe = *subscribed;
    }
    // The times are converted in place only now, since the comparisons above need them on the same
    // scale as the stored subscription and join times.
    ToUnixMs(path.first_packet);
    ToUnixMs(path.first_frame_assembled);
    ToUnixMs(path.first_frame_decoded);
    ToUnixMs(path.first_frame_rendered);
    ToUnixMs(path.wait_start_join);
    ToUnixMs(path.wait_start_subscribe);
    // The mark goes in after the conversion so that it reaches the report unchanged. It replaces
    // any rendered time an incomplete path had.
    if (!all_times)
      path.first_frame_rendered = uint64_t{kIncompletePathMark};
    kept.push_back(std::move(path));
  }
  report_.recv_videos = std::move(kept);
}

void CompletionReporterImpl::PrepareNtpServiceCorrectionReport() {
  mavel::NtpService* ntp = mavel::NtpService::GetInstance();
  if (!ntp)
    return;
  // Reading also resets the counter, so a use is counted once. Each use becomes a key-path point
  // of its own: a count of 3 adds three points.
  const uint32_t uses = ntp->GetAndResetFunctionUsingMonitorCount();
  for (uint32_t i = 0; i < uses; ++i)
    AddKeyPathPoint(KeyPathPoint(40001, 1202, std::string()));
  for (const auto& [kind, entry] : ntp->GetAndResetRequestStats()) {
    FunctionRequestStats stats(static_cast<FunctionRequestStatsEvent>(1202));
    stats.avg_cost_ms = entry.avg_cost_ms;
    stats.max_cost_ms = entry.max_cost_ms;
    stats.request_count = entry.request_count;
    stats.success_count = entry.success_count;
    stats.error_codes[entry.is_default_domain ? 1 : 0] =
        static_cast<int32_t>(entry.fail_count);
    report_.function_request_stats.emplace_back(stats.event, stats);
  }
  if (ntp->CheckNtpErrorAndResetIfNeeded())
    AddKeyPathPoint(KeyPathPoint(39001, 30013, uint64_t{0}));
}

void CompletionReporterImpl::PrepareRemoteVideoStats() {
  const int64_t now = NowMs();
  std::vector<CompletionRemoteStatistics> kept;
  for (CompletionRemoteStatistics& r : report_.remote_stats) {
    const uint32_t st = r.field_20.value_or(0);
    const bool video = st == kStreamTypeBigVideo ||
                       st == kStreamTypeSmallVideo || st == kStreamTypeSubVideo;
    // Records of other streams, or without a user, tinyid or role, pass through untouched. A video
    // record that has them all is dropped when no subscription is stored for it.
    if (!video || !r.user || !r.user->tinyid || !r.user->role) {
      kept.push_back(std::move(r));
      continue;
    }
    const uint64_t tinyid = *r.user->tinyid;
    const uint32_t role = *r.user->role;
    if (!GetQualityValue(kQtSubscribeVideo, tinyid, st, 0))
      continue;
    // A missing value reads as 0 here. Most of the values below are stored per role, so the
    // record's role is passed as the index.
    auto value = [&](uint32_t type, uint32_t index) {
      return static_cast<uint32_t>(
          GetQualityValue(type, tinyid, st, index).value_or(0));
    };
    r.field_51 = value(40094, 0);
    r.field_6 = value(kQtVideoBlockDuration, role);
    r.field_26 = value(kQtVideoBlockCount, role);
    r.field_52 = value(kQtVideoRenderingBlock, role);
    const auto felt = GetQualityValue(kQtVideoFeelingBlock, tinyid, st, role);
    if (felt)
      r.field_42 = static_cast<uint32_t>(*felt);
    else
      r.field_42.reset();
    // The closed event must go in before the waiting and busy values are read, so that anything it
    // adds to them is in this report.
    HandleVideoJitterBufferStatusChange(tinyid, st, now, kJitterBufferClosed);
    r.field_53 = value(kQtJitterWaiting, role);
    r.field_54 = value(kQtJitterBusy, role);
    const uint64_t decodable = value(kQtDecodableFrames, role);
    const uint64_t total = value(kQtTotalFrames, role);
    uint64_t ratio = 0;
    // The ratio is in thousandths: 97 of 100 gives 970. With no frames, or more decodable than
    // total, field_60 is left as it was and the log shows 0.
    if (total != 0 && decodable <= total) {
      ratio = decodable * 1000 / total;
      r.field_60 = static_cast<uint32_t>(ratio);
    }
    mav_logging::LogConfig limit = mavel::LogMessage::DefaultConfig();
    limit.interval_ms = 1000;
    limit.lines_per_interval = 10;
    limit.max_total_lines = 100;
    mavel::LogMessage(__FILE__, __LINE__, mavel::kLogMessageLevelInfo, nullptr,
                      "PrepareReport", false, this, limit)
            .stream()
        << ToString() << " Network Decodable Frame Stat: (" << decodable
        << ", " << total << ") tiny: " << tinyid << " stream type: " << st
        << " ratio: " << ratio;
    kept.push_back(std::move(r));
  }
  report_.remote_stats = std::move(kept);
}

uint32_t CompletionReporterImpl::NextRandom() {
  return static_cast<uint32_t>(random_());
}

bool CompletionReporterImpl::PrepareReport() {
  Host* host = host_.get();
  if (!host)
    return false;
  // A session without both ends of its join is not reported, and on_discard_ runs only after
  // ClearReport. A missing host returns earlier and leaves the report uncleared.
  if (!report_.enter_room || !report_.enter_room->join_start ||
      !report_.enter_room->join_end) {
    ClearReport();
    LOG(WARNING) << ToString()
                 << " enter room not complete! discard completion report";
    if (on_discard_)
      on_discard_();
    return false;
  }
  FillUserInfoFromHost();
  PreparePathRecvAudioReport();
  PreparePathRecvVideoReport(host->GetJoinParams().recv_mode);
  // This assignment replaces the list, so it must come before PrepareNtpServiceCorrectionReport,
  // which appends to it. In the other order the NTP entries would be lost.
  report_.function_request_stats.assign(function_request_stats_.begin(),
                                        function_request_stats_.end());
  PrepareNtpServiceCorrectionReport();
  report_.error_codes.assign(error_codes_.begin(), error_codes_.end());
  // The endpoint, room id and client address are filled only when still empty, so values already
  // gathered win over what the host says now.
  if (!report_.access_ip || !report_.access_port)
    FillAccessEndpoint();
  if (!report_.room_id)
    report_.room_id = RoomIdText();
  if (!report_.client_ip)
    report_.client_ip = host->GetClientAddress();
  report_.report_time_ms = internal::GetNtpTime();
  report_.random = NextRandom();
  PrepareRemoteVideoStats();

  uint32_t expected = 0;
  uint32_t successful = 0;
  if (mavel::LogUploaderInterface* uploader =
          mavel::LogUploaderInterface::GetInstance()) {
    for (const auto& stats : uploader->GetUploadStats()) {
      expected += stats.expected_upload_count;
      successful += stats.successful_upload_count;
    }
  }
  report_.success_rates.emplace_back(expected, successful);

  if (report_.basic && report_.basic->duration_ms &&
      *report_.basic->duration_ms > kSessionUsageMinMs) {
    report_.function_infos = function_using_monitor_.GetFunctionUsingInfos();
  }
  if (report_.basic) {
    for (const auto& info : core::ZyThreadManager::GetExceptionInfos()) {
      if (report_.basic->exceptional_threads.size() >= kMaxExceptionalThreads)
        break;
      CompletionExceptionalThreadsInfo record;
      record.business_id = static_cast<uint32_t>(info.business_id);
      record.watchdog_option = static_cast<uint32_t>(info.watch_option);
      record.value = info.max_value;
      record.count = info.count;
      report_.basic->exceptional_threads.push_back(record);
    }
  }
  // Scoring runs before the cap below and so is given the uncapped field_2. The cap then lowers
  // 3500 to 2000 and leaves 2000 or less alone.
  quality_score_.FillQosScoreReport(report_);
  if (report_.remote_all && report_.remote_all->field_2 &&
      *report_.remote_all->field_2 > kAudioDownlinkBlockMaxThresholdMs) {
    report_.remote_all->field_2 = kAudioDownlinkBlockMaxThresholdMs;
  }
  return true;
}

// The serialized payload becomes the content of a request, and the serialized request becomes the
// body of the packet. Identity, time and random number come from report_, with 0 for a missing
// one, so SendReportWithDelay must not clear report_ before this has run.
mavel::CopyOnWriteBuffer CompletionReporterImpl::BuildSsoRequestPacketBuffer(
    const mavel::CopyOnWriteBuffer& payload) const {
  CompletionReportRequest request;
  request.app_id = report_.app_id.value_or(0);
  request.tinyid =
      report_.user && report_.user->tinyid ? *report_.user->tinyid : 0;
  request.time = static_cast<uint32_t>(report_.report_time_ms.value_or(0));
  request.random = report_.random.value_or(0);
  request.content.content_type = 1001;
  request.content.payload = payload;
  const mavel::CopyOnWriteBuffer body = SerializeRecord(request);

  SsoRequestPacket packet;
  packet.version = 2000;
  packet.flag = 2;
  packet.kind = 30;
  // The mask drops the top bit and keeps seq within 31 bits: 0x80000005 becomes 5.
  packet.header.seq = request.random & 0x7fffffff;
  packet.header.app_id = request.app_id;
  // The app id is stored high byte first whatever the machine's byte order: 0x01020304 gives 1, 2,
  // 3, 4.
  packet.header.id[0] = static_cast<uint8_t>(request.app_id >> 24);
  packet.header.id[1] = static_cast<uint8_t>(request.app_id >> 16);
  packet.header.id[2] = static_cast<uint8_t>(request.app_id >> 8);
  packet.header.id[3] = static_cast<uint8_t>(request.app_id);
  packet.header.command = kQualityReportCommand;
  packet.header.command_length =
      static_cast<uint32_t>(packet.header.command.size());
  packet.body = body;
  return PackSsoRequestPacket(packet);
}

void CompletionReporterImpl::SendReportWithDelay(int64_t delay_ms) {
  if (!PrepareReport())
    return;
  quality_score_.ReportQualityScore(report_);
  const mavel::CopyOnWriteBuffer payload = SerializeRecord(report_);
  const mavel::CopyOnWriteBuffer packet = BuildSsoRequestPacketBuffer(payload);
  if (packet.size() != 0) {
    const char* data = packet.cdata<char>();
    if (delay_ms == 0) {
      channel()->SendPacket(data, packet.size(), true, false);
    } else {
      channel()->SendPacketWithDelay(
          data, packet.size(), true,
          mav_base::TimeDelta::FromMilliseconds(delay_ms));
    }
    if (on_send_)
      on_send_("report", delay_ms, payload, packet);
  }
  // Clearing happens even when the packet came out empty and nothing was sent, so this session's
  // figures do not run into the next report.
  function_using_monitor_.Clear();
  ClearReport();
}

void CompletionReporterImpl::SendReenterRoomReport() {
  Host* host = host_.get();
  if (!host || !current_reenter_path_)
    return;
  if (!report_.user) {
    finished_reenter_paths_.clear();
    current_reenter_path_.reset();
    return;
  }
  // At the limit the current path is left out, but the stored ones are still sent below. An access
  // address that is not IPv4 leaves the path's address and port as they were.
  if (finished_reenter_paths_.size() < kMaxReenterPaths) {
    const mav_base::Optional<mav_net::IPEndPoint> endpoint =
        host->GetAccessEndpoint();
    if (endpoint && endpoint->address().IsIPv4()) {
      current_reenter_path_->access_ip = PackIPv4(*endpoint);
      current_reenter_path_->access_port = endpoint->port();
    }
    finished_reenter_paths_.push_back(*current_reenter_path_);
  }
  // Time and random number are set once, outside the loop, so the batches of one call share them.
  PathReenterRoomReport reenter_report;
  reenter_report.app_id = host->GetJoinParams().app_id;
  reenter_report.user = report_.user;
  reenter_report.basic = report_.basic;
  reenter_report.report_time_ms = internal::GetNtpTime();
  reenter_report.random = NextRandom();
  reenter_report.room_id = RoomIdText();
  size_t next = 0;
  while (next < finished_reenter_paths_.size()) {
    const size_t end =
        std::min(next + kReenterPathsPerReport, finished_reenter_paths_.size());
    reenter_report.reenters.assign(finished_reenter_paths_.begin() + next,
                                   finished_reenter_paths_.begin() + end);
    // next moves on before the packet is checked, so the continue for an empty packet skips that
    // batch instead of looping on it forever.
    next = end;
    const mavel::CopyOnWriteBuffer payload = SerializeRecord(reenter_report);
    const mavel::CopyOnWriteBuffer packet =
        BuildSsoRequestPacketBuffer(payload);
    if (packet.size() == 0)
      continue;
    channel()->SendPacket(packet.cdata<char>(), packet.size(), true, false);
    if (on_send_)
      on_send_("reenter", 0, payload, packet);
  }
  finished_reenter_paths_.clear();
  current_reenter_path_.reset();
}

}  // namespace vexa
