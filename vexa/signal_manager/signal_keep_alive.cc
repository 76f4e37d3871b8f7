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

SignalKeepAlive::SignalKeepAlive(SignalManager* manager) : manager_(manager) {}

SignalKeepAlive::~SignalKeepAlive() = default;

void SignalKeepAlive::EndJoinPastDeadline(int32_t code,
                                          const std::string& message) {
  if (manager_->room_state_.switching_room) {
    manager_->room_state_.switching_room = false;
    if (manager_->client_)
      manager_->client_->OnSwitchRoom(code, message, manager_->role());
  } else if (manager_->client_) {
    manager_->client_->OnJoinRoom(code, message, manager_->role());
  }
  // The join has failed: the first join ends here, so no later
  // time-out of another candidate reports it again.
  manager_->room_state_.first_join = false;
  manager_->switch_role_controller_->HandleSwitchByReenterTimeout(code,
                                                                  message);
}

void SignalKeepAlive::HandleSignalTimeout(SignalTask* task) {
  const std::string message = kRequestTimeout;
  const uint32_t seq = task->seq();
  const int32_t cmd = task->cmd();
  manager_->function_stats_->TrackCompletionFunctionRequestStats(cmd, false);
  if (cmd == 0x3001) {
    const mav_net::IPEndPoint endpoint = task->server();
    if (manager_->state_ != internal::kRoomStateRequestingAccessInfo) {
      // A query outliving its join (failed or answered) moves nothing on.
      manager_->task_controller_->RemoveQueryAccessTask(seq, endpoint);
      return;
    }
    bool all = false;
    if (manager_->IsFirstJoinOrSwitchingRoom() &&
        (manager_->NowTicks() - manager_->room_state_.join_start_time)
                .InMilliseconds() > kJoinDeadlineMs) {
      manager_->state_ = internal::kRoomStateNone;
      EndJoinPastDeadline(-3307, message);
      all = true;
    } else if (manager_->signal_candidates_.IsAllPrimaryCandidateUnreachable(
                   endpoint)) {
      LOG(WARNING) << manager_->Prefix()
                   << "All primary candidate unreachable, current:"
                   << endpoint.ToString() << " seq:" << seq;
      manager_->switch_role_controller_->HandleSwitchByReenterTimeout(-3307,
                                                                      message);
      if (!manager_->room_state_.fixed_protocol) {
        manager_->room_state_.protocol =
            manager_->room_state_.protocol == kTransportProtocolUdp
                ? kTransportProtocolTcp
                : kTransportProtocolUdp;
      }
      manager_->state_ = internal::kRoomStateNone;
      ScheduleReconnect(mav_base::TimeDelta::FromSeconds(1), false, true);
      all = true;
    } else {
      RequestToNextServer(endpoint);
    }
    LOG(INFO) << manager_->Prefix()
              << "Remove QUERY_ACCESS_REQUEST. all:" << all << ", seq: " << seq
              << ", addr:" << endpoint.ToString();
    if (!all) {
      manager_->task_controller_->RemoveQueryAccessTask(seq, endpoint);
    } else {
      // Every query of this join is over: none may time out later.
      manager_->access_query_task_.reset();
      manager_->task_controller_->RemoveTaskByCmd(0x3001);
    }
    return;
  }
  if (cmd == 0x2001) {
    HandleEnterRoomTimeout(message);
  } else if (cmd == AuxVideoRequest::kCmd) {
    manager_->in_room_->HandleAuxVideoSeatResponse(
        static_cast<AuxVideoSeatTask*>(task)->request_type(), -102015,
        kAuxSeatTimeout);
  } else if (cmd == 0x200D) {
    if (manager_->state_ != internal::kRoomStateRequestingAccessInfo &&
        manager_->state_ != internal::kRoomStateRequestingJoinRoom) {
      LOG(WARNING) << manager_->Prefix() << "RequestQuitRoom timeout";
      if (manager_->quit_reason_.load() != 3) {
        manager_->AddKeyPathPoint(kKppLeft, -6);
        manager_->state_ = internal::kRoomStateLeftRoom;
        OnLeftRoomIfOwed();
        // The task goes with every channel: nothing is left to remove.
        manager_->task_controller_->ClearTasks(false);
        manager_->DestroyAllNetworkChannels();
        return;
      }
    }
  } else if (cmd == 0x2017) {
    manager_->in_room_->NotifyJoinOtherRoomResult(
        manager_->in_room_->CrossRoomParamsOf(task), -3326, message);
  } else if (cmd == 0x2019) {
    manager_->in_room_->NotifyLeaveOtherRoomResult(
        manager_->in_room_->CrossRoomParamsOf(task), -3327, message);
  } else if (cmd == 0x201D || cmd == 0x203D) {
    manager_->switch_role_controller_->HandleChangeRoleResponse(-6, message);
  } else if (cmd == 0x2025 || cmd == 0x2027) {
    manager_->mixed_transcoding_->ProcessMixedTranscodingResponse(
        cmd == 0x2025, static_cast<MixedTranscodingErrorCode>(5), message);
  } else if (cmd == 0x2021 || cmd == 0x2023 || cmd == 0x2029 || cmd == 0x202B ||
             cmd == 0x2033 || cmd == 0x2035 || cmd == 0x2037) {
    manager_->publishing_->HandlePublishingTimeout(task);
  }
  std::unique_ptr<SignalTask> owned =
      manager_->task_controller_->RemoveTaskBySeq(seq);
  manager_->task_controller_->ExecuteNextSequencedTaskIfNeeded(owned.get());
}

