#include "vexa/signal_manager/signal_keep_alive.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/threading/thread_task_runner_handle.h"
#include "mavel_base/log/log_uploader_interface.h"
#include "mavel_base/system/system_info.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/remote_channel_manager_proxy.h"
#include "vexa/channel/remote_message_channel.h"
#include "vexa/internal/internal_utils.h"
#include "vexa/internal/vexa_conversions.h"
#include "vexa/ping/ping_tool.h"
#include "vexa/signal/change_role_request.h"
#include "vexa/signal/control_requests.h"
#include "vexa/signal/custom_message_request.h"
#include "vexa/signal/enter_room_request.h"
#include "vexa/signal/enter_room_response.h"
#include "vexa/signal/heartbeat_request.h"
#include "vexa/signal/publish_cdn_stream_requests.h"
#include "vexa/signal/query_access_response.h"
#include "vexa/signal/query_config_response.h"
#include "vexa/signal/server_arq_response.h"
#include "vexa/signal/server_requests.h"
#include "vexa/signal/session_requests.h"
#include "vexa/signal/stats_report_request.h"
#include "vexa/signal_manager/signal_in_room_requests.h"
#include "vexa/signal_manager/signal_join_flow.h"
#include "vexa/signal_manager/signal_manager_common.h"
#include "vexa/signal_manager/signal_publishing.h"
#include "vexa/transport/transport_channel.h"

