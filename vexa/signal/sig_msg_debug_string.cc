#include "vexa/signal/sig_msg_debug_string.h"

#include <inttypes.h>
#include <stdio.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "base/optional.h"
#include "mavel_base/core/pb_text.h"
#include "vexa/signal/access_header_message.h"
#include "vexa/signal/control_requests.h"
#include "vexa/signal/enter_room_response.h"
#include "vexa/signal/heartbeat_request.h"
#include "vexa/signal/publish_cdn_stream_requests.h"
#include "vexa/signal/query_access_response.h"
#include "vexa/signal/query_config_response.h"
#include "vexa/signal/server_requests.h"
#include "vexa/signal/signal_header_message.h"
#include "vexa/signal/stats_report_request.h"

namespace vexa {

namespace {

std::string Quoted(const std::string& bytes) {
  return mavel::pb::QuotedBytes(bytes);
}

// A value as std::to_string writes its own type (signed stays signed).
template <typename T>
std::string Dec(T v) {
  return std::to_string(v);
}

template <typename T>
std::string Opt(const mav_base::Optional<T>& v) {
  return v ? std::to_string(*v) : "none";
}

// One NAME=VALUE of a line of fields: a number as the field codec's
// unsigned value, or a text the caller made (Dec, Opt, Quoted, ...).
struct Field {
  Field(const char* name, uint64_t value)
      : name(name), text(std::to_string(value)) {}
  Field(const char* name, std::string text)
      : name(name), text(std::move(text)) {}

