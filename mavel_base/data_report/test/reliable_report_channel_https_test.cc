#include "mavel_base/data_report/https/reliable_report_channel_https.h"

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/test/temp_tree.h"
#include "base/functional/bind.h"
#include "curl_global/curl_global.h"
#include "gtest/gtest.h"
#include "mavel_base/data_report/test/fake_http_client.h"
#include "mavel_base/socket/socks5_proxy_config.h"
#include "testing/mock_time_task_runner.h"

namespace mavel {
namespace {

constexpr char kName[] = "test_channel";
constexpr char kUrl[] = "https://127.0.0.1:1/mavel";

std::string Record(const std::string& bytes) {
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  std::string out;
  out.push_back(static_cast<char>(n >> 24));
  out.push_back(static_cast<char>(n >> 16));
  out.push_back(static_cast<char>(n >> 8));
  out.push_back(static_cast<char>(n));
  return out + bytes;
}

std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  for (size_t i = 0; i < size; ++i)
    out.push_back(static_cast<char>(rng() & 0xff));
  return out;
}

std::string InflateRaw(const std::string& bytes) {
  z_stream stream{};
  inflateInit2(&stream, -15);
  std::string out(1 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int ret = inflate(&stream, Z_FINISH);
  out.resize(ret == Z_STREAM_END ? stream.total_out : 0);
  inflateEnd(&stream);
  return out;
}

class ReliableReportChannelHttpsTest : public ::testing::Test {
 protected:
  ReliableReportChannelHttpsTest()
      : runner_(mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>()) {
    log_.now = [this] { return runner_->NowTicks(); };
  }

  ~ReliableReportChannelHttpsTest() override {
    for (auto& channel : channels_)
      Stop(channel.get());
  }

  ReliableReportChannelHttps* Start(bool compress = false) {
    ReliableReportChannelHttps::Options options;
    options.task_runner = runner_;
    options.tick_clock = runner_->clock();
    options.cache_dir = tree_.Path("Caches/mavel");
    options.http_client_maker = mav_base::BindRepeating(
        [](ReliableReportChannelHttpsTest* self,
           const HttpClient::Config& config) -> std::unique_ptr<HttpClient> {
          self->configs_.push_back(config);
          return std::make_unique<test::FakeHttpClient>(&self->log_);
        },
        this);
    channels_.push_back(std::make_unique<ReliableReportChannelHttps>(
        kName, kUrl, 443, true, compress, nullptr, options));
    channels_.back()->Initialize();
    runner_->RunUntilIdle();
    return channels_.back().get();
  }

  void Stop(ReliableReportChannelHttps* channel) {
    channel->Terminate();
    runner_->RunUntilIdle();
  }

  void Send(ReliableReportChannelHttps* channel,
            const std::string& bytes,
            bool persist = true,
            bool send_now = false) {
    channel->SendPacket(bytes.data(), bytes.size(), persist, send_now);
    runner_->RunUntilIdle();
  }

  std::string CacheFile() const {
    std::string bytes;
    mav_base::ReadFileToString(
        tree_.Path(std::string("Caches/mavel/") + kName + ".mmap"), &bytes);
    return bytes;
  }

  void WriteCacheFile(const std::string& bytes) const {
    tree_.WriteFile(std::string("Caches/mavel/") + kName + ".mmap", bytes);
  }

  std::vector<std::string> Bodies() const {
    std::vector<std::string> bodies;
    for (const auto& r : log_.requests)
      bodies.push_back(r.body);
    return bodies;
  }

  // Milliseconds between consecutive requests.
  std::vector<int64_t> Gaps() const {
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < log_.requests.size(); ++i) {
      gaps.push_back(
          (log_.requests[i].time - log_.requests[i - 1].time).InMilliseconds());
    }
    return gaps;
  }

  mav_base::test::TempTree tree_;
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  test::FakeHttpLog log_;
  // The configuration each channel gave its HTTP client.
  std::vector<HttpClient::Config> configs_;
  std::vector<std::unique_ptr<ReliableReportChannelHttps>> channels_;
};

TEST_F(ReliableReportChannelHttpsTest, TakesTheProxySettingAsItStandsAtStart) {
  Socks5ProxyConfigHolder* holder = GetSocks5ProxyConfigHolder();
  const Socks5ProxyConfig saved = holder->GetConfig();
  ASSERT_TRUE(holder->SetConfig("127.0.0.5", 1080, "agent", "pw"));
  Start();
  ASSERT_TRUE(holder->SetConfig("", 1, "", ""));
  Start();
  holder->SetConfig(saved.host, saved.port ? saved.port : 1, saved.username,
                    saved.password);
  ASSERT_EQ(configs_.size(), 2u);
  EXPECT_EQ(configs_[0].socks5_proxy_host, "127.0.0.5");
  EXPECT_EQ(configs_[0].socks5_proxy_port, 1080);
  EXPECT_EQ(configs_[0].socks5_proxy_user, "agent");
  EXPECT_EQ(configs_[0].socks5_proxy_password, "pw");
  // Switched off since: the second channel goes direct.
  EXPECT_EQ(configs_[1].socks5_proxy_host, "");
  EXPECT_EQ(configs_[1].socks5_proxy_port, 0);
}

TEST_F(ReliableReportChannelHttpsTest, PostsOneQueuedMessagePerTick) {
  auto* channel = Start();
  Send(channel, "one");
  Send(channel, "two");
  EXPECT_TRUE(log_.requests.empty());
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(100));
  ASSERT_EQ(1u, log_.requests.size());
  EXPECT_EQ("POST", log_.requests[0].method);
  EXPECT_EQ(kUrl, log_.requests[0].url);
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(1000));
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), Bodies());
  EXPECT_EQ(0u, channel->GetPendingCount());
  // Nothing left: the cache file is back to zeros of the default size.
  EXPECT_EQ(std::string(ReliableReportChannelHttps::kDefaultMapSize, '\0'),
            CacheFile());
}

