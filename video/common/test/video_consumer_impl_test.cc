#include "video/common/video_consumer_impl.h"

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files/test/temp_tree.h"
#include "base/functional/bind.h"
#include "gtest/gtest.h"
#include "mavel_base/system/zyc_app_state_monitor.h"
#include "video/decoder/video_decoder_decider.h"
#include "video/mac/Decode/test/annexb_access_units.h"
#include "video/mac/Decode/test/recording_consumer_client.h"
#include "video/mac/Decode/zy_mavel_video_decoder.h"
#include "video/mac/Decode/zyc_video_consumer.h"

namespace mavel {
namespace video {
namespace {

bool RunShell(const std::string& command) {
  return system((command + " > /dev/null 2>&1").c_str()) == 0;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::unique_ptr<VideoFrame> Frame(const std::string& bytes,
                                  bool key,
                                  int64_t pts,
                                  int32_t codec = kVideoCodecH264) {
  auto frame = std::make_unique<VideoFrame>();
  frame->data = CopyOnWriteBuffer(bytes);
  frame->frame_type = key ? kVideoFrameTypeIDR : kVideoFrameTypeP;
  frame->codec = codec;
  frame->pts = pts;
  frame->dts = pts;
  return frame;
}

class NoDecoderFactory : public ZyMavelDecoderFactoryInterface {};

class VideoConsumerImplTest : public ::testing::Test {
 protected:
  // The app state is the process's: the tests set it and give it back.
  void SetUp() override {
    was_active_ = ZyCAppStateMonitor::isAppActive();
    ZyCAppStateMonitor::sharedInstance()->setIsActive(true);
    client_ = std::make_shared<test::RecordingConsumerClient>();
  }
  void TearDown() override {
    ZyCAppStateMonitor::sharedInstance()->setIsActive(was_active_);
    VideoConsumer::SetCustomDecoderFactory(nullptr);
    EXPECT_FALSE(VideoDecoderDecider::IsHEVCSoftwareDecoderSupported());
  }

  scoped_refptr<ScopedVideoConsumer> Make() {
    ConsumerExtraParams params;
    params.text = "remote-1";
    return ScopedVideoConsumer::Create(client_, &params);
  }
  static void Flush(ScopedVideoConsumer* holder) {
    static_cast<VideoConsumerImpl*>(holder->get())
        ->pipeline_for_testing()
        ->flush();
  }

  std::vector<test::AccessUnit> Stream() {
    const std::string path = tree_.root().value() + "/s.h264";
    EXPECT_TRUE(
        RunShell("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=30 "
                 "-frames:v 30 -c:v libx264 -bf 0 -g 10 -pix_fmt yuv420p " +
                 path));
    return test::SplitAccessUnits(ReadAll(path), false);
  }

  mav_base::test::TempTree tree_;
  std::shared_ptr<test::RecordingConsumerClient> client_;
  bool was_active_ = false;
};

// Hardware first on a platform without a hardware decoder: the consumer
// asks for a key frame once and decodes in software from the next one.
TEST_F(VideoConsumerImplTest, DecodesInSoftwareAfterTheHardwareFails) {
  if (!RunShell("ffmpeg -version"))
    GTEST_SKIP() << "ffmpeg not installed";
  auto units = Stream();
  ASSERT_EQ(units.size(), 30u);
  auto consumer = Make();
  (*consumer)->Start();
  int64_t pts = 0;
  for (const auto& unit : units) {
    (*consumer)->DeliverFrame(Frame(unit.bytes, unit.key, pts));
    // The fallback is made before the next frame comes, as with a paced
    // sender (frames decided earlier would try the hardware again).
    if (pts == 0)
      Flush(consumer.get());
    pts += 33;
  }
  Flush(consumer.get());
  EXPECT_EQ(client_->Lines()[0], "type 1 0");
  EXPECT_EQ(client_->Count("type 0 0"), 1u);
  EXPECT_EQ(client_->Count("key "), 1u);
  EXPECT_EQ(client_->Count("decode_first"), 1u);
  EXPECT_EQ(client_->Count("warning"), 0u);
  EXPECT_EQ((*consumer)->GetCurrentRenderTimestamp(), 29u * 33u);
  EXPECT_EQ((*consumer)->GetWritableState(), 0);
  RangedStats stats = (*consumer)->GetStats();
  (void)stats;
  // Stop and start again: the first decoded picture is first again.
  (*consumer)->Stop(false);
  Flush(consumer.get());
  EXPECT_EQ((*consumer)->GetCurrentRenderTimestamp(), 0u);
  (*consumer)->Start();
  client_->Clear();
  for (size_t i = 10; i < units.size(); ++i)
    (*consumer)->DeliverFrame(Frame(units[i].bytes, units[i].key, 0));
  Flush(consumer.get());
  EXPECT_EQ(client_->Count("decode_first"), 1u);
}

TEST_F(VideoConsumerImplTest, HevcWithoutADecoderIsAnErrorPerFrame) {
  auto consumer = Make();
  (*consumer)->SetDecoderStrategy(kDecoderStrategySoftwareOnly);
  for (int i = 0; i < 3; ++i)
    (*consumer)->DeliverFrame(
        Frame(std::string("\0\0\1\x40\1", 5), true, i, kVideoCodecH265));
  Flush(consumer.get());
  EXPECT_EQ(client_->Count(
                "error -2304 Video: Could not find available hevc decoder."),
            3u);
}

// A factory without createHEVCDecoder: the custom decoder is chosen and
// reports itself incomplete.
TEST_F(VideoConsumerImplTest, CustomFactoryTakesHevcAndGivesDecodeAbility) {
  EXPECT_EQ(VideoConsumer::GetDecodeAbility().hevc, 0);
  VideoConsumer::SetCustomDecoderFactory(
      std::make_unique<DecoderFactory>(std::make_shared<NoDecoderFactory>()));
  // The older decode path learns of it too.
  EXPECT_TRUE(VideoDecoderDecider::IsHEVCSoftwareDecoderSupported());
  ASSERT_TRUE(VideoDecoderFactory2::GetCustomDecoderFactory());
  DecodeAbility ability = VideoConsumer::GetDecodeAbility();
  EXPECT_EQ(ability.hevc, 1);
  EXPECT_EQ(ability.rps, 1);
  EXPECT_EQ(ability.svc, 1);
  auto consumer = Make();
  (*consumer)->DeliverFrame(
      Frame(std::string("\0\0\1\x40\1", 5), true, 1, kVideoCodecH265));
  Flush(consumer.get());
  EXPECT_EQ(client_->Count("type 0 1"), 1u);
  EXPECT_EQ(client_->Count("error -2304"), 1u);
}

TEST_F(VideoConsumerImplTest, InactiveAppDecodesNothingAndCountsFramesShown) {
  ZyCAppStateMonitor::sharedInstance()->setIsActive(false);
  auto consumer = Make();
  (*consumer)->Start();
  for (int64_t pts : {100, 133, 166})
    (*consumer)->DeliverFrame(Frame("\0\0\1\x65", true, pts));
  Flush(consumer.get());
  EXPECT_EQ((*consumer)->GetCurrentRenderTimestamp(), 166u);
  EXPECT_TRUE(client_->Lines().empty());
}

// Outside data ends in a picture, nothing, a mapped error or a key-frame
// request; the pipeline keeps going.
TEST_F(VideoConsumerImplTest, BadInputTable) {
  std::string noise(3000, '\0');
  uint32_t seed = 11;
  for (char& ch : noise) {
    seed = seed * 1103515245u + 12345u;
    ch = static_cast<char>(seed >> 24);
  }
  const struct {
    std::string bytes;
    bool key;
    int32_t codec;
  } kFeed[] = {
      {"", false, kVideoCodecH264},      {noise, false, kVideoCodecH264},
      {"", true, kVideoCodecH264},       {noise, true, kVideoCodecH264},
      {"\0\0\1", true, kVideoCodecH264}, {noise, true, kVideoCodecAV1},
      {noise, true, kVideoCodecH265},    {noise, true, kVideoCodecVP8},
      {noise, false, kVideoCodecH264},
  };
  auto consumer = Make();
  for (int round = 0; round < 3; ++round) {
    for (const auto& f : kFeed)
      (*consumer)->DeliverFrame(Frame(f.bytes, f.key, 1, f.codec));
  }
  Flush(consumer.get());
  EXPECT_GE(client_->Count("key "), 1u);
  EXPECT_EQ((*consumer)->GetWritableState(), 0);
}

TEST_F(VideoConsumerImplTest, AGoneClientGetsNothingAndNoFrameInterval) {
  auto consumer = Make();
  auto* impl = static_cast<VideoConsumerImpl*>(consumer->get());
  EXPECT_EQ(impl->GetAverageFrameInterval(), 33);
  std::weak_ptr<test::RecordingConsumerClient> weak = client_;
  client_.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(impl->GetAverageFrameInterval(), 0);
  (*consumer)->DeliverFrame(Frame("x", false, 1));
  Flush(consumer.get());
}

// The caller's thread reads the running flag while the consumer queue
// writes it.
TEST_F(VideoConsumerImplTest, DeliveringWhileStartingAndStopping) {
  auto consumer = Make();
  std::thread owner([&consumer] {
    for (int i = 0; i < 50; ++i) {
      (*consumer)->Start();
      (*consumer)->Stop(i % 2 == 0);
    }
  });
  for (int i = 0; i < 200; ++i)
    (*consumer)->DeliverFrame(Frame("x", i % 20 == 0, i));
  owner.join();
  Flush(consumer.get());
}

TEST_F(VideoConsumerImplTest, ViewSnapshotWithoutAViewIsEmpty) {
  auto consumer = Make();
  bool answered = false;
  bool empty = false;
  (*consumer)->Snapshot(
      kSnapshotSourceTypeView,
      mav_base::BindOnce(
          [](bool* answered, bool* empty, VideoConsumer::ImageHandle image) {
            *answered = true;
            *empty = !image->get();
          },
          &answered, &empty));
  Flush(consumer.get());
  EXPECT_TRUE(answered);
  EXPECT_TRUE(empty);
}

}  // namespace
}  // namespace video
}  // namespace mavel
