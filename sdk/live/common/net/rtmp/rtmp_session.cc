// Commands and session of the RTMP client: the invokes it sends, the
// control messages it answers, and the loops that bring a session to
// playing and hand out media.
#include <stdio.h>
#include <string.h>

#include <limits>
#include <string>

#include "base/logging.h"
#include "sdk/live/common/net/rtmp/rtmp.h"
#include "sdk/live/common/net/rtmp/rtmp_aggregate.h"
#include "sdk/live/common/net/rtmp/xxtea.h"

namespace mavel {
namespace live {

#define RTMP_LOG(severity) LOG(severity) << "[rtmp] "

namespace {

constexpr int kCommandBufferSize = 4096;

AVal Av(const char* s) {
  return AVal{s, static_cast<int32_t>(strlen(s))};
}

AVal Av(const std::string& s) {
  return AVal{s.data(), static_cast<int32_t>(s.size())};
}

bool AvIs(const AVal& a, const char* s) {
  return a.av_len == static_cast<int32_t>(strlen(s)) &&
         memcmp(a.av_val, s, a.av_len) == 0;
}

// Builds and sends an invoke: method, a fresh transaction number, null,
// then `args`.
struct Invoke {
  char buf[kZyCRTMPMaxHeaderSize + kCommandBufferSize];
  char* pos = buf + kZyCRTMPMaxHeaderSize;
  char* end = buf + sizeof(buf);
  bool ok = true;

