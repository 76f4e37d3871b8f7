// The RTMP client of the live player: one session record, the play URL
// and its options, the TCP connection and handshake, RTMP messages read
// and written as chunks, and the commands that bring a session to playing.
//
// C-style free functions over one `RTMP` record. A session is used by one
// thread at a time (the connection's reading thread); only the socket's
// Close may come from another thread (through the channel).
//
// Inbound state is bounded: a chunk stream's record is made when the
// stream is first used, and the bodies of unfinished messages may hold at
// most kZyCRTMPMaxPendingBodyBytes in total (counted at their announced
// sizes); a chunk that would pass the cap fails the read.
#ifndef SDK_LIVE_COMMON_NET_RTMP_RTMP_H_
#define SDK_LIVE_COMMON_NET_RTMP_RTMP_H_

#include <stdint.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "mavel_base/address_resolver.h"
#include "mavel_base/socket/sync_socket.h"
#include "sdk/live/common/net/rtmp/amf.h"

namespace mavel {
namespace live {

constexpr int kZyCRTMPDefaultChunkSize = 128;
constexpr int kZyCRTMPBufferSize = 16384;
constexpr int kZyCRTMPMaxHeaderSize = 18;
constexpr uint32_t kZyCRTMPMaxPacketSize = 5 * 1024 * 1024;
constexpr int64_t kZyCRTMPMaxPendingBodyBytes = 16 * 1024 * 1024;
constexpr int kZyCRTMPMaxUrlLength = 2048;
constexpr int kZyCRTMPUnreadCacheSize = 64;
// An HTTP tunnel answer, head and body, is at most this long.
constexpr size_t kZyCRTMPMaxTunnelAnswer = 16u << 20;
// The smallest acknowledgement window taken from a peer: a smaller one
// (zero or negative among them) would have every read acknowledged.
constexpr int kZyCRTMPMinWindow = 4096;

// Protocol bits.
constexpr int kZyCRTMPFeatureHttp = 0x01;
constexpr int kZyCRTMPFeatureEnc = 0x02;
constexpr int kZyCRTMPFeatureSsl = 0x04;
constexpr int kZyCRTMPFeatureWrite = 0x10;

constexpr int kZyCRTMPProtocolRtmp = 0;
constexpr int kZyCRTMPProtocolRtmpt = kZyCRTMPFeatureHttp;
constexpr int kZyCRTMPProtocolRtmpe = kZyCRTMPFeatureEnc;
constexpr int kZyCRTMPProtocolRtmpte = kZyCRTMPFeatureHttp | kZyCRTMPFeatureEnc;
constexpr int kZyCRTMPProtocolRtmps = kZyCRTMPFeatureSsl;
constexpr int kZyCRTMPProtocolRtmpts = kZyCRTMPFeatureHttp | kZyCRTMPFeatureSsl;
constexpr int kZyCRTMPProtocolRtmfp = 8;

// Link flags.
constexpr int kZyCRTMPLfLive = 0x02;
constexpr int kZyCRTMPLfSwfv = 0x04;
constexpr int kZyCRTMPLfPlst = 0x08;
constexpr int kZyCRTMPLfBufx = 0x10;

// Header types.
constexpr uint8_t kZyCRTMPPacketSizeLarge = 0;
constexpr uint8_t kZyCRTMPPacketSizeMedium = 1;
constexpr uint8_t kZyCRTMPPacketSizeSmall = 2;
constexpr uint8_t kZyCRTMPPacketSizeMinimum = 3;

// Message type ids.
constexpr uint8_t kZyCRTMPPacketTypeChunkSize = 0x01;
constexpr uint8_t kZyCRTMPPacketTypeBytesReadReport = 0x03;
constexpr uint8_t kZyCRTMPPacketTypeControl = 0x04;
constexpr uint8_t kZyCRTMPPacketTypeServerBw = 0x05;
constexpr uint8_t kZyCRTMPPacketTypeClientBw = 0x06;
constexpr uint8_t kZyCRTMPPacketTypeAudio = 0x08;
constexpr uint8_t kZyCRTMPPacketTypeVideo = 0x09;
constexpr uint8_t kZyCRTMPPacketTypeFlexStreamSend = 0x0F;
constexpr uint8_t kZyCRTMPPacketTypeFlexSharedObject = 0x10;
constexpr uint8_t kZyCRTMPPacketTypeFlexMessage = 0x11;
constexpr uint8_t kZyCRTMPPacketTypeInfo = 0x12;
constexpr uint8_t kZyCRTMPPacketTypeSharedObject = 0x13;
constexpr uint8_t kZyCRTMPPacketTypeInvoke = 0x14;
constexpr uint8_t kZyCRTMPPacketTypeFlashVideo = 0x16;

enum RTMPErrorCode : int32_t {
  RTMP_ERROR_NONE = 0,
  RTMP_ERROR_CONNECT = -1,
  RTMP_ERROR_HANDSHAKE = -2,
  RTMP_ERROR_DNS = -3,
  RTMP_ERROR_READ = -4,
  RTMP_ERROR_WRITE = -5,
  RTMP_ERROR_REFUSED = -6,
  RTMP_ERROR_STREAM_EOF = -7,
};

struct RTMPError {
  int32_t code = 0;
  char message[256] = {};
};

struct RTMPPacket {
  uint8_t m_headerType = 0;
  uint8_t m_packetType = 0;
  uint8_t m_hasAbsTimestamp = 0;
  int32_t m_nChannel = 0;
  uint32_t m_nTimeStamp = 0;
  int32_t m_nInfoField2 = 0;
  uint32_t m_nBodySize = 0;
  uint32_t m_nBytesRead = 0;
  void* m_chunk = nullptr;
  // Points kZyCRTMPMaxHeaderSize bytes into its allocation; null when the
  // packet has no body of its own.
  char* m_body = nullptr;
};

// An invoke awaiting its "_result".
struct RTMP_METHOD {
  std::string name;
  int num = 0;
};

// What the session keeps of one inbound chunk stream.
struct RTMPInboundStream {
  RTMPPacket header;  // The last header; owns the partial body, if any.
  uint32_t last_timestamp = 0;
  bool extended_timestamp = false;
};

struct RTMPSockBuf {
  std::unique_ptr<mavel::SyncSocket> socket;
  int sb_size = 0;  // Unread bytes.
  char* sb_start = nullptr;
  char sb_buf[kZyCRTMPBufferSize];
  bool sb_timedout = false;
};

struct RTMP_LNK {
  std::string hostname;
  unsigned int port = 0;
  std::string sockshost;
  unsigned short socksport = 0;
  int protocol = 0;
  std::string app;
  std::string tcUrl;
  std::string swfUrl;
  std::string pageUrl;
  std::string flashVer;
  std::string subscribepath;
  std::string token;
  std::string auth;
  bool authflag = false;
  std::string playpath;
  AMFObject extras = {0, nullptr};
  int edepth = 0;
  int lFlags = 0;
  int seekTime = 0;
  int stopTime = 0;
  int timeout = 30;
  int swfAge = 30;
  double audioCodecs = 3191.0;
  double videoCodecs = 252.0;
  double encoding = 0;
};

struct RTMP {
  int m_inChunkSize = kZyCRTMPDefaultChunkSize;
  int m_outChunkSize = kZyCRTMPDefaultChunkSize;
  // Made on first use of a chunk stream id.
  std::unordered_map<int, RTMPInboundStream> m_inStreams;
  std::unordered_map<int, RTMPPacket> m_vecChannelsOut;
  // Announced sizes of the unfinished inbound bodies, in total.
  int64_t m_pendingBodyBytes = 0;