namespace vexa {

using namespace signal_manager_internal;

SignalKeepAlive::SignalKeepAlive(Host* host) : host_(host) {}

SignalKeepAlive::~SignalKeepAlive() = default;

void SignalKeepAlive::EndJoinPastDeadline(int32_t code,
                                          const std::string& message) {
  if (host_->state().switching_room) {
    host_->state().switching_room = false;
    if (host_->client())
      host_->client()->OnSwitchRoom(code, message, host_->role());
  } else if (host_->client()) {
    host_->client()->OnJoinRoom(code, message, host_->role());
  }
  // The join has failed: the first join ends here, so no later
  // time-out of another candidate reports it again.
  host_->state().first_join = false;
  host_->switch_role_controller()->HandleSwitchByReenterTimeout(code, message);
}

void SignalKeepAlive::HandleSignalTimeout(SignalTask* task) {
  const std::string message = kRequestTimeout;
  const uint32_t seq = task->seq();
  const int32_t cmd = task->cmd();
  host_->function_stats()->TrackCompletionFunctionRequestStats(cmd, false);
  if (cmd == 0x3001) {
    const mav_net::IPEndPoint endpoint = task->server();
    if (host_->room_state() != internal::kRoomStateRequestingAccessInfo) {
      // A query outliving its join (failed or answered) moves nothing on.
      host_->task_controller()->RemoveQueryAccessTask(seq, endpoint);
      return;
    }
    bool all = false;
    if (host_->IsFirstJoinOrSwitchingRoom() &&
        (host_->NowTicks() - host_->state().join_start_time).InMilliseconds() >
            kJoinDeadlineMs) {
      host_->room_state() = internal::kRoomStateNone;
      EndJoinPastDeadline(-3307, message);
      all = true;
    } else if (host_->signal_candidates().IsAllPrimaryCandidateUnreachable(
                   endpoint)) {
      LOG(WARNING) << host_->Prefix()
                   << "All primary candidate unreachable, current:"
                   << endpoint.ToString() << " seq:" << seq;
      host_->switch_role_controller()->HandleSwitchByReenterTimeout(-3307,
                                                                    message);
      if (!host_->state().fixed_protocol) {
        host_->state().protocol =
            host_->state().protocol == kTransportProtocolUdp
                ? kTransportProtocolTcp
                : kTransportProtocolUdp;
      }
      host_->room_state() = internal::kRoomStateNone;
      ScheduleReconnect(mav_base::TimeDelta::FromSeconds(1), false, true);
      all = true;
    } else {
      RequestToNextServer(endpoint);
    }
    LOG(INFO) << host_->Prefix() << "Remove QUERY_ACCESS_REQUEST. all:" << all
              << ", seq: " << seq << ", addr:" << endpoint.ToString();
    if (!all) {
      host_->task_controller()->RemoveQueryAccessTask(seq, endpoint);
    } else {
      // Every query of this join is over: none may time out later.
      host_->access_query_task().reset();
      host_->task_controller()->RemoveTaskByCmd(0x3001);
    }
    return;
  }
  if (cmd == 0x2001) {
    HandleEnterRoomTimeout(message);
  } else if (cmd == AuxVideoRequest::kCmd) {
    host_->in_room().HandleAuxVideoSeatResponse(
        static_cast<AuxVideoSeatTask*>(task)->request_type(), -102015,
        kAuxSeatTimeout);
  } else if (cmd == 0x200D) {
    if (host_->room_state() != internal::kRoomStateRequestingAccessInfo &&
        host_->room_state() != internal::kRoomStateRequestingJoinRoom) {
      LOG(WARNING) << host_->Prefix() << "RequestQuitRoom timeout";
      if (host_->quit_reason().load() != 3) {
        host_->AddKeyPathPoint(kKppLeft, -6);
        host_->room_state() = internal::kRoomStateLeftRoom;
        OnLeftRoomIfOwed();
        // The task goes with every channel: nothing is left to remove.
        host_->task_controller()->ClearTasks(false);
        host_->DestroyAllNetworkChannels();
        return;
      }
    }
  } else if (cmd == 0x2017) {
    host_->in_room().NotifyJoinOtherRoomResult(
        SignalInRoomRequests::CrossRoomParamsOf(task), -3326, message);
  } else if (cmd == 0x2019) {
    host_->in_room().NotifyLeaveOtherRoomResult(
        SignalInRoomRequests::CrossRoomParamsOf(task), -3327, message);
  } else if (cmd == 0x201D || cmd == 0x203D) {
    host_->switch_role_controller()->HandleChangeRoleResponse(-6, message);
  } else if (cmd == 0x2025 || cmd == 0x2027) {
    host_->mixed_transcoding()->ProcessMixedTranscodingResponse(
        cmd == 0x2025, static_cast<MixedTranscodingErrorCode>(5), message);
  } else if (cmd == 0x2021 || cmd == 0x2023 || cmd == 0x2029 || cmd == 0x202B ||
             cmd == 0x2033 || cmd == 0x2035 || cmd == 0x2037) {
    host_->publishing().HandlePublishingTimeout(task);
  }
  std::unique_ptr<SignalTask> owned =
      host_->task_controller()->RemoveTaskBySeq(seq);
  host_->task_controller()->ExecuteNextSequencedTaskIfNeeded(owned.get());
}

void SignalKeepAlive::RequestToNextServer(const mav_net::IPEndPoint& endpoint) {
  SignalManager::ServerCandidate next;
  if (host_->signal_candidates().RemoveRequestingPrimaryCandidate(endpoint))
    next = host_->signal_candidates().GetNextPrimaryCandidate();
  else if (host_->signal_candidates().RemoveRequestingSecondaryCandidate(
               endpoint))
    next = host_->signal_candidates().GetNextSecondaryCandidate();
  if (next.protocol != 0 && host_->access_query_task()) {
    host_->join_flow().RequestInfoToServer(
        host_->access_query_task()->seq(),
        static_cast<uint32_t>(host_->access_query_task()->cmd()),
        host_->access_query_task()->packet(), next);
    return;
  }
  LOG(INFO) << host_->Prefix()
            << "Stop to request to next server, address:" << endpoint.ToString()
            << (host_->access_query_task() ? "" : " no pendding");
}

void SignalKeepAlive::HandleEnterRoomTimeout(const std::string& message) {
  if (host_->state().leave_pending) {
    if (host_->local_channel_manager())
      host_->local_channel_manager()->Stop();
    host_->state().leave_pending = false;
    host_->room_state() = internal::kRoomStateLeftRoom;
    if (host_->quit_reason().load() != 3 &&
        host_->state().left_room_callback_owed) {
      host_->state().left_room_callback_owed = false;
      if (host_->client())
        host_->client()->OnLeftRoom();
    }
    return;
  }
  if (host_->join_flow().TryEnterRoom())
    return;
  host_->room_state() = internal::kRoomStateNone;
  if (host_->IsFirstJoinOrSwitchingRoom() &&
      (host_->NowTicks() - host_->state().join_start_time).InMilliseconds() >
          kJoinDeadlineMs) {
    EndJoinPastDeadline(-3308, message);
    if (host_->ping_tool())
      host_->ping_tool()->SignalTimeOut();
    return;
  }
  host_->switch_role_controller()->HandleSwitchByReenterTimeout(-3308, message);
  ScheduleReconnect(mav_base::TimeDelta::FromSeconds(1), false, true);
}

void SignalKeepAlive::ScheduleReconnect(mav_base::TimeDelta delay,
                                        bool keep_enter_room,
                                        bool keep_remote_info) {
  LOG(INFO) << host_->Prefix() << "EnterRoom reason: "
            << EnterRoomReasonToString(host_->state().enter_room_reason)
            << " state:" << internal::RoomStateToString(host_->room_state());
  if (host_->room_state() == internal::kRoomStateLeftRoom ||
      host_->room_state() == internal::kRoomStateReconnectScheduled) {
    return;
  }
  const mav_base::TimeTicks now = host_->NowTicks();
  if (host_->state().first_reconnect_failure_time.is_null()) {
    host_->state().first_reconnect_failure_time = now;
  } else if ((now - host_->state().first_reconnect_failure_time)
                 .InMilliseconds() > kReconnectGiveUpMs) {
    GiveUpReconnecting();
    return;
  }
  host_->room_state() = internal::kRoomStateReconnectScheduled;
  if (host_->local_channel_manager())
    host_->local_channel_manager()->Pause();
  mav_base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(&SignalKeepAlive::DoReconnect,
                         weak_factory_.GetWeakPtr(), keep_enter_room,
                         keep_remote_info),
      delay);
  host_->AddKeyPathPoint(kKppReconnect, host_->state().enter_room_reason);
}