  void String(const AVal& s) {
    if (ok && !(pos = ZyC_AMF_EncodeString(pos, end, &s)))
      ok = false;
  }
  void Number(double d) {
    if (ok && !(pos = ZyC_AMF_EncodeNumber(pos, end, d)))
      ok = false;
  }
  void Boolean(bool b) {
    if (ok && !(pos = ZyC_AMF_EncodeBoolean(pos, end, b)))
      ok = false;
  }
  void Null() {
    if (ok && pos < end)
      *pos++ = AMF_NULL;
    else
      ok = false;
  }
  int Send(RTMP* r,
           int channel,
           uint8_t header_type,
           int stream_id,
           uint32_t timestamp,
           int queue) {
    if (!ok || !pos)
      return 0;
    RTMPPacket packet;
    packet.m_nChannel = channel;
    packet.m_headerType = header_type;
    packet.m_packetType = kZyCRTMPPacketTypeInvoke;
    packet.m_nTimeStamp = timestamp;
    packet.m_nInfoField2 = stream_id;
    packet.m_body = buf + kZyCRTMPMaxHeaderSize;
    packet.m_nBodySize = static_cast<uint32_t>(pos - packet.m_body);
    return ZyC_RTMP_SendPacket(r, &packet, queue);
  }
};

int SimpleInvoke(RTMP* r,
                 const char* method,
                 const std::string* arg,
                 int queue) {
  Invoke inv;
  inv.String(Av(method));
  inv.Number(++r->m_numInvokes);
  inv.Null();
  if (arg)
    inv.String(Av(*arg));
  return inv.Send(r, 0x03, kZyCRTMPPacketSizeMedium, 0, 0, queue);
}

int SendPlay(RTMP* r) {
  Invoke inv;
  inv.String(Av("play"));
  inv.Number(++r->m_numInvokes);
  inv.Null();
  RTMP_LOG(INFO) << "seekTime=" << r->Link.seekTime
                 << ", stopTime=" << r->Link.stopTime
                 << ", sending play: " << r->Link.playpath;
  inv.String(Av(r->Link.playpath));
  if (r->Link.lFlags & kZyCRTMPLfLive)
    inv.Number(-1000.0);
  else
    inv.Number(r->Link.seekTime > 0 ? r->Link.seekTime : 0);
  if (r->Link.stopTime)
    inv.Number(r->Link.stopTime - r->Link.seekTime);
  return inv.Send(r, 0x08, kZyCRTMPPacketSizeLarge, r->m_stream_id, 0, 1);
}

// "set_playlist" with the playpath as the one entry of an ECMA array.
int SendPlaylist(RTMP* r) {
  Invoke inv;
  inv.String(Av("set_playlist"));
  inv.Number(0);
  inv.Null();
  if (inv.ok && inv.pos + 5 <= inv.end) {
    *inv.pos++ = AMF_ECMA_ARRAY;
    inv.pos = ZyC_AMF_EncodeInt32(inv.pos, inv.end, 1);
  } else {
    inv.ok = false;
  }
  AVal zero = Av("0");
  AVal path = Av(r->Link.playpath);
  if (inv.ok &&
      !(inv.pos = ZyC_AMF_EncodeNamedString(inv.pos, inv.end, &zero, &path)))
    inv.ok = false;
  if (inv.ok && inv.pos + 3 <= inv.end) {
    *inv.pos++ = 0;
    *inv.pos++ = 0;
    *inv.pos++ = AMF_OBJECT_END;
  } else {
    inv.ok = false;
  }
  return inv.Send(r, 0x08, kZyCRTMPPacketSizeLarge, r->m_stream_id, 0, 1);
}

void RemoveMethod(RTMP* r, const char* name) {
  for (auto it = r->m_methodCalls.begin(); it != r->m_methodCalls.end(); ++it) {
    if (it->name == name) {
      r->m_methodCalls.erase(it);
      return;
    }
  }
}

// AMF numbers come from the server as any double; one that no int holds
// (or NaN) is no transaction or stream id.
bool NumberToInt(double v, int* out) {
  if (!(v >= std::numeric_limits<int>::min() &&
        v <= std::numeric_limits<int>::max()))
    return false;
  *out = static_cast<int>(v);
  return true;
}

int HandleInvoke(RTMP* r, const char* body, uint32_t size) {
  if (size < 1 || body[0] != AMF_STRING) {
    RTMP_LOG(WARNING) << "Sanity failed. no string method in invoke packet";
    return 0;
  }
  AMFObject obj = {0, nullptr};
  if (ZyC_AMF_Decode(&obj, body, static_cast<int>(size), false) < 0) {
    RTMP_LOG(ERROR) << "error decoding invoke packet";
    ZyC_AMF_Reset(&obj);
    return 0;
  }
  AVal method = {nullptr, 0};
  ZyC_AMFProp_GetString(ZyC_AMF_GetProp(&obj, nullptr, 0), &method);
  double txn = ZyC_AMFProp_GetNumber(ZyC_AMF_GetProp(&obj, nullptr, 1));
  int txn_id = 0;
  const bool txn_valid = NumberToInt(txn, &txn_id);
  RTMP_LOG(INFO) << "server invoking <"
                 << std::string(method.av_val ? method.av_val : "",
                                method.av_len)
                 << ">";
  int ret = 0;
  if (AvIs(method, "ping")) {
    Invoke inv;
    inv.String(Av("pong"));
    inv.Number(txn);
    inv.Null();
    inv.Send(r, 0x03, kZyCRTMPPacketSizeMedium, 0, 0x16 * r->m_nBWCheckCounter,
             0);
  } else if (AvIs(method, "close")) {
    RTMP_LOG(ERROR) << "rtmp server requested close";
    ZyC_RTMPSockBuf_Close(&r->m_sb);
  } else if (AvIs(method, "_error")) {
    RTMP_LOG(ERROR) << "rtmp server sent error";
  } else if (AvIs(method, "_result")) {
    std::string called;
    for (auto it = r->m_methodCalls.begin(); it != r->m_methodCalls.end();
         ++it) {
      if (txn_valid && it->num == txn_id) {
        called = it->name;
        r->m_methodCalls.erase(it);
        break;
      }
    }
    if (called.empty()) {
      RTMP_LOG(WARNING) << "received result id " << txn
                        << " without matching request";
    } else {
      RTMP_LOG(INFO) << "received result for method call <" << called << ">";
    }
    if (called == "connect") {
      AMFObjectProperty token;
      AVal token_name = Av("secureToken");
      if (!r->Link.token.empty() &&
          ZyC_RTMP_FindFirstMatchingProperty(&obj, &token_name, &token) &&
          token.p_type == AMF_STRING) {
        const std::string answer = DecryptSecureToken(
            std::string(token.p_vu.p_aval.av_val, token.p_vu.p_aval.av_len),
            r->Link.token);
        Invoke inv;
        inv.String(Av("secureTokenResponse"));
        inv.Number(0);
        inv.Null();
        inv.String(Av(answer));
        inv.Send(r, 0x03, kZyCRTMPPacketSizeMedium, 0, 0, 0);
      }
      const bool publishing = r->Link.protocol & kZyCRTMPFeatureWrite;
      if (publishing) {
        SimpleInvoke(r, "releaseStream", &r->Link.playpath, 0);
        SimpleInvoke(r, "FCPublish", &r->Link.playpath, 0);
      } else {
        ZyC_RTMP_SendServerBW(r);
        ZyC_RTMP_SendCtrl(r, 3, 0, 300);
      }
      ZyC_RTMP_SendCreateStream(r);
      const std::string* sub = nullptr;
      if (!r->Link.subscribepath.empty())
        sub = &r->Link.subscribepath;
      else if (r->Link.lFlags & kZyCRTMPLfLive)
        sub = &r->Link.playpath;
      if (sub && !publishing)
        SendFCSubscribe(r, *sub);
    } else if (called == "createStream") {
      if (!NumberToInt(ZyC_AMFProp_GetNumber(ZyC_AMF_GetProp(&obj, nullptr, 3)),
                       &r->m_stream_id)) {
        RTMP_LOG(WARNING) << "createStream answered no usable stream id";
        r->m_stream_id = -1;
      } else if (r->Link.protocol & kZyCRTMPFeatureWrite) {
        Invoke inv;
        inv.String(Av("publish"));
        inv.Number(++r->m_numInvokes);
        inv.Null();
        inv.String(Av(r->Link.playpath));
        inv.String(Av("live"));
        inv.Send(r, 0x04, kZyCRTMPPacketSizeLarge, r->m_stream_id, 0, 1);
      } else {
        if (r->Link.lFlags & kZyCRTMPLfPlst)
          SendPlaylist(r);
        SendPlay(r);
        ZyC_RTMP_SendCtrl(r, 3, r->m_stream_id, r->m_nBufferMS);
      }
    } else if (called == "play" || called == "publish") {
      r->m_bPlaying = true;
    }
  } else if (AvIs(method, "onBWDone")) {
    if (!r->m_nBWCheckCounter) {
      Invoke inv;
      inv.String(Av("_checkbw"));
      inv.Number(++r->m_numInvokes);
      inv.Null();
      inv.Send(r, 0x03, kZyCRTMPPacketSizeLarge, 0, 0, 0);
    }
  } else if (AvIs(method, "_onbwcheck")) {
    Invoke inv;
    inv.String(Av("_result"));
    inv.Number(txn);
    inv.Null();
    inv.Number(r->m_nBWCheckCounter++);
    inv.Send(r, 0x03, kZyCRTMPPacketSizeMedium, 0, 0x16 * r->m_nBWCheckCounter,
             0);
  } else if (AvIs(method, "_onbwdone")) {
    RemoveMethod(r, "_checkbw");
  } else if (AvIs(method, "playlist_ready")) {
    RemoveMethod(r, "set_playlist");
  } else if (AvIs(method, "onFCUnsubscribe")) {
    RTMP_LOG(INFO) << "Closing connection: onFCUnsubscribe";
    ZyC_RTMPSockBuf_Close(&r->m_sb);
    ret = 1;
  } else if (AvIs(method, "onStatus")) {
    AMFObject info = {0, nullptr};
    ZyC_AMFProp_GetObject(ZyC_AMF_GetProp(&obj, nullptr, 3), &info);
    AVal code = {nullptr, 0}, level = {nullptr, 0};
    AVal code_name = Av("code"), level_name = Av("level");
    ZyC_AMFProp_GetString(ZyC_AMF_GetProp(&info, &code_name, -1), &code);
    ZyC_AMFProp_GetString(ZyC_AMF_GetProp(&info, &level_name, -1), &level);
    std::string c(code.av_val ? code.av_val : "", code.av_len);
    RTMP_LOG(INFO) << "onStatus: " << c;
    if (c == "NetStream.Failed" || c == "NetStream.Play.Failed" ||
        c == "NetStream.Play.StreamNotFound" ||
        c == "NetConnection.Connect.InvalidApp") {
      r->m_stream_id = -1;
      RTMP_LOG(ERROR) << "Closing connection: " << c;
      ZyC_RTMPSockBuf_Close(&r->m_sb);
    } else if (c == "NetStream.Play.Start") {
      r->m_bPlaying = true;
      RemoveMethod(r, "play");
    } else if (c == "NetStream.Publish.Start") {
      r->m_bPlaying = true;
      RemoveMethod(r, "publish");
    } else if (c == "NetStream.Play.Complete" || c == "NetStream.Play.Stop" ||
               c == "NetStream.Play.UnpublishNotify") {
      RTMP_LOG(INFO) << "Closing connection: " << c;
      ZyC_RTMPSockBuf_Close(&r->m_sb);
      ret = 1;
    } else if (c == "NetStream.Seek.Notify") {
      r->m_seeking = false;
    } else if (c == "NetStream.Pause.Notify") {
      if (r->m_pausing == 1 || r->m_pausing == 2) {
        ZyC_RTMP_SendPause(r, false, r->m_pauseStamp);
        r->m_pausing = 3;
      }
    }
  }
  ZyC_AMF_Reset(&obj);
  return ret;
}

void HandleCtrl(RTMP* r, const RTMPPacket* packet) {
  if (packet->m_nBodySize <= 5)
    return;
  int16_t type = static_cast<int16_t>(ZyC_AMF_DecodeInt16(packet->m_body));
  uint32_t value = ZyC_AMF_DecodeInt32(packet->m_body + 2);
  switch (type) {
    case 0:
      RTMP_LOG(INFO) << "Stream Begin " << value;
      break;
    case 1:
      RTMP_LOG(INFO) << "Stream EOF " << value;
      if (r->m_pausing == 1)
        r->m_pausing = 2;
      r->m_lastError.code = RTMP_ERROR_STREAM_EOF;
      r->m_lastError.message[0] = 0;
      break;
    case 2:
      RTMP_LOG(INFO) << "Stream Dry " << value;
      break;
    case 4:
      RTMP_LOG(INFO) << "Stream IsRecorded " << value;
      break;
    case 6:
      RTMP_LOG(INFO) << "Ping " << value;
      ZyC_RTMP_SendCtrl(r, 7, value, 0);
      break;
    case 26:
      RTMP_LOG(INFO) << "SWFVerification ping received";
      RTMP_LOG(WARNING)
          << "Ignoring SWFVerification request, no CRYPTO support!";
      break;
    case 31:
      if (!(r->Link.lFlags & kZyCRTMPLfBufx))
        break;
      if (r->m_pausing == 2) {
        ZyC_RTMP_SendPause(r, false, r->m_pauseStamp);
        r->m_pausing = 3;
      } else if (r->m_pausing == 0) {
        auto it = r->m_inStreams.find(r->m_mediaChannel);
        r->m_pauseStamp =
            it != r->m_inStreams.end() ? it->second.last_timestamp : 0;
        ZyC_RTMP_SendPause(r, true, r->m_pauseStamp);
        r->m_pausing = 1;
      }
      break;
    default:
      break;
  }
}

void FollowMedia(RTMP* r, const RTMPPacket* packet) {
  if (!r->m_mediaChannel)
    r->m_mediaChannel = packet->m_nChannel;
  if (!r->m_pausing)
    r->m_mediaStamp = packet->m_nTimeStamp;
}

// Checks every sub-tag of an aggregate for the media time. Metadata, here
// as in a message of its own, is decoded by its reader alone.
void HandleAggregate(RTMP* r, const RTMPPacket* packet) {
  if (!packet->m_body)
    return;
  const bool whole = WalkAggregate(
      reinterpret_cast<const uint8_t*>(packet->m_body), packet->m_nBodySize,
      [r](const AggregateTag& tag) {
        if ((tag.type == kZyCRTMPPacketTypeAudio ||
             tag.type == kZyCRTMPPacketTypeVideo) &&
            !r->m_pausing) {
          r->m_mediaStamp = tag.timestamp;
        }
      });
  if (!whole)
    RTMP_LOG(WARNING) << "Stream corrupt?!";
}

int SaneWindow(RTMP* r, int window) {
  if (window >= kZyCRTMPMinWindow)
    return window;
  if (!r->m_windowClampLogged) {
    r->m_windowClampLogged = true;
    RTMP_LOG(WARNING) << "peer window " << window << " raised to "
                      << kZyCRTMPMinWindow;
  }
  return kZyCRTMPMinWindow;
}

}  // namespace

int ZyC_RTMP_SendConnectPacket(RTMP* r, RTMPPacket* connect_packet) {
  if (connect_packet)
    return ZyC_RTMP_SendPacket(r, connect_packet, 1);
  Invoke inv;
  RTMP_LNK& l = r->Link;
  inv.String(Av("connect"));
  inv.Number(++r->m_numInvokes);
  if (inv.pos < inv.end)
    *inv.pos++ = AMF_OBJECT;
  auto named_string = [&](const char* name, const std::string& value) {
    AVal n = Av(name), v = Av(value);
    if (inv.ok &&
        !(inv.pos = ZyC_AMF_EncodeNamedString(inv.pos, inv.end, &n, &v)))
      inv.ok = false;
  };
  auto named_number = [&](const char* name, double d) {
    AVal n = Av(name);
    if (inv.ok &&
        !(inv.pos = ZyC_AMF_EncodeNamedNumber(inv.pos, inv.end, &n, d)))
      inv.ok = false;
  };
  auto named_bool = [&](const char* name, bool b) {
    AVal n = Av(name);
    if (inv.ok &&
        !(inv.pos = ZyC_AMF_EncodeNamedBoolean(inv.pos, inv.end, &n, b)))
      inv.ok = false;
  };
  bool publishing = l.protocol & kZyCRTMPFeatureWrite;
  named_string("app", l.app);
  if (publishing)
    named_string("type", "nonprivate");
  if (!l.flashVer.empty())
    named_string("flashVer", l.flashVer);
  if (!l.swfUrl.empty())
    named_string("swfUrl", l.swfUrl);
  if (!l.tcUrl.empty())
    named_string("tcUrl", l.tcUrl);
  if (!publishing) {
    named_bool("fpad", false);
    named_number("capabilities", 15.0);
    named_number("audioCodecs", l.audioCodecs);
    named_number("videoCodecs", l.videoCodecs);
    named_number("videoFunction", 1.0);
    if (!l.pageUrl.empty())
      named_string("pageUrl", l.pageUrl);
  }
  if (l.encoding != 0)
    named_number("objectEncoding", l.encoding);
  if (inv.ok && inv.pos && inv.pos + 3 <= inv.end) {
    *inv.pos++ = 0;
    *inv.pos++ = 0;
    *inv.pos++ = AMF_OBJECT_END;
  } else {
    inv.ok = false;
  }
  if (!l.auth.empty()) {
    inv.Boolean(l.authflag);
    inv.String(Av(l.auth));
  }
  for (int i = 0; inv.ok && i < l.extras.o_num; ++i) {
    inv.pos = ZyC_AMFProp_Encode(&l.extras.o_props[i], inv.pos, inv.end);
    if (!inv.pos)
      inv.ok = false;
  }
  return inv.Send(r, 0x03, kZyCRTMPPacketSizeLarge, 0, 0, 1);
}

int ZyC_RTMP_SendCtrl(RTMP* r, int16_t type, uint32_t value, uint32_t value2) {
  char buf[kZyCRTMPMaxHeaderSize + 44] = {};
  RTMPPacket packet;
  packet.m_nChannel = 0x02;
  packet.m_headerType = kZyCRTMPPacketSizeMedium;
  packet.m_packetType = kZyCRTMPPacketTypeControl;
  packet.m_body = buf + kZyCRTMPMaxHeaderSize;
  int size = 6;
  if (type == 3)
    size = 10;
  else if (type == 26)
    size = 3;
  else if (type == 27)
    size = 44;
  packet.m_nBodySize = size;
  char* end = packet.m_body + size;
  char* p = ZyC_AMF_EncodeInt16(packet.m_body, end, type);
  if (type != 26 && type != 27 && p) {
    p = ZyC_AMF_EncodeInt32(p, end, static_cast<int32_t>(value));
    if (type == 3 && p)
      ZyC_AMF_EncodeInt32(p, end, static_cast<int32_t>(value2));
  }
  return ZyC_RTMP_SendPacket(r, &packet, 0);
}

int ZyC_RTMP_SendCreateStream(RTMP* r) {
  return SimpleInvoke(r, "createStream", nullptr, 1);
}

int ZyC_RTMP_SendPause(RTMP* r, bool pause, int ms) {
  Invoke inv;
  inv.String(Av("pause"));
  inv.Number(++r->m_numInvokes);
  inv.Null();
  inv.Boolean(pause);
  inv.Number(ms);
  RTMP_LOG(INFO) << "pause " << pause << ", pauseTime=" << ms;
  return inv.Send(r, 0x08, kZyCRTMPPacketSizeMedium, 0, 0, 1);
}

int ZyC_RTMP_SendServerBW(RTMP* r) {
  char buf[kZyCRTMPMaxHeaderSize + 4];
  RTMPPacket packet;
  packet.m_nChannel = 0x02;
  packet.m_headerType = kZyCRTMPPacketSizeLarge;
  packet.m_packetType = kZyCRTMPPacketTypeServerBw;
  packet.m_body = buf + kZyCRTMPMaxHeaderSize;
  packet.m_nBodySize = 4;
  ZyC_AMF_EncodeInt32(packet.m_body, packet.m_body + 4, r->m_nServerBW);
  return ZyC_RTMP_SendPacket(r, &packet, 0);
}

int ZyC_RTMP_FindFirstMatchingProperty(AMFObject* obj,
                                       const AVal* name,
                                       AMFObjectProperty* out) {
  for (int i = 0; i < obj->o_num; ++i) {
    AMFObjectProperty* prop = &obj->o_props[i];
    if (prop->p_name.av_len == name->av_len && name->av_len > 0 &&
        memcmp(prop->p_name.av_val, name->av_val, name->av_len) == 0) {
      *out = *prop;
      return 1;
    }
    if (prop->p_type == AMF_OBJECT || prop->p_type == AMF_ECMA_ARRAY) {
      if (ZyC_RTMP_FindFirstMatchingProperty(&prop->p_vu.p_object, name, out))
        return 1;
    }
  }
  return 0;
}

int RTMP_FindPrefixProperty(AMFObject* obj,
                            const AVal* prefix,
                            AMFObjectProperty* out) {
  for (int i = 0; i < obj->o_num; ++i) {
    AMFObjectProperty* prop = &obj->o_props[i];
    if (prop->p_name.av_len > prefix->av_len &&
        memcmp(prop->p_name.av_val, prefix->av_val, prefix->av_len) == 0) {
      *out = *prop;
      return 1;
    }
    if (prop->p_type == AMF_OBJECT || prop->p_type == AMF_ECMA_ARRAY) {
      if (RTMP_FindPrefixProperty(&prop->p_vu.p_object, prefix, out))
        return 1;
    }
  }
  return 0;
}

int ZyC_RTMP_ClientPacket(RTMP* r, RTMPPacket* packet) {
  const uint32_t size = packet->m_nBodySize;
  const char* body = packet->m_body;
  if (size > 0 && !body)
    return 0;
  switch (packet->m_packetType) {
    case kZyCRTMPPacketTypeChunkSize:
      if (size >= 4) {
        int32_t value = static_cast<int32_t>(ZyC_AMF_DecodeInt32(body));
        // A zero or negative size would make every later chunk empty.
        if (value <= 0) {
          RTMP_LOG(WARNING) << "ignoring chunk size " << value << ", keeping "
                            << r->m_inChunkSize;
        } else {
          r->m_inChunkSize = value;
          RTMP_LOG(INFO) << "received: chunk size change to " << value;
        }
      }
      return 0;
    case kZyCRTMPPacketTypeBytesReadReport:
      return 0;
    case kZyCRTMPPacketTypeControl:
      HandleCtrl(r, packet);
      return 0;
    case kZyCRTMPPacketTypeServerBw:
      if (size >= 4) {
        r->m_nServerBW =
            SaneWindow(r, static_cast<int>(ZyC_AMF_DecodeInt32(body)));
        RTMP_LOG(INFO) << "server BW = " << r->m_nServerBW;
      }
      return 0;
    case kZyCRTMPPacketTypeClientBw:
      if (size >= 4) {
        r->m_nClientBW =
            SaneWindow(r, static_cast<int>(ZyC_AMF_DecodeInt32(body)));
        r->m_nClientBW2 = size > 4 ? static_cast<uint8_t>(body[4]) : 0xff;
        RTMP_LOG(INFO) << "client BW = " << r->m_nClientBW << " "
                       << static_cast<int>(r->m_nClientBW2);
      }
      return 0;
    case kZyCRTMPPacketTypeAudio:
    case kZyCRTMPPacketTypeVideo:
      FollowMedia(r, packet);
      return 1;
    case kZyCRTMPPacketTypeFlexStreamSend:
      RTMP_LOG(INFO) << "flex stream send, size " << size
                     << " bytes, not supported, ignoring";
      return 0;
    case kZyCRTMPPacketTypeFlexSharedObject:
      RTMP_LOG(INFO) << "flex shared object, size " << size
                     << " bytes, not supported, ignoring";
      return 0;
    case kZyCRTMPPacketTypeFlexMessage:
      RTMP_LOG(INFO) << "flex message, size " << size
                     << " bytes, not fully supported";
      if (size < 1)
        return 0;
      return HandleInvoke(r, body + 1, size - 1) ? 2 : 0;
    case kZyCRTMPPacketTypeInfo:
      RTMP_LOG(INFO) << "received: notify " << size << " bytes";
      return 0;
    case kZyCRTMPPacketTypeSharedObject:
      RTMP_LOG(INFO) << "shared object, not supported, ignoring";
      return 0;
    case kZyCRTMPPacketTypeInvoke:
      RTMP_LOG(INFO) << "received: invoke " << size << "bytes";
      return HandleInvoke(r, body, size) ? 2 : 0;
    case kZyCRTMPPacketTypeFlashVideo:
      HandleAggregate(r, packet);
      if (!r->m_mediaChannel)
        r->m_mediaChannel = packet->m_nChannel;
      return 1;
    default:
      RTMP_LOG(WARNING) << "Unknown packet type received "
                        << static_cast<int>(packet->m_packetType);
      return 0;
  }
}

int ZyC_RTMP_ConnectStream(RTMP* r, int seek_time) {
  if (seek_time > 0)
    r->Link.seekTime = seek_time;
  r->m_mediaChannel = 0;
  RTMPPacket packet;
  while (!r->m_bPlaying && ZyC_RTMP_IsConnected(r) &&
         ZyC_RTMP_ReadPacket(r, &packet)) {
    if (!ZyC_RTMPPacket_IsReady(&packet))
      continue;
    if (packet.m_packetType == kZyCRTMPPacketTypeAudio ||
        packet.m_packetType == kZyCRTMPPacketTypeVideo ||
        packet.m_packetType == kZyCRTMPPacketTypeFlashVideo) {
      RTMP_LOG(WARNING) << "Received FLV packet before play()! Ignoring.";
    } else {
      ZyC_RTMP_ClientPacket(r, &packet);
    }
    ZyC_RTMPPacket_Free(&packet);
  }
  return r->m_bPlaying;
}

int ZyC_RTMP_GetNextMediaPacket(RTMP* r, RTMPPacket* packet) {
  for (;;) {
    if (!ZyC_RTMP_IsConnected(r))
      return 0;
    if (!ZyC_RTMP_ReadPacket(r, packet)) {
      if (r->m_sb.sb_timedout && !r->m_pausing) {
        auto it = r->m_inStreams.find(r->m_mediaChannel);
        if (it != r->m_inStreams.end())
          r->m_pauseStamp = it->second.last_timestamp;
      }
      return 0;
    }
    if (!ZyC_RTMPPacket_IsReady(packet))
      continue;
    int ret = ZyC_RTMP_ClientPacket(r, packet);
    // Data messages go on to the reader too: the metadata is decoded
    // there.
    if (ret == 0 && packet->m_packetType == kZyCRTMPPacketTypeInfo)
      ret = 1;
    if (ret == 0) {
      ZyC_RTMPPacket_Free(packet);
      continue;
    }
    if (r->m_pausing == 3) {
      if (packet->m_nTimeStamp <= r->m_mediaStamp) {
        ZyC_RTMPPacket_Free(packet);
        continue;
      }
      r->m_pausing = 0;
    }
    r->m_bPlaying = true;
    return ret;
  }
}

int SendDeleteStream(RTMP* r) {
  Invoke inv;
  inv.String(Av("deleteStream"));
  inv.Number(++r->m_numInvokes);
  inv.Null();
  inv.Number(r->m_stream_id);
  return inv.Send(r, 0x03, kZyCRTMPPacketSizeMedium, 0, 0, 0);
}

int SendFCSubscribe(RTMP* r, const std::string& path) {
  RTMP_LOG(INFO) << "FCSubscribe: " << path;
  return SimpleInvoke(r, "FCSubscribe", &path, 1);
}

void ZyC_RTMP_Close(RTMP* r) {
  if (ZyC_RTMP_IsConnected(r) && r->m_stream_id > 0) {
    if (r->Link.protocol & kZyCRTMPFeatureWrite)
      SimpleInvoke(r, "FCUnpublish", &r->Link.playpath, 0);
    SendDeleteStream(r);
    r->m_stream_id = 0;
  }
  ZyC_RTMP_CloseTunnel(r);
  ZyC_RTMPSockBuf_Close(&r->m_sb);
  r->m_seeking = false;
  r->m_stream_id = -1;
  r->m_bConnected = false;
  r->m_sb.sb_size = 0;
  r->m_nBytesIn = 0;
  r->m_nBytesInSent = 0;
  r->m_windowClampLogged = false;
  r->m_inChunkSize = kZyCRTMPDefaultChunkSize;
  r->m_outChunkSize = kZyCRTMPDefaultChunkSize;
  r->m_bPlaying = false;
  r->m_pausing = 0;
  r->m_numInvokes = 0;
  r->m_nBWCheckCounter = 0;
  r->m_methodCalls.clear();
  r->m_unreadCount = 0;
  r->m_unreadStart = 0;
  ZyC_RTMP_ClearInbound(r);
  r->m_vecChannelsOut.clear();
}

}  // namespace live
}  // namespace mavel
