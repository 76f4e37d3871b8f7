// TCPSocketPosix: a TCP socket over one SocketPosix, in terms of endpoints
// and net errors: open, bind, connect, read, write and the TCP options.
// The descriptor exists from Open to Close.
//
// Owned by TCPClientSocket; used only on the thread that opened it, which
// runs the IO message pump. Completion callbacks hold a reference to the
// operation's buffer until they run; closing drops them unrun.
#ifndef NET_SOCKET_TCP_SOCKET_POSIX_H_
#define NET_SOCKET_TCP_SOCKET_POSIX_H_

#include <stdint.h>

#include <memory>

#include "net/base/address_family.h"
#include "net/base/address_list.h"
#include "net/base/io_buffer.h"
#include "net/base/ip_endpoint.h"
#include "net/socket/completion_once_callback.h"
#include "net/socket/socket_posix.h"
#include "net/socket/socket_tag.h"

namespace mav_net {

class TCPSocketPosix {
 public:
  TCPSocketPosix();
  TCPSocketPosix(const TCPSocketPosix&) = delete;
  TCPSocketPosix& operator=(const TCPSocketPosix&) = delete;
  ~TCPSocketPosix();

  // Opens a new descriptor, replacing any previous one.
  int Open(AddressFamily family);
  int Bind(const IPEndPoint& address);
  int Connect(const IPEndPoint& address, CompletionOnceCallback callback);

  bool IsConnected() const;
  bool IsConnectedAndIdle() const;
  // A descriptor is open.
  bool IsValid() const;

  int Read(IOBuffer* buf, int buf_len, CompletionOnceCallback callback);
  int ReadIfReady(IOBuffer* buf, int buf_len, CompletionOnceCallback callback);
  int CancelReadIfReady();
  int Write(IOBuffer* buf, int buf_len, CompletionOnceCallback callback);
  // Write in two halves (SocketPosix::TryWrite and WaitForWrite); the
  // completion of the second keeps the buffer alive as Write's does.
  int TryWrite(IOBuffer* buf, int buf_len);
  int WaitForWrite(IOBuffer* buf, int buf_len, CompletionOnceCallback callback);

  int GetLocalAddress(IPEndPoint* address) const;
  int GetPeerAddress(IPEndPoint* address) const;

  // TCP_NODELAY on; no keep-alive.
  void SetDefaultOptionsForClient();
  int SetReceiveBufferSize(int32_t size);
  int SetSendBufferSize(int32_t size);
  bool SetNoDelay(bool no_delay);
  // SO_KEEPALIVE, and when enabling TCP_KEEPALIVE of `delay` seconds.
  bool SetKeepAlive(bool enable, int delay);

  // Between these, a connect's end is checked once for the whole list
  // rather than per attempt.
  void StartLoggingMultipleConnectAttempts(const AddressList& addresses);
  void EndLoggingMultipleConnectAttempts(int net_error);

  // Applies nothing: tags have no effect here.
  void ApplySocketTag(const SocketTag& tag) {}

  void Close();

  SocketDescriptor SocketDescriptorForTesting() const;

 private:
  void ReadCompleted(const scoped_refptr<IOBuffer>& buf,
                     CompletionOnceCallback callback,
                     int rv);
  void WriteCompleted(const scoped_refptr<IOBuffer>& buf,
                      CompletionOnceCallback callback,
                      int rv);
  void ConnectCompleted(CompletionOnceCallback callback, int rv);
  int HandleConnectCompleted(int rv);
  void LogConnectEnd(int net_error);

  std::unique_ptr<SocketPosix> socket_;
  bool logging_multiple_connect_attempts_;
};

}  // namespace mav_net

#endif  // NET_SOCKET_TCP_SOCKET_POSIX_H_
