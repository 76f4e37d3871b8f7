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

#include "mavel_base/socket/sync_socket.h"
#include "sdk/live/common/net/rtmp/rtmp.h"

namespace {

class FedSocket : public mavel::SyncSocket {
 public:
  FedSocket(const uint8_t* data, size_t size, size_t piece)
      : data_(data), size_(size), piece_(piece) {}

  void SetTimeout(int, int, int) override {}
  bool Connect(const char*, unsigned short) override { return true; }
  bool IsConnected() override { return open_; }
  void Close() override { open_ = false; }
  int Read(char* buffer, int size) override {
    if (!open_)
      return -1;
    if (pos_ == size_)
      return -1;  // The server went away.
    size_t n = size_ - pos_;
    if (piece_ && n > piece_)
      n = piece_;
    if (n > static_cast<size_t>(size))
      n = static_cast<size_t>(size);
    memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<int>(n);
  }
  int Write(const char*, int size) override { return open_ ? size : -1; }
  void GetNetSpeedAndBytesInflight(int*, int*) override {}
  int GetSocketDescriptor() override { return -1; }
  void SetNoDelay(bool) override {}
  void GetLastErrorInfo(unsigned long long&, unsigned int&, int&) override {}

 private:
  const uint8_t* data_;
  size_t size_;
  size_t piece_;
  size_t pos_ = 0;
  bool open_ = true;
};

}  // namespace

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
    ZyC_RTMP_SetSocket(r,
                       std::make_unique<FedSocket>(data + 1, size - 1, piece));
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
