// SyncSocketFactory: the blocking socket of the RTMP client by transport
// kind. Only TCP exists in this build (a socket its owner can abort at any
// point, AbortableTcpSocket); QUIC and SRT are placeholders whose
// IsDummy() is true, so the factory gives none for them and the client
// falls back to TCP. Stateless; any thread.
#ifndef SDK_LIVE_COMMON_NET_RTMP_SYNC_SOCKET_FACTORY_H_
#define SDK_LIVE_COMMON_NET_RTMP_SYNC_SOCKET_FACTORY_H_

#include <memory>

#include "mavel_base/socket/sync_socket.h"

namespace mavel {

// A transport that is not built in: every call fails or does nothing.
class PlaceholderSyncSocket : public SyncSocket {
 public:
  bool IsDummy() const { return true; }

  // SyncSocket:
  void SetTimeout(int connect_ms, int receive_ms, int send_ms) override {}
  bool Connect(const char* host, unsigned short port) override { return false; }
  bool IsConnected() override { return false; }
  void Close() override {}
  int Read(char* buffer, int size) override { return 0; }
  int Write(const char* data, int size) override { return 0; }
  void GetNetSpeedAndBytesInflight(int* speed, int* bytes_in_flight) override {}
  int GetSocketDescriptor() override { return -1; }
  void SetNoDelay(bool on) override {}
  void GetLastErrorInfo(unsigned long long& a,
                        unsigned int& b,
                        int& error) override {}
};

class QuicSyncSocket : public PlaceholderSyncSocket {};
class SrtSyncSocket : public PlaceholderSyncSocket {};

class SyncSocketFactory {
 public:
  enum SocketType { kTcp = 0, kQuic = 1, kSrt = 2 };

  SyncSocketFactory() = delete;
  // Null when the transport is not available.
  static std::unique_ptr<SyncSocket> CreateSyncSocket(int type);
};

}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_RTMP_SYNC_SOCKET_FACTORY_H_