void SignalKeepAlive::RequestToNextServer(const mav_net::IPEndPoint& endpoint) {
  SignalManager::ServerCandidate next;
  if (manager_->signal_candidates_.RemoveRequestingPrimaryCandidate(endpoint))
    next = manager_->signal_candidates_.GetNextPrimaryCandidate();
  else if (manager_->signal_candidates_.RemoveRequestingSecondaryCandidate(
               endpoint))
    next = manager_->signal_candidates_.GetNextSecondaryCandidate();
  if (next.protocol != 0 && manager_->access_query_task_) {
    manager_->join_flow_->RequestInfoToServer(
        manager_->access_query_task_->seq(),
        static_cast<uint32_t>(manager_->access_query_task_->cmd()),
        manager_->access_query_task_->packet(), next);
    return;
  }
  LOG(INFO) << manager_->Prefix()
            << "Stop to request to next server, address:" << endpoint.ToString()
            << (manager_->access_query_task_ ? "" : " no pendding");
}

void SignalKeepAlive::HandleEnterRoomTimeout(const std::string& message) {
  if (manager_->room_state_.leave_pending) {
    if (manager_->local_channel_manager_)
      manager_->local_channel_manager_->Stop();
    manager_->room_state_.leave_pending = false;
    manager_->state_ = internal::kRoomStateLeftRoom;
    if (manager_->quit_reason_.load() != 3 &&
        manager_->room_state_.left_room_callback_owed) {
      manager_->room_state_.left_room_callback_owed = false;
      if (manager_->client_)
        manager_->client_->OnLeftRoom();
    }
    return;
  }
  if (manager_->join_flow_->TryEnterRoom())
    return;
  manager_->state_ = internal::kRoomStateNone;
  if (manager_->IsFirstJoinOrSwitchingRoom() &&
      (manager_->NowTicks() - manager_->room_state_.join_start_time)
              .InMilliseconds() > kJoinDeadlineMs) {
    EndJoinPastDeadline(-3308, message);
    if (manager_->ping_tool_)
      manager_->ping_tool_->SignalTimeOut();
    return;
  }
  manager_->switch_role_controller_->HandleSwitchByReenterTimeout(-3308,
                                                                  message);
  ScheduleReconnect(mav_base::TimeDelta::FromSeconds(1), false, true);
}

