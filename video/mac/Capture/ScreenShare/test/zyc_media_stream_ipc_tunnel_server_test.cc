/*
 * Tests the listening end of the IPC tunnel with plain sockets as peers, comparing the bytes on
 * the wire. If the app group folder exists the server listens on a socket file in it, otherwise on
 * a loopback TCP port, so a test picks the transport by calling MakeContainer() or leaving it out.
 * Packets have an 8-byte preamble of type and body length, followed by the body. Apart from the
 * packet flow, the tests cover which peers are refused, how a taken port is passed over, and what
 * a body above the size limit does to the connection.
 */
#include "video/mac/Capture/ScreenShare/zyc_media_stream_ipc_tunnel_server.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files/test/temp_tree.h"
#include "gtest/gtest.h"
#include "shims/foundation/ns_file_manager_container.h"
#include "testing/console_log_capture.h"
#include "video/mac/Capture/ScreenShare/test/tunnel_test_util.h"

namespace mavel {
namespace zyc_media_stream_ipc_tunnel_server_test {
namespace {

using replayKit::SerializeIPCTunnelPacket;
using test::ConnectTo;
using test::Preamble;
using test::ReadBytes;
using test::RecordingServerDelegate;
using test::WaitForClose;
using test::WriteAll;

constexpr char kGroup[] = "group.tunnel";

// Filler with a recognizable pattern that wraps after 255. The tests look at sizes, so the bytes
// need not form a real video header.
std::vector<uint8_t> VideoBody(size_t size) {
  std::vector<uint8_t> body(size);
  for (size_t i = 0; i < size; ++i)
    body[i] = static_cast<uint8_t>(i);
  return body;
}

// Remembers an accepted peer for tests that use the bare transport without the server on top.
class AcceptRecorder : public ZyCIPCTunnelTransportDelegate {
 public:
  void onAccept() override {
    std::lock_guard<std::mutex> hold(lock_);
    accepted_ = true;
    changed_.notify_all();
  }
  bool WaitForAccept() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(5),
                             [&] { return accepted_; });
  }
  // Answers at once, for checking that nobody was accepted; flush the transport first so that a
  // late accept is not missed.
  bool accepted() {
    std::lock_guard<std::mutex> hold(lock_);
    return accepted_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool accepted_ = false;
};

class TunnelServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tree_.root().value();
    // Only the root is set. The group folder is still missing at this point, so a server started
    // now would use TCP.
    zy_shim::SetAppGroupContainerRoot(root_);
  }
  void TearDown() override { zy_shim::SetAppGroupContainerRoot(std::string()); }

  void MakeContainer(mode_t mode = 0700) {
    ASSERT_EQ(0, mkdir((root_ + "/" + kGroup).c_str(), mode));
    // mkdir() applies the process umask, which could strip bits from a mode such as 0755; chmod()
    // sets the mode exactly.
    chmod((root_ + "/" + kGroup).c_str(), mode);
  }

  // A server listening on the socket file (with a container) or on the
  // loopback port range starting at a free port.
  std::unique_ptr<ZyCMediaStreamIPCTunnelServer> Listen(
      const ZyCIPCTunnelTransport::Settings& settings =
          ZyCIPCTunnelTransport::Settings()) {
    auto server = std::make_unique<ZyCMediaStreamIPCTunnelServer>(
        kGroup, &delegate_, settings);
    server->startListen();
    // Listening is set up on the transport's own queue. Without the flush a test could connect
    // before the socket is there.
    server->transport()->Flush();
    return server;
  }

  int Connect(ZyCMediaStreamIPCTunnelServer* server) {
    ZyCIPCTunnelEndPoint end_point =
        ZyCIPCTunnelEndPoint::initWithAppGroup(kGroup);
    // The end point is worked out again from the group, so it follows the same choice as the
    // server. The port is passed along because over TCP the server may have moved on from the
    // first port of its range. The caller owns the returned descriptor.
    return ConnectTo(end_point, server->transport()->listeningPort());
  }

  mav_base::test::TempTree tree_;
  std::string root_;
  RecordingServerDelegate delegate_;
};