TEST_F(ReliableReportChannelHttpsTest, AFullQueueDropsTheOldestDownTo150) {
  auto* channel = Start();
  for (int i = 0; i < 201; ++i)
    channel->SendPacket(std::to_string(i).data(), std::to_string(i).size(),
                        false, false);
  runner_->RunUntilIdle();
  EXPECT_EQ(151u, channel->GetPendingCount());
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(100));
  ASSERT_EQ(1u, log_.requests.size());
  EXPECT_EQ("50", log_.requests[0].body);
}

TEST_F(ReliableReportChannelHttpsTest, FailuresBackOffAndUseUpFiveAttempts) {
  // A fails every time; B fails once, then everything succeeds.
  log_.policy = [](size_t n) { return n < 6 ? 500 : 200; };
  auto* channel = Start();
  Send(channel, "A");
  Send(channel, "B");
  Send(channel, "C");
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(60));
  EXPECT_EQ((std::vector<std::string>{"A", "A", "A", "A", "A", "B", "B", "C"}),
            Bodies());
  EXPECT_EQ((std::vector<int64_t>{1000, 2000, 4000, 8000, 8000, 8000, 100}),
            Gaps());
  EXPECT_EQ(0u, channel->GetPendingCount());
}

TEST_F(ReliableReportChannelHttpsTest, MaxResendCountLimitsAttempts) {
  log_.policy = [](size_t) { return 500; };
  auto* channel = Start();
  channel->SetMaxResendCount(2);
  Send(channel, "A");
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(60));
  EXPECT_EQ((std::vector<std::string>{"A", "A"}), Bodies());
}

TEST_F(ReliableReportChannelHttpsTest, SendNowJumpsTheQueueUnlessPaced) {
  auto* channel = Start();
  Send(channel, "queued");
  Send(channel, "urgent", true, true);
  // Sent at once, ahead of the queue.
  EXPECT_EQ((std::vector<std::string>{"urgent"}), Bodies());

  channel->SetResendInterval(10000);
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(100));
  Send(channel, "late", true, true);
  // With an interval it waits for the tick, behind the queue.
  EXPECT_EQ(1u, log_.requests.size());
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(10));
  EXPECT_EQ((std::vector<std::string>{"urgent", "queued"}), Bodies());
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(10));
  EXPECT_EQ((std::vector<std::string>{"urgent", "queued", "late"}), Bodies());
  EXPECT_EQ(10000, Gaps().back());
}