void SignalKeepAlive::ScheduleReconnect(mav_base::TimeDelta delay,
                                        bool keep_enter_room,
                                        bool keep_remote_info) {
  LOG(INFO) << manager_->Prefix() << "EnterRoom reason: "
            << EnterRoomReasonToString(manager_->room_state_.enter_room_reason)
            << " state:" << internal::RoomStateToString(manager_->state_);
  if (manager_->state_ == internal::kRoomStateLeftRoom ||
      manager_->state_ == internal::kRoomStateReconnectScheduled) {
    return;
  }
  const mav_base::TimeTicks now = manager_->NowTicks();
  if (manager_->room_state_.first_reconnect_failure_time.is_null()) {
    manager_->room_state_.first_reconnect_failure_time = now;
  } else if ((now - manager_->room_state_.first_reconnect_failure_time)
                 .InMilliseconds() > kReconnectGiveUpMs) {
    GiveUpReconnecting();
    return;
  }
  manager_->state_ = internal::kRoomStateReconnectScheduled;
  if (manager_->local_channel_manager_)
    manager_->local_channel_manager_->Pause();
  mav_base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(&SignalKeepAlive::DoReconnect,
                         weak_factory_.GetWeakPtr(), keep_enter_room,
                         keep_remote_info),
      delay);
  manager_->AddKeyPathPoint(kKppReconnect,
                            manager_->room_state_.enter_room_reason);
}

void SignalKeepAlive::GiveUpReconnecting() {
  LOG(ERROR) << manager_->Prefix()
             << "Network: reconnection continues to fail, room left";
  // Left for good: a later failure finds LeftRoom and schedules nothing,
  // so the error below is told once.
  manager_->Reset(false, false);
  if (manager_->local_channel_manager_)
    manager_->local_channel_manager_->Stop();
  manager_->DestroyAllNetworkChannels();
  manager_->state_ = internal::kRoomStateLeftRoom;
  if (manager_->client_)
    manager_->client_->OnError(-3301, "reconnection continues to fail");
}

void SignalKeepAlive::DoReconnect(bool keep_enter_room, bool keep_remote_info) {
  // The reset drops every in-room request. The publishing ones end as their
  // time-outs would, as the publish-media-stream tasks do inside the reset:
  // each is reported, once the reset is done.
  std::vector<std::unique_ptr<SignalTask>> dropped =
      manager_->publishing_->TakePublishingTasks();
  manager_->Reset(keep_enter_room, keep_remote_info);
  for (const std::unique_ptr<SignalTask>& task : dropped)
    manager_->publishing_->EndDroppedPublishingTask(task.get());
  dropped.clear();
  manager_->join_flow_->RequestAccessServerInfo(
      manager_->room_state_.join_params);
}

void SignalKeepAlive::QueryRetryInterval(uint32_t cmd,
                                         int32_t* retry_count,
                                         int32_t* interval_ms,
                                         uint32_t retry_index) {
  if (!manager_->room_state_.signal_request_control)
    return;
  const internal::SignalRequestControl& control =
      *manager_->room_state_.signal_request_control;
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
  return manager_->network_type_source_ ? manager_->network_type_source_()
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
  if (manager_->remote_channel_manager_)
    manager_->remote_channel_manager_->UpdateRtt(smoothed_rtt_ms_);
  for (RttObserver& observer : rtt_observers_)
    observer.OnRttUpdated(smoothed_rtt_ms_);
}

