#include "mavel_base/tcp_async_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "mavel_base/socket/socks5_proxy_config.h"
#include "net/base/net_errors.h"
#include "net/socket/test/fake_stream_socket.h"

namespace mavel {
namespace tcp_async_channel_test {
namespace {

using mav_net::test::FakeStreamSocket;

const mav_net::IPEndPoint kServer(mav_net::IPAddress(10, 1, 2, 3), 8000);

scoped_refptr<mav_net::IOBufferWithSize> Buffer(const std::string& s) {
  auto buf = mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(s.size());
  memcpy(buf->data(), s.data(), s.size());
  return buf;
}

// Records what the channel reports; takes whole units of `unit` bytes
// (0: everything it is given; -1: nothing).
class RecordingClient : public TcpAsyncChannel::Client {
 public:
  void OnDataReceived(const char* data,
                      int size,
                      unsigned long* consumed) override {
    sizes.push_back(size);
    if (unit < 0)
      return;
    const int take = unit == 0 ? size : (size / unit) * unit;
    received.append(data, static_cast<size_t>(take));
    *consumed = static_cast<unsigned long>(take);
  }
  void OnConnected() override { ++connected; }
  void OnError(TcpAsyncChannel::ErrorType type) override {
    errors.push_back(type);
  }

  int unit = 0;
  int connected = 0;
  std::vector<int> sizes;
  std::string received;
  std::vector<TcpAsyncChannel::ErrorType> errors;
};

// Hands out scripted sockets, one per connection the channel opens.
class SocketScript {
 public:
  struct Entry {
    FakeStreamSocket::Record record;
    FakeStreamSocket* socket = nullptr;
    mav_net::AddressList addresses;
  };
  // Each new socket is set up by `setup` with its index.
  explicit SocketScript(
      std::function<void(int, FakeStreamSocket*)> setup = nullptr)
      : setup_(std::move(setup)) {}

  TcpAsyncChannel::SocketFactory factory() {
    return mav_base::BindRepeating(
        [](SocketScript* self, const mav_net::AddressList& addresses)
            -> std::unique_ptr<mav_net::StreamSocket> {
          auto entry = std::make_unique<Entry>();
          auto socket = std::make_unique<FakeStreamSocket>(&entry->record);
          entry->socket = socket.get();
          entry->addresses = addresses;
          if (self->setup_)
            self->setup_(static_cast<int>(self->entries.size()), socket.get());
          self->entries.push_back(std::move(entry));
          return socket;
        },
        mav_base::Unretained(this));
  }
  FakeStreamSocket* last() { return entries.back()->socket; }

  std::vector<std::unique_ptr<Entry>> entries;

