// The RTMP client's chunk reader and its handling of what the server sends,
// over a socket that hands out the input in pieces and swallows what the
// client answers. The first byte picks the piece size (1 + its low six
// bits; 0 means whole) and, in bit 6, whether a connect and a createStream
// call are awaiting their answers, so that the "_result" branches run; in
// bit 7, a pause in progress. The rest is the server's byte stream after
// the handshake.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>

#include "fuzz/fed_rtmp_socket.h"
#include "sdk/live/common/net/rtmp/rtmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mavel::live;
  if (size < 1)
    return 0;
  const uint8_t flags = data[0];
  const size_t piece = (flags & 0x3f) ? 1 + (flags & 0x3f) : 0;
  RTMP* r = ZyC_RTMP_Alloc();
  ZyC_RTMP_Init(r, 0);
  ZyC_RTMP_SetSocket(
      r, std::make_unique<fuzz::FedRtmpSocket>(data + 1, size - 1, piece, -3));
  r->m_bConnected = true;
  r->Link.app = "live";
  r->Link.playpath = "stream";
  r->Link.tcUrl = "rtmp://127.0.0.1/live";
  if (flags & 0x40) {
    r->m_methodCalls.push_back({"connect", 1});
    r->m_methodCalls.push_back({"createStream", 2});
    r->m_numInvokes = 2;
  }
  if (flags & 0x80) {
    r->m_pausing = 1;
    r->m_pauseStamp = 1000;
  }
  // Every read consumes input or fails, so the input bounds the loop; the
  // cap only guards against a reader that stops consuming.
  for (size_t i = 0; i <= size && ZyC_RTMP_IsConnected(r); ++i) {
    RTMPPacket packet;
    if (!ZyC_RTMP_ReadPacket(r, &packet))
      break;
    if (ZyC_RTMPPacket_IsReady(&packet)) {
      ZyC_RTMP_ClientPacket(r, &packet);
      ZyC_RTMPPacket_Free(&packet);
    }
  }
  ZyC_RTMP_Free(r);
  return 0;
}
