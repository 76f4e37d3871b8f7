// TcpAsyncChannel: the engine's asynchronous TCP connection to one server,
// directly or through the process-wide SOCKS5 proxy (CONNECT, with RFC 1929
// credentials when asked). A read loop hands the received stream to the
// client, which says how much it took (the channel does no framing); the
// buffers given to Send are written strictly in order, each one's callback
// run once its last byte is written. GetSendCacheSize is the number of
// bytes Send accepted that no write has taken yet.
//
// The received bytes the client has not taken are held up to the largest
// unit it may wait for (SetMaxUnitSize); a client that takes nothing once
// that much is held has a broken stream: the channel disconnects and
// reports kChannelError once. A client that finds the stream broken itself
// calls Disconnect from OnDataReceived, and nothing more is read.
//
// Through the proxy each target of the list is tried at most once, each
// over a proxy connection of its own; when they are used up the channel
// reports kChannelError.
//
// Lives on one sequence, the thread whose IO pump watches its sockets, and
// takes no locks; only GetSendCacheSize may be called from other threads
// (an atomic). The client outlives the channel and must not destroy it from
// inside a callback. The proxy setting is copied at construction.
#ifndef MAVEL_BASE_TCP_ASYNC_CHANNEL_H_
#define MAVEL_BASE_TCP_ASYNC_CHANNEL_H_

#include <stdint.h>

#include <atomic>
#include <deque>
#include <memory>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "mavel_base/socket/socks5_proxy_config.h"
#include "net/base/address_list.h"
#include "net/base/io_buffer.h"
#include "net/socket/socks5_client_socket.h"
#include "net/socket/stream_socket.h"

namespace mavel {

class TcpAsyncChannel {
 public:
  enum ErrorType {
    // The TCP connect to the server (or to the proxy) failed.
    kConnectFailed = 0,
    // Anything else: no socket, targets used up, credentials refused
    // locally, read error, end of stream, write error, a unit larger than
    // the largest the client may wait for.
    kChannelError = 1,
  };

  class Client {
   public:
    // The bytes received and not yet taken; set *consumed to how many
    // were taken from the front (0 until a whole unit is there).
    virtual void OnDataReceived(const char* data,
                                int size,
                                unsigned long* consumed) = 0;
    virtual void OnConnected() = 0;
    // May come more than once (the read and the write loop each stop).
    virtual void OnError(ErrorType type) = 0;

   protected:
    virtual ~Client() = default;
  };

  // Makes the unconnected socket for an address list; tests pass one that
  // hands out scripted sockets. The default makes TCPClientSockets.
  using SocketFactory =
      mav_base::RepeatingCallback<std::unique_ptr<mav_net::StreamSocket>(
          const mav_net::AddressList&)>;

  explicit TcpAsyncChannel(Client* client);
  TcpAsyncChannel(Client* client, SocketFactory factory);
  TcpAsyncChannel(const TcpAsyncChannel&) = delete;
  TcpAsyncChannel& operator=(const TcpAsyncChannel&) = delete;
  ~TcpAsyncChannel();

  // Chooses direct or proxy mode and prepares the socket; once, before
  // Connect. A proxy host name is resolved here, on this thread.
  void Init(const mav_net::AddressList& addresses);
  // The outcome comes as OnConnected or OnError, maybe before it returns.
  void Connect();
  // Queues the whole buffer (allowed before the connection is up) and
  // writes at once when connected. Always 0.
  int Send(scoped_refptr<mav_net::IOBufferWithSize> buffer,
           mav_base::OnceClosure callback);
  // Disconnects the active socket and stops the read loop (also when called
  // from OnDataReceived: the client is not called again for the bytes
  // left); queue and counters stay.
  void Disconnect();
  // The most bytes the client may need at once to take a unit; 0 (the
  // default) for no limit. Set before Connect.
  void SetMaxUnitSize(int bytes) { max_unit_size_ = bytes; }
  // The active socket's result; ERR_FAILED (-2) without one.
  int SetReceiveBufferSize(int size);
  int SetSendBufferSize(int size);
  // Any thread.
  int64_t GetSendCacheSize() const;

  bool socks5_enabled_for_testing() const { return enable_socks5_; }
  const Socks5ProxyConfig& proxy_config_for_testing() const { return config_; }

 private:
  struct PendingPacket {
    scoped_refptr<mav_net::DrainableIOBuffer> buffer;
    mav_base::OnceClosure callback;
  };

  mav_net::StreamSocket* active_socket() const;
  void OnSocketConnected(int result);
  void OnSocks5Handshake(int result);
  void OnConnected();
  void DoWrite();
  void DoWriteLoop();
  void OnWritten(int result);
  bool HandleWriteResult(int result);
  void DoRead();
  void OnRead(int result);
  // The read buffer's size for `held` bytes kept plus one read step, never
  // past the largest unit (or one step, when that is smaller).
  int ReadCapacity(int held) const;
  bool HandleReadResult(int result);
  void SubtractFromCache(int64_t bytes);

  Client* const client_;
  SocketFactory factory_;
  mav_net::AddressList targets_;
  uint32_t target_index_ = 0;
  bool enable_socks5_ = false;
  Socks5ProxyConfig config_;
  mav_net::AddressList proxy_address_;
  std::unique_ptr<mav_net::StreamSocket> socket_;
  std::unique_ptr<mav_net::SOCKS5ClientSocket> socks5_socket_;
  scoped_refptr<mav_net::GrowableIOBuffer> read_buffer_;
  int max_unit_size_ = 0;
  // Set by Disconnect, cleared by Connect: the read loop has stopped.
  bool reading_stopped_ = false;
  bool write_pending_ = false;
  // While the write loop runs (a callback may Send), so that it never
  // nests.
  bool in_write_loop_ = false;
  std::deque<PendingPacket> send_queue_;
  // The size of the buffer Send is adding, while it runs.
  int32_t bytes_being_added_ = 0;
  std::atomic<int64_t> send_cache_size_{0};
};

}  // namespace mavel

#endif  // MAVEL_BASE_TCP_ASYNC_CHANNEL_H_