void SignalKeepAlive::GiveUpReconnecting() {
  LOG(ERROR) << host_->Prefix()
             << "Network: reconnection continues to fail, room left";
  // Left for good: a later failure finds LeftRoom and schedules nothing,
  // so the error below is told once.
  host_->Reset(false, false);
  if (host_->local_channel_manager())
    host_->local_channel_manager()->Stop();
  host_->DestroyAllNetworkChannels();
  host_->room_state() = internal::kRoomStateLeftRoom;
  if (host_->client())
    host_->client()->OnError(-3301, "reconnection continues to fail");
}

void SignalKeepAlive::DoReconnect(bool keep_enter_room, bool keep_remote_info) {
  // The reset drops every in-room request. The publishing ones end as their
  // time-outs would, as the publish-media-stream tasks do inside the reset:
  // each is reported, once the reset is done.
  std::vector<std::unique_ptr<SignalTask>> dropped =
      host_->publishing().TakePublishingTasks();
  host_->Reset(keep_enter_room, keep_remote_info);
  for (const std::unique_ptr<SignalTask>& task : dropped)
    host_->publishing().EndDroppedPublishingTask(task.get());
  dropped.clear();
  host_->join_flow().RequestAccessServerInfo(host_->state().join_params);
}

void SignalKeepAlive::QueryRetryInterval(uint32_t cmd,
                                         int32_t* retry_count,
                                         int32_t* interval_ms,
                                         uint32_t retry_index) {
  if (!host_->state().signal_request_control)
    return;
  const internal::SignalRequestControl& control =
      *host_->state().signal_request_control;
  if (control.default_interval == 0xFFFFFFFF) {
    *retry_count = 0;
    return;
  }
  int64_t candidate = *interval_ms;
  if (control.default_interval != 0)
    candidate = control.default_interval;
  for (const internal::SignalControl& entry : control.controls) {
    if (entry.cmd != cmd)
      continue;
    if (entry.interval == 0xFFFFFFFF) {
      *retry_count = 0;
      return;
    }
    if (entry.interval != 0) {
      candidate = entry.interval;
    } else if (!entry.interval_list.empty()) {
      const size_t length = entry.interval_list.size();
      if (retry_index == 0) {
        *retry_count = static_cast<int32_t>(length);
        candidate = entry.interval_list[0];
      } else if (length >= retry_index) {
        candidate = entry.interval_list[length - retry_index];
      }
    }
    break;
  }
  if (candidate >= 100 && candidate <= 10000)
    *interval_ms = static_cast<int32_t>(candidate);
}

uint32_t SignalKeepAlive::CurrentNetworkType() const {
  return host_->network_type_source() ? host_->network_type_source()()
                                      : mavel::SystemInfo::GetNetworkType();
}

