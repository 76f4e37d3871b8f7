#include "kora/sip/sipx/stack.h"

#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "kora/sip/sipx/dialog_set.h"
#include "kora/sip/sipx/log.h"
#include "kora/sip/sipx/message.h"
#include "kora/sip/sipx/profile.h"
#include "kora/testing/kamailio_peer.h"
#include "kora/testing/peer_process.h"

namespace kora {
namespace sipx {
namespace {

using testing::KamailioPeer;
using testing::ReadFile;

struct Event {
  std::string kind;
  int status = 0;
  bool made_by_stack = false;
  std::string call_id;
  std::string set_name;
  int registration_id = 0;
};

// Records the events; answers retries with `retry_answer`.
class RecordingHandler : public ClientRegistrationHandler {
 public:
  void onSuccess(ClientRegistration& r, const Message& m) override {
    Add("success", r, m);
  }
  void onRemoved(ClientRegistration& r, const Message& m) override {
    Add("removed", r, m);
  }
  int onRequestRetry(ClientRegistration& r, int, const Message& m) override {
    Add("retry", r, m);
    return -1;
  }
  void onFailure(ClientRegistration& r, const Message& m) override {
    Add("failure", r, m);
  }
  void onFlowTerminated(ClientRegistration& r) override {
    Add("flow", r, Message());
  }
  bool onRefreshRequired(ClientRegistration& r, const Message& m) override {
    Add("refresh", r, m);
    return true;
  }

  // Waits until `count` events of `kind` arrived; false after `ms`.
  bool WaitFor(const std::string& kind, size_t count, int ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_for(hold, std::chrono::milliseconds(ms), [&] {
      size_t n = 0;
      for (const Event& e : events_)
        n += e.kind == kind;
      return n >= count;
    });
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }

 private:
  void Add(const char* kind, ClientRegistration& r, const Message& m) {
    Event e;
    e.kind = kind;
    e.status = m.statusCode();
    e.made_by_stack = m.madeByStack();
    e.call_id = m.callId();
    e.set_name = r.dialogSet().name();
    e.registration_id = r.id();
    {
      std::lock_guard<std::mutex> hold(mutex_);
      events_.push_back(e);
    }
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

class StackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/kora_stack_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    log_path_ = dir_ + "/sip.log";
    ASSERT_TRUE(Log::SetFile(log_path_, 0));
    Log::SetLevel(Log::kDebug);
  }
  void TearDown() override {
    stack_.reset();
    Log::SetLevel(Log::kInfo);
    Log::SetFile("", 0);
    peer_.reset();
    unlink(log_path_.c_str());
    rmdir(dir_.c_str());
  }

  bool StartPeer(bool tls, std::string* error) {
    peer_ = std::make_unique<KamailioPeer>();
    KamailioPeer::Options options;
    options.users["1001"] = "secret1001";
    options.tls = tls;
    options.reply_headers = "X-Vexa-PRIVATEMAPKEY: reply-key-secret\r\n";
    return peer_->Start(options, error);
  }

  void StartStack(const std::string& proxy, bool room_mode,
                  uint32_t t1x64_ms = 32000, const std::string& roots = "") {
    profile_.setRoomMode(room_mode);
    profile_.setUserAgent("kora-test/1");
    profile_.setDigestCredential("1001", "secret1001");
    profile_.setOutboundProxy(proxy);
    Stack::Options options;
    options.bind_address = "127.0.0.1";
    options.system_roots_file = "";
    options.extra_roots_pem = roots;
    options.t1x64_ms = t1x64_ms;
    options.transport = Stack::TransportForProxy(proxy);
    stack_ = std::make_unique<Stack>(options, &profile_, &factory_);
    stack_->setClientRegistrationHandler(&handler_);
    ASSERT_TRUE(stack_->waitUntilStarted(5000)) << ReadFile(log_path_);
  }

  void Register(ClientRegistration::Headers headers = {}) {
    NameAddr aor;
    ASSERT_EQ(NameAddr::parse("sip:1001@127.0.0.1", &aor), 0);
    stack_->makeRegistration(
        aor, std::make_unique<DialogSet>("UAC(REGISTRATION)"),
        std::move(headers));
  }

  // The layer's log and the peer's, for a failed wait.
  std::string Diagnostics() const {
    return "--- SIP log:\n" + ReadFile(log_path_) + "--- kamailio:\n" +
           (peer_ ? peer_->LogText() : std::string());
  }

