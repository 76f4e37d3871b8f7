// The signal message readers on arbitrary bytes.
//
// The first byte picks a reader (a body reader, or one of the two head
// readers); the rest is what it reads. Init either fails or succeeds, and
// every getter reads within the bytes; asked twice, a getter gives the same
// answer (nested messages are decoded once and kept).
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "base/logging.h"
#include "mavel_base/core/copy_on_write_buffer.h"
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

namespace {

// Folds a user list into one number so that Twice can compare two lists with ==. The length seeds
// the sum and each step multiplies by 31, so order counts too: two users whose fields add up to 10
// and 20 give 2 * 31 + 10 = 72, then 72 * 31 + 20 = 2252. Of user_id only the length goes in.
// Overflow just wraps, as size_t is unsigned.
size_t UsersHash(const std::vector<vexa::UserInfo>& users) {
  size_t h = users.size();
  for (const vexa::UserInfo& u : users)
    h = h * 31 + u.tinyid + u.media_state + u.user_attr + u.user_id.size();
  return h;
}

// Calls f two times and dies on a difference. The plain auto keeps the first answer as a value of
// its own, so the second call cannot change it. f must return something with ==, which is why many
// callers hand over a size, a has_value() or a hash instead of the message struct.
template <typename F>
void Twice(F f) {
  const auto first = f();
  CHECK(first == f());
}

// The modulus must equal the number of cases: there is no default, so a kind without a case would
// test nothing. Byte 20 picks case 1, as byte 1 does. A new reader needs case 19 and a modulus of
// 20, which also changes what saved inputs with a first byte of 19 or more select. Init's result
// is dropped on purpose of coverage: the getters run after a failed Init as well.
void ReadBody(uint8_t kind, const mavel::CopyOnWriteBuffer& body) {
  switch (kind % 19) {
    case 0: {
      vexa::QueryAccessResponse m;
      m.Init(body);
      Twice([&] { return m.GetServers().size(); });
      Twice([&] { return m.GetKey() + m.GetAesKey() + m.GetToken(); });
      // Absent gives 0 and present gives the count plus 1, so a control with an empty list (1)
      // differs from no control at all (0).
      Twice([&] {
        auto c = m.GetSignalRequestControl();
        return c ? c->controls.size() + 1 : 0;
      });
      Twice([&] { return m.GetPingPolicy().ip_list.size(); });
      Twice([&] { return m.GetAnyCastIp(); });
      // Bare getter calls, here and in the other cases, compare nothing; they only make the read
      // happen.
      m.GetClientIp();
      m.HasRoomId();
      m.GetRoomId();
      m.GetServerType();
      m.IsEncryptDisabled();
      m.GetTagLength();
      m.GetTokenValidity();
      m.IsBgpServer();
      break;
    }
    case 1: {
      vexa::QueryConfigResponse m;
      m.Init(body);
      // Only presence is compared, so the config structs need no == of their own.
      Twice([&] { return m.GetLogUploadConfig().has_value(); });
      Twice([&] { return m.GetAudioPlayConfig().has_value(); });
      Twice([&] { return m.GetVideoConfig()->freeze_delimit; });
      Twice([&] { return m.GetAudioConfig().has_value(); });
      Twice([&] { return m.GetQosConfig().has_value(); });
      Twice([&] { return m.GetBaseConfig().has_value(); });
      Twice([&] { return m.GetStreamEncodeConfig().has_value(); });
      Twice([&] { return m.GetExtraAbilityConfig().has_value(); });
      break;
    }
    case 2: {
      vexa::EnterRoomResponse m;
      m.Init(body);
      Twice([&] { return UsersHash(m.GetUserList(5)); });
      m.GetRoomIndex();
      m.GetLocationId();
      m.HasUserList();
      m.GetMixMode();
      m.GetRedirectFlag();
      m.GetIsHevcEncOn();
      break;
    }
    case 3: {
      vexa::HeartbeatResponse m;
      m.Init(body);
      Twice([&] { return m.GetRttResponse().send_time_ms; });
      Twice([&] { return m.GetAudioStats().values[4]; });
      Twice([&] { return m.GetVideoStats().size(); });
      m.GetPacketRecvStats();
      m.GetBandwidthStats();
      m.GetServerAbility();
      break;
    }
    case 4: {
      vexa::ArqResponse m;
      m.Init(body);
      Twice([&] { return m.IsAllPacketUnavailable(); });
      Twice([&] { return m.GetArq().size(); });
      break;
    }
    case 5: {
      vexa::ServerArqRequest m;
      m.Init(body);
      Twice([&] { return m.GetArqs().size(); });
      break;
    }
    case 6: {
      vexa::ServerVideoControlRequest m;
      m.Init(body);
      Twice([&] { return m.GetOptions(); });
      Twice([&] { return m.GetKeyFrameRequest().size(); });
      Twice([&] { return m.GetRpsAck().size(); });
      break;
    }
    case 7: {
      vexa::CustomMessagePushRequest m;
      m.Init(body);
      Twice([&] { return m.GetMessage(); });
      break;
    }
    case 8: {
      vexa::FullSyncResponse m;
      m.Init(body);
      Twice([&] { return m.GetUserSyncStates(5).size(); });
      m.GetSyncSeq();
      m.GetCode();
      break;
    }
    case 9: {
      vexa::IncSyncRequest m;
      m.Init(body);
      Twice([&] { return m.GetUserSyncState().has_value(); });
      m.GetSyncSeq();
      break;
    }
    case 10: {
      vexa::HostPushRequest m;
      m.Init(body);
      Twice([&] { return UsersHash(m.GetAvUserList(5)); });
      Twice([&] { return m.GetMixingRobotList().size(); });
      Twice([&] { return m.GetSelf(5).has_value(); });
      m.HasAvUserList();
      m.HasMixingRobotList();
      break;
    }
    case 11: {
      vexa::KickOutRequest m;
      m.Init(body);
      m.GetCode();
      m.GetReason();
      // The same body is read again as a second message type, so kind 11 covers two readers.
      vexa::RoomRedirectRequest r;
      r.Init(body);
      r.GetRedirectCode();
      r.GetRedirectReason();
      break;
    }
    case 12: {
      vexa::AccessHeaderMessage m;
      // The head readers take a pointer and a size. The caller's buffer lives until ReadBody
      // returns, so the pointer holds for the whole case.
      m.Init(body.cdata(), body.size());
      m.GetType();
      Twice([&] { return m.HasC2SResponse(); });
      // The three nested messages are fetched whatever GetType and HasC2SResponse say, so their
      // getters also run when the head carries no such part.
      const vexa::AccessC2SResponse c = m.GetC2SResponse();
      c.GetSeq();
      c.GetCmd();
      c.GetTinyid();
      c.GetErrorCode();
      c.GetErrorReason();
      if (c.HasClientIP())
        c.GetClientIP();
      const vexa::AccessS2CRequest s = m.GetS2CRequest();
      s.GetSeq();
      s.GetRoomId();
      s.GetRoomIndex();
      const vexa::AccessChannelHeader h = m.GetChannelHeader();
      h.GetStreamId();
      h.GetReliable();
      h.GetStreamSeq();
      h.GetReturnCode();
      break;
    }
    case 13: {
      vexa::SignalHeaderMessage m;
      m.Init(body.cdata(), body.size());
      m.GetSeq();
      m.GetCmd();
      m.GetTinyid();
      m.GetErrorCode();
      m.GetErrorReason();
      m.GetOverloadNoRetryTime();
      break;
    }
    case 14: {
      vexa::StatsReportResponse m;
      m.Init(body);
      Twice([&] {
        size_t h = 0;
        for (const auto& a : m.GetRemoteAnchorNetInfo())
          h = h * 31 + a.tinyid + a.jitter + a.loss;
        return h;
      });
      break;
    }
    case 15: {
      vexa::StreamingControlRequest m;
      m.Init(body);
      Twice([&] {
        const vexa::ControlOptions o = m.GetControlOptions();
        // The plus 1 keeps a bitrate of 0 apart from no audio control. Each video entry then adds
        // whether it has a limit, not the limit's value: without audio, one entry with stream type
        // 2, mode 1 and a limit gives 0 * 31 + 2 + 1 + 1 = 4.
        size_t h = o.audio_control ? o.audio_control->encode_bitrate + 1 : 0;
        for (const auto& v : o.video_controls)
          h = h * 31 + v.stream_type + v.encoder_mode +
              v.bitrate_limit.has_value();
        return h;
      });
      Twice([&] { return m.HasCacheParams(); });
      // Read even when HasCacheParams is false, so the getter's answer for an absent field must be
      // stable too.
      Twice([&] { return m.GetCacheParams().max_cache; });
      Twice([&] { return m.HasNetEQParams(); });
      Twice([&] { return m.GetNetEQParams().hold_time; });
      break;
    }
    case 16: {
      vexa::SubPacketRequest m;
      m.Init(body);
      Twice([&] { return m.GetPacketBody(); });
      m.GetPacketGroupId();
      m.GetPacketTotalCount();
      m.GetPacketIndex();
      break;
    }
    case 17: {
      vexa::StartPublishCdnStreamResponse m;
      m.Init(body);
      Twice([&] { return m.GetTaskId(); });
      break;
    }
    case 18: {
      vexa::PublishCdnStreamStateRequest m;
      m.Init(body);
      Twice([&] { return m.GetPublishUrl() + m.GetErrorMsg(); });
      m.GetPublishCdnStreamState();
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without this, data[0] would be read from empty input and size - 1 would wrap to a huge length.
  // One byte is enough: the chosen reader then gets an empty body.
  if (size == 0)
    return 0;
  ReadBody(data[0], mavel::CopyOnWriteBuffer(data + 1, size - 1));
  return 0;
}