void SignalKeepAlive::AddRttObserver(RttObserver* observer) {
  if (observer && !rtt_observers_.HasObserver(observer))
    rtt_observers_.AddObserver(observer);
}

void SignalKeepAlive::RemoveRttObserver(RttObserver* observer) {
  rtt_observers_.RemoveObserver(observer);
}

void SignalKeepAlive::NotifyRtt(int rtt) {
  smoothed_rtt_ms_ = smoothed_rtt_ms_ == 0
                         ? rtt
                         : static_cast<int>(0.5 * rtt + 0.5 * smoothed_rtt_ms_);
  if (host_->remote_channel_manager())
    host_->remote_channel_manager()->UpdateRtt(smoothed_rtt_ms_);
  for (RttObserver& observer : rtt_observers_)
    observer.OnRttUpdated(smoothed_rtt_ms_);
}

void SignalKeepAlive::StartHeartbeat() {
  host_->state().rtt_ms = 0;
  host_->state().expected_packets = host_->state().received_packets = 0;
  last_heartbeat_answer_ms_ = 0;
  server_time_ = 0;
  heartbeat_misses_ = 0;
  heartbeat_ticks_ = 0;
  const uint64_t generation = ++heartbeat_generation_;
  mav_base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(&SignalKeepAlive::DoHeartbeat,
                         weak_factory_.GetWeakPtr(), generation),
      mav_base::TimeDelta::FromMilliseconds(kHeartbeatIntervalMs));
}

void SignalKeepAlive::StopHeartbeat() {
  ++heartbeat_generation_;
  host_->state().rtt_ms = 0;
  host_->state().expected_packets = host_->state().received_packets = 0;
  last_heartbeat_answer_ms_ = 0;
  server_time_ = 0;
  heartbeat_misses_ = 0;
  heartbeat_ticks_ = 0;
}

void SignalKeepAlive::DoHeartbeat(uint64_t generation) {
  if (generation != heartbeat_generation_)
    return;
  mav_base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(&SignalKeepAlive::DoHeartbeat,
                         weak_factory_.GetWeakPtr(), generation),
      mav_base::TimeDelta::FromMilliseconds(kHeartbeatIntervalMs));
  CheckNetworkQuality();
  const int64_t now = host_->NowMs();
  if (now - last_heartbeat_answer_ms_ > kHeartbeatStaleMs)
    ++heartbeat_misses_;
  const bool tcp = host_->state().entered_protocol.value_or(
                       host_->state().protocol) == kTransportProtocolTcp;
  const int64_t since_packet =
      host_->state().last_packet_receive_time.is_null()
          ? std::numeric_limits<int64_t>::max()
          : (host_->NowTicks() - host_->state().last_packet_receive_time)
                .InMilliseconds();
  if (heartbeat_misses_ >= (tcp ? kHeartbeatMissesTcp : kHeartbeatMissesUdp) &&
      host_->state().connection_state == kConnectionStateConnected &&
      since_packet > kNoPacketRejoinMs) {
    LOG(WARNING) << host_->Prefix()
                 << "Network: Heartbeat timeout observed, schedule to re-join";
    host_->SetConnectionState(kConnectionStateDisconnected);
    host_->state().enter_room_reason = kEnterRoomReasonTimeout;
    ScheduleReconnect(mav_base::TimeDelta(), false, true);
    if (host_->ping_tool())
      host_->ping_tool()->SignalTimeOut();
    host_->state().pending_event_reports.emplace_back(kEventHeartbeatTimeout,
                                                      internal::GetNtpTime());
    host_->AddKeyPathPoint(kKppTimeoutRejoin, 0);
    return;
  }
  UpdateNetworkType();
  if (host_->room_state() != internal::kRoomStateJoinedRoom)
    return;
  const int background = host_->background_source()
                             ? host_->background_source()()
                             : SignalManager::GetAppBackgroundState();
  if (background != app_background_state_) {
    app_background_state_ = background;
    EventReport report(kEventBackground, internal::GetNtpTime());
    report.param1 = static_cast<uint32_t>(background);
    host_->state().pending_event_reports.push_back(report);
    host_->AddKeyPathPoint(kKppBackground, background);
    host_->stats_collector()->SetAppStage(
        static_cast<AppStageEvent>(background));
  }
  const uint8_t ticks_before = heartbeat_ticks_++;
  if (host_->state().connection_state == kConnectionStateConnected &&
      host_->remote_channel_manager()) {
    host_->remote_channel_manager()->GetStats(
        mav_base::BindOnce(
            [](mav_base::WeakPtr<SignalKeepAlive> weak,
               std::vector<RemoteChannelStats> stats) {
              if (weak)
                weak->OnGotRemoteChannelStats(stats);
            },
            weak_factory_.GetWeakPtr()),
        ticks_before < 3);
  } else {
    OnGotRemoteChannelStats({});
  }
  host_->DoPerformanceCheck();
}