  std::string Proxy(const char* transport) const {
    const int port = std::string(transport) == "tls" ? peer_->tls_port()
                                                      : peer_->port();
    return Stack::ProxyUri("sip:127.0.0.1:" + std::to_string(port) + " " +
                           transport);
  }

  std::string dir_;
  std::string log_path_;
  std::unique_ptr<KamailioPeer> peer_;
  Profile profile_;
  DialogSetFactory factory_;
  RecordingHandler handler_;
  std::unique_ptr<Stack> stack_;
};

TEST(StackRuleTest, PicksTheTransportByTheProxyText) {
  struct Case {
    const char* text;
    Stack::Transport transport;
    const char* uri;
  } const kCases[] = {
      {"sip:h.example:35090 tcp", Stack::Transport::kTcp,
       "sip:h.example:35090;transport=tcp"},
      {"sip:h.example:35090", Stack::Transport::kTcp,
       "sip:h.example:35090;transport=tcp"},
      {"sip:10.0.0.1:5061 TLS", Stack::Transport::kTls,
       "sip:10.0.0.1:5061;transport=tls"},
      {"sip:10.0.0.1:5060 udp tls", Stack::Transport::kTls,
       "sip:10.0.0.1:5060;transport=tls"},
      {"sip:10.0.0.1:5060 UDP", Stack::Transport::kUdp,
       "sip:10.0.0.1:5060;transport=udp"},
      {"sip:a@b@c:5060 tcp", Stack::Transport::kTcp, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Stack::TransportForProxy(c.text), c.transport);
    EXPECT_EQ(Stack::ProxyUri(c.text), c.uri);
  }
}

TEST_F(StackTest, RegistersOverEachTransportInRoomMode) {
  std::string error;
  if (!KamailioPeer::Installed())
    GTEST_SKIP() << "kamailio not installed";
  ASSERT_TRUE(StartPeer(true, &error)) << error;
  std::set<std::string> prefixes;
  size_t registers = 0;
  size_t successes = 0;
  for (const char* transport : {"udp", "tcp", "tls"}) {
    SCOPED_TRACE(transport);
    StartStack(Proxy(transport), true, 32000, peer_->ca_pem());
    Register({{"X-Kora-SEATUSERID", "s1"},
              {"X-Kora-REG-ACTION", "login"},
              {"X-Vexa-USERSIG", "user-sig-secret"}});
    ASSERT_TRUE(handler_.WaitFor("success", ++successes, 10000)) << Diagnostics();
    stack_.reset();
    const auto seen = peer_->Registers();
    // The challenge, then the answer; the removal at shutdown may follow.
    ASSERT_GE(seen.size(), registers + 2);
    for (size_t i = registers; i < registers + 2; ++i) {
      const KamailioPeer::Register& r = seen[i];
      EXPECT_EQ(r.vexa_count, 1);
      EXPECT_EQ(r.vexa, "1");
      // Supported is the profile's alone: no timer here, and nothing of
      // sofia's own (100rel, path).
      EXPECT_NE(r.text.find("\nSupported: \r\n"), std::string::npos)
          << r.text;
      const size_t vexa = r.text.find("\nX-Vexa: 1\r\n");
      const size_t seat = r.text.find("\nX-Kora-SEATUSERID: s1\r\n");
      const size_t action = r.text.find("\nX-Kora-REG-ACTION: login\r\n");
      ASSERT_NE(vexa, std::string::npos) << r.text;
      EXPECT_LT(vexa, seat);
      EXPECT_LT(seat, action);
      const size_t at = r.contact.find("rinstance=");
      ASSERT_NE(at, std::string::npos) << r.contact;
      const std::string value = r.contact.substr(at + 10);
      ASSERT_GE(value.size(), 16u + 9u) << value;
      EXPECT_EQ(value.substr(16, 9), "1001;vexa") << value;
      prefixes.insert(value.substr(0, 16));
      if (std::string(transport) != "tls") {
        EXPECT_NE(r.contact.find("transport=" + std::string(transport)),
                  std::string::npos);
        EXPECT_EQ(r.contact.find("<sip:"), 0u) << r.contact;
      } else {
        EXPECT_EQ(r.contact.find("<sips:"), 0u) << r.contact;
      }
    }
    registers = seen.size();
  }
  EXPECT_EQ(prefixes.size(), 1u);
  EXPECT_EQ(prefixes.count(Stack::RoomInstancePrefix()), 1u);
  const std::string log = ReadFile(log_path_);
  EXPECT_NE(log.find("X-Vexa-USERSIG: ******"), std::string::npos);
  EXPECT_NE(log.find("X-Vexa-PRIVATEMAPKEY: ******"), std::string::npos);
  EXPECT_EQ(log.find("user-sig-secret"), std::string::npos);
  EXPECT_EQ(log.find("reply-key-secret"), std::string::npos);
  for (const Event& e : handler_.Events()) {
    EXPECT_EQ(e.set_name, "UAC(REGISTRATION)");
    EXPECT_FALSE(e.made_by_stack);
  }
}

TEST_F(StackTest, RoomModeOffSendsNoRoomHeaderAndFreshInstances) {
  std::string error;
  if (!KamailioPeer::Installed())
    GTEST_SKIP() << "kamailio not installed";
  ASSERT_TRUE(StartPeer(false, &error)) << error;
  profile_.addSupportedTimer();
  StartStack(Proxy("udp"), false);
  Register({{"X-Kora-REG-ACTION", "login"}});
  ASSERT_TRUE(handler_.WaitFor("success", 1, 10000)) << Diagnostics();
  Register({{"X-Kora-REG-ACTION", "login"}});
  ASSERT_TRUE(handler_.WaitFor("success", 2, 10000)) << Diagnostics();
  const auto seen = peer_->Registers();
  ASSERT_GE(seen.size(), 4u);
  std::set<std::string> instances;
  for (const auto& r : seen) {
    EXPECT_EQ(r.vexa_count, 0);
    EXPECT_NE(r.text.find("\nSupported: timer\r\n"), std::string::npos)
        << r.text;
    const size_t at = r.contact.find("rinstance=");
    ASSERT_NE(at, std::string::npos);
    const std::string value = r.contact.substr(at + 10, 16);
    EXPECT_EQ(value.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(r.contact.find(";vexa"), std::string::npos);
    instances.insert(value);
  }
  EXPECT_EQ(instances.size(), 2u);
}

TEST_F(StackTest, WrongPasswordAndWrongRootFail) {
  std::string error;
  if (!KamailioPeer::Installed())
    GTEST_SKIP() << "kamailio not installed";
  ASSERT_TRUE(StartPeer(true, &error)) << error;
  // A wrong root: the handshake fails and the stack answers itself within
  // the shortened T1x64.
  StartStack(Proxy("tls"), true, 1000);
  const auto start = std::chrono::steady_clock::now();
  Register();
  ASSERT_TRUE(handler_.WaitFor("failure", 1, 5000)) << Diagnostics();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  auto events = handler_.Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].kind, "retry");
  EXPECT_TRUE(events.back().made_by_stack);
  EXPECT_GE(events.back().status, 400);
  stack_.reset();