TEST_F(TunnelServerTest, ExtensionPacketsReachTheDelegateAndCommandsReachIt) {
  MakeContainer();
  auto server = Listen();
  // True as soon as the server listens, before a peer has connected, and false again after stop().
  EXPECT_TRUE(server->isAccept());
  int fd = Connect(server.get());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(delegate_.WaitForEvent("connected"));

  // The clock offset comes first on every connection.
  std::vector<uint8_t> time = ReadBytes(fd, 16);
  ASSERT_EQ(16u, time.size());
  // The preamble is two little-endian 32-bit numbers: type 0x23, which is 35, and a body length of
  // 8 for the offset that follows.
  EXPECT_EQ((std::vector<uint8_t>{0x23, 0, 0, 0, 8, 0, 0, 0}),
            std::vector<uint8_t>(time.begin(), time.begin() + 8));
  int64_t offset;
  memcpy(&offset, time.data() + 8, 8);
  // The two offsets are computed at different moments, so they may differ a little.
  EXPECT_NEAR(static_cast<double>(ZyCMediaStreamIPCTunnelServer::ClockOffset()),
              static_cast<double>(offset), 1000.0);

  // Short bodies and unknown types give nothing; a zero length is framed.
  std::vector<uint8_t> wire;
  // The packets are joined into one buffer and written together, so the server has to find their
  // borders from the lengths alone.
  auto append = [&wire](uint32_t type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> pre =
        Preamble(type, static_cast<uint32_t>(body.size()));
    wire.insert(wire.end(), pre.begin(), pre.end());
    wire.insert(wire.end(), body.begin(), body.end());
  };
  // A video body starts with a 24-byte header, so 20 bytes are too few and the packet is dropped.
  // The 30 bytes further down leave 30 - 24 = 6 for the payload.
  append(1, VideoBody(20));
  append(7, VideoBody(40));
  append(1, {});
  append(1, VideoBody(30));
  // The audio header takes 8 bytes, leaving 12 - 8 = 4 for the payload.
  append(2, VideoBody(12));
  ASSERT_TRUE(WriteAll(fd, wire));
  // The audio packet was written last and packets are handled in order, so its arrival means that
  // the others have been handled or dropped.
  ASSERT_TRUE(delegate_.WaitForEvent("audio"));
  ASSERT_EQ(1u, delegate_.videos().size());
  EXPECT_EQ(30u, delegate_.videos()[0].length);
  EXPECT_EQ(6u, delegate_.videos()[0].payload.size());
  EXPECT_EQ(4u, delegate_.audios()[0].payload.size());

  replayKit::EncodeParamsTypeHeader params;
  params.width = 320;
  server->requestIFrame();
  server->pause();
  server->resume();
  server->updateEncoderParams(params);
  server->sendVersion();
  server->stop();
  EXPECT_FALSE(server->isAccept());
  // The commands must arrive in the order of the calls, with the stop (type 20) last.
  // sendVersion() puts nothing on the wire, so no bytes are expected between the encoder settings
  // and the stop.
  std::vector<uint8_t> expected;
  for (uint32_t type : {5u, 15u, 16u}) {
    std::vector<uint8_t> pre = Preamble(type, 0);
    expected.insert(expected.end(), pre.begin(), pre.end());
  }
  std::vector<uint8_t> encode =
      SerializeIPCTunnelPacket(replayKit::MakeIPCTunnelPacket(10u, params));
  expected.insert(expected.end(), encode.begin(), encode.end());
  std::vector<uint8_t> stop = Preamble(20, 0);
  expected.insert(expected.end(), stop.begin(), stop.end());
  EXPECT_EQ(expected, ReadBytes(fd, expected.size()));

  // A stream cut in the middle of a body reports the disconnection only.
  ASSERT_TRUE(WriteAll(fd, Preamble(1, 100)));
  ASSERT_TRUE(WriteAll(fd, VideoBody(50)));
  close(fd);
  ASSERT_TRUE(delegate_.WaitForEvent("disconnected"));
  EXPECT_EQ(1u, delegate_.videos().size());
}

TEST_F(TunnelServerTest, OnlyTheFirstPeerIsServed) {
  MakeContainer();
  auto server = Listen();
  int first = Connect(server.get());
  ASSERT_GE(first, 0);
  ASSERT_TRUE(delegate_.WaitForEvent("connected"));
  // The accept handler has to finish closing the listening socket before the second attempt, or
  // that attempt could still get through.
  server->transport()->Flush();
  // The listening socket is gone with the first connection.
  EXPECT_LT(Connect(server.get()), 0);
  close(first);
}

// Whether a TCP listener could bind `port` on loopback now.
bool PortIsFree(int port) {
  // The probe socket is closed right away, so the answer holds for this moment only. Failing to
  // create a socket also counts as not free.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  const bool free =
      fd >= 0 &&
      bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  if (fd >= 0)
    close(fd);
  return free;
}