 private:
  std::function<void(int, FakeStreamSocket*)> setup_;
};

// Sets the process-wide proxy for one test and switches it off after.
class ScopedProxy {
 public:
  ScopedProxy(const std::string& host,
              uint16_t port,
              const std::string& user = "",
              const std::string& pass = "") {
    EXPECT_TRUE(
        GetSocks5ProxyConfigHolder()->SetConfig(host, port, user, pass));
  }
  ~ScopedProxy() { GetSocks5ProxyConfigHolder()->SetConfig("", 1, "", ""); }
};

TEST(TcpAsyncChannelTest, BufferSentBeforeConnectGoesFirst) {
  RecordingClient client;
  SocketScript script;
  TcpAsyncChannel channel(&client, script.factory());
  EXPECT_EQ(mav_net::ERR_FAILED, channel.SetReceiveBufferSize(1024));
  channel.Init(mav_net::AddressList(kServer));
  EXPECT_FALSE(channel.socks5_enabled_for_testing());
  ASSERT_EQ(1u, script.entries.size());
  EXPECT_EQ(kServer, script.entries[0]->addresses.front());
  std::vector<std::string> done;
  channel.Send(
      Buffer("first"),
      mav_base::BindOnce(
          [](std::vector<std::string>* d) { d->push_back("first"); }, &done));
  EXPECT_EQ(5, channel.GetSendCacheSize());
  EXPECT_TRUE(done.empty());
  channel.Connect();
  EXPECT_EQ(1, client.connected);
  channel.Send(Buffer("second"), mav_base::OnceClosure());
  EXPECT_EQ("firstsecond", script.entries[0]->record.written);
  EXPECT_EQ(std::vector<std::string>{"first"}, done);
  EXPECT_EQ(0, channel.GetSendCacheSize());
  EXPECT_EQ(mav_net::OK, channel.SetReceiveBufferSize(524288));
}

TEST(TcpAsyncChannelTest, PartialWritesKeepOrderCallbacksAndCache) {
  struct Case {
    const char* name;
    bool async;
    size_t max_write;
  } const kCases[] = {
      {"async, 3 bytes a write", true, 3},
      {"sync, 3 bytes a write (all inside Send)", false, 3},
      {"sync, whole writes", false, 1 << 20},
  };
  for (const Case& c : kCases) {
    RecordingClient client;
    SocketScript script([&](int, FakeStreamSocket* s) {
      s->set_async(c.async);
      s->set_max_write(c.max_write);
    });
    TcpAsyncChannel channel(&client, script.factory());
    channel.Init(mav_net::AddressList(kServer));
    channel.Connect();
    FakeStreamSocket* socket = script.last();
    const FakeStreamSocket::Record& record = script.entries[0]->record;
    std::vector<std::string> order;
    int64_t accepted = 0;
    // Each callback sees its own last byte written and the cache at its
    // true value.
    auto check = [&](const std::string& name, size_t end) {
      order.push_back(name);
      EXPECT_EQ(end, record.written.size()) << c.name << " " << name;
      EXPECT_GE(channel.GetSendCacheSize(), 0) << c.name;
    };
    const std::vector<std::string> units = {"aaaaaaa", "bbbbb", "cccccccccc"};
    size_t end = 0;
    for (const std::string& u : units) {
      end += u.size();
      channel.Send(Buffer(u), mav_base::BindOnce(check, u, end));
      accepted += static_cast<int64_t>(u.size());
      EXPECT_EQ(accepted - static_cast<int64_t>(record.written.size()),
                channel.GetSendCacheSize())
          << c.name;
    }
    while (c.async && socket->has_pending_write()) {
      // Complete writes only; the read stays pending.
      if (!socket->CompletePending())
        break;
      EXPECT_EQ(accepted - static_cast<int64_t>(record.written.size()),
                channel.GetSendCacheSize())
          << c.name;
    }
    EXPECT_EQ("aaaaaaabbbbbcccccccccc", record.written) << c.name;
    EXPECT_EQ(units, order) << c.name;
    EXPECT_EQ(0, channel.GetSendCacheSize()) << c.name;
  }
}

TEST(TcpAsyncChannelTest, SendFromASendCallbackQueuesWithoutNesting) {
  // Each callback sends the next buffer; with writes completing at once
  // the chain must neither recurse per buffer nor lose count.
  for (bool async : {false, true}) {
    RecordingClient client;
    SocketScript script([&](int, FakeStreamSocket* s) {
      s->set_async(async);
      s->set_max_write(700);
    });
    TcpAsyncChannel channel(&client, script.factory());
    channel.Init(mav_net::AddressList(kServer));
    channel.Connect();
    constexpr int kBuffers = 50000;
    int sent = 0;
    int64_t accepted = 0;
    std::function<void()> send_next = [&] {
      if (sent == kBuffers)
        return;
      ++sent;
      accepted += 1000;
      channel.Send(Buffer(std::string(1000, 'a' + sent % 26)),
                   mav_base::BindOnce([](std::function<void()>* f) { (*f)(); },
                                      &send_next));
    };
    send_next();
    FakeStreamSocket* socket = script.last();
    while (async && socket->has_pending_write())
      socket->CompletePending();
    EXPECT_EQ(kBuffers, sent) << async;
    EXPECT_EQ(static_cast<size_t>(accepted),
              script.entries[0]->record.written.size())
        << async;
    EXPECT_EQ(0, channel.GetSendCacheSize()) << async;
  }
}

TEST(TcpAsyncChannelTest, ClientTakingNothingSeesTheBytesAgain) {
  RecordingClient client;
  client.unit = 4;
  SocketScript script([](int, FakeStreamSocket* s) {
    s->AddRead("ab");
    s->AddRead("cdef");
    s->AddRead("gh");
  });
  TcpAsyncChannel channel(&client, script.factory());
  channel.Init(mav_net::AddressList(kServer));
  channel.Connect();
  EXPECT_EQ((std::vector<int>{2, 6, 2, 4}), client.sizes);
  EXPECT_EQ("abcdefgh", client.received);
  EXPECT_TRUE(client.errors.empty());
}

TEST(TcpAsyncChannelTest, LargeUnitInSmallReadsGrowsTheBuffer) {
  RecordingClient client;
  client.unit = 10000;
  const std::string unit(10000, 'u');
  SocketScript script([&](int, FakeStreamSocket* s) {
    for (size_t at = 0; at < unit.size(); at += 100)
      s->AddRead(unit.substr(at, 100));
    s->SetEndResult(0);
  });
  TcpAsyncChannel channel(&client, script.factory());
  channel.Init(mav_net::AddressList(kServer));
  channel.Connect();
  ASSERT_EQ(100u, client.sizes.size());
  EXPECT_EQ(100, client.sizes.front());
  EXPECT_EQ(10000, client.sizes.back());
  EXPECT_EQ(unit, client.received);
  // The end of the stream is an error, never a delivery of 0 bytes.
  EXPECT_EQ(
      std::vector<TcpAsyncChannel::ErrorType>{TcpAsyncChannel::kChannelError},
      client.errors);
}

// A peer streaming bytes that never make a unit: the channel holds no more
// than the largest unit, then disconnects and reports once.
TEST(TcpAsyncChannelTest, HeldBytesStopAtTheLargestUnit) {
  struct Case {
    const char* name;
    int max_unit;
    size_t held_at_most;
  } const kCases[] = {
      {"a frame cap", 65545, 65545},
      {"a cap below one read step", 100, 4096},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingClient client;
    client.unit = -1;
    SocketScript script([](int, FakeStreamSocket* s) {
      for (int i = 0; i < 256; ++i)
        s->AddRead(std::string(4096, 'g'));
    });
    TcpAsyncChannel channel(&client, script.factory());
    channel.SetMaxUnitSize(c.max_unit);
    channel.Init(mav_net::AddressList(kServer));
    channel.Connect();
    ASSERT_FALSE(client.sizes.empty());
    int largest = 0;
    for (int size : client.sizes)
      largest = std::max(largest, size);
    EXPECT_LE(static_cast<size_t>(largest), c.held_at_most);
    EXPECT_EQ(
        std::vector<TcpAsyncChannel::ErrorType>{TcpAsyncChannel::kChannelError},
        client.errors);
    EXPECT_FALSE(script.last()->IsConnected());
    EXPECT_GT(script.last()->unread_bytes(), 0u) << "reading stopped";
  }
}

// A client that finds the stream broken disconnects from OnDataReceived:
// it is not called again, neither for the bytes left nor for later reads.
TEST(TcpAsyncChannelTest, DisconnectFromTheReceiverStopsReading) {
  struct StoppingClient : RecordingClient {
    void OnDataReceived(const char* data,
                        int size,
                        unsigned long* consumed) override {
      RecordingClient::OnDataReceived(data, size, consumed);
      channel->Disconnect();
    }
    TcpAsyncChannel* channel = nullptr;
  };
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "async reads" : "sync reads");
    StoppingClient client;
    client.unit = 4;
    SocketScript script([&](int, FakeStreamSocket* s) {
      s->set_async(async);
      s->AddRead("abcdef");
      s->AddRead("ghij");
      s->SetEndResult(mav_net::ERR_CONNECTION_RESET);
    });
    TcpAsyncChannel channel(&client, script.factory());
    client.channel = &channel;
    channel.Init(mav_net::AddressList(kServer));
    channel.Connect();
    while (script.last()->CompletePending()) {
    }
    EXPECT_EQ(std::vector<int>{6}, client.sizes);
    EXPECT_EQ("abcd", client.received);
    EXPECT_TRUE(client.errors.empty());
    EXPECT_EQ(4u, script.last()->unread_bytes());
  }
}

TEST(TcpAsyncChannelTest, ErrorsOfEachStage) {
  struct Case {
    const char* name;
    std::function<void(int, FakeStreamSocket*)> setup;
    TcpAsyncChannel::ErrorType error;
  } const kCases[] = {
      {"read error",
       [](int, FakeStreamSocket* s) {
         s->SetEndResult(mav_net::ERR_CONNECTION_RESET);
       },
       TcpAsyncChannel::kChannelError},
      {"write error",
       [](int, FakeStreamSocket* s) {
         s->set_write_result(mav_net::ERR_CONNECTION_RESET);
       },
       TcpAsyncChannel::kChannelError},
  };
  for (const Case& c : kCases) {
    RecordingClient client;
    SocketScript script(c.setup);
    TcpAsyncChannel channel(&client, script.factory());
    channel.Init(mav_net::AddressList(kServer));
    channel.Connect();
    channel.Send(Buffer("x"), mav_base::OnceClosure());
    ASSERT_FALSE(client.errors.empty()) << c.name;
    EXPECT_EQ(c.error, client.errors[0]) << c.name;
  }
  RecordingClient client;
  TcpAsyncChannel channel(&client);
  channel.Connect();  // before Init: no socket
  EXPECT_EQ(
      std::vector<TcpAsyncChannel::ErrorType>{TcpAsyncChannel::kChannelError},
      client.errors);
}

TEST(TcpAsyncChannelTest, ProxySettingIsCopiedAtConstruction) {
  RecordingClient client;
  SocketScript script;
  TcpAsyncChannel before(&client, script.factory());
  ScopedProxy proxy("127.0.0.1", 1080, "user", "");
  TcpAsyncChannel after(&client, script.factory());
  before.Init(mav_net::AddressList(kServer));
  after.Init(mav_net::AddressList(kServer));
  EXPECT_FALSE(before.socks5_enabled_for_testing());
  EXPECT_TRUE(after.socks5_enabled_for_testing());
  ASSERT_EQ(2u, script.entries.size());
  EXPECT_EQ(kServer, script.entries[0]->addresses.front());
  EXPECT_EQ("127.0.0.1:1080", script.entries[1]->addresses.front().ToString());
  {
    ScopedProxy off("", 1080, "user", "pw");
    TcpAsyncChannel direct(&client, script.factory());
    direct.Init(mav_net::AddressList(kServer));
    EXPECT_FALSE(direct.socks5_enabled_for_testing());
  }
}

TEST(TcpAsyncChannelTest, FailingTargetsUseOneProxyConnectionEach) {
  for (bool async : {false, true}) {
    ScopedProxy proxy("127.0.0.1", 1080);
    RecordingClient client;
    SocketScript script([&](int, FakeStreamSocket* s) {
      s->set_async(async);
      // Method 00, then a reply with REP 05.
      s->AddRead(std::string("\x05\x00", 2));
      s->AddRead(std::string("\x05\x05\x00\x01\0\0\0\0\0\0", 10));
    });
    auto channel = std::make_unique<TcpAsyncChannel>(&client, script.factory());
    mav_net::AddressList targets(kServer);
    targets.push_back(mav_net::IPEndPoint(mav_net::IPAddress(10, 1, 2, 4), 9));
    channel->Init(targets);
    channel->Connect();
    for (int i = 0; i < 100 && async; ++i) {
      bool progressed = false;
      for (auto& e : script.entries) {
        if (!e->record.destroyed && e->socket->has_pending())
          progressed |= e->socket->CompletePending();
      }
      if (!progressed)
        break;
    }
    ASSERT_EQ(3u, script.entries.size()) << async;
    // Two handshakes, one per target, each naming its target.
    EXPECT_EQ(std::string("\x05\x01\x00\x01\x0A\x01\x02\x03\x1F\x40", 10),
              script.entries[0]->record.written.substr(5))
        << async;
    EXPECT_EQ(std::string("\x05\x01\x00\x01\x0A\x01\x02\x04\x00\x09", 10),
              script.entries[1]->record.written.substr(5))
        << async;
    EXPECT_TRUE(script.entries[2]->record.written.empty()) << async;
    EXPECT_EQ(
        std::vector<TcpAsyncChannel::ErrorType>{TcpAsyncChannel::kChannelError},
        client.errors)
        << async;
    EXPECT_EQ(0, client.connected);
    // The third connection stays open until the channel goes.
    EXPECT_TRUE(script.entries[0]->record.destroyed);
    EXPECT_FALSE(script.entries[2]->record.destroyed);
    channel.reset();
    EXPECT_TRUE(script.entries[2]->record.destroyed);
  }
}

TEST(TcpAsyncChannelTest, CredentialsOf255BytesPassTheSubNegotiation) {
  ScopedProxy proxy("127.0.0.1", 1080, std::string(255, 'u'),
                    std::string(255, 'p'));
  RecordingClient client;
  SocketScript script([](int, FakeStreamSocket* s) {
    s->AddRead(std::string("\x05\x02", 2));
    s->AddRead(std::string("\x01\x00", 2));
    s->AddRead(std::string("\x05\x00\x00\x01\0\0\0\0\0\0", 10));
  });
  TcpAsyncChannel channel(&client, script.factory());
  channel.Init(mav_net::AddressList(kServer));
  channel.Connect();
  EXPECT_EQ(1, client.connected);
  EXPECT_TRUE(client.errors.empty());
}

}  // namespace
}  // namespace tcp_async_channel_test
}  // namespace mavel
