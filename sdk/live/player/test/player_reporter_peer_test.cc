// The playback reporter's reports through the engine's event report channel
// (the reliable HTTPS channel, uncompressed) to the python HTTPS peer.
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/files/test/temp_tree.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/values.h"
#include "gtest/gtest.h"
#include "mavel_base/data_report/event_4x_report_channel.h"
#include "mavel_base/data_report/https/reliable_report_channel_https.h"
#include "sdk/live/common/audio/static_config_service.h"
#include "sdk/live/player/player_reporter.h"
#include "sdk/live/player/reporter_white_list.h"
#include "testing/https_fake_peer.h"
#include "testing/mock_time_task_runner.h"

namespace mavel {
namespace live {
namespace {

TEST(PlayerReporterPeerTest, ReportsReachTheServiceOverHttps) {
  mav_testing::HttpsFakePeer peer;
  std::string error;
  if (!peer.Start(1, &error))
    GTEST_SKIP() << error;
  if (!mav_base::ThreadPoolInstance::Get())
    mav_base::ThreadPoolInstance::CreateAndStartWithDefaultParams("test");
  setenv("KORA_CA_BUNDLE", peer.ca_path().c_str(), 1);
  mav_testing::FakeAnswer answer;
  answer.body = R"({"bytes_errinfo":"success"})";
  peer.SetAnswer("/report", answer);

  mav_base::test::TempTree tree;
  const std::string url = peer.base(0) + "/report";
  Event4XReportChannelImpl impl(mav_base::BindOnce(
      [](const std::string& url, const mav_base::FilePath& cache,
         ReliableReportChannel::Delegate* delegate)
          -> std::unique_ptr<ReliableReportChannel> {
        ReliableReportChannelHttps::Options options;
        options.cache_dir = cache;
        auto channel = std::make_unique<ReliableReportChannelHttps>(
            Event4XReportChannelImpl::kChannelName, url, 443, true, false,
            delegate, options);
        channel->Initialize();
        return channel;
      },
      url, tree.Path("Caches/mavel")));
  Event4XReportChannel::SetImplForTesting(&impl);
  StaticConfigService config;
  config.SetBool(IIriselConfigService::kDatareportEnable, true);
  ReporterWhiteList::SetConfigForTesting(&config);

  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  PlayerReporter::Environment env;
  env.clock = runner->clock();
  env.runner = runner;
  env.config = &config;
  {
    PlayerReporter reporter(std::move(env));
    reporter.Start(PlayerReporter::kNormal);
    PlayerReporter::Stats stats;
    stats.start_ms = runner->clock()->NowMs();
    stats.url = "http://play.example/live/s9.flv?bizid=3";
    stats.stream_id = "s9";
    stats.network.connect_ms = *stats.start_ms + 50;
    reporter.UpdateStats(stats);
    runner->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(4000));
    reporter.Stop();
  }
  runner->ClearPendingTasks();

  // Begin, interval and end, one POST each, in order.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (peer.Requests().size() < 3u && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  impl.channel()->Terminate();
  Event4XReportChannel::SetImplForTesting(nullptr);
  ReporterWhiteList::SetConfigForTesting(nullptr);

  const auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 3u);
  const int kCommands[] = {40101, 40100, 40102};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].path, "/report");
    mav_base::Optional<mav_base::Value> body =
        mav_base::JSONReader::Read(requests[i].body);
    ASSERT_TRUE(body.has_value()) << requests[i].body;
    EXPECT_EQ(body->FindKey("command")->GetInt64(), kCommands[i]);
    EXPECT_EQ(*body->FindStringKey("stream_id"), "s9");
  }
}

}  // namespace
}  // namespace live
}  // namespace mavel