void SignalKeepAlive::StartHeartbeat() {
  manager_->room_state_.rtt_ms = 0;
  manager_->room_state_.expected_packets =
      manager_->room_state_.received_packets = 0;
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
  manager_->room_state_.rtt_ms = 0;
  manager_->room_state_.expected_packets =
      manager_->room_state_.received_packets = 0;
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
  const int64_t now = manager_->NowMs();
  if (now - last_heartbeat_answer_ms_ > kHeartbeatStaleMs)
    ++heartbeat_misses_;
  const bool tcp = manager_->room_state_.entered_protocol.value_or(
                       manager_->room_state_.protocol) == kTransportProtocolTcp;
  const int64_t since_packet =
      manager_->room_state_.last_packet_receive_time.is_null()
          ? std::numeric_limits<int64_t>::max()
          : (manager_->NowTicks() -
             manager_->room_state_.last_packet_receive_time)
                .InMilliseconds();
  if (heartbeat_misses_ >= (tcp ? kHeartbeatMissesTcp : kHeartbeatMissesUdp) &&
      manager_->room_state_.connection_state == kConnectionStateConnected &&
      since_packet > kNoPacketRejoinMs) {
    LOG(WARNING) << manager_->Prefix()
                 << "Network: Heartbeat timeout observed, schedule to re-join";
    manager_->SetConnectionState(kConnectionStateDisconnected);
    manager_->room_state_.enter_room_reason = kEnterRoomReasonTimeout;
    ScheduleReconnect(mav_base::TimeDelta(), false, true);
    if (manager_->ping_tool_)
      manager_->ping_tool_->SignalTimeOut();
    manager_->room_state_.pending_event_reports.emplace_back(
        kEventHeartbeatTimeout, internal::GetNtpTime());
    manager_->AddKeyPathPoint(kKppTimeoutRejoin);
    return;
  }
  UpdateNetworkType();
  if (manager_->state_ != internal::kRoomStateJoinedRoom)
    return;
  const int background = manager_->background_source_
                             ? manager_->background_source_()
                             : manager_->GetAppBackgroundState();
  if (background != app_background_state_) {
    app_background_state_ = background;
    EventReport report(kEventBackground, internal::GetNtpTime());
    report.param1 = static_cast<uint32_t>(background);
    manager_->room_state_.pending_event_reports.push_back(report);
    manager_->AddKeyPathPoint(kKppBackground, background);
    manager_->stats_collector_->SetAppStage(
        static_cast<AppStageEvent>(background));
  }
  const uint8_t ticks_before = heartbeat_ticks_++;
  if (manager_->room_state_.connection_state == kConnectionStateConnected &&
      manager_->remote_channel_manager_) {
    manager_->remote_channel_manager_->GetStats(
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
  manager_->DoPerformanceCheck();
}

void SignalKeepAlive::OnGotRemoteChannelStats(
    const std::vector<RemoteChannelStats>& remotes) {
  if (manager_->state_ != internal::kRoomStateJoinedRoom ||
      !manager_->room_state_.entered_channel_id)
    return;
  const std::vector<LocalChannelStats> locals =
      manager_->local_channel_manager_
          ? manager_->local_channel_manager_->GetStats()
          : std::vector<LocalChannelStats>();
  DoHeartbeatReport(remotes, locals);
  // Packet statistics every second, the full set every 2 s.
  if (heartbeat_ticks_ % 2 == 1)
    manager_->stats_collector_->CollectLocalStreamPacketStats(locals);
  if (heartbeat_ticks_ > 3) {
    heartbeat_ticks_ = 0;
    manager_->stats_collector_->CollectStats(locals, remotes);
  }
}

NetStats SignalKeepAlive::GetNetStats(uint32_t value1, uint32_t value2) {
  NetStats net;
  if (manager_->transport_) {
    const TransportChannel::TrafficStats traffic =
        manager_->transport_->GetStats();
    net.send_bps = static_cast<uint32_t>(
        std::min<uint64_t>(traffic.send_rate, 0xFFFFFFFFu));
    net.recv_bps = static_cast<uint32_t>(
        std::min<uint64_t>(traffic.recv_rate, 0xFFFFFFFFu));
  }
  net.rtt_ms = static_cast<uint32_t>(std::max(manager_->room_state_.rtt_ms, 0));
  net.remote_counter_1 = value1;
  net.remote_counter_2 = value2;
  return net;
}

void SignalKeepAlive::DoHeartbeatReport(
    const std::vector<RemoteChannelStats>& remotes,
    const std::vector<LocalChannelStats>& locals) {
  if (!manager_->room_state_.entered_channel_id)
    return;
  const StatsCollector::StatsForHeartbeat stats =
      manager_->stats_collector_->GetStatsForHeartbeat(locals, remotes);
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
          : static_cast<uint32_t>(manager_->NowMs() -
                                  last_heartbeat_answer_ms_);
  rtt.send_time_ms = static_cast<uint64_t>(manager_->NowMs());
  const NetStats net =
      GetNetStats(stats.expected_packets, stats.received_packets);
  HeartbeatRequest::Builder builder;
  builder.sdk_app_id = manager_->room_state_.join_params.sdk_app_id;
  const uint32_t seq = manager_->NextSeq();
  builder.SetSeq(seq)
      .SetTinyId(manager_->room_state_.tinyid)
      .SetRoomId(manager_->room_state_.room_id)
      .SetRoomIndex(manager_->room_state_.room_index)
      .SetLocationId(manager_->room_state_.location_id);
  builder.SetAudioStats(audio)
      .SetVideoStats(stats.video_stats)
      .SetNetStats(net)
      .SetSysLoadStats(load)
      .SetBandwidthStats(bandwidth)
      .SetRttRequest(rtt);
  manager_->SendOnServerChannel(builder.Build().TakeBuffer(), 0x2003, seq, 0);
}

void SignalKeepAlive::HandleHeartbeatResponse(
    const mavel::CopyOnWriteBuffer& body,
    mav_base::TimeTicks time) {
  HeartbeatResponse response;
  if (!response.Init(body))
    return;
  const uint64_t counters = response.GetPacketRecvStats();
  manager_->room_state_.expected_packets = static_cast<uint32_t>(counters);
  manager_->room_state_.received_packets =
      static_cast<uint32_t>(counters >> 32);
  last_heartbeat_answer_ms_ = (time - mav_base::TimeTicks()).InMilliseconds();
  const RttResponse record = response.GetRttResponse();
  server_time_ = record.server_time;
  int32_t rtt = static_cast<int32_t>(
      static_cast<uint32_t>(last_heartbeat_answer_ms_) -
      static_cast<uint32_t>(record.send_time_ms) - record.holding_ms);
  if (rtt < 0 || rtt > kBadRttMs) {
    LOG(WARNING) << manager_->Prefix() << "Bad rtt(ms): " << rtt;
    if (rtt < 0)
      rtt = 10;
  }
  NotifyRtt(rtt);
  manager_->room_state_.rtt_ms = rtt;
  manager_->room_state_.quality.rtt = rtt;
  int loss = 0;
  if (manager_->room_state_.expected_packets >
      manager_->room_state_.received_packets) {
    loss = static_cast<int>(
        static_cast<uint64_t>(manager_->room_state_.expected_packets -
                              manager_->room_state_.received_packets) *
        100 / manager_->room_state_.expected_packets);
  }
  manager_->room_state_.quality.loss = loss;
  if (manager_->local_channel_manager_)
    manager_->local_channel_manager_->UpdateLoss(loss);
  heartbeat_misses_ = 0;
  if (manager_->room_state_.server_type != 1 &&
      manager_->local_channel_manager_)
    manager_->local_channel_manager_->OnRemoteStatsReceived(&response);
}

void SignalKeepAlive::CheckNetworkQuality() {
  const int level =
      manager_->room_state_.chorus
          ? manager_->room_state_.quality.CalculateQualityInChorusScene()
          : manager_->room_state_.quality.CalculateQualityInGeneralScene();
  manager_->room_state_.quality.quality = internal::CalculateNetworkQuality(
      last_heartbeat_answer_ms_, level, manager_->NowMs());
  if (manager_->ping_tool_)
    manager_->ping_tool_->UpdateNetworkQuality(
        static_cast<uint32_t>(manager_->room_state_.quality.quality));
}

void SignalKeepAlive::UpdateNetworkType() {
  if (manager_->room_state_.bgp)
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
    LOG(INFO) << manager_->Prefix() << "Reenterroom for network type changed";
    manager_->room_state_.enter_room_reason = kEnterRoomReasonSwitchNetType;
    ScheduleReconnect(mav_base::TimeDelta::FromMilliseconds(kNetTypeRejoinMs),
                      false, true);
  }
  LOG(INFO) << manager_->Prefix() << "Network: NetType switch from "
            << NetworkTypeName(network_type_) << " to "
            << NetworkTypeName(type);
  network_type_ = type;
}

void SignalKeepAlive::OnMediaReceiving() {
  manager_->room_state_.last_packet_receive_time = manager_->NowTicks();
}

void SignalKeepAlive::UpdatePrivateMapKey(const std::string& key) {
  if (key.empty())
    return;
  manager_->room_state_.join_params.private_map_key = key;
}

void SignalKeepAlive::OnTransportChannelError(uint32_t channel_id) {
  if (!manager_->room_state_.entered_channel_id ||
      *manager_->room_state_.entered_channel_id != channel_id ||
      manager_->state_ != internal::kRoomStateJoinedRoom) {
    if (SignalTask* task =
            manager_->task_controller_->PeekTaskByChannelId(channel_id))
      HandleSignalTimeout(task);
    return;
  }
  LOG(WARNING) << manager_->Prefix()
               << "Network: Channel error observed, schedule to re-join";
  manager_->SetConnectionState(kConnectionStateDisconnected);
  manager_->room_state_.enter_room_reason = kEnterRoomReasonTimeout;
  ScheduleReconnect(mav_base::TimeDelta(), false, true);
  manager_->AddKeyPathPoint(kKppTimeoutRejoin);
}

void SignalKeepAlive::OnLeftRoomIfOwed() {
  if (!manager_->room_state_.left_room_callback_owed)
    return;
  manager_->room_state_.left_room_callback_owed = false;
  if (manager_->client_)
    manager_->client_->OnLeftRoom();
}

void SignalKeepAlive::LeaveRoom(uint32_t quit_reason, bool skip_clean_up) {
  manager_->AddKeyPathPoint(kKppLeave);
  manager_->room_state_.switching_room = false;
  if (quit_reason == 1)
    manager_->room_state_.left_room_callback_owed = true;
  if (manager_->state_ == internal::kRoomStateRequestingJoinRoom) {
    LOG(INFO) << manager_->Prefix() << "Joining - Hold the leave request";
    manager_->Reset(true, false);
    manager_->room_state_.leave_pending = true;
    const uint64_t generation = ++manager_->room_state_.leave_generation;
    mav_base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
        FROM_HERE,
        mav_base::BindOnce(&SignalKeepAlive::QuitLeavePending,
                           weak_factory_.GetWeakPtr(), generation),
        mav_base::TimeDelta::FromMilliseconds(kLeaveHoldMs));
  } else if (manager_->state_ == internal::kRoomStateJoinedRoom) {
    manager_->Reset(false, false);
    manager_->quit_reason_.exchange(quit_reason);
    RequestLeaveRoom();
    if (quit_reason == 1) {
      if (manager_->room_state_.log_upload_mode != kLogUploadModeSkip)
        StartLogUploading();
      manager_->AddKeyPathPoint(kKppLeft, 0);
    }
  } else {
    LOG(INFO) << manager_->Prefix() << "Not Joined/Joining - OnLeftRoom()";
    manager_->AddKeyPathPoint(kKppLeft, 5101);
    manager_->Reset(false, false);
    manager_->state_ = internal::kRoomStateLeftRoom;
    OnLeftRoomIfOwed();
  }
  if (!skip_clean_up)
    CleanUpOnLeaveRoom();
}