void SignalKeepAlive::OnGotRemoteChannelStats(
    const std::vector<RemoteChannelStats>& remotes) {
  if (host_->room_state() != internal::kRoomStateJoinedRoom ||
      !host_->state().entered_channel_id)
    return;
  const std::vector<LocalChannelStats> locals =
      host_->local_channel_manager()
          ? host_->local_channel_manager()->GetStats()
          : std::vector<LocalChannelStats>();
  DoHeartbeatReport(remotes, locals);
  // Packet statistics every second, the full set every 2 s.
  if (heartbeat_ticks_ % 2 == 1)
    host_->stats_collector()->CollectLocalStreamPacketStats(locals);
  if (heartbeat_ticks_ > 3) {
    heartbeat_ticks_ = 0;
    host_->stats_collector()->CollectStats(locals, remotes);
  }
}

NetStats SignalKeepAlive::GetNetStats(uint32_t value1, uint32_t value2) {
  NetStats net;
  if (host_->transport()) {
    const TransportChannel::TrafficStats traffic =
        host_->transport()->GetStats();
    net.send_bps = static_cast<uint32_t>(
        std::min<uint64_t>(traffic.send_rate, 0xFFFFFFFFu));
    net.recv_bps = static_cast<uint32_t>(
        std::min<uint64_t>(traffic.recv_rate, 0xFFFFFFFFu));
  }
  net.rtt_ms = static_cast<uint32_t>(std::max(host_->state().rtt_ms, 0));
  net.remote_counter_1 = value1;
  net.remote_counter_2 = value2;
  return net;
}

void SignalKeepAlive::DoHeartbeatReport(
    const std::vector<RemoteChannelStats>& remotes,
    const std::vector<LocalChannelStats>& locals) {
  if (!host_->state().entered_channel_id)
    return;
  const StatsCollector::StatsForHeartbeat stats =
      host_->stats_collector()->GetStatsForHeartbeat(locals, remotes);
  mav_base::Optional<AudioStats> audio;
  if (stats.audio_bitrate) {
    AudioStats a;
    a.values[0] = *stats.audio_bitrate;
    for (int i = 0; i < 4; ++i)
      a.values[i + 1] = stats.audio_values[i];
    audio = a;
  }
  BandwidthStats bandwidth;
  bandwidth.bandwidth = stats.estimated_bandwidth;
  SysLoadStats load;
  load.cpu_load = stats.system_cpu;
  // The heartbeat report: the RTT record and the network figures.
  internal::RttRequest rtt;
  rtt.server_time = server_time_;
  rtt.since_response_ms =
      last_heartbeat_answer_ms_ == 0
          ? 0
          : static_cast<uint32_t>(host_->NowMs() - last_heartbeat_answer_ms_);
  rtt.send_time_ms = static_cast<uint64_t>(host_->NowMs());
  const NetStats net =
      GetNetStats(stats.expected_packets, stats.received_packets);
  HeartbeatRequest::Builder builder;
  builder.sdk_app_id = host_->state().join_params.sdk_app_id;
  const uint32_t seq = host_->NextSeq();
  builder.SetSeq(seq)
      .SetTinyId(host_->state().tinyid)
      .SetRoomId(host_->state().room_id)
      .SetRoomIndex(host_->state().room_index)
      .SetLocationId(host_->state().location_id);
  builder.SetAudioStats(audio)
      .SetVideoStats(stats.video_stats)
      .SetNetStats(net)
      .SetSysLoadStats(load)
      .SetBandwidthStats(bandwidth)
      .SetRttRequest(rtt);
  host_->SendOnServerChannel(builder.Build().TakeBuffer(), 0x2003, seq, 0);
}

