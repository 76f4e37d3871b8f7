#include "sdk/live/common/net/rtmp/rtmp.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "base/logging.h"
#include "mavel_base/address_resolver.h"
#include "sdk/live/common/net/rtmp/abortable_tcp_socket.h"
#include "sdk/live/common/net/rtmp/sync_socket_factory.h"

namespace mavel {
namespace live {

#define RTMP_LOG(severity) LOG(severity) << "[rtmp] "

namespace {

constexpr int kHeaderSizes[4] = {12, 8, 4, 1};
constexpr int kStagingSize = 4096;
constexpr int kHandshakeSize = 1536;

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SetError(RTMP* r, int32_t code, const char* message) {
  r->m_lastError.code = code;
  snprintf(r->m_lastError.message, sizeof(r->m_lastError.message), "%s",
           message);
}

int UnreadTake(RTMP* r, char* out, int n) {
  int take = n < r->m_unreadCount ? n : r->m_unreadCount;
  for (int i = 0; i < take; ++i) {
    out[i] = r->m_unread[(r->m_unreadStart + i) % kZyCRTMPUnreadCacheSize];
  }
  r->m_unreadStart = (r->m_unreadStart + take) % kZyCRTMPUnreadCacheSize;
  r->m_unreadCount -= take;
  return take;
}

void UnreadPush(RTMP* r, const char* data, int n) {
  if (n > kZyCRTMPUnreadCacheSize)
    n = kZyCRTMPUnreadCacheSize;
  r->m_unreadStart = ((r->m_unreadStart - n) % kZyCRTMPUnreadCacheSize +
                      kZyCRTMPUnreadCacheSize) %
                     kZyCRTMPUnreadCacheSize;
  for (int i = 0; i < n; ++i)
    r->m_unread[(r->m_unreadStart + i) % kZyCRTMPUnreadCacheSize] = data[i];
  r->m_unreadCount += n;
  if (r->m_unreadCount > kZyCRTMPUnreadCacheSize)
    r->m_unreadCount = kZyCRTMPUnreadCacheSize;
}

void SendBytesReceived(RTMP* r) {
  RTMPPacket packet;
  char buf[kZyCRTMPMaxHeaderSize + 4];
  packet.m_nChannel = 0x02;
  packet.m_headerType = kZyCRTMPPacketSizeMedium;
  packet.m_packetType = kZyCRTMPPacketTypeBytesReadReport;
  packet.m_body = buf + kZyCRTMPMaxHeaderSize;
  packet.m_nBodySize = 4;
  ZyC_AMF_EncodeInt32(packet.m_body, packet.m_body + 4,
                      static_cast<int32_t>(r->m_nBytesIn));
  r->m_nBytesInSent = r->m_nBytesIn;
  ZyC_RTMP_SendPacket(r, &packet, 0);
}

// HTTP tunnel: every write is a "send" post, reads poll with "idle" when
// no post is waiting for its answer; each answer after the first carries
// a one-byte polling interval, then data.
bool RawWrite(RTMP* r, const char* data, size_t n) {
  while (n > 0) {
    const int ret = r->m_sb.socket->Write(data, static_cast<int>(n));
    if (ret == -2)
      continue;
    if (ret <= 0)
      return false;
    data += ret;
    n -= static_cast<size_t>(ret);
  }
  return true;
}

bool TunnelPost(RTMP* r, const char* command, const char* body, size_t n) {
  if (!r->m_sb.socket)
    return false;
  char path[512];
  if (strcmp(command, "open") == 0) {
    snprintf(path, sizeof(path), "/open/1");
  } else {
    snprintf(path, sizeof(path), "/%s/%s/%d", command, r->m_clientID.c_str(),
             r->m_msgCounter);
  }
  std::string post = std::string("POST ") + path +
                     " HTTP/1.1\r\nHost: " + r->Link.hostname + ":" +
                     std::to_string(r->Link.port) +
                     "\r\nAccept: */*\r\nUser-Agent: Shockwave Flash\r\n"
                     "Connection: Keep-Alive\r\nCache-Control: no-cache\r\n"
                     "Content-type: application/x-fcs\r\nContent-length: " +
                     std::to_string(n) + "\r\n\r\n";
  post.append(body, n);
  ++r->m_msgCounter;
  ++r->m_unackd;
  return RawWrite(r, post.data(), post.size());
}

// Reads one answer; false on a socket failure or an answer that is not
// "200" with a length. -3 (time-out) is reported through `timed_out`.
bool TunnelAnswer(RTMP* r, std::string* body, bool* timed_out) {
  std::string in = std::move(r->m_tunnelIn);
  r->m_tunnelIn.clear();
  size_t header_end = std::string::npos;
  size_t length = 0;
  char buf[4096];
  for (;;) {
    if (header_end == std::string::npos) {
      size_t head = 0;
      const int parsed = ZyC_RTMP_ParseTunnelHead(in, &head, &length);
      if (parsed < 0)
        return false;
      if (parsed > 0)
        header_end = head;
    }
    if (header_end != std::string::npos && in.size() >= header_end + length)
      break;
    const int got = r->m_sb.socket->Read(buf, sizeof(buf));
    if (got == -2)
      continue;
    if (got <= 0) {
      *timed_out = got == -3;
      return false;
    }
    in.append(buf, static_cast<size_t>(got));
    if (in.size() > kZyCRTMPMaxTunnelAnswer)
      return false;
  }
  body->assign(in, header_end, length);
  // Bytes past this answer belong to the next one.
  r->m_tunnelIn = in.substr(header_end + length);
  --r->m_unackd;
  return true;
}

}  // namespace

void ZyC_RTMP_CloseTunnel(RTMP* r) {
  if (!(r->Link.protocol & kZyCRTMPFeatureHttp) || r->m_clientID.empty() ||
      !r->m_sb.socket || !r->m_sb.socket->IsConnected()) {
    return;
  }
  // The server frees the session at once instead of at its idle time-out.
  TunnelPost(r, "close", "\0", 1);
  r->m_clientID.clear();
}

namespace {

bool TunnelOpen(RTMP* r) {
  r->m_msgCounter = 0;
  r->m_unackd = 0;
  r->m_tunnelData.clear();
  r->m_tunnelIn.clear();
  std::string body;
  bool timed_out = false;
  if (!TunnelPost(r, "open", "\0", 1) || !TunnelAnswer(r, &body, &timed_out))
    return false;
  const size_t end = body.find_first_of("\r\n");
  r->m_clientID = body.substr(0, end);
  r->m_msgCounter = 1;
  return !r->m_clientID.empty();
}

// Fills the socket buffer from the tunnel: like ZyC_RTMPSockBuf_Fill.
int TunnelFill(RTMP* r, RTMPSockBuf* sb) {
  const int64_t deadline = WallMs() + r->Link.timeout * 1000;
  while (r->m_tunnelData.empty()) {
    if (r->m_unackd == 0 && !TunnelPost(r, "idle", "\0", 1))
      return -1;
    std::string body;
    bool timed_out = false;
    if (!TunnelAnswer(r, &body, &timed_out)) {
      if (timed_out) {
        sb->sb_timedout = true;
        return 0;
      }
      return -1;
    }
    if (!body.empty()) {
      r->m_polling = static_cast<uint8_t>(body[0]);
      r->m_tunnelData.append(body, 1, std::string::npos);
    }
    if (r->m_tunnelData.empty()) {
      if (WallMs() >= deadline) {
        sb->sb_timedout = true;
        return 0;
      }
      // The server's polling interval, in tens of milliseconds here.
      std::this_thread::sleep_for(std::chrono::milliseconds(
          10 * (r->m_polling > 0 ? r->m_polling : 1)));
    }
  }
  const int space = kZyCRTMPBufferSize - sb->sb_size -
                    static_cast<int>(sb->sb_start - sb->sb_buf);
  const int n = std::min(space, static_cast<int>(r->m_tunnelData.size()));
  memcpy(sb->sb_start + sb->sb_size, r->m_tunnelData.data(), n);
  r->m_tunnelData.erase(0, static_cast<size_t>(n));
  sb->sb_size += n;
  return n;
}

// Reads exactly `n` bytes (the unread cache first); `n` on success.
int ReadN(RTMP* r, char* buffer, int n) {
  int total = UnreadTake(r, buffer, n);
  buffer += total;
  n -= total;
  while (n > 0) {
    int avail = 0;
    if (r->m_sb.sb_size == 0) {
      int ret = ZyC_RTMPSockBuf_Fill(r, &r->m_sb);
      if (ret < 1) {
        char msg[64];
        snprintf(msg, sizeof(msg), "rtmp read fail, ret %d", ret);
        SetError(r, RTMP_ERROR_READ, msg);
        RTMP_LOG(WARNING) << "ReadN: " << msg;
        ZyC_RTMPSockBuf_Close(&r->m_sb);
        return 0;
      }
    }
    avail = r->m_sb.sb_size < n ? r->m_sb.sb_size : n;
    memcpy(buffer, r->m_sb.sb_start, avail);
    r->m_sb.sb_start += avail;
    r->m_sb.sb_size -= avail;
    r->m_nBytesIn += avail;
    if (r->m_bConnected &&
        r->m_nBytesIn > r->m_nBytesInSent + r->m_nClientBW / 2) {
      SendBytesReceived(r);
    }
    buffer += avail;
    n -= avail;
    total += avail;
  }
  return total;
}

int WriteN(RTMP* r, const char* buffer, int n) {
  if ((r->Link.protocol & kZyCRTMPFeatureHttp) && n > 0) {
    if (!TunnelPost(r, "send", buffer, static_cast<size_t>(n))) {
      SetError(r, RTMP_ERROR_WRITE, "rtmp write failure");
      RTMP_LOG(WARNING) << "WriteN, RTMP tunnel send error";
      ZyC_RTMPSockBuf_Close(&r->m_sb);
      return 0;
    }
    return 1;
  }
  while (n > 0) {
    if (!r->m_sb.socket) {
      SetError(r, RTMP_ERROR_WRITE, "rtmp write failure");
      return 0;
    }
    int ret = r->m_sb.socket->Write(buffer, n);
    if (ret < 0 && ret == -2)
      continue;
    if (ret <= 0) {
      if (ret == -4)
        SetError(r, RTMP_ERROR_REFUSED, "rtmp server refuse");
      else
        SetError(r, RTMP_ERROR_WRITE, "rtmp write failure");
      RTMP_LOG(WARNING) << "WriteN, RTMP send error " << ret;
      ZyC_RTMPSockBuf_Close(&r->m_sb);
      return 0;
    }
    n -= ret;
    buffer += ret;
  }
  return 1;
}

// Where the header of `packet` starts (written in front of its body) and
// its length; 0 when the packet cannot be sent.
int SanityPacket(RTMP* r, RTMPPacket* packet, char* local, char** start) {
  const RTMPPacket* prev = nullptr;
  auto it = r->m_vecChannelsOut.find(packet->m_nChannel);
  if (it != r->m_vecChannelsOut.end())
    prev = &it->second;
  uint32_t last = 0;
  if (prev && packet->m_headerType != kZyCRTMPPacketSizeLarge) {
    if (prev->m_nBodySize == packet->m_nBodySize &&
        prev->m_packetType == packet->m_packetType &&
        packet->m_headerType == kZyCRTMPPacketSizeMedium) {
      packet->m_headerType = kZyCRTMPPacketSizeSmall;
    }
    if (prev->m_nTimeStamp == packet->m_nTimeStamp &&
        packet->m_headerType == kZyCRTMPPacketSizeSmall) {
      packet->m_headerType = kZyCRTMPPacketSizeMinimum;
    }
    last = prev->m_nTimeStamp;
  }
  if (packet->m_headerType > 3) {
    RTMP_LOG(ERROR) << "sanity failed!! trying to send header of type: "
                    << static_cast<int>(packet->m_headerType);
    return 0;
  }
  int nSize = kHeaderSizes[packet->m_headerType];
  int hSize = nSize;
  uint32_t t = packet->m_nTimeStamp - last;
  if (packet->m_headerType == kZyCRTMPPacketSizeLarge)
    t = packet->m_nTimeStamp;
  int cSize = 0;
  if (packet->m_nChannel > 319)
    cSize = 2;
  else if (packet->m_nChannel > 63)
    cSize = 1;
  hSize += cSize;
  if (nSize > 1 && t >= 0xffffff)
    hSize += 4;
  char* header = packet->m_body ? packet->m_body - hSize : local + 6;
  *start = header;
  char* hptr = header;
  uint8_t c = packet->m_headerType << 6;
  if (cSize == 0)
    c |= packet->m_nChannel;
  else if (cSize == 2)
    c |= 1;
  *hptr++ = c;
  if (cSize) {
    int tmp = packet->m_nChannel - 64;
    *hptr++ = tmp & 0xff;
    if (cSize == 2)
      *hptr++ = tmp >> 8;
  }
  char* hend = header + hSize;
  if (nSize > 1) {
    hptr = ZyC_AMF_EncodeInt24(hptr, hend, t >= 0xffffff ? 0xffffff : t);
  }
  if (nSize > 4) {
    hptr = ZyC_AMF_EncodeInt24(hptr, hend, packet->m_nBodySize);
    *hptr++ = packet->m_packetType;
  }
  if (nSize > 8) {
    int32_t id = packet->m_nInfoField2;
    for (int i = 0; i < 4; ++i)
      *hptr++ = static_cast<char>((id >> (8 * i)) & 0xff);
  }
  if (nSize > 1 && t >= 0xffffff)
    hptr = ZyC_AMF_EncodeInt32(hptr, hend, t);
  return hSize;
}

// Basic header of a continuation chunk; its length.
int ContinuationHeader(int channel, char* out) {
  if (channel > 319) {
    out[0] = static_cast<char>(0xc1);
    out[1] = (channel - 64) & 0xff;
    out[2] = (channel - 64) >> 8;
    return 3;
  }
  if (channel > 63) {
    out[0] = static_cast<char>(0xc0);
    out[1] = channel - 64;
    return 2;
  }
  out[0] = static_cast<char>(0xc0 | channel);
  return 1;
}

void AfterSend(RTMP* r, RTMPPacket* packet, int queue) {
  if (packet->m_packetType == kZyCRTMPPacketTypeInvoke && queue) {
    AVal method;
    const char* ptr = packet->m_body + 1;
    ZyC_AMF_DecodeString(ptr, &method);
    RTMP_METHOD call;
    call.name.assign(method.av_val, method.av_len);
    call.num = static_cast<int>(
        ZyC_AMF_DecodeNumber(packet->m_body + 3 + method.av_len + 1));
    r->m_methodCalls.push_back(call);
  }
  RTMPPacket& out = r->m_vecChannelsOut[packet->m_nChannel];
  out = *packet;
  out.m_body = nullptr;
  out.m_chunk = nullptr;
}

int SendPacketImpl(RTMP* r, RTMPPacket* packet, int queue, bool batch) {
  char local[kZyCRTMPMaxHeaderSize + 6];
  char* header = nullptr;
  int hSize = SanityPacket(r, packet, local, &header);
  if (hSize == 0)
    return 0;
  int nSize = packet->m_nBodySize;
  char* buffer = packet->m_body;
  int chunkSize = r->m_outChunkSize;
  char staging[kStagingSize];
  int staged = 0;
  bool ok = true;
  auto emit = [&](const char* data, int len) {
    if (!batch)
      return WriteN(r, data, len) != 0;
    if (staged + len > kStagingSize) {
      if (staged && !WriteN(r, staging, staged))
        return false;
      staged = 0;
      if (len > kStagingSize)
        return WriteN(r, data, len) != 0;
    }
    memcpy(staging + staged, data, len);
    staged += len;
    return true;
  };
  // The first chunk carries the header.
  int first = nSize < chunkSize ? nSize : chunkSize;
  if (buffer) {
    ok = emit(header, hSize + first);
  } else {
    ok = emit(header, hSize);
  }
  int sent = first;
  while (ok && sent < nSize) {
    char basic[3];
    int blen = ContinuationHeader(packet->m_nChannel, basic);
    int len = nSize - sent < chunkSize ? nSize - sent : chunkSize;
    ok = emit(basic, blen) && emit(buffer + sent, len);
    sent += len;
  }
  if (ok && batch && staged)
    ok = WriteN(r, staging, staged) != 0;
  if (!ok) {
    RTMP_LOG(WARNING) << "WriteN failed";
    return 0;
  }
  AfterSend(r, packet, queue);
  return 1;
}

}  // namespace

void ZyC_RTMP_ClearInbound(RTMP* r) {
  for (auto& entry : r->m_inStreams)
    ZyC_RTMPPacket_Free(&entry.second.header);
  r->m_inStreams.clear();
  r->m_pendingBodyBytes = 0;
}

bool ZyC_RTMPPacket_Alloc(RTMPPacket* packet, uint32_t size) {
  if (size > kZyCRTMPMaxPacketSize) {
    RTMP_LOG(ERROR) << "packet size error! size: " << size << " > 5*1024*1024";
    return false;
  }
  char* ptr = static_cast<char*>(calloc(1, size + kZyCRTMPMaxHeaderSize));
  if (!ptr)
    return false;
  packet->m_body = ptr + kZyCRTMPMaxHeaderSize;
  packet->m_nBytesRead = 0;
  return true;
}

void ZyC_RTMPPacket_Free(RTMPPacket* packet) {
  if (packet->m_body) {
    free(packet->m_body - kZyCRTMPMaxHeaderSize);
    packet->m_body = nullptr;
  }
}

RTMP* ZyC_RTMP_Alloc() {
  return new RTMP();
}

void ZyC_RTMP_Free(RTMP* r) {
  if (!r)
    return;
  ZyC_RTMP_ClearInbound(r);
  ZyC_AMF_Reset(&r->Link.extras);
  if (r->m_sb.socket)
    r->m_sb.socket->Close();
  delete r;
}

void ZyC_RTMP_Init(RTMP* r, int socket_type) {
  ZyC_RTMP_ClearInbound(r);
  ZyC_AMF_Reset(&r->Link.extras);
  std::unique_ptr<mavel::SyncSocket> socket = std::move(r->m_sb.socket);
  r->~RTMP();
  new (r) RTMP();
  r->m_createTimeMs = WallMs();
  if (socket)
    socket->Close();
  r->m_sb.socket = mavel::SyncSocketFactory::CreateSyncSocket(socket_type);
  if (r->m_sb.socket) {
    RTMP_LOG(INFO) << "rtmp use socket type: " << socket_type
                   << "(tcp:0 quic:1 srt:2 )";
  } else {
    RTMP_LOG(WARNING) << "create socket type: " << socket_type
                      << " fail. rtmp use tcp socket";
    r->m_sb.socket = std::make_unique<AbortableTcpSocket>();
  }
}

void ZyC_RTMP_SetSocket(RTMP* r, std::unique_ptr<mavel::SyncSocket> socket) {
  r->m_sb.socket = std::move(socket);
}

void ZyC_RTMP_SetBufferMS(RTMP* r, int ms) {
  r->m_nBufferMS = ms;
}

void ZyC_RTMP_EnableWrite(RTMP* r) {
  r->Link.protocol |= kZyCRTMPFeatureWrite;
}

void RTMP_SetTimeout(RTMP* r, int ms) {
  if (r->m_sb.socket)
    r->m_sb.socket->SetTimeout(-1, ms, ms);
}

bool ZyC_RTMP_IsConnected(RTMP* r) {
  return r && r->m_sb.socket && r->m_sb.socket->IsConnected();
}

RTMPError RTMP_GetLastError(RTMP* r) {
  return r->m_lastError;
}

int64_t ZyC_RTMP_GetTime() {
  return static_cast<int64_t>(clock()) * 1000 / CLOCKS_PER_SEC;
}

void ZyC_RTMPSockBuf_Close(RTMPSockBuf* sb) {
  if (sb->socket)
    sb->socket->Close();
}

int ZyC_RTMPSockBuf_Fill(RTMP* r, RTMPSockBuf* sb) {
  if (!sb->socket)
    return -1;
  if (sb->sb_size == 0)
    sb->sb_start = sb->sb_buf;
  if (r->Link.protocol & kZyCRTMPFeatureHttp)
    return TunnelFill(r, sb);
  for (;;) {
    int space = kZyCRTMPBufferSize - sb->sb_size -
                static_cast<int>(sb->sb_start - sb->sb_buf);
    int nBytes = sb->socket->Read(sb->sb_start + sb->sb_size, space);
    if (nBytes > 0) {
      sb->sb_size += nBytes;
      return nBytes;
    }
    if (nBytes == -2)
      continue;
    if (nBytes == -3) {
      sb->sb_timedout = true;
      return 0;
    }
    (void)r;
    return nBytes;
  }
}

int ZyC_RTMP_ParseTunnelHead(const std::string& in,
                             size_t* head_size,
                             size_t* body_size) {
  const size_t end = in.find("\r\n\r\n");
  if (end == std::string::npos)
    return in.size() > kZyCRTMPMaxTunnelAnswer ? -1 : 0;
  if (in.compare(0, 13, "HTTP/1.1 200 ") != 0)
    return -1;
  // Header lines after the status line; the name without case.
  static constexpr char kName[] = "content-length:";
  constexpr size_t kNameSize = sizeof(kName) - 1;
  size_t line = in.find("\r\n") + 2;
  while (line < end + 2) {
    const size_t next = in.find("\r\n", line);
    if (next - line >= kNameSize &&
        strncasecmp(in.c_str() + line, kName, kNameSize) == 0) {
      size_t at = line + kNameSize;
      while (at < next && (in[at] == ' ' || in[at] == '\t'))
        ++at;
      size_t value = 0;
      size_t digits = 0;
      while (at < next && in[at] >= '0' && in[at] <= '9') {
        value = value * 10 + static_cast<size_t>(in[at] - '0');
        ++at;
        // Past the bound, and long before size_t could wrap.
        if (value > kZyCRTMPMaxTunnelAnswer)
          return -1;
        ++digits;
      }
      while (at < next && (in[at] == ' ' || in[at] == '\t'))
        ++at;
      if (digits == 0 || at != next)
        return -1;
      *head_size = end + 4;
      *body_size = value;
      return 1;
    }
    line = next + 2;
  }
  return -1;
}

int ZyC_RTMP_Connect0(RTMP* r, const char* ip, unsigned short port) {
  RTMP_LOG(INFO) << "<3> Start RTMP_Connect0: socket connect";
  r->m_sb.sb_timedout = false;
  r->m_pausing = 0;
  if (!r->m_sb.socket)
    r->m_sb.socket = std::make_unique<AbortableTcpSocket>();
  // The socket applies its time-outs when it connects.
  r->m_sb.socket->SetTimeout(10000, r->Link.timeout * 1000,
                             r->Link.timeout * 1000);
  if (!r->m_sb.socket->Connect(ip, port)) {
    SetError(r, RTMP_ERROR_CONNECT, "rtmp server connect fail");
    RTMP_LOG(ERROR) << "rtmp connect fail.";
    ZyC_RTMPSockBuf_Close(&r->m_sb);
    r->m_connectEndMs = -1;
    return 0;
  }
  RTMP_LOG(INFO) << "RTMP_Connect0 OK: socket connect success";
  r->m_sb.socket->SetTimeout(-1, r->Link.timeout * 1000,
                             r->Link.timeout * 1000);
  return 1;
}

namespace {

int HandShake(RTMP* r) {
  char clientbuf[kHandshakeSize + 1];
  char* clientsig = clientbuf + 1;
  clientbuf[0] = 0x03;
  uint32_t uptime = static_cast<uint32_t>(ZyC_RTMP_GetTime());
  ZyC_AMF_EncodeInt32(clientsig, clientsig + 4, static_cast<int32_t>(uptime));
  memset(clientsig + 4, 0, 4);
  std::random_device seed;
  std::minstd_rand rng(seed());
  for (int i = 8; i < kHandshakeSize; ++i)
    clientsig[i] = static_cast<char>(rng() & 0xff);
  if (!WriteN(r, clientbuf, kHandshakeSize + 1))
    return 0;
  char type;
  if (ReadN(r, &type, 1) != 1)
    return 0;
  if (type != clientbuf[0]) {
    RTMP_LOG(WARNING) << "Type mismatch: client sent "
                      << static_cast<int>(clientbuf[0]) << ", server answered "
                      << static_cast<int>(type);
  }
  char serversig[kHandshakeSize];
  if (ReadN(r, serversig, kHandshakeSize) != kHandshakeSize)
    return 0;
  if (!WriteN(r, serversig, kHandshakeSize))
    return 0;
  if (ReadN(r, serversig, kHandshakeSize) != kHandshakeSize)
    return 0;
  if (memcmp(serversig, clientsig, kHandshakeSize) != 0)
    RTMP_LOG(WARNING) << "client signature does not match!";
  return 1;
}

}  // namespace

int ZyC_RTMP_Connect1(RTMP* r, RTMPPacket* connect_packet) {
  RTMP_LOG(INFO) << "<4> Start RTMP_Connect1: handshake";
  if (r->Link.protocol & kZyCRTMPFeatureSsl) {
    RTMP_LOG(ERROR) << "no SSL/TLS support";
    ZyC_RTMP_Close(r);
    return 0;
  }
  int64_t start = WallMs();
  if ((r->Link.protocol & kZyCRTMPFeatureHttp) && !TunnelOpen(r)) {
    SetError(r, RTMP_ERROR_HANDSHAKE, "rtmp tunnel open fail");
    RTMP_LOG(ERROR) << "HTTP tunnel open failed.";
    ZyC_RTMP_Close(r);
    return 0;
  }
  if (!HandShake(r)) {
    SetError(r, RTMP_ERROR_HANDSHAKE, "");
    RTMP_LOG(ERROR) << "handshake failed.";
    ZyC_RTMP_Close(r);
    return 0;
  }
  r->m_handshakeCostMs = WallMs() - start;
  if (r->m_sb.socket) {
    unsigned long long a = 0;
    unsigned int b = 0;
    int error = 0;
    r->m_sb.socket->GetLastErrorInfo(a, b, error);
    r->m_lastErrorInfo = a;
  }
  RTMP_LOG(INFO) << "RTMP_Connect1 OK: handshake success";
  if (!ZyC_RTMP_SendConnectPacket(r, connect_packet)) {
    RTMP_LOG(ERROR) << "RTMP connect failed.";
    ZyC_RTMP_Close(r);
    return 0;
  }
  return 1;
}

int ZyC_RTMP_Connect(RTMP* r, RTMPPacket* connect_packet) {
  if (r->Link.hostname.empty())
    return 0;
  r->m_dnsStartMs = WallMs();
  RTMP_LOG(INFO) << "<2> Start DNS Parse";
  std::string host = r->Link.socksport ? r->Link.sockshost : r->Link.hostname;
  unsigned short port = r->Link.socksport
                            ? r->Link.socksport
                            : static_cast<unsigned short>(r->Link.port);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  mavel::AddressResolver::AddressList addresses =
      r->m_resolve ? r->m_resolve(host) : mavel::AddressResolver::Resolve(host);
  if (addresses.empty()) {
    r->m_dnsEndMs = -1;
    SetError(r, RTMP_ERROR_DNS, "DNS parse failed");
    RTMP_LOG(ERROR) << "DNS parse failed: " << host;
    return 0;
  }
  std::string ip = addresses.front().ToString();
  RTMP_LOG(INFO) << "DNS Parse Successed: ip[" << ip << "] hostname[" << host
                 << "]";
  r->m_dnsEndMs = WallMs();
  r->m_dnsCostMs = r->m_dnsEndMs - r->m_dnsStartMs;
  snprintf(r->m_serverIp, sizeof(r->m_serverIp), "%s", ip.c_str());
  if (!ZyC_RTMP_Connect0(r, ip.c_str(), port))
    return 0;
  r->m_connectEndMs = WallMs();
  r->m_connectCostMs = r->m_connectEndMs - r->m_dnsEndMs;
  r->m_bConnected = true;
  return ZyC_RTMP_Connect1(r, connect_packet);
}

int ZyC_RTMP_ReadPacket(RTMP* r, RTMPPacket* packet) {
  char hbuf[kZyCRTMPMaxHeaderSize] = {};
  char* header = hbuf;
  if (ReadN(r, hbuf, 1) == 0) {
    RTMP_LOG(ERROR) << "failed to read RTMP packet header";
    return 0;
  }
  packet->m_headerType = (hbuf[0] & 0xc0) >> 6;
  packet->m_nChannel = hbuf[0] & 0x3f;
  header++;
  if (packet->m_nChannel == 0) {
    if (ReadN(r, &hbuf[1], 1) != 1) {
      RTMP_LOG(ERROR) << "failed to read RTMP packet header 2nd byte";
      return 0;
    }
    packet->m_nChannel = static_cast<uint8_t>(hbuf[1]) + 64;
    header++;
  } else if (packet->m_nChannel == 1) {
    if (ReadN(r, &hbuf[1], 2) != 2) {
      RTMP_LOG(ERROR) << "failed to read RTMP packet header 3nd byte";
      return 0;
    }
    packet->m_nChannel = static_cast<uint8_t>(hbuf[1]) + 64 +
                         static_cast<uint8_t>(hbuf[2]) * 256;
    header += 2;
  }

  // The stream's record is made here on its first use; a type 1-3 header
  // on a fresh stream starts from an empty one.
  RTMPInboundStream& stream = r->m_inStreams[packet->m_nChannel];
  int nSize = kHeaderSizes[packet->m_headerType];
  if (nSize == kHeaderSizes[0]) {
    packet->m_hasAbsTimestamp = 1;
  } else {
    // Start from the remembered header of this chunk stream.
    uint8_t type = packet->m_headerType;
    int32_t channel = packet->m_nChannel;
    *packet = stream.header;
    packet->m_body = nullptr;
    packet->m_headerType = type;
    packet->m_nChannel = channel;
    packet->m_hasAbsTimestamp = 0;
  }
  nSize--;
  if (nSize > 0 && ReadN(r, header, nSize) != nSize) {
    RTMP_LOG(ERROR) << "failed to read RTMP packet header. type: "
                    << (static_cast<unsigned>(hbuf[0]) & 0xff);
    return 0;
  }
  int hSize = nSize + static_cast<int>(header - hbuf);
  bool new_message = false;
  if (nSize >= 3) {
    packet->m_nTimeStamp = ZyC_AMF_DecodeInt24(header);
    if (nSize >= 6) {
      packet->m_nBodySize = ZyC_AMF_DecodeInt24(header + 3);
      packet->m_nBytesRead = 0;
      new_message = true;
      if (nSize > 6) {
        packet->m_packetType = header[6];
        if (nSize == 11) {
          packet->m_nInfoField2 = static_cast<int32_t>(
              static_cast<uint8_t>(header[7]) |
              static_cast<uint8_t>(header[8]) << 8 |
              static_cast<uint8_t>(header[9]) << 16 |
              static_cast<uint32_t>(static_cast<uint8_t>(header[10])) << 24);
        }
      }
    }
  }
  bool extended = packet->m_nTimeStamp == 0xffffff;
  if (nSize >= 3 && extended) {
    if (ReadN(r, header + nSize, 4) != 4) {
      RTMP_LOG(ERROR) << "failed to read extended timestamp";
      return 0;
    }
    packet->m_nTimeStamp = ZyC_AMF_DecodeInt32(header + nSize);
    hSize += 4;
  } else if (nSize == 0 && stream.extended_timestamp) {
    char ext[4];
    if (ReadN(r, ext, 4) != 4) {
      RTMP_LOG(ERROR) << "failed to read extended timestamp for nSize " << nSize
                      << ", nChunk " << r->m_inChunkSize;
      return 0;
    }
    if (ZyC_AMF_DecodeInt32(ext) != packet->m_nTimeStamp) {
      // Not an extended timestamp after all: body bytes.
      UnreadPush(r, ext, 4);
    } else {
      hSize += 4;
      extended = true;
    }
  }
  if (nSize != 0)
    stream.extended_timestamp = extended;

  // A new message header drops whatever the stream had unfinished.
  if (new_message && stream.header.m_body) {
    r->m_pendingBodyBytes -= stream.header.m_nBodySize;
    ZyC_RTMPPacket_Free(&stream.header);
    stream.header.m_nBytesRead = 0;
  }
  // The partial body, if any, moves into the packet while this chunk is
  // read.
  packet->m_body = stream.header.m_body;
  if (!new_message)
    packet->m_nBytesRead = stream.header.m_nBytesRead;
  stream.header.m_body = nullptr;

  if (packet->m_nBodySize > 0 && packet->m_body == nullptr) {
    if (r->m_pendingBodyBytes + packet->m_nBodySize >
        kZyCRTMPMaxPendingBodyBytes) {
      char msg[64];
      snprintf(msg, sizeof(msg), "rtmp read fail, ret %d", -1);
      SetError(r, RTMP_ERROR_READ, msg);
      RTMP_LOG(ERROR) << "unfinished messages would pass "
                      << kZyCRTMPMaxPendingBodyBytes << " bytes on chunk "
                      << "stream " << packet->m_nChannel;
      ZyC_RTMPSockBuf_Close(&r->m_sb);
      return 0;
    }
    if (!ZyC_RTMPPacket_Alloc(packet, packet->m_nBodySize)) {
      RTMP_LOG(ERROR) << "failed to allocate packet";
      return 0;
    }
    packet->m_nBytesRead = 0;
    r->m_pendingBodyBytes += packet->m_nBodySize;
  }
  (void)hSize;

  uint32_t toRead = packet->m_nBodySize - packet->m_nBytesRead;
  uint32_t chunk = static_cast<uint32_t>(r->m_inChunkSize);
  if (toRead < chunk)
    chunk = toRead;
  if (chunk > 0 && ReadN(r, packet->m_body + packet->m_nBytesRead,
                         static_cast<int>(chunk)) != static_cast<int>(chunk)) {
    RTMP_LOG(ERROR) << "failed to read RTMP packet body. len: "
                    << packet->m_nBodySize;
    // The stream keeps its body; the session's close frees it.
    stream.header = *packet;
    packet->m_body = nullptr;
    return 0;
  }
  packet->m_nBytesRead += chunk;

  stream.header = *packet;
  if (ZyC_RTMPPacket_IsReady(packet)) {
    if (!packet->m_hasAbsTimestamp)
      packet->m_nTimeStamp += stream.last_timestamp;
    stream.last_timestamp = packet->m_nTimeStamp;
    stream.header.m_body = nullptr;
    stream.header.m_nBytesRead = 0;
    stream.header.m_hasAbsTimestamp = 0;
    r->m_pendingBodyBytes -= packet->m_nBodySize;
  } else {
    // The body stays with the stream until its last chunk.
    packet->m_body = nullptr;
  }
  return 1;
}

int ZyC_RTMP_SendPacket(RTMP* r, RTMPPacket* packet, int queue) {
  return SendPacketImpl(r, packet, queue, true);
}

int ZyC_RTMP_SendPacket_NoNagle(RTMP* r, RTMPPacket* packet, int queue) {
  return SendPacketImpl(r, packet, queue, false);
}

int ZyC_RTMP_SetChunkSize(RTMP* r, int size) {
  if (size <= 0)
    return 0;
  r->m_outChunkSize = size;
  if (!r->m_bConnected)
    return 1;
  RTMPPacket packet;
  char buf[kZyCRTMPMaxHeaderSize + 4];
  packet.m_nChannel = 0x02;
  packet.m_headerType = kZyCRTMPPacketSizeLarge;
  packet.m_packetType = kZyCRTMPPacketTypeChunkSize;
  packet.m_body = buf + kZyCRTMPMaxHeaderSize;
  packet.m_nBodySize = 4;
  ZyC_AMF_EncodeInt32(packet.m_body, packet.m_body + 4, size);
  if (!ZyC_RTMP_SendPacket_NoNagle(r, &packet, 0)) {
    RTMP_LOG(ERROR) << "RTMP_SetChunkSize : Set chunkSize " << size
                    << " failed";
    return 0;
  }
  return 1;
}

}  // namespace live
}  // namespace mavel