void SignalKeepAlive::RequestLeaveRoom() {
  manager_->state_ = internal::kRoomStateRequestingLeaveRoom;
  const uint32_t seq = manager_->NextSeq();
  const uint32_t reason = manager_->quit_reason_.load();
  QuitRoomRequest::Builder builder;
  manager_->SetRequestHeader(&builder, seq);
  builder.SetReason(static_cast<int32_t>(reason));
  mavel::Buffer frame = builder.Build().TakeBuffer();
  manager_->AddKeyPathPoint(kKppQuitSent);
  if (reason == 2) {
    manager_->SendOnServerChannel(frame, 0x200D, seq, 0);
  } else if (manager_->room_state_.entered_channel_id &&
             manager_->room_state_.access_server) {
    mavel::CopyOnWriteBuffer packet = manager_->BuildPacket(
        frame.data(), frame.size(), /*force_encrypt=*/false);
    auto task = std::make_unique<SignalTask>(
        manager_, seq, 0x200D, manager_->logger_, false, manager_->tick_clock_);
    task->Init(packet, *manager_->room_state_.access_server,
               *manager_->room_state_.entered_channel_id,
               manager_->room_state_.entered_protocol.value_or(
                   manager_->room_state_.protocol));
    manager_->task_controller_->QueueTask(std::move(task));
  }
  if (reason != 3) {
    manager_->room_state_.pending_event_reports.emplace_back(
        kEventQuit, internal::GetNtpTime());
    manager_->RequestStatsReport(mav_base::nullopt, {});
  }
}