void SignalKeepAlive::HandleHeartbeatResponse(
    const mavel::CopyOnWriteBuffer& body,
    mav_base::TimeTicks time) {
  HeartbeatResponse response;
  if (!response.Init(body))
    return;
  const uint64_t counters = response.GetPacketRecvStats();
  host_->state().expected_packets = static_cast<uint32_t>(counters);
  host_->state().received_packets = static_cast<uint32_t>(counters >> 32);
  last_heartbeat_answer_ms_ = (time - mav_base::TimeTicks()).InMilliseconds();
  const RttResponse record = response.GetRttResponse();
  server_time_ = record.server_time;
  int32_t rtt = static_cast<int32_t>(
      static_cast<uint32_t>(last_heartbeat_answer_ms_) -
      static_cast<uint32_t>(record.send_time_ms) - record.holding_ms);
  if (rtt < 0 || rtt > kBadRttMs) {
    LOG(WARNING) << host_->Prefix() << "Bad rtt(ms): " << rtt;
    if (rtt < 0)
      rtt = 10;
  }
  NotifyRtt(rtt);
  host_->state().rtt_ms = rtt;
  host_->state().quality.rtt = rtt;
  int loss = 0;
  if (host_->state().expected_packets > host_->state().received_packets) {
    loss = static_cast<int>(
        static_cast<uint64_t>(host_->state().expected_packets -
                              host_->state().received_packets) *
        100 / host_->state().expected_packets);
  }
  host_->state().quality.loss = loss;
  if (host_->local_channel_manager())
    host_->local_channel_manager()->UpdateLoss(loss);
  heartbeat_misses_ = 0;
  if (host_->state().server_type != 1 && host_->local_channel_manager())
    host_->local_channel_manager()->OnRemoteStatsReceived(&response);
}

void SignalKeepAlive::CheckNetworkQuality() {
  const int level =
      host_->state().chorus
          ? host_->state().quality.CalculateQualityInChorusScene()
          : host_->state().quality.CalculateQualityInGeneralScene();
  host_->state().quality.quality = internal::CalculateNetworkQuality(
      last_heartbeat_answer_ms_, level, host_->NowMs());
  if (host_->ping_tool())
    host_->ping_tool()->UpdateNetworkQuality(
        static_cast<uint32_t>(host_->state().quality.quality));
}

void SignalKeepAlive::UpdateNetworkType() {
  if (host_->state().bgp)
    return;
  const uint32_t type = CurrentNetworkType();
  if (!network_type_known_) {
    network_type_known_ = true;
    network_type_ = type;
    return;
  }
  if (type == network_type_)
    return;
  if (type != 0 && network_type_ != 0) {
    LOG(INFO) << host_->Prefix() << "Reenterroom for network type changed";
    host_->state().enter_room_reason = kEnterRoomReasonSwitchNetType;
    ScheduleReconnect(mav_base::TimeDelta::FromMilliseconds(kNetTypeRejoinMs),
                      false, true);
  }
  LOG(INFO) << host_->Prefix() << "Network: NetType switch from "
            << NetworkTypeName(network_type_) << " to "
            << NetworkTypeName(type);
  network_type_ = type;
}

void SignalKeepAlive::OnMediaReceiving() {
  host_->state().last_packet_receive_time = host_->NowTicks();
}

void SignalKeepAlive::UpdatePrivateMapKey(const std::string& key) {
  if (key.empty())
    return;
  host_->state().join_params.private_map_key = key;
}

void SignalKeepAlive::OnTransportChannelError(uint32_t channel_id) {
  if (!host_->state().entered_channel_id ||
      *host_->state().entered_channel_id != channel_id ||
      host_->room_state() != internal::kRoomStateJoinedRoom) {
    if (SignalTask* task =
            host_->task_controller()->PeekTaskByChannelId(channel_id))
      HandleSignalTimeout(task);
    return;
  }
  LOG(WARNING) << host_->Prefix()
               << "Network: Channel error observed, schedule to re-join";
  host_->SetConnectionState(kConnectionStateDisconnected);
  host_->state().enter_room_reason = kEnterRoomReasonTimeout;
  ScheduleReconnect(mav_base::TimeDelta(), false, true);
  host_->AddKeyPathPoint(kKppTimeoutRejoin, 0);
}