TEST_F(ReliableReportChannelHttpsTest, ANewServerDomainTakesTheNextRequests) {
  auto* channel = Start();
  channel->SetServerDomain("https://127.0.0.2:1/mavel");
  Send(channel, "x");
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(100));
  ASSERT_EQ(1u, log_.requests.size());
  EXPECT_EQ("https://127.0.0.2:1/mavel", log_.requests[0].url);
}

TEST_F(ReliableReportChannelHttpsTest, CacheHoldsPersistRecordsOfAtMost4096) {
  auto* channel = Start();
  Send(channel, "aa");
  Send(channel, "not kept", false);
  // A zero-length record would end the reading of the file there.
  Send(channel, "");
  Send(channel, std::string(5000, 'x'));
  Send(channel, "bbb");
  const std::string file = CacheFile();
  ASSERT_EQ(ReliableReportChannelHttps::kDefaultMapSize, file.size());
  const std::string records = Record("aa") + Record("bbb");
  EXPECT_EQ(records, file.substr(0, records.size()));
  EXPECT_EQ(std::string(file.size() - records.size(), '\0'),
            file.substr(records.size()));

  // A restart sends the persist messages again.
  Stop(channel);
  auto* restarted = Start();
  EXPECT_EQ(2u, restarted->GetPendingCount());
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(1));
  EXPECT_EQ((std::vector<std::string>{"aa", "bbb"}), Bodies());
}

TEST_F(ReliableReportChannelHttpsTest, ReadingTheCacheStopsAtABadRecord) {
  struct Case {
    const char* what;
    std::string file;
    size_t loaded;
  } const kCases[] = {
      {"three records and zeros",
       Record("a") + Record("bb") + Record("ccc") + std::string(100, '\0'), 3},
      {"a length over 4096",
       Record("a") + Record(std::string(5000, 'x')) + Record("b"), 1},
      {"a zero length", Record("a") + std::string(4, '\0') + Record("b"), 1},
      {"a record past the end", Record("a") + std::string("\0\0\0\x09zz", 6),
       1},
      {"over 2 MiB", Record("a") + std::string(3 << 20, '\0'), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteCacheFile(c.file);
    auto* channel = Start();
    EXPECT_EQ(c.loaded, channel->GetPendingCount());
    Stop(channel);
    channels_.clear();
  }
  // The oversized file started empty at the default size.
  EXPECT_EQ(ReliableReportChannelHttps::kDefaultMapSize, CacheFile().size());
}

TEST_F(ReliableReportChannelHttpsTest,
       RecordsOfExactlyTwoMebibytesFillTheFile) {
  // 512 records of 4092 bytes, as a run that had them in flight left them.
  std::string file;
  for (int i = 0; i < 512; ++i)
    file += Record(std::string(4092, static_cast<char>('a' + i % 26)));
  ASSERT_EQ(ReliableReportChannelHttps::kMaxMapSize, file.size());
  WriteCacheFile(file);
  auto* channel = Start();
  EXPECT_EQ(512u, channel->GetPendingCount());
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(100));
  ASSERT_EQ(1u, log_.requests.size());
  // Still more than half full: the size stays.
  EXPECT_EQ(ReliableReportChannelHttps::kMaxMapSize, CacheFile().size());
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(60));
  EXPECT_EQ(512u, log_.requests.size());
  EXPECT_EQ(ReliableReportChannelHttps::kDefaultMapSize, CacheFile().size());
}

TEST_F(ReliableReportChannelHttpsTest, GrowsWithRoomAndShrinksBelowHalf) {
  auto* channel = Start();
  const std::string kRecord(4096, 'g');  // 4100 bytes in the file.
  // 8 records (32800 bytes) outgrow the default size.
  for (int i = 0; i < 8; ++i)
    Send(channel, kRecord);
  EXPECT_EQ(65536u, CacheFile().size());
  // 15 records (61500) still fit; 16 (65600) take one more step.
  for (int i = 0; i < 7; ++i)
    Send(channel, kRecord);
  EXPECT_EQ(65536u, CacheFile().size());
  Send(channel, kRecord);
  EXPECT_EQ(98304u, CacheFile().size());
  // Sent one by one: 12 left (49200) is still half of 98304; 11 is not.
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(400));
  EXPECT_EQ(98304u, CacheFile().size());
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(100));
  EXPECT_EQ(65536u, CacheFile().size());
}

