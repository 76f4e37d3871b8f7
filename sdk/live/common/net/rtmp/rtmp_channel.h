// RTMPChannel: one RTMP client session behind a small class for the RTMP
// connection: connect and get to playing, read the next media message,
// chunk size and time-out, connection statistics, and the client's error
// codes mapped to the channel's own.
//
// Owned by the RTMP connection. Every call is made on the connection's
// reading thread except Close and Shutdown, which the owner may call from
// its own thread to end a session: Shutdown ends the channel for good (a
// name lookup or a connect in progress is abandoned, a blocking read
// returns, a later Connect fails at once); Close ends the socket and then
// waits for a call still inside the session to return before it frees the
// session. Name lookups run on a thread of their own, so that a lookup
// that never answers holds up neither the reading thread nor its join.
#ifndef SDK_LIVE_COMMON_NET_RTMP_RTMP_CHANNEL_H_
#define SDK_LIVE_COMMON_NET_RTMP_RTMP_CHANNEL_H_

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "mavel_base/address_resolver.h"
#include "sdk/live/common/live_defines.h"
#include "sdk/live/common/net/rtmp/rtmp.h"

namespace mavel {
namespace live {

class ShutdownableSocket;

class RTMPChannel : public Loggable {
 public:
  using ErrorCode = int32_t;
  enum : ErrorCode {
    kErrorNone = 0,
    kErrorFailed = -1,
    kErrorUrlLength = -2,
    kErrorSetup = -4,
    kErrorDns = -5,
    kErrorConnect = -6,
    kErrorHandshake = -7,
    kErrorStreamEof = -8,
    kErrorRead = -9,
    kErrorWrite = -10,
    kErrorRefused = -11,
  };
  enum ChannelType { kChannelTcp = 1, kChannelQuic = 2, kChannelSrt = 4 };

  struct Config {
    std::string url;
    std::string domain_url;
    int publish = 0;
    int channel_type = kChannelTcp;
  };

  struct ConnectStats {
    std::string ip;
    uint16_t port = 0;
    int64_t dns_cost_ms = -1;
    int64_t connect_cost_ms = -1;
    int64_t handshake_cost_ms = -1;
    unsigned long long socket_info = 0;
  };

  struct PacketDeleter {
    void operator()(RTMPPacket* packet) const;
  };
  using PacketPtr = std::unique_ptr<RTMPPacket, PacketDeleter>;

  RTMPChannel();
  ~RTMPChannel() override;

  ErrorCode Connect(const Config& config);
  PacketPtr ReadNextPacket(ErrorCode* err);
  void SetChunkSize(int size);
  void SetTimeout(int ms);
  // Any thread: the statistics of the connect while the channel is
  // connected, empty otherwise.
  ConnectStats GetConnectStats();
  bool IsRtmpVaild();
  // Any thread.
  void Shutdown();
  // Any thread; see the header comment.
  void Close();

  static ErrorCode TransformErrorCode(int32_t client_error);

  // Tests: the socket the next Connect's session uses instead of a new
  // one of its kind.
  void SetSocketForTesting(std::unique_ptr<mavel::SyncSocket> socket);
  using Resolver = std::function<mavel::AddressResolver::AddressList(
      const std::string& host)>;
  // Tests: the name lookup instead of the system resolver's. It may block
  // for as long as it likes; it must return at some point.
  void SetResolverForTesting(Resolver resolver);

  // How long a name lookup may take before the connect fails.
  static constexpr int kLookupTimeoutMs = 10000;

 private:
  // A session call in progress: holds the session until it ends.
  class Call;
  class Lookup;

  // Reading thread: the addresses of `host`, empty on failure or
  // Shutdown.
  mavel::AddressResolver::AddressList LookUp(const std::string& host);

  std::atomic<bool> connected_{false};
  // Guards the session pointer, the socket guard, the call count, the
  // shut-down flag, the lookup in progress and the connect statistics.
  std::mutex lock_;
  std::condition_variable calls_done_;
  int calls_ = 0;
  RTMP* rtmp_ = nullptr;
  ShutdownableSocket* guard_ = nullptr;  // Owned by the session.
  bool shut_ = false;                    // Shutdown was called.
  std::shared_ptr<Lookup> lookup_;       // The lookup in progress.
  Resolver resolver_;                    // Set before any Connect.
  ConnectStats stats_;                   // Of the last successful connect.
  Config config_;
  int chunk_size_ = 128;
  int timeout_ms_ = 10000;
  std::unique_ptr<mavel::SyncSocket> test_socket_;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_RTMP_RTMP_CHANNEL_H_