void SignalKeepAlive::OnLeftRoomIfOwed() {
  if (!host_->state().left_room_callback_owed)
    return;
  host_->state().left_room_callback_owed = false;
  if (host_->client())
    host_->client()->OnLeftRoom();
}

void SignalKeepAlive::LeaveRoom(uint32_t quit_reason, bool skip_clean_up) {
  host_->AddKeyPathPoint(kKppLeave, 0);
  host_->state().switching_room = false;
  if (quit_reason == 1)
    host_->state().left_room_callback_owed = true;
  if (host_->room_state() == internal::kRoomStateRequestingJoinRoom) {
    LOG(INFO) << host_->Prefix() << "Joining - Hold the leave request";
    host_->Reset(true, false);
    host_->state().leave_pending = true;
    const uint64_t generation = ++host_->state().leave_generation;
    mav_base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
        FROM_HERE,
        mav_base::BindOnce(&SignalKeepAlive::QuitLeavePending,
                           weak_factory_.GetWeakPtr(), generation),
        mav_base::TimeDelta::FromMilliseconds(kLeaveHoldMs));
  } else if (host_->room_state() == internal::kRoomStateJoinedRoom) {
    host_->Reset(false, false);
    host_->quit_reason().exchange(quit_reason);
    RequestLeaveRoom();
    if (quit_reason == 1) {
      if (host_->state().log_upload_mode != kLogUploadModeSkip)
        StartLogUploading();
      host_->AddKeyPathPoint(kKppLeft, 0);
    }
  } else {
    LOG(INFO) << host_->Prefix() << "Not Joined/Joining - OnLeftRoom()";
    host_->AddKeyPathPoint(kKppLeft, 5101);
    host_->Reset(false, false);
    host_->room_state() = internal::kRoomStateLeftRoom;
    OnLeftRoomIfOwed();
  }
  if (!skip_clean_up)
    CleanUpOnLeaveRoom();
}

void SignalKeepAlive::RequestLeaveRoom() {
  host_->room_state() = internal::kRoomStateRequestingLeaveRoom;
  const uint32_t seq = host_->NextSeq();
  const uint32_t reason = host_->quit_reason().load();
  QuitRoomRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  builder.SetReason(static_cast<int32_t>(reason));
  mavel::Buffer frame = builder.Build().TakeBuffer();
  host_->AddKeyPathPoint(kKppQuitSent, 0);
  if (reason == 2) {
    host_->SendOnServerChannel(frame, 0x200D, seq, 0);
  } else if (host_->state().entered_channel_id &&
             host_->state().access_server) {
    mavel::CopyOnWriteBuffer packet =
        host_->BuildPacket(frame.data(), frame.size(), /*force_encrypt=*/false);
    auto task = std::make_unique<SignalTask>(host_->task_client(), seq, 0x200D,
                                             host_->logger(), false,
                                             host_->tick_clock());
    task->Init(
        packet, *host_->state().access_server,
        *host_->state().entered_channel_id,
        host_->state().entered_protocol.value_or(host_->state().protocol));
    host_->task_controller()->QueueTask(std::move(task));
  }
  if (reason != 3) {
    host_->state().pending_event_reports.emplace_back(kEventQuit,
                                                      internal::GetNtpTime());
    host_->RequestStatsReport(mav_base::nullopt, {});
  }
}

void SignalKeepAlive::QuitLeavePending(uint64_t generation) {
  if (generation != host_->state().leave_generation)
    return;
  if (host_->state().leave_pending) {
    host_->state().leave_pending = false;
    host_->Reset(false, false);
    host_->room_state() = internal::kRoomStateLeftRoom;
    CleanUpOnLeaveRoom();
  }
  OnLeftRoomIfOwed();
}

