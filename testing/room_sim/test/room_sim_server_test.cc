#include "testing/room_sim/room_sim_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "nlohmann/json.hpp"
#include "testing/room_sim/room_sim_client.h"

namespace room_sim {
namespace {

class RoomSimServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RoomSimServer::Options o;
    o.access_count = 2;
    server_ = std::make_unique<RoomSimServer>(o);
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
    server_->SetTranscript([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      transcript_.push_back(line);
    });
    char dir[] = "/tmp/room_sim_server_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    dir_ = dir;
  }
  void TearDown() override {
    server_->Stop();
    if (!dir_.empty())
      (void)!system(("rm -rf " + dir_).c_str());
  }

  ClientOptions Client(bool tcp) {
    ClientOptions c;
    c.sim_ip = server_->ip();
    c.public_key_hex = server_->public_key();
    c.tcp = tcp;
    c.token_file = dir_ + "/token";
    return c;
  }

  static std::vector<std::string> RunClient(const ClientOptions& c,
                                            int* rc) {
    std::vector<std::string> lines;
    *rc = RunReferenceClient(
        c, [&lines](const std::string& l) { lines.push_back(l); });
    return lines;
  }

  static bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
  }

  std::unique_ptr<RoomSimServer> server_;
  std::mutex mutex_;
  std::vector<std::string> transcript_;  // guarded by mutex_
  std::string dir_;
};

TEST_F(RoomSimServerTest, ReferenceClientKeyExchangeThenTokenOverUdpAndTcp) {
  EXPECT_EQ(server_->public_key().size(), 66u);
  EXPECT_TRUE(StartsWith(server_->ip(), "127.0.0."));
  const nlohmann::json env = nlohmann::json::parse(server_->EnvJson());
  EXPECT_EQ(env["vexa_env"]["access_ip"][0], server_->ip());
  EXPECT_EQ(env["vexa_env"]["access_public_key"], server_->public_key());

  for (bool tcp : {false, true}) {
    for (const char* path : {"ecdh", "token"}) {
      if (std::string(path) == "ecdh")
        (void)!system(("rm -f " + dir_ + "/token").c_str());
      ClientOptions c = Client(tcp);
      c.heartbeats = 2;
      int rc = 0;
      std::vector<std::string> lines = RunClient(c, &rc);
      ASSERT_EQ(rc, 0) << (lines.empty() ? "" : lines.back());
      ASSERT_EQ(lines.size(), 6u);
      EXPECT_TRUE(StartsWith(lines[0], std::string("access ok path=") + path))
          << lines[0];
      EXPECT_NE(lines[0].find("tag_len=16 servers=2"), std::string::npos);
      EXPECT_EQ(lines[1], "config ok sections=1,2,3,4,5,6,8");
      EXPECT_TRUE(StartsWith(lines[2], "enter ok server=" + server_->ip() +
                                           ":"))
          << lines[2];
      EXPECT_NE(lines[2].find("users=0"), std::string::npos);
      EXPECT_TRUE(StartsWith(lines[3], "heartbeat ok rtt_ms=")) << lines[3];
      EXPECT_EQ(lines[5], "quit ok");
    }
  }
  EXPECT_TRUE(server_->WaitFor(
      [](RoomSimCore& core) {
        return core.CountCmd(true, 0x200D) == 4 && core.SessionCount() == 0;
      },
      2000));
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& line : transcript_) {
    EXPECT_TRUE(nlohmann::json::accept(line)) << line;
  }
}

TEST_F(RoomSimServerTest, PushesReachAClientInTheRoomWholeAndInPieces) {
  ClientOptions c = Client(false);
  c.heartbeats = 0;
  c.stay_ms = 1500;
  c.user = "ann";
  int rc = -1;
  std::vector<std::string> lines;
  std::thread client([&] { lines = RunClient(c, &rc); });
  uint64_t tinyid = 0;
  ASSERT_TRUE(server_->WaitFor(
      [&](RoomSimCore& core) {
        if (core.SessionCount() == 0)
          return false;
        tinyid = core.SessionTinyids().front();
        return true;
      },
      3000));
  server_->Run([&](RoomSimCore& core) {
    std::string error;
    Tree users;
    users.AddTree(1, Tree().AddVarint(1, 77).AddVarint(4, 1));
    EXPECT_TRUE(core.Push(tinyid, 0x2102, users, std::nullopt, 1, {},
                          &error));
    EXPECT_TRUE(core.Push(0, 0x2102, users, std::nullopt, 3, {1, 2, 0},
                          &error));
    EXPECT_TRUE(core.Push(0, 0x2102, users, 999u, 1, {}, &error));
    EXPECT_TRUE(core.Kick(tinyid, 1, "out", &error));
  });
  EXPECT_TRUE(server_->WaitFor(
      [](RoomSimCore& core) { return core.Count("ack.0x2301") == 3; }, 3000));
  client.join();
  ASSERT_EQ(rc, 0) << (lines.empty() ? "" : lines.back());
  std::vector<std::string> pushes;
  for (const std::string& l : lines) {
    if (StartsWith(l, "push "))
      pushes.push_back(l.substr(0, l.find(" seq=")) +
                       (l.find("wrong_room_index") != std::string::npos
                            ? " wrong"
                            : ""));
  }
  EXPECT_EQ(pushes, std::vector<std::string>(
                        {"push cmd=0x2102", "push cmd=0x2300",
                         "push cmd=0x2300", "push cmd=0x2300",
                         "push cmd=0x2102", "push cmd=0x2102 wrong",
                         "push cmd=0x210A"}));
  server_->Run([](RoomSimCore& core) {
    EXPECT_EQ(core.Count("ack.0x2103"), 2);
    EXPECT_EQ(core.Count("ack.0x210B"), 1);
  });
}

