// StreamSocket: a connection-oriented Socket (TCP, SOCKS5 over TCP), with
// connecting, disconnecting and what the connection has seen. Lives on one
// thread, like every socket.
#ifndef NET_SOCKET_STREAM_SOCKET_H_
#define NET_SOCKET_STREAM_SOCKET_H_

#include <stdint.h>

#include "base/functional/callback.h"
#include "net/base/ip_endpoint.h"
#include "net/socket/connection_attempts.h"
#include "net/socket/socket.h"
#include "net/socket/socket_tag.h"

namespace mav_net {

// Memory a socket holds; nothing fills it here.
struct SocketMemoryStats {
  size_t total_size = 0;
  size_t buffer_size = 0;
};

class StreamSocket : public Socket {
 public:
  // Run before each connect attempt; a result other than 0 ends the
  // attempt with that error.
  using BeforeConnectCallback = mav_base::RepeatingCallback<int()>;

  ~StreamSocket() override;

  // Does nothing unless a socket supports it.
  virtual void SetBeforeConnectCallback(
      const BeforeConnectCallback& before_connect_callback);

  virtual int Connect(CompletionOnceCallback callback) = 0;
  // 0: nothing to confirm.
  virtual int ConfirmHandshake(CompletionOnceCallback callback);
  virtual void Disconnect() = 0;

  virtual bool IsConnected() const = 0;
  // Connected, and no unread data waiting.
  virtual bool IsConnectedAndIdle() const = 0;

  virtual int GetPeerAddress(IPEndPoint* address) const = 0;
  virtual int GetLocalAddress(IPEndPoint* address) const = 0;

  // Data has moved since the last connect.
  virtual bool WasEverUsed() const = 0;
  virtual bool WasAlpnNegotiated() const = 0;

  virtual void GetConnectionAttempts(ConnectionAttempts* out) const = 0;
  virtual void ClearConnectionAttempts() = 0;
  // Puts `attempts` in front of those recorded.
  virtual void AddConnectionAttempts(const ConnectionAttempts& attempts) = 0;

  virtual int64_t GetTotalReceivedBytes() const = 0;

  // Does nothing unless a socket reports its memory.
  virtual void DumpMemoryStats(SocketMemoryStats* stats) const;

  virtual void ApplySocketTag(const SocketTag& tag) = 0;
};

}  // namespace mav_net

#endif  // NET_SOCKET_STREAM_SOCKET_H_
