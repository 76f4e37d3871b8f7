// SyncSocket: a blocking socket with connect, receive and send time-outs,
// for code that drives its own thread (the live stream's RTMP connection).
// One thread at a time uses a socket.
#ifndef MAVEL_BASE_SOCKET_SYNC_SOCKET_H_
#define MAVEL_BASE_SOCKET_SYNC_SOCKET_H_

#include <stdint.h>

namespace mavel {

class SyncSocket {
 public:
  SyncSocket() = default;
  SyncSocket(const SyncSocket&) = delete;
  SyncSocket& operator=(const SyncSocket&) = delete;
  virtual ~SyncSocket() = default;

  // Milliseconds; -1 keeps the current value.
  virtual void SetTimeout(int connect_ms, int receive_ms, int send_ms) = 0;
  virtual bool Connect(const char* host, unsigned short port) = 0;
  virtual bool IsConnected() = 0;
  virtual void Close() = 0;
  // >0 bytes moved, 0 peer closed, -1 not connected or failed, -2
  // interrupted, -3 would block or timed out, -4 reset by the peer.
  virtual int Read(char* buffer, int size) = 0;
  virtual int Write(const char* data, int size) = 0;
  virtual void GetNetSpeedAndBytesInflight(int* speed,
                                           int* bytes_in_flight) = 0;
  virtual int GetSocketDescriptor() = 0;
  virtual void SetNoDelay(bool on) = 0;
  // Sets `error` to the errno of the last failed read or write; the first
  // two outputs are left as they are.
  virtual void GetLastErrorInfo(unsigned long long& a,
                                unsigned int& b,
                                int& error) = 0;

 protected:
  int connect_timeout_ms_ = 2000;
  int receive_timeout_ms_ = 3000;
  int send_timeout_ms_ = 3500;
};

}  // namespace mavel

#endif  // MAVEL_BASE_SOCKET_SYNC_SOCKET_H_