  int64_t m_nBytesIn = 0;
  int64_t m_nBytesInSent = 0;
  int m_nClientBW = 2500000;
  uint8_t m_nClientBW2 = 2;
  int m_nServerBW = 2500000;
  // A window below kZyCRTMPMinWindow was raised to it (said once).
  bool m_windowClampLogged = false;
  // A seek was asked for and the server has not told it done.
  bool m_seeking = false;
  int m_nBufferMS = 30000;
  int m_numInvokes = 0;
  int m_nBWCheckCounter = 0;
  bool m_bConnected = false;

  int m_stream_id = -1;
  int m_mediaChannel = 0;
  uint32_t m_mediaStamp = 0;
  int m_pausing = 0;
  uint32_t m_pauseStamp = 0;
  bool m_bPlaying = false;
  std::list<RTMP_METHOD> m_methodCalls;

  RTMP_LNK Link;

  RTMPSockBuf m_sb;
  // Looks the server's name up; unset: the system resolver on this thread.
  std::function<mavel::AddressResolver::AddressList(const std::string&)>
      m_resolve;
  char m_unread[kZyCRTMPUnreadCacheSize] = {};
  int m_unreadStart = 0;
  int m_unreadCount = 0;

  // HTTP tunnel.
  std::string m_clientID;
  std::string m_tunnelData;  // Received through the tunnel, not yet read.
  std::string m_tunnelIn;    // Raw bytes of answers not yet parsed.
  int m_msgCounter = 0;
  int m_polling = 0;
  int m_resplen = 0;
  int m_unackd = 0;