TEST_F(TunnelServerTest, WithoutAContainerListensOnTheFirstFreeOfEightPorts) {
  // The range starts at a free port; the first three are taken.
  const int base = test::FreePort();
  ASSERT_GT(base, 0);
  std::vector<int> taken;
  // Takes base, base + 1 and base + 2, which makes base + 3 the first port the transport can get.
  for (int i = 0; i < 3; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(base + i));
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(fd, 1) != 0) {
      close(fd);
      GTEST_SKIP() << "port " << base + i << " is in use by another process";
    }
    taken.push_back(fd);
  }
  RecordingServerDelegate delegate;
  ZyCIPCTunnelTransport transport(ZyCIPCTunnelEndPoint::initWithPort(base),
                                  nullptr);
  mav_testing::CaptureConsoleLog();
  transport.accept();
  const int64_t port = transport.listeningPort();
  std::string log = mav_testing::GetCapturedConsoleLog();
  // Another process may have grabbed the expected port in the meantime. The test is skipped only
  // if the transport went past that port and it really is taken; if it is free, the check below
  // fails as it should.
  if (port > base + 3 && !PortIsFree(base + 3))
    GTEST_SKIP() << "port " << base + 3 << " was taken by another process";
  EXPECT_EQ(base + 3, port);
  // One error is logged for each port that was taken, so three ports give three lines.
  EXPECT_EQ(3u, [&] {
    size_t n = 0;
    for (size_t at = log.find("socket accept error"); at != std::string::npos;
         at = log.find("socket accept error", at + 1)) {
      ++n;
    }
    return n;
  }());
  for (int fd : taken)
    close(fd);
}

