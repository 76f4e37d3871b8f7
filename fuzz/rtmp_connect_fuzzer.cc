// The RTMP client's connect after the socket is up, over a socket that
// hands out the input in pieces and swallows what the client writes: the
// HTTP tunnel's open answer with its head and Content-Length (rtmpt, when
// bit 0 of the first byte is set), the handshake reads (S0, S1, S2, in
// the tunnel's answers or straight), and the connect command it writes.
// The rest of the first byte picks the piece size (1 + bits 1-6; 0 means
// whole).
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
  const size_t piece = (flags >> 1) ? 1 + (flags >> 1) : 0;
  RTMP* r = ZyC_RTMP_Alloc();
  ZyC_RTMP_Init(r, 0);
  const char* url = (flags & 1) ? "rtmpt://127.0.0.1:8080/live/s"
                                : "rtmp://127.0.0.1:1935/live/s";
  if (ZyC_RTMP_SetupURL(r, url, nullptr)) {
    ZyC_RTMP_SetSocket(r, std::make_unique<fuzz::FedRtmpSocket>(
                              data + 1, size - 1, piece, -1));
    r->Link.timeout = 0;  // No waiting for the tunnel's polls.
    ZyC_RTMP_Connect1(r, nullptr);
  }
  // The tunnel head parser on its own, over the whole input.
  size_t head = 0, body = 0;
  ZyC_RTMP_ParseTunnelHead(
      std::string(reinterpret_cast<const char*>(data), size), &head, &body);
  ZyC_RTMP_Free(r);
  return 0;
}