void SignalKeepAlive::QuitLeavePending(uint64_t generation) {
  if (generation != manager_->room_state_.leave_generation)
    return;
  if (manager_->room_state_.leave_pending) {
    manager_->room_state_.leave_pending = false;
    manager_->Reset(false, false);
    manager_->state_ = internal::kRoomStateLeftRoom;
    CleanUpOnLeaveRoom();
  }
  OnLeftRoomIfOwed();
}

void SignalKeepAlive::CleanUpOnLeaveRoom() {
  if (manager_->logger_)
    manager_->logger_->Reset();
  manager_->room_state_.qos_app_scene = 0;
  manager_->room_state_.explicit_qos_app_scene = 0;
  manager_->room_state_.qos_scene_from_server = false;
  manager_->room_state_.first_reconnect_failure_time = mav_base::TimeTicks();
  if (manager_->room_state_.chorus) {
    manager_->room_state_.chorus = false;
    if (manager_->remote_channel_manager_)
      manager_->remote_channel_manager_->EnableChorus(false);
    manager_->stats_collector_->EnableChorus(false);
  }
  if (manager_->local_channel_manager_)
    manager_->local_channel_manager_->Stop();
  manager_->message_channel_.reset();
  if (manager_->ping_tool_)
    manager_->ping_tool_->Stop();
  manager_->room_state_.main_cdn_stream_id.reset();
  manager_->room_state_.sub_cdn_stream_id.reset();
  manager_->room_state_.cdn_publishing_pending = false;
  manager_->room_state_.third_party_cdn_pending = false;
  manager_->room_state_.ability_change_pending = false;
  manager_->room_state_.cdn_callback_owed = false;
  manager_->room_state_.third_party_cdn_callback_owed = false;
  manager_->room_state_.third_party_cdn = ThirdPartyCdnConfig();
  manager_->room_state_.key_frame_sources.clear();
  const internal::PlatformSettings defaults;
  manager_->room_state_.platform_settings.value_1 = defaults.value_1;
  manager_->room_state_.platform_settings.value_2 = defaults.value_2;
  manager_->switch_role_controller_->ResetAllState();
  manager_->signal_candidates_.Reset();
  // A leave held during the enter keeps its timer: it is what ends it.
  if (!manager_->room_state_.leave_pending)
    ++manager_->room_state_.leave_generation;
}