  RTMPError m_lastError;
  int64_t m_dnsStartMs = -1;
  int64_t m_dnsEndMs = -1;
  int64_t m_connectEndMs = -1;
  int64_t m_dnsCostMs = 0;
  int64_t m_connectCostMs = 0;
  int64_t m_handshakeCostMs = 0;
  unsigned long long m_lastErrorInfo = 0;
  char m_serverIp[1025] = {};
  int64_t m_createTimeMs = 0;
};

RTMP* ZyC_RTMP_Alloc();
void ZyC_RTMP_Free(RTMP* r);
// Resets the record and takes a socket of `socket_type` (0 TCP, 1 QUIC, 2
// SRT; TCP when the kind is not available).
void ZyC_RTMP_Init(RTMP* r, int socket_type);
// Replaces the session's socket (tests and the channel's own sockets).
void ZyC_RTMP_SetSocket(RTMP* r, std::unique_ptr<mavel::SyncSocket> socket);

int ZyC_RTMP_ParseURL(const char* url,
                      int* protocol,
                      AVal* host,
                      unsigned int* port,
                      AVal* playpath,
                      AVal* app);
// `out` is a malloc'ed copy the caller frees; empty on failure.
void ZyC_RTMP_ParsePlaypath(const AVal* in, AVal* out);
int ZyC_RTMP_SetupURL(RTMP* r, const char* url, const char* domain_url);
int ZyC_RTMP_SetOpt(RTMP* r, const AVal* name, AVal* value);
void ZyC_RTMP_SetBufferMS(RTMP* r, int ms);
void ZyC_RTMP_EnableWrite(RTMP* r);
void RTMP_SetTimeout(RTMP* r, int ms);

int ZyC_RTMP_Connect(RTMP* r, RTMPPacket* connect_packet);
// The head of one HTTP tunnel answer at the start of `in`: 1 with the
// head's size (through its blank line) and the body's length; 0 while the
// head is incomplete; -1 for an answer that is not "HTTP/1.1 200 ", has no
// Content-Length, or one that is not all digits or is past
// kZyCRTMPMaxTunnelAnswer.
int ZyC_RTMP_ParseTunnelHead(const std::string& in,
                             size_t* head_size,
                             size_t* body_size);
int ZyC_RTMP_Connect0(RTMP* r, const char* ip, unsigned short port);
int ZyC_RTMP_Connect1(RTMP* r, RTMPPacket* connect_packet);
bool ZyC_RTMP_IsConnected(RTMP* r);

int ZyC_RTMP_ReadPacket(RTMP* r, RTMPPacket* packet);
int ZyC_RTMP_SendPacket(RTMP* r, RTMPPacket* packet, int queue);
int ZyC_RTMP_SendPacket_NoNagle(RTMP* r, RTMPPacket* packet, int queue);
int ZyC_RTMP_SetChunkSize(RTMP* r, int size);
RTMPError RTMP_GetLastError(RTMP* r);

void ZyC_RTMP_Close(RTMP* r);
// Frees every inbound chunk stream's record and unfinished body.
void ZyC_RTMP_ClearInbound(RTMP* r);
void ZyC_RTMPSockBuf_Close(RTMPSockBuf* sb);
int ZyC_RTMPSockBuf_Fill(RTMP* r, RTMPSockBuf* sb);
int64_t ZyC_RTMP_GetTime();

bool ZyC_RTMPPacket_Alloc(RTMPPacket* packet, uint32_t size);
void ZyC_RTMPPacket_Free(RTMPPacket* packet);
inline bool ZyC_RTMPPacket_IsReady(const RTMPPacket* p) {
  return p->m_nBytesRead == p->m_nBodySize;
}

// Commands and session.
int ZyC_RTMP_ConnectStream(RTMP* r, int seek_time);
int ZyC_RTMP_GetNextMediaPacket(RTMP* r, RTMPPacket* packet);
int ZyC_RTMP_ClientPacket(RTMP* r, RTMPPacket* packet);
int ZyC_RTMP_SendConnectPacket(RTMP* r, RTMPPacket* connect_packet);
int ZyC_RTMP_SendCtrl(RTMP* r, int16_t type, uint32_t value, uint32_t value2);
int ZyC_RTMP_SendCreateStream(RTMP* r);
// "deleteStream" with null and the stream id (not queued).
int SendDeleteStream(RTMP* r);
// "FCSubscribe" with `path` (queued for its answer).
int SendFCSubscribe(RTMP* r, const std::string& path);
// With the HTTP tunnel open: its "close" post (no answer is read).
void ZyC_RTMP_CloseTunnel(RTMP* r);
int ZyC_RTMP_SendPause(RTMP* r, bool pause, int ms);
int ZyC_RTMP_SendServerBW(RTMP* r);
int ZyC_RTMP_FindFirstMatchingProperty(AMFObject* obj,
                                       const AVal* name,
                                       AMFObjectProperty* out);
int RTMP_FindPrefixProperty(AMFObject* obj,
                            const AVal* prefix,
                            AMFObjectProperty* out);

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_RTMP_RTMP_H_
