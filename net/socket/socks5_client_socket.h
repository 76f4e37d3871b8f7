// SOCKS5ClientSocket: the client side of a SOCKS version 5 handshake (RFC
// 1928, with the RFC 1929 user name and password sub-negotiation when the
// proxy asks for it) over a transport already connected to the proxy; once
// the handshake has succeeded, reads and writes pass straight through.
//
// The destination picks the command: an all-zero IP literal (0.0.0.0 or ::)
// asks for UDP ASSOCIATE, whose relay endpoint GetSocks5UdpAddress then
// gives; anything else asks for CONNECT, with a host name sent unresolved.
// Every reply is read only as far as what arrived; a malformed one fails
// the handshake with ERR_SOCKS_CONNECTION_FAILED. There is no time-out: the
// handshake ends when the proxy answers or the transport fails.
//
// The greeting always offers methods 00, 01 and 02 (pinned by the tests);
// a proxy that picks 01 fails the handshake, since GSSAPI is not spoken.
//
// Owned by its user and used on the one thread whose IO pump drives the
// transport; no locks. Destroying it destroys the transport, which drops
// any pending completion.
#ifndef NET_SOCKET_SOCKS5_CLIENT_SOCKET_H_
#define NET_SOCKET_SOCKS5_CLIENT_SOCKET_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "net/base/host_port_pair.h"
#include "net/base/io_buffer.h"
#include "net/base/ip_endpoint.h"
#include "net/socket/completion_once_callback.h"
#include "net/socket/stream_socket.h"

namespace mav_net {

class SOCKS5ClientSocket : public StreamSocket {
 public:
  SOCKS5ClientSocket(std::unique_ptr<StreamSocket> transport,
                     const HostPortPair& destination);
  SOCKS5ClientSocket(const SOCKS5ClientSocket&) = delete;
  SOCKS5ClientSocket& operator=(const SOCKS5ClientSocket&) = delete;
  ~SOCKS5ClientSocket() override;

  // Stores the credentials for the sub-negotiation; false (and a warning
  // naming only the lengths) when one is longer than 255 bytes.
  bool SetAuthentication(const std::string& username,
                         const std::string& password);

  // The relay endpoint of a UDP ASSOCIATE reply with an IPv4 or IPv6 bound
  // address; empty otherwise.
  const IPEndPoint& GetSocks5UdpAddress() const { return udp_address_; }

  // StreamSocket:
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
  int Write(IOBuffer* buf,
            int buf_len,
            CompletionOnceCallback callback) override;
  int SetReceiveBufferSize(int32_t size) override;
  int SetSendBufferSize(int32_t size) override;

 private:
  // VER, REP, RSV, ATYP and the first byte of BND.ADDR.
  static constexpr size_t kReplyHeaderSize = 5;

  enum State {
    STATE_GREET_WRITE = 0,
    STATE_GREET_WRITE_COMPLETE,
    STATE_GREET_READ,
    STATE_GREET_READ_COMPLETE,
    STATE_AUTHORIZED_WRITE,
    STATE_AUTHORIZED_WRITE_COMPLETE,
    STATE_AUTHORIZED_READ,
    STATE_AUTHORIZED_READ_COMPLETE,
    STATE_HANDSHAKE_WRITE,
    STATE_HANDSHAKE_WRITE_COMPLETE,
    STATE_HANDSHAKE_READ,
    STATE_HANDSHAKE_READ_COMPLETE,
    STATE_NONE,
  };

  void OnIOComplete(int result);
  void OnReadWriteComplete(CompletionOnceCallback callback, int result);
  int DoLoop(int last_result);
  // The three writes share one pattern, as do the two 2-byte reads.
  int DoWrite(State complete_state);
  int DoWriteComplete(int result, State write_state, State read_state);
  int DoShortRead(State complete_state);
  // Takes a read of a 2-byte answer; true once both bytes are in, else
  // false with the step's result in *rv.
  bool TakeShortRead(int result, State read_state, int* rv);
  int DoGreetReadComplete(int result);
  int DoAuthorizedReadComplete(int result);
  int DoHandshakeRead();
  int DoHandshakeReadComplete(int result);
  // The message of a write state.
  std::string BuildMessage(State write_state) const;
  bool IsUdpAssociate() const;

  CompletionRepeatingCallback io_callback_;
  std::unique_ptr<StreamSocket> transport_;
  State next_state_ = STATE_NONE;
  CompletionOnceCallback user_callback_;
  scoped_refptr<IOBuffer> handshake_buf_;
  std::string buffer_;
  bool completed_handshake_ = false;
  size_t bytes_sent_ = 0;
  size_t bytes_received_ = 0;
  size_t read_header_size_ = kReplyHeaderSize;
  bool was_ever_used_ = false;
  HostPortPair destination_;
  std::string username_;
  std::string password_;
  IPEndPoint udp_address_;

  mav_base::WeakPtrFactory<SOCKS5ClientSocket> weak_factory_{this};
};

}  // namespace mav_net

#endif  // NET_SOCKET_SOCKS5_CLIENT_SOCKET_H_