void SignalKeepAlive::UploadLastFailedLog() {
  AppTerminateManager::SetInstanceInfo(
      manager_->room_state_.join_params.sdk_app_id,
      manager_->join_flow_->RoomIdText(),
      manager_->room_state_.join_params.user_id,
      manager_->room_state_.join_params.role == kVexaRoleAnchor ? "Anchor"
                                                                : "Audience");
  if (manager_->room_state_.log_upload_mode != kLogUploadModeOnJoinAndQuitRoom)
    return;
  if (mavel::LogUploaderInterface* uploader =
          mavel::LogUploaderInterface::GetInstance()) {
    uploader->UploadLastFailedLogFile(kLastFailedLogDelayMs);
  }
}

void SignalKeepAlive::StartLogUploading() {
  const std::string role =
      manager_->room_state_.join_params.role == kVexaRoleAnchor ? "Anchor"
                                                                : "Audience";
  AppTerminateManager::RemoveInstanceInfo(
      manager_->room_state_.join_params.sdk_app_id,
      manager_->join_flow_->RoomIdText(),
      manager_->room_state_.join_params.user_id, role);
  mavel::LogUploaderInterface* uploader =
      mavel::LogUploaderInterface::GetInstance();
  if (!uploader)
    return;
  mavel::LogUploaderInterface::InstanceInfo info;
  info.sdkappid = manager_->room_state_.join_params.sdk_app_id;
  info.main_key = manager_->join_flow_->RoomIdText();
  info.sub_key = manager_->room_state_.join_params.user_id;
  info.role = role;
  uploader->StartUploading(info);
}