TEST_F(RoomSimServerTest, FaultsAreSeenByTheClient) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    bool tcp;
    const char* error;
  };
  const Case kCases[] = {
      {"silence signal-udp",
       [&] { server_->Run([](RoomSimCore& c) { c.Silence("signal-udp", true); }); },
       false, "error step=access reason=timeout"},
      {"kill access1 and access2",
       [&] {
         server_->KillAccess(1);
         server_->KillAccess(2);
       },
       true, "error step=enter reason=no_access_server"},
  };
  for (const Case& c : kCases) {
    c.fault();
    ClientOptions o = Client(c.tcp);
    o.token_file.clear();
    o.timeout_ms = 700;
    int rc = 0;
    std::vector<std::string> lines = RunClient(o, &rc);
    EXPECT_EQ(rc, 1) << c.name;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.error) << c.name;
  }
  // Restarted on the same port, with no sessions: a client enters again.
  server_->Run([](RoomSimCore& c) { c.Silence("signal-udp", false); });
  server_->RestartAccess(1);
  ClientOptions o = Client(false);
  o.token_file.clear();
  int rc = 0;
  std::vector<std::string> lines = RunClient(o, &rc);
  EXPECT_EQ(rc, 0) << lines.back();
  EXPECT_NE(lines.at(2).find(server_->access_endpoints()[0].ToString()),
            std::string::npos);

  // Closing TCP mid-session ends the client's connection; it connects
  // again for the quit, and the session follows it.
  ClientOptions t = Client(true);
  t.token_file.clear();
  t.heartbeats = 0;
  t.stay_ms = 600;
  std::thread client([&] { lines = RunClient(t, &rc); });
  ASSERT_TRUE(server_->WaitFor(
      [](RoomSimCore& c) { return c.SessionCount() > 0; }, 3000));
  server_->CloseTcp();
  client.join();
  EXPECT_EQ(rc, 0);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(StartsWith(lines[lines.size() - 2], "closed server="))
      << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), "quit ok");
}

TEST_F(RoomSimServerTest, BrokenTcpStreamIsCountedAndClosed) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, server_->ip().c_str(), &a.sin_addr);
  a.sin_port = htons(8000);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  ASSERT_EQ(send(fd, "GET / HTTP/1.0\r\n\r\n", 18, MSG_NOSIGNAL), 18);
  EXPECT_TRUE(server_->WaitFor(
      [](RoomSimCore& c) { return c.Count("bad_frame") == 1; }, 2000));
  char buf[16];
  EXPECT_EQ(recv(fd, buf, sizeof(buf), 0), 0);  // closed by the simulator
  close(fd);
}

TEST(RoomSimServerPortTest, PortItMayNotBindIsReportedNotFatal) {
  // Hold 443/tcp on an address from the top of the block (the simulators
  // take theirs from the bottom), then start the simulator there.
  for (int n = 254; n >= 200; --n) {
    const std::string ip = "127.0.0." + std::to_string(n);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    a.sin_port = htons(443);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        listen(fd, 1) != 0) {
      close(fd);
      continue;
    }
    RoomSimServer::Options o;
    o.ip = ip;
    RoomSimServer server(o);
    std::string error;
    if (!server.Start(&error)) {
      close(fd);
      continue;
    }
    EXPECT_NE(std::find(server.unbound().begin(), server.unbound().end(),
                        "443/tcp"),
              server.unbound().end());
    ClientOptions c;
    c.sim_ip = ip;
    c.public_key_hex = server.public_key();
    std::vector<std::string> lines;
    const int rc = RunReferenceClient(
        c, [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(rc, 0) << lines.back();
    server.Stop();
    close(fd);
    return;
  }
  GTEST_SKIP() << "no 127.0.0.N with 443/tcp to hold for the test";
}

}  // namespace
}  // namespace room_sim