void SignalKeepAlive::CleanUpOnLeaveRoom() {
  if (host_->logger())
    host_->logger()->Reset();
  host_->state().qos_app_scene = 0;
  host_->state().explicit_qos_app_scene = 0;
  host_->state().qos_scene_from_server = false;
  host_->state().first_reconnect_failure_time = mav_base::TimeTicks();
  if (host_->state().chorus) {
    host_->state().chorus = false;
    if (host_->remote_channel_manager())
      host_->remote_channel_manager()->EnableChorus(false);
    host_->stats_collector()->EnableChorus(false);
  }
  if (host_->local_channel_manager())
    host_->local_channel_manager()->Stop();
  host_->message_channel().reset();
  if (host_->ping_tool())
    host_->ping_tool()->Stop();
  host_->state().main_cdn_stream_id.reset();
  host_->state().sub_cdn_stream_id.reset();
  host_->state().cdn_publishing_pending = false;
  host_->state().third_party_cdn_pending = false;
  host_->state().ability_change_pending = false;
  host_->state().cdn_callback_owed = false;
  host_->state().third_party_cdn_callback_owed = false;
  host_->state().third_party_cdn = ThirdPartyCdnConfig();
  host_->state().key_frame_sources.clear();
  const internal::PlatformSettings defaults;
  host_->state().platform_settings.value_1 = defaults.value_1;
  host_->state().platform_settings.value_2 = defaults.value_2;
  host_->switch_role_controller()->ResetAllState();
  host_->signal_candidates().Reset();
  // A leave held during the enter keeps its timer: it is what ends it.
  if (!host_->state().leave_pending)
    ++host_->state().leave_generation;
}

void SignalKeepAlive::UploadLastFailedLog() {
  AppTerminateManager::SetInstanceInfo(
      host_->state().join_params.sdk_app_id, host_->join_flow().RoomIdText(),
      host_->state().join_params.user_id,
      host_->state().join_params.role == kVexaRoleAnchor ? "Anchor"
                                                         : "Audience");
  if (host_->state().log_upload_mode != kLogUploadModeOnJoinAndQuitRoom)
    return;
  if (mavel::LogUploaderInterface* uploader =
          mavel::LogUploaderInterface::GetInstance()) {
    uploader->UploadLastFailedLogFile(kLastFailedLogDelayMs);
  }
}

void SignalKeepAlive::StartLogUploading() {
  const std::string role = host_->state().join_params.role == kVexaRoleAnchor
                               ? "Anchor"
                               : "Audience";
  AppTerminateManager::RemoveInstanceInfo(
      host_->state().join_params.sdk_app_id, host_->join_flow().RoomIdText(),
      host_->state().join_params.user_id, role);
  mavel::LogUploaderInterface* uploader =
      mavel::LogUploaderInterface::GetInstance();
  if (!uploader)
    return;
  mavel::LogUploaderInterface::InstanceInfo info;
  info.sdkappid = host_->state().join_params.sdk_app_id;
  info.main_key = host_->join_flow().RoomIdText();
  info.sub_key = host_->state().join_params.user_id;
  info.role = role;
  uploader->StartUploading(info);
}

void SignalKeepAlive::HandleQuitRoomResponse() {
  if (host_->room_state() != internal::kRoomStateRequestingLeaveRoom)
    return;
  host_->room_state() = internal::kRoomStateLeftRoom;
  EventReport report(kEventQuit, internal::GetNtpTime());
  report.param1 = 2;
  host_->state().pending_event_reports.push_back(report);
  host_->RequestStatsReport(mav_base::nullopt, {});
  host_->task_controller()->ClearTasks(false);
  host_->DestroyAllNetworkChannels();
  host_->AddKeyPathPoint(kKppLeft, 0);
  OnLeftRoomIfOwed();
}

void SignalKeepAlive::RequestFullSync(uint32_t sync_seq) {
  if (host_->room_state() != internal::kRoomStateJoinedRoom ||
      !host_->state().entered_channel_id || !host_->state().access_server) {
    return;
  }
  const uint32_t seq = host_->NextSeq();
  FullSyncRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  builder.SetSyncSeq(sync_seq);
  mavel::Buffer frame = builder.Build().TakeBuffer();
  mavel::CopyOnWriteBuffer packet =
      host_->BuildPacket(frame.data(), frame.size(), /*force_encrypt=*/false);
  auto task =
      std::make_unique<SignalTask>(host_->task_client(), seq, 0x210C,
                                   host_->logger(), false, host_->tick_clock());
  task->Init(packet, *host_->state().access_server,
             *host_->state().entered_channel_id,
             host_->state().entered_protocol.value_or(host_->state().protocol));
  host_->task_controller()->QueueTask(std::move(task));
}

void SignalKeepAlive::HandleFullSyncResponse(
    const mavel::CopyOnWriteBuffer& body) {
  FullSyncResponse response;
  if (!response.Init(body))
    return;
  host_->remote_user_manager().HandleFullSyncResponse(&response);
}

}  // namespace vexa