void SignalKeepAlive::HandleQuitRoomResponse() {
  if (manager_->state_ != internal::kRoomStateRequestingLeaveRoom)
    return;
  manager_->state_ = internal::kRoomStateLeftRoom;
  EventReport report(kEventQuit, internal::GetNtpTime());
  report.param1 = 2;
  manager_->room_state_.pending_event_reports.push_back(report);
  manager_->RequestStatsReport(mav_base::nullopt, {});
  manager_->task_controller_->ClearTasks(false);
  manager_->DestroyAllNetworkChannels();
  manager_->AddKeyPathPoint(kKppLeft, 0);
  OnLeftRoomIfOwed();
}

void SignalKeepAlive::RequestFullSync(uint32_t sync_seq) {
  if (manager_->state_ != internal::kRoomStateJoinedRoom ||
      !manager_->room_state_.entered_channel_id ||
      !manager_->room_state_.access_server) {
    return;
  }
  const uint32_t seq = manager_->NextSeq();
  FullSyncRequest::Builder builder;
  manager_->SetRequestHeader(&builder, seq);
  builder.SetSyncSeq(sync_seq);
  mavel::Buffer frame = builder.Build().TakeBuffer();
  mavel::CopyOnWriteBuffer packet = manager_->BuildPacket(
      frame.data(), frame.size(), /*force_encrypt=*/false);
  auto task = std::make_unique<SignalTask>(
      manager_, seq, 0x210C, manager_->logger_, false, manager_->tick_clock_);
  task->Init(packet, *manager_->room_state_.access_server,
             *manager_->room_state_.entered_channel_id,
             manager_->room_state_.entered_protocol.value_or(
                 manager_->room_state_.protocol));
  manager_->task_controller_->QueueTask(std::move(task));
}

void SignalKeepAlive::HandleFullSyncResponse(
    const mavel::CopyOnWriteBuffer& body) {
  FullSyncResponse response;
  if (!response.Init(body))
    return;
  manager_->remote_user_manager_.HandleFullSyncResponse(&response);
}

}  // namespace vexa
