// TcpSyncSocket: the blocking TCP SyncSocket. Connect opens a descriptor of
// the address's family, connects it without blocking and waits (poll, on
// the monotonic clock) up to the connect time-out; a failed connect closes
// the descriptor and still takes the whole time-out, so a caller's retry
// loop keeps its pace. Host names resolve to IPv4 addresses only.
//
// Used by one thread at a time; the owner calls Close before destroying it
// (the destructor leaves the descriptor alone, as callers expect).
#ifndef MAVEL_BASE_SOCKET_TCP_SYNC_SOCKET_H_
#define MAVEL_BASE_SOCKET_TCP_SYNC_SOCKET_H_

#include "mavel_base/socket/sync_socket.h"

namespace mavel {

class TcpSyncSocket : public SyncSocket {
 public:
  TcpSyncSocket();
  ~TcpSyncSocket() override;

  // SyncSocket:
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

  int connect_timeout_ms() const { return connect_timeout_ms_; }
  int receive_timeout_ms() const { return receive_timeout_ms_; }
  int send_timeout_ms() const { return send_timeout_ms_; }

 private:
  void CreatePlatformSocket(int family);
  void EnableBlockMode(bool blocking);
  void SetRecvTimeout(int ms);
  void SetWriteTimeout(int ms);
  // -1 applies the stored value; another replaces it first.
  void ApplyTimeout(int option, int ms, int* stored_ms);
  // Waits for the non-blocking connect; whether it succeeded.
  bool WaitForConnect(int timeout_ms);
  // Maps a failed recv/send (`rv` < 0 or 0) onto the result table.
  int MapTransferResult(long rv, const char* what, int size);

  int fd_ = -1;
  int last_error_ = 0;
  int receive_buffer_size_ = 65536;
  int send_buffer_size_ = 49152;
  // MSG_DONTWAIT while the descriptor is non-blocking.
  int transfer_flags_ = 0;
  bool connected_ = false;
};

}  // namespace mavel

#endif  // MAVEL_BASE_SOCKET_TCP_SYNC_SOCKET_H_