// A peer must run as this user, and a socket file must lie in a folder only
// this user may enter; a refused peer is closed and the next one served.
TEST_F(TunnelServerTest, PeersOfAnotherUserOrInAnOpenFolderAreRefused) {
  // A row chooses the transport, the folder's mode and whether the uid check is made to fail. The
  // mode has no meaning in the TCP rows. The open folder row shows that a matching uid alone is
  // not enough for a socket file.
  struct Case {
    const char* name;
    bool container;
    mode_t mode;
    bool wrong_uid;
    bool accepted;
  } const kCases[] = {
      {"socket file, ours", true, 0700, false, true},
      {"socket file, open folder", true, 0755, false, false},
      {"socket file, other uid", true, 0700, true, false},
      {"tcp, ours", false, 0, false, true},
      {"tcp, other uid", false, 0, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new tree for each row, so no folder or socket file is left from the one before.
    mav_base::test::TempTree tree;
    zy_shim::SetAppGroupContainerRoot(tree.root().value());
    const std::string folder = tree.root().value() + "/" + kGroup;
    if (c.container) {
      ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
      chmod(folder.c_str(), c.mode);
    }
    ZyCIPCTunnelTransport::Settings settings;
    if (c.wrong_uid)
      settings.peer_uid = geteuid() + 1;
    test::TunnelReports reports;
    // Has to happen before the transport is constructed, as the settings are passed to its
    // constructor.
    reports.InstallIn(&settings);
    AcceptRecorder delegate;
    // Off the fixed range, which other test processes may hold.
    ZyCIPCTunnelEndPoint end_point =
        c.container ? ZyCIPCTunnelEndPoint::initWithAppGroup(kGroup)
                    : ZyCIPCTunnelEndPoint::initWithPort(test::FreePort());
    ZyCIPCTunnelTransport transport(end_point, &delegate, settings);
    mav_testing::CaptureConsoleLog();
    transport.accept();
    const int64_t port = transport.listeningPort();
    int fd = ConnectTo(end_point, port);
    // Connecting works even for a peer that will be refused: its identity is checked after the
    // accept, and the refusal shows as the connection being closed.
    ASSERT_GE(fd, 0);
    if (c.accepted) {
      EXPECT_TRUE(delegate.WaitForAccept());
      // The text is not needed here; collecting it pairs up with the CaptureConsoleLog() of this
      // round.
      mav_testing::GetCapturedConsoleLog();
      EXPECT_TRUE(reports.reports().empty());
      close(fd);
      continue;
    }
    EXPECT_TRUE(WaitForClose(fd));
    close(fd);
    // Lets the transport finish with the refused peer before the log, the reports and the accept
    // flag are examined.
    transport.Flush();
    std::string log = mav_testing::GetCapturedConsoleLog();
    // The log and the report name the uid the peer really has, not the one that was expected.
    EXPECT_NE(std::string::npos, log.find("ipc tunnel peer refused uid=" +
                                          std::to_string(geteuid())))
        << log;
    EXPECT_FALSE(delegate.accepted());
    EXPECT_EQ(reports.reports(),
              std::vector<std::string>{"refused " + std::to_string(geteuid())});
    // Listening goes on.
    EXPECT_EQ(port, transport.listeningPort());
    int again = ConnectTo(end_point, port);
    EXPECT_GE(again, 0);
    if (again >= 0)
      close(again);
  }
  // The loop pointed the root at trees that are gone by now.
  zy_shim::SetAppGroupContainerRoot(root_);
}

// A process of another user connecting over loopback TCP is refused; ours
// is served after it.
TEST_F(TunnelServerTest, AnotherUsersProcessIsRefusedOverTcp) {
  // Changing to another user in the child requires root.
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run a peer as another user";
  auto server = Listen();  // No container: TCP.
  const int64_t port = server->transport()->listeningPort();
  ASSERT_GE(port, 19200);
  mav_testing::CaptureConsoleLog();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first, because once the uid is dropped the process may no longer change
    // its group. The exit codes tell the failures apart: 2 for the change of user, 3 for the
    // connection, 4 if the server did not close it.
    if (setgid(65534) != 0 || setuid(65534) != 0)
      _exit(2);
    int fd = ConnectTo(ZyCIPCTunnelEndPoint::initWithPort(port), port);
    if (fd < 0)
      _exit(3);
    // _exit() skips the exit handlers and buffered output that the child inherited from the test
    // process.
    _exit(WaitForClose(fd) ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  server->transport()->Flush();
  std::string log = mav_testing::GetCapturedConsoleLog();
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_NE(std::string::npos, log.find("ipc tunnel peer refused uid=65534"))
      << log;
  // The refused peer did not use up the one connection that the server takes.
  int fd = Connect(server.get());
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(delegate_.WaitForEvent("connected"));
  close(fd);
}

TEST_F(TunnelServerTest, OversizedBodyEndsTheConnection) {
  MakeContainer();
  struct Case {
    uint32_t max;
    uint32_t length;
    bool ends;
  } const kCases[] = {
      {kIPCTunnelDefaultMaxBodyLength, 0xFFFFFFF0u, true},
      {kIPCTunnelDefaultMaxBodyLength, kIPCTunnelDefaultMaxBodyLength + 1,
       true},
      {64, 65, true},
      {64, 64, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    RecordingServerDelegate delegate;
    test::TunnelReports reports;
    ZyCIPCTunnelTransport::Settings settings;
    reports.InstallIn(&settings);
    settings.max_body_length = c.max;
    ZyCMediaStreamIPCTunnelServer server(kGroup, &delegate, settings);
    server.startListen();
    int fd = Connect(&server);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(delegate.WaitForEvent("connected"));
    mav_testing::CaptureConsoleLog();
    // Just the preamble is sent and the socket stays open, so a disconnection at this point comes
    // from the announced length and not from body bytes or from the peer closing.
    ASSERT_TRUE(WriteAll(fd, Preamble(1, c.length)));
    if (c.ends) {
      EXPECT_TRUE(delegate.WaitForEvent("disconnected"));
      std::string log = mav_testing::GetCapturedConsoleLog();
      EXPECT_NE(std::string::npos, log.find("ipc tunnel body too large: " +
                                            std::to_string(c.length)))
          << log;
      EXPECT_EQ(reports.reports(), std::vector<std::string>{"body_too_large"});
      close(fd);
    } else {
      // 64 bytes are enough for the 24-byte header plus 40 of payload, so the packet is delivered
      // as video.
      ASSERT_TRUE(WriteAll(fd, VideoBody(c.length)));
      EXPECT_TRUE(delegate.WaitForEvent("video"));
      mav_testing::GetCapturedConsoleLog();
      // The peer's own close is told apart.
      close(fd);
      EXPECT_TRUE(delegate.WaitForEvent("disconnected"));
      EXPECT_EQ(reports.reports(), std::vector<std::string>{"peer_closed"});
    }
  }
}

}  // namespace
}  // namespace zyc_media_stream_ipc_tunnel_server_test
}  // namespace mavel