  const char* name;
  std::string text;
};

// "NAME=VALUE NAME=VALUE ...".
std::string Fields(std::initializer_list<Field> fields) {
  std::string line;
  for (const Field& f : fields) {
    if (!line.empty())
      line += ' ';
    line += std::string(f.name) + "=" + f.text;
  }
  return line;
}

// "1,2,3": `items` (a vector or an array) joined by commas.
template <typename Items, typename F>
std::string Joined(const Items& items, F text) {
  std::string list;
  for (const auto& item : items)
    list += (list.empty() ? "" : ",") + text(item);
  return list;
}
template <typename Items>
std::string Joined(const Items& values) {
  return Joined(values, [](uint32_t v) { return std::to_string(v); });
}

// The lines of a debug string, one getter each.
class Lines {
 public:
  void Num(const std::string& name, uint64_t v) {
    Line(name, std::to_string(v));
  }
  void Int(const std::string& name, int64_t v) {
    Line(name, std::to_string(v));
  }
  void Str(const std::string& name, const std::string& v) {
    Line(name, Quoted(v));
  }
  void Line(const std::string& name, const std::string& v) {
    text_ += name + "=" + v + "\n";
  }
  // NAME.count, then NAME[i] for each item.
  template <typename T, typename F>
  void List(const std::string& name, const std::vector<T>& items, F f) {
    Num(name + ".count", items.size());
    for (size_t i = 0; i < items.size(); ++i)
      Line(name + "[" + std::to_string(i) + "]", f(items[i]));
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

std::string UserText(const UserInfo& u) {
  return Fields({{"tinyid", u.tinyid},
                 {"user_id", Quoted(u.user_id)},
                 {"user_attr", u.user_attr},
                 {"media_state", u.media_state},
                 {"is_mixing_robot", u.is_mixing_robot}});
}

std::string SyncText(const UserSyncState& s) {
  return Fields({{"tinyid", s.tinyid},
                 {"user_id", Quoted(s.user_id)},
                 {"media_state", s.media_state},
                 {"room_action", Opt(s.room_action)},
                 {"seq", Opt(s.seq)}});
}

std::string ServerText(const internal::ServerInfo& s) {
  return s.endpoint.ToString() +
         (s.protocol == kTransportProtocolUdp ? " udp" : " tcp");
}

}  // namespace

std::string ToDebugString(AccessHeaderMessage& m) {
  Lines out;
  out.Int("GetType", m.GetType());
  out.Num("HasC2SResponse", m.HasC2SResponse());
  const AccessC2SResponse r = m.GetC2SResponse();
  out.Line("GetC2SResponse",
           Fields({{"seq", r.GetSeq()},
                   {"cmd", r.GetCmd()},
                   {"tinyid", r.GetTinyid()},
                   {"error_code", Dec(r.GetErrorCode())},
                   {"error_reason", Quoted(r.GetErrorReason())},
                   {"has_client_ip", r.HasClientIP()},
                   {"client_ip",
                    r.HasClientIP() ? r.GetClientIP().ToString() : "none"}}));
  out.Num("HasS2CRequest", m.HasS2CRequest());
  const AccessS2CRequest q = m.GetS2CRequest();
  out.Line("GetS2CRequest", Fields({{"seq", q.GetSeq()},
                                    {"cmd", q.GetCmd()},
                                    {"tinyid", q.GetTinyid()},
                                    {"room_id", q.GetRoomId()},
                                    {"room_index", q.GetRoomIndex()}}));
  out.Num("HasChannelHeader", m.HasChannelHeader());
  const AccessChannelHeader c = m.GetChannelHeader();
  out.Line("GetChannelHeader",
           Fields({{"stream_id", c.GetStreamId()},
                   {"seq", c.GetSeq()},
                   {"cmd", Dec(c.GetCmd())},
                   {"tinyid", c.GetTinyid()},
                   {"room_index", c.GetRoomIndex()},
                   {"reliable", c.GetReliable()},
                   {"ordered", c.GetOrdered()},
                   {"stream_seq", c.GetStreamSeq()},
                   {"return_code", Dec(c.GetReturnCode())}}));
  return out.Take();
}

std::string ToDebugString(SignalHeaderMessage& m) {
  Lines out;
  out.Num("GetSeq", m.GetSeq());
  out.Num("GetCmd", m.GetCmd());
  out.Num("GetTinyid", m.GetTinyid());
  out.Int("GetErrorCode", m.GetErrorCode());
  out.Str("GetErrorReason", m.GetErrorReason());
  out.Num("GetOverloadNoRetryTime", m.GetOverloadNoRetryTime());
  return out.Take();
}

std::string ToDebugString(QueryAccessResponse& m) {
  Lines out;
  out.Str("GetKey", m.GetKey());
  out.List("GetServers", m.GetServers(), ServerText);
  out.Num("HasRoomId", m.HasRoomId());
  out.Num("GetRoomId", m.GetRoomId());
  out.Num("GetServerType", m.GetServerType());
  out.Num("IsEncryptDisabled", m.IsEncryptDisabled());
  out.Num("HasAesKey", m.HasAesKey());
  out.Str("GetAesKey", m.GetAesKey());
  out.Num("GetTagLength", m.GetTagLength());
  out.Num("HasToken", m.HasToken());
  out.Str("GetToken", m.GetToken());
  out.Num("GetTokenValidity", m.GetTokenValidity());
  const auto control = m.GetSignalRequestControl();
  if (!control) {
    out.Line("GetSignalRequestControl", "none");
  } else {
    out.Line("GetSignalRequestControl",
             Fields({{"default_interval", control->default_interval},
                     {"frequency_limit_interval",
                      control->frequency_limit_interval}}));
    out.List("GetSignalRequestControl.controls", control->controls,
             [](const internal::SignalControl& c) {
               return Fields({{"cmd", c.cmd},
                              {"interval", c.interval},
                              {"interval_list", Joined(c.interval_list)}});
             });
  }
  const auto ip = m.GetClientIp();
  out.Line("GetClientIp", ip ? std::to_string(*ip) : "none");
  out.Num("IsBgpServer", m.IsBgpServer());
  const PingPolicy p = m.GetPingPolicy();
  out.Line("GetPingPolicy",
           Fields({{"flags", p.flags},
                   {"packet_size", p.packet_size},
                   {"ping_interval", p.ping_interval},
                   {"ping_count", p.ping_count},
                   {"run_period", p.run_period},
                   {"gateway_permission", p.gateway_permission},
                   {"weak_threshold", p.weak_threshold},
                   {"weak_count", p.weak_count}}));
  out.List("GetPingPolicy.ip_list", p.ip_list, Quoted);
  out.Str("GetAnyCastIp", m.GetAnyCastIp());
  return out.Take();
}

std::string ToDebugString(QueryConfigResponse& m) {
  Lines out;
  const auto log = m.GetLogUploadConfig();
  out.Line("GetLogUploadConfig",
           !log ? "none"
                : Fields({{"upload_forbidden", log->upload_forbidden},
                          {"interval_a", log->interval_a},
                          {"interval_b", log->interval_b},
                          {"max_upload_times", log->max_upload_times},
                          {"max_log_size", log->max_log_size},
                          {"online_log_enabled", log->online_log_enabled}}));
  const auto play = m.GetAudioPlayConfig();
  out.Line("GetAudioPlayConfig",
           !play
               ? "none"
               : Fields({{"min_cache_anchor", Dec(play->min_cache_anchor)},
                         {"max_cache_anchor", Dec(play->max_cache_anchor)},
                         {"min_cache_audience", Dec(play->min_cache_audience)},
                         {"max_cache_audience", Dec(play->max_cache_audience)},
                         {"stutter_delimit", Dec(play->stutter_delimit)}}));
  const auto video = m.GetVideoConfig();
  out.Line("GetVideoConfig",
           Fields({{"freeze_delimit", Dec(video->freeze_delimit)},
                   {"unlimited_gop", Dec(video->unlimited_gop)},
                   {"svc", Opt(video->svc)},
                   {"producer_implementor", Dec(video->producer_implementor)},
                   {"enable_vui", Dec(video->enable_vui)}}));
  const auto audio = m.GetAudioConfig();
  out.Line(
      "GetAudioConfig",
      !audio
          ? "none"
          : Fields(
                {{"aec_level", Dec(audio->common.aec_level)},
                 {"max_stream_to_play", Dec(audio->common.max_stream_to_play)},
                 {"chorus_bgm_delay", Opt(audio->common.chorus_bgm_delay)}}));
  const auto qos = m.GetQosConfig();
  out.Line("GetQosConfig",
           !qos ? "none"
                : Fields({{"pacing_strategy", Dec(qos->pacing_strategy)},
                          {"bitrate_adjust_strategy",
                           Dec(qos->bitrate_adjust_strategy)},
                          {"qos_app_scene", Opt(qos->qos_app_scene)}}));
  const auto base = m.GetBaseConfig();
  out.Line(
      "GetBaseConfig",
      !base
          ? "none"
          : Fields({{"forbid_local_dumping_", Dec(base->forbid_local_dumping_)},
                    {"time_server", Quoted(base->reserved_text_)}}));
  const auto encode = m.GetStreamEncodeConfig();
  out.Line("GetStreamEncodeConfig", encode ? encode->ToString() : "none");
  const auto extra = m.GetExtraAbilityConfig();
  out.Line("GetExtraAbilityConfig",
           !extra ? "none"
                  : Fields({{"value_added_services",
                             Opt(extra->value_added_services)}}));
  return out.Take();
}

std::string ToDebugString(EnterRoomResponse& m, uint64_t own_tinyid) {
  Lines out;
  out.Num("GetRoomIndex", m.GetRoomIndex());
  out.Num("GetLocationId", m.GetLocationId());
  out.Num("HasUserList", m.HasUserList());
  out.List("GetUserList", m.GetUserList(own_tinyid), UserText);
  out.Num("GetMixMode", m.GetMixMode());
  out.Num("GetRedirectFlag", m.GetRedirectFlag());
  out.Num("GetIsHevcEncOn", m.GetIsHevcEncOn());
  return out.Take();
}

std::string ToDebugString(HeartbeatResponse& m) {
  Lines out;
  const RttResponse rtt = m.GetRttResponse();
  out.Line("GetRttResponse", Fields({{"send_time_ms", rtt.send_time_ms},
                                     {"holding_ms", rtt.holding_ms},
                                     {"server_time", rtt.server_time}}));
  out.Num("GetPacketRecvStats", m.GetPacketRecvStats());
  out.Line("GetAudioStats", Joined(m.GetAudioStats().values));
  out.List("GetVideoStats", m.GetVideoStats(),
           [](const RemoteVideoStats& s) { return Joined(s.values); });
  out.Num("GetBandwidthStats", m.GetBandwidthStats());
  out.Num("GetServerAbility", m.GetServerAbility());
  return out.Take();
}

std::string ToDebugString(ArqResponse& m) {
  Lines out;
  out.List("GetArq", m.GetArq(), [](const internal::ArqResponseData& d) {
    return Fields({{"tinyid", d.tinyid},
                   {"stream_type", d.stream_type},
                   {"states", Joined(d.states, [](const auto& s) {
                      return std::to_string(s.seq) + ":" +
                             std::to_string(s.state);
                    })}});
  });
  out.Num("IsAllPacketUnavailable", m.IsAllPacketUnavailable());
  return out.Take();
}

std::string ToDebugString(ServerArqRequest& m) {
  Lines out;
  out.List("GetArqs", m.GetArqs(), [](const internal::ArqRequestData& d) {
    return Fields({{"tinyid", d.tinyid},
                   {"stream_type", d.stream_type},
                   {"seqs", Joined(d.seqs)}});
  });
  return out.Take();
}

std::string ToDebugString(ServerVideoControlRequest& m) {
  Lines out;
  out.Num("GetOptions", m.GetOptions());
  out.List(
      "GetKeyFrameRequest", m.GetKeyFrameRequest(),
      [](const internal::StreamSource& s) {
        return Fields({{"tinyid", s.tinyid}, {"stream_type", s.stream_type}});
      });
  out.List("GetRpsAck", m.GetRpsAck(), [](const internal::RpsAck& a) {
    return Fields({{"value", a.value},
                   {"stream_type", a.stream_type},
                   {"value_3", a.values[0]},
                   {"value_4", a.values[1]},
                   {"value_5", a.values[2]},
                   {"value_16", a.value_16}});
  });
  return out.Take();
}

std::string ToDebugString(CustomMessagePushRequest& m) {
  Lines out;
  out.Str("GetMessage", m.GetMessage());
  return out.Take();
}

std::string ToDebugString(FullSyncResponse& m, uint64_t own_tinyid) {
  Lines out;
  out.Num("GetSyncSeq", m.GetSyncSeq());
  out.Int("GetCode", m.GetCode());
  out.List("GetUserSyncStates", m.GetUserSyncStates(own_tinyid), SyncText);
  return out.Take();
}

std::string ToDebugString(IncSyncRequest& m) {
  Lines out;
  const auto state = m.GetUserSyncState();
  out.Line("GetUserSyncState", state ? SyncText(*state) : "none");
  out.Num("GetSyncSeq", m.GetSyncSeq());
  return out.Take();
}

std::string ToDebugString(HostPushRequest& m, uint64_t own_tinyid) {
  Lines out;
  out.Num("HasMixingRobotList", m.HasMixingRobotList());
  out.Num("HasAvUserList", m.HasAvUserList());
  out.List("GetAvUserList", m.GetAvUserList(own_tinyid), UserText);
  const auto robots = m.GetMixingRobotList();
  out.List("GetMixingRobotList", robots, [](const MixingRobotInfo& r) {
    return Fields({{"tinyid", r.tinyid},
                   {"user_id", Quoted(r.user_id)},
                   {"robot_value", r.robot_value},
                   {"users", r.users.size()}});
  });
  for (size_t i = 0; i < robots.size(); ++i) {
    out.List("GetMixingRobotList[" + std::to_string(i) + "].users",
             robots[i].users, UserText);
  }
  const auto self = m.GetSelf(own_tinyid);
  out.Line("GetSelf", self ? UserText(*self) : "none");
  return out.Take();
}

std::string ToDebugString(KickOutRequest& m) {
  Lines out;
  out.Int("GetCode", m.GetCode());
  out.Str("GetReason", m.GetReason());
  return out.Take();
}

std::string ToDebugString(RoomRedirectRequest& m) {
  Lines out;
  out.Int("GetRedirectCode", m.GetRedirectCode());
  out.Str("GetRedirectReason", m.GetRedirectReason());
  return out.Take();
}

std::string ToDebugString(StatsReportResponse& m) {
  Lines out;
  out.List("GetRemoteAnchorNetInfo", m.GetRemoteAnchorNetInfo(),
           [](const internal::AnchorNetInfo& a) {
             return Fields({{"tinyid", a.tinyid},
                            {"jitter", Dec(a.jitter)},
                            {"loss", Dec(a.loss)}});
           });
  return out.Take();
}

std::string ToDebugString(StreamingControlRequest& m) {
  Lines out;
  const ControlOptions options = m.GetControlOptions();
  if (const auto& a = options.audio_control) {
    out.Line("GetControlOptions.audio",
             Fields({{"reserved", a->reserved},
                     {"encode_bitrate", a->encode_bitrate},
                     {"encoder_value", a->encoder_value},
                     {"fec_ratio", a->fec_ratio},
                     {"fec_depth", a->fec_depth},
                     {"arq_bitrate", a->arq_bitrate},
                     {"pacing_bitrate", a->pacing_bitrate}}));
  } else {
    out.Line("GetControlOptions.audio", "none");
  }
  out.List(
      "GetControlOptions.video", options.video_controls,
      [](const VideoQoSControl& v) {
        return Fields(
            {{"stream_type", v.stream_type},
             {"encode_bitrate", v.encode_bitrate},
             {"frame_rate", v.frame_rate},
             {"fec_ratio", v.fec_ratio},
             {"max_arq_bitrate", v.max_arq_bitrate},
             {"encoder_option_switch", v.encoder_option_switch},
             {"width", v.width},
             {"height", v.height},
             {"encoder_option_value", v.encoder_option_value},
             {"pacing_send_bitrate", v.pacing_send_bitrate},
             {"pacing_max_delay_ms", v.pacing_max_delay_ms},
             {"pacing_padding_ratio", v.pacing_padding_ratio},
             {"bandwidth_probe_extra_bitrate", v.bandwidth_probe_extra_bitrate},
             {"bandwidth_probe_duration_ms", v.bandwidth_probe_duration_ms},
             {"padding_mode", v.padding_mode},
             {"encoder_mode", Dec(v.encoder_mode)},
             {"layered_coding_switch", v.layered_coding_switch},
             {"encoder_flag", v.encoder_flag},
             {"high_priority_extra_arq_bitrate",
              v.high_priority_extra_arq_bitrate},
             {"bitrate_limit", Opt(v.bitrate_limit)},
             {"encoder_value", Opt(v.encoder_value)},
             {"encoder_switch", Opt(v.encoder_switch)}});
      });
  out.Num("HasCacheParams", m.HasCacheParams());
  const CacheParams cache = m.GetCacheParams();
  out.Line("GetCacheParams",
           Fields({{"min_cache", Dec(cache.min_cache)},
                   {"max_cache", Dec(cache.max_cache)},
                   {"third_cache", Dec(cache.third_cache)},
                   {"fourth_cache", Dec(cache.fourth_cache)},
                   {"chorus", Dec(cache.chorus)},
                   {"chorus_jitter_limit", Dec(cache.chorus_jitter_limit)}}));
  out.Num("HasNetEQParams", m.HasNetEQParams());
  const NetEQParams neteq = m.GetNetEQParams();
  char text[160];
  snprintf(text, sizeof(text),
           "expired_duration=%d peak_detector_height_factor=%g "
           "peak_detector_period_factor=%g limit_probability=%g "
           "hold_time=%" PRIu32,
           neteq.expired_duration, neteq.peak_detector_height_factor,
           neteq.peak_detector_period_factor, neteq.limit_probability,
           neteq.hold_time);
  out.Line("GetNetEQParams", text);
  return out.Take();
}

std::string ToDebugString(SubPacketRequest& m) {
  Lines out;
  out.Num("GetPacketGroupId", m.GetPacketGroupId());
  out.Num("GetPacketTotalCount", m.GetPacketTotalCount());
  out.Num("GetPacketIndex", m.GetPacketIndex());
  out.Str("GetPacketBody", m.GetPacketBody());
  return out.Take();
}

std::string ToDebugString(StartPublishCdnStreamResponse& m) {
  Lines out;
  out.Str("GetTaskId", m.GetTaskId());
  return out.Take();
}

std::string ToDebugString(PublishCdnStreamStateRequest& m) {
  Lines out;
  out.Str("GetPublishUrl", m.GetPublishUrl());
  out.Int("GetPublishCdnStreamState", m.GetPublishCdnStreamState());
  out.Str("GetErrorMsg", m.GetErrorMsg());
  return out.Take();
}

}  // namespace vexa
