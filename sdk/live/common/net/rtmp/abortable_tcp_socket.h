// AbortableTcpSocket: the RTMP client's TCP SyncSocket, which its owner can
// end from another thread at any point. Connect runs without blocking and
// waits for the connect, its time-out or Abort, whichever comes first (a
// failed connect still takes the whole time-out so that a retry loop keeps
// its pace, unless aborted); reads and writes block with their time-outs,
// and Abort shuts the descriptor down so that they return at once.
//
// One thread uses the socket; Abort may come from any thread, also before
// Connect (which then fails at once). Once aborted, the socket stays so.
#ifndef SDK_LIVE_COMMON_NET_RTMP_ABORTABLE_TCP_SOCKET_H_
#define SDK_LIVE_COMMON_NET_RTMP_ABORTABLE_TCP_SOCKET_H_

#include <atomic>
#include <mutex>

#include "mavel_base/socket/sync_socket.h"

namespace mavel {
namespace live {

class AbortableTcpSocket : public mavel::SyncSocket {
 public:
  AbortableTcpSocket();
  ~AbortableTcpSocket() override;

  // Any thread.
  void Abort();
  bool aborted() const { return aborted_; }

  // SyncSocket (the using thread). `host` is an IP literal: the RTMP
  // client looks names up before it connects.
  void SetTimeout(int connect_ms, int receive_ms, int send_ms) override;
  bool Connect(const char* host, unsigned short port) override;
  bool IsConnected() override;
  void Close() override;
  int Read(char* buffer, int size) override;
  int Write(const char* data, int size) override;
  void GetNetSpeedAndBytesInflight(int* speed, int* bytes_in_flight) override;
  int GetSocketDescriptor() override;
  void SetNoDelay(bool on) override;
  void GetLastErrorInfo(unsigned long long& a,
                        unsigned int& b,
                        int& error) override;

 private:
  // Waits up to `ms` for `fd_` to be writable or for Abort; whether the
  // descriptor became writable.
  bool WaitWritable(int ms);
  // Waits up to `ms` unless aborted first.
  void Pause(int ms);
  void ApplyTimeout(int option, int ms);
  int MapTransferResult(long rv);

  // Written once an abort comes; polled beside the connecting descriptor.
  int wake_fd_ = -1;
  std::atomic<bool> aborted_{false};
  // Guards fd_ against Abort's shutdown from another thread.
  std::mutex lock_;
  int fd_ = -1;
  bool connected_ = false;
  int last_error_ = 0;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_RTMP_ABORTABLE_TCP_SOCKET_H_