TEST_F(ReliableReportChannelHttpsTest, SecondHolderOfTheCacheKeepsItInMemory) {
  auto* first = Start();
  Send(first, "first");
  auto* second = Start();
  Send(second, "second");
  EXPECT_EQ(1u, second->GetPendingCount());
  const std::string file = CacheFile();
  EXPECT_EQ(Record("first"), file.substr(0, 9));
  EXPECT_EQ(std::string::npos, file.find("second"));
}

TEST_F(ReliableReportChannelHttpsTest, CompressedMessagesSurviveEnlargement) {
  auto* channel = Start(/*compress=*/true);
  // Random bytes grow under raw deflate.
  const std::string kMessages[] = {RandomBytes(3000, 7), "text text text",
                                   RandomBytes(1, 8)};
  for (const auto& m : kMessages)
    Send(channel, m);
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(1));
  ASSERT_EQ(3u, log_.requests.size());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_GT(log_.requests[i].body.size(), 0u);
    EXPECT_EQ(kMessages[i], InflateRaw(log_.requests[i].body));
  }
  EXPECT_GT(log_.requests[0].body.size(), kMessages[0].size());
}

TEST_F(ReliableReportChannelHttpsTest, CompressRefusesEmptyArguments) {
  uint8_t out[64];
  size_t out_length = sizeof(out);
  const uint8_t in[] = {'a', 'b'};
  EXPECT_EQ(-5,
            ReliableReportChannelHttps::Compress(nullptr, 2, out, &out_length));
  EXPECT_EQ(-5, ReliableReportChannelHttps::Compress(in, 0, out, &out_length));
  // Too small for the output: a failure, not a partial message.
  size_t tiny = 1;
  EXPECT_EQ(-1, ReliableReportChannelHttps::Compress(in, 2, out, &tiny));
  EXPECT_EQ(0, ReliableReportChannelHttps::Compress(in, 2, out, &out_length));
  EXPECT_EQ("ab",
            InflateRaw(std::string(reinterpret_cast<char*>(out), out_length)));
}

// libcurl is initialised by the thread that starts the channel, before its
// own thread makes a client, and stays so while the channel lives.
TEST_F(ReliableReportChannelHttpsTest, StartingThreadHoldsCurlsInitialisation) {
  const int before = ScopedCurlGlobal::HoldersForTesting();
  ReliableReportChannelHttps::Options options;
  options.task_runner = runner_;
  options.cache_dir = tree_.Path("Caches/mavel");
  auto channel = std::make_unique<ReliableReportChannelHttps>(
      kName, kUrl, 443, true, false, nullptr, options);
  channel->Initialize();
  EXPECT_EQ(before + 1, ScopedCurlGlobal::HoldersForTesting());
  runner_->RunUntilIdle();
  channel->Terminate();
  runner_->RunUntilIdle();
  channel.reset();
  EXPECT_EQ(before, ScopedCurlGlobal::HoldersForTesting());
}

TEST_F(ReliableReportChannelHttpsTest, NothingHappensOutsideRunning) {
  ReliableReportChannelHttps::Options options;
  options.task_runner = runner_;
  options.cache_dir = tree_.Path("Caches/mavel");
  ReliableReportChannelHttps channel(kName, kUrl, 443, true, false, nullptr,
                                     options);
  channel.SendPacket("x", 1, true, true);
  channel.FlushPacket();
  channel.SetResendInterval(5);
  runner_->RunUntilIdle();
  EXPECT_EQ(0u, channel.GetPendingCount());
  // Terminate before Initialize does nothing either.
  channel.Terminate();
  EXPECT_FALSE(mav_base::PathExists(tree_.Path("Caches/mavel")));
}

}  // namespace
}  // namespace mavel