  profile_.setDigestCredential("1001", "wrong");
  StartStack(Proxy("tcp"), true);
  profile_.setDigestCredential("1001", "wrong");
  Register();
  ASSERT_TRUE(handler_.WaitFor("failure", 2, 10000)) << Diagnostics();
  events = handler_.Events();
  EXPECT_EQ(events.back().status, 401);
  EXPECT_FALSE(events.back().made_by_stack);
}

TEST_F(StackTest, EndRemovesTheBinding) {
  std::string error;
  if (!KamailioPeer::Installed())
    GTEST_SKIP() << "kamailio not installed";
  ASSERT_TRUE(StartPeer(false, &error)) << error;
  StartStack(Proxy("tcp"), true);
  Register();
  ASSERT_TRUE(handler_.WaitFor("success", 1, 10000)) << Diagnostics();
  const int id = handler_.Events().back().registration_id;
  stack_->post([this, id] {
    ClientRegistration* r = stack_->findRegistration(id);
    ASSERT_NE(r, nullptr);
    r->end();
  });
  ASSERT_TRUE(handler_.WaitFor("removed", 1, 10000)) << Diagnostics();
  const auto seen = peer_->Registers();
  ASSERT_GE(seen.size(), 3u);
  // The removal carries the registration's headers once.
  EXPECT_EQ(seen.back().vexa_count, 1);
  EXPECT_NE(seen.back().text.find("\nExpires: 0\r\n"), std::string::npos)
      << seen.back().text;
}

TEST_F(StackTest, RawMessageDumpIsSwitchedOff) {
  const std::string dump = dir_ + "/dump.txt";
  setenv("TPORT_DUMP", dump.c_str(), 1);
  // Nothing listens there: the REGISTER still goes out over UDP.
  StartStack("sip:127.0.0.1:9;transport=udp", true);
  EXPECT_EQ(getenv("TPORT_DUMP"), nullptr);
  Register({{"X-Vexa-USERSIG", "dump-secret"}});
  ASSERT_TRUE(handler_.WaitFor("failure", 1, 10000)) << Diagnostics();
  stack_.reset();
  EXPECT_NE(access(dump.c_str(), F_OK), 0);
  const std::string log = ReadFile(log_path_);
  EXPECT_NE(log.find("TPORT_DUMP cleared"), std::string::npos);
  EXPECT_NE(log.find("X-Vexa-USERSIG: ******"), std::string::npos);
  EXPECT_EQ(log.find("dump-secret"), std::string::npos);
}

TEST_F(StackTest, PostsFromManyThreadsRunInOrderOnTheDumThread) {
  StartStack("sip:127.0.0.1:9;transport=udp", false);
  constexpr int kThreads = 4;
  constexpr int kTasks = 500;
  std::mutex mutex;
  std::condition_variable done;
  int last[kThreads];
  int ran = 0;
  bool in_order = true;
  bool on_dum_thread = true;
  for (int& l : last)
    l = -1;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i) {
        stack_->post([&, t, i] {
          std::lock_guard<std::mutex> hold(mutex);
          in_order = in_order && last[t] == i - 1;
          on_dum_thread = on_dum_thread && stack_->isOnDumThread();
          last[t] = i;
          if (++ran == kThreads * kTasks)
            done.notify_all();
        });
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  std::unique_lock<std::mutex> hold(mutex);
  ASSERT_TRUE(done.wait_for(hold, std::chrono::seconds(10),
                            [&] { return ran == kThreads * kTasks; }));
  EXPECT_TRUE(in_order);
  EXPECT_TRUE(on_dum_thread);
  EXPECT_FALSE(stack_->isOnDumThread());
}

TEST_F(StackTest, ShutdownIsBoundedWhenThePeerIsGone) {
  std::string error;
  if (!KamailioPeer::Installed())
    GTEST_SKIP() << "kamailio not installed";
  ASSERT_TRUE(StartPeer(false, &error)) << error;
  profile_.setRoomMode(false);
  profile_.setDigestCredential("1001", "secret1001");
  profile_.setOutboundProxy(Proxy("udp"));
  Stack::Options options;
  options.bind_address = "127.0.0.1";
  options.system_roots_file = "";
  options.shutdown_timeout_ms = 300;
  stack_ = std::make_unique<Stack>(options, &profile_, &factory_);
  stack_->setClientRegistrationHandler(&handler_);
  Register();
  ASSERT_TRUE(handler_.WaitFor("success", 1, 10000)) << Diagnostics();
  // The un-REGISTER of the shutdown gets no answer.
  peer_->Stop();
  const auto start = std::chrono::steady_clock::now();
  stack_->shutdown();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_NE(ReadFile(log_path_).find("shutdown not done in 300 ms"),
            std::string::npos);
  stack_->post([] { ADD_FAILURE() << "ran after shutdown"; });
}

TEST_F(StackTest, UnboundTransportsFailRequestsLocally) {
  profile_.setOutboundProxy("sip:127.0.0.1:9;transport=udp");
  Stack::Options options;
  options.transport = Stack::Transport::kUdp;
  // Not an address of this host: every bind fails.
  options.bind_address = "192.0.2.1";
  options.system_roots_file = "";
  stack_ = std::make_unique<Stack>(options, &profile_, &factory_);
  stack_->setClientRegistrationHandler(&handler_);
  EXPECT_FALSE(stack_->waitUntilStarted(5000));
  Register();
  ASSERT_TRUE(handler_.WaitFor("failure", 1, 5000)) << Diagnostics();
  const auto events = handler_.Events();
  EXPECT_EQ(events.back().status, 503);
  EXPECT_TRUE(events.back().made_by_stack);
  EXPECT_NE(ReadFile(log_path_).find("cannot bind the transport"),
            std::string::npos);
}

}  // namespace
}  // namespace sipx
}  // namespace kora
