// TCPClientSocket: a TCP client that connects to the endpoints of an
// address list one after the other until one answers, recording each
// failed attempt; then reads and writes through its TCPSocketPosix.
// Each attempt ends when the system reports the connect's outcome: there
// is no time-out per endpoint.
//
// A write first tries the descriptor without building its completion chain
// (three bound callbacks); only one that would block gets them, and waits
// for the descriptor without a second attempt. bench/net_socket_bench.cc (TCP
// stream in 1 KiB writes against a bare epoll loop) guards this.
//
// Owned by its client and used only on the thread that created it, which
// runs the IO message pump; no locks. Destroying it (or Disconnect) drops
// the pending callbacks without running them.
#ifndef NET_SOCKET_TCP_CLIENT_SOCKET_H_
#define NET_SOCKET_TCP_CLIENT_SOCKET_H_

#include <stdint.h>

#include <memory>

#include "base/memory/weak_ptr.h"
#include "net/base/address_list.h"
#include "net/socket/connection_attempts.h"
#include "net/socket/tcp_socket_posix.h"
#include "net/socket/transport_client_socket.h"

namespace mav_net {

class TCPClientSocket : public TransportClientSocket {
 public:
  explicit TCPClientSocket(const AddressList& addresses);
  // Takes over `connected_socket` (already open, or not), with the index of
  // its endpoint in `addresses` and the address it was bound to, if any.
  TCPClientSocket(std::unique_ptr<TCPSocketPosix> connected_socket,
                  const AddressList& addresses,
                  int current_address_index,
                  std::unique_ptr<IPEndPoint> bind_address);
  TCPClientSocket(const TCPClientSocket&) = delete;
  TCPClientSocket& operator=(const TCPClientSocket&) = delete;
  ~TCPClientSocket() override;

  // TransportClientSocket:
  int Bind(const IPEndPoint& address) override;
  bool SetNoDelay(bool no_delay) override;
  bool SetKeepAlive(bool enable, int delay) override;

  // StreamSocket:
  void SetBeforeConnectCallback(
      const BeforeConnectCallback& before_connect_callback) override;
  int Connect(CompletionOnceCallback callback) override;
  void Disconnect() override;
  bool IsConnected() const override;
  bool IsConnectedAndIdle() const override;
  int GetPeerAddress(IPEndPoint* address) const override;
  int GetLocalAddress(IPEndPoint* address) const override;
  bool WasEverUsed() const override;
  bool WasAlpnNegotiated() const override;
  void GetConnectionAttempts(ConnectionAttempts* out) const override;
  void ClearConnectionAttempts() override;
  void AddConnectionAttempts(const ConnectionAttempts& attempts) override;
  int64_t GetTotalReceivedBytes() const override;
  void ApplySocketTag(const SocketTag& tag) override;

  // Socket:
  int Read(IOBuffer* buf,
           int buf_len,
           CompletionOnceCallback callback) override;
  int ReadIfReady(IOBuffer* buf,
                  int buf_len,
                  CompletionOnceCallback callback) override;
  int CancelReadIfReady() override;
  int Write(IOBuffer* buf,
            int buf_len,
            CompletionOnceCallback callback) override;
  int SetReceiveBufferSize(int32_t size) override;
  int SetSendBufferSize(int32_t size) override;

  // One connect attempt to `endpoint`.
  int ConnectInternal(const IPEndPoint& endpoint);

  SocketDescriptor SocketDescriptorForTesting() const;

 private:
  enum ConnectState {
    CONNECT_STATE_CONNECT = 0,
    CONNECT_STATE_CONNECT_COMPLETE = 1,
    CONNECT_STATE_NONE = 2,
  };

  int ReadCommon(IOBuffer* buf,
                 int buf_len,
                 CompletionOnceCallback callback,
                 bool read_if_ready);
  int DoConnectLoop(int result);
  int DoConnect();
  int DoConnectComplete(int result);
  void DoDisconnect();
  int OpenSocket(AddressFamily family);
  void DidCompleteConnect(int result);
  void DidCompleteRead(int result);
  void DidCompleteWrite(int result);

  std::unique_ptr<TCPSocketPosix> socket_;
  std::unique_ptr<IPEndPoint> bind_address_;
  AddressList addresses_;
  // -1 while idle; the endpoint being tried or connected otherwise.
  int current_address_index_;
  CompletionOnceCallback connect_callback_;
  CompletionOnceCallback read_callback_;
  CompletionOnceCallback write_callback_;
  ConnectState next_connect_state_;
  bool previously_disconnected_;
  ConnectionAttempts connection_attempts_;
  int64_t total_received_bytes_;
  BeforeConnectCallback before_connect_callback_;
  bool was_ever_used_;

  mav_base::WeakPtrFactory<TCPClientSocket> weak_ptr_factory_{this};
};

}  // namespace mav_net

#endif  // NET_SOCKET_TCP_CLIENT_SOCKET_H_
