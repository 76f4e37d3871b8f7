#include "net/socket/transport_client_socket.h"

#include <gtest/gtest.h>

#include "base/functional/bind.h"
#include "net/base/net_errors.h"

namespace mav_net {
namespace {

// Overrides only what the interfaces leave abstract, to show the defaults.
class MinimalSocket : public TransportClientSocket {
 public:
  int Read(IOBuffer*, int, CompletionOnceCallback) override { return 0; }
  int Write(IOBuffer*, int, CompletionOnceCallback) override { return 0; }
  int SetReceiveBufferSize(int32_t) override { return OK; }
  int SetSendBufferSize(int32_t) override { return OK; }
  int Connect(CompletionOnceCallback) override { return OK; }
  void Disconnect() override {}
  bool IsConnected() const override { return false; }
  bool IsConnectedAndIdle() const override { return false; }
  int GetPeerAddress(IPEndPoint*) const override { return OK; }
  int GetLocalAddress(IPEndPoint*) const override { return OK; }
  bool WasEverUsed() const override { return false; }
  bool WasAlpnNegotiated() const override { return false; }
  void GetConnectionAttempts(ConnectionAttempts*) const override {}
  void ClearConnectionAttempts() override {}
  void AddConnectionAttempts(const ConnectionAttempts&) override {}
  int64_t GetTotalReceivedBytes() const override { return 0; }
  void ApplySocketTag(const SocketTag&) override {}
  int Bind(const IPEndPoint&) override { return OK; }
};

TEST(TransportClientSocketTest, DefaultsOfTheInterfaces) {
  MinimalSocket socket;
  auto buf = mav_base::MakeRefCounted<IOBuffer>(1);
  EXPECT_EQ(ERR_READ_IF_READY_NOT_IMPLEMENTED,
            socket.ReadIfReady(buf.get(), 1, mav_base::BindOnce([](int) {})));
  EXPECT_EQ(ERR_READ_IF_READY_NOT_IMPLEMENTED, socket.CancelReadIfReady());
  EXPECT_EQ(OK, socket.ConfirmHandshake(mav_base::BindOnce([](int) {})));
  EXPECT_FALSE(socket.SetNoDelay(true));
  EXPECT_FALSE(socket.SetKeepAlive(true, 10));
  socket.SetBeforeConnectCallback(
      mav_base::BindRepeating([] { return static_cast<int>(OK); }));
  SocketMemoryStats stats;
  socket.DumpMemoryStats(&stats);
  EXPECT_EQ(0u, stats.total_size);
}

}  // namespace
}  // namespace mav_net
