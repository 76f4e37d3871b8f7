/*
 * Drives VideoConsumerImpl through its scoped handle, with frames encoded by ffmpeg or built by
 * hand, and checks the text lines that a recording client keeps of its callbacks. The first
 * fixture covers decoder choice, errors, bad input and start and stop; the second adds GL and the
 * main queue for views, custom frames, snapshots and render parameters. Frames are worked off on
 * queues behind the handle, so tests flush or settle the pipeline before they read results. Both
 * fixtures change the process-wide app state and put it back afterwards.
 */
#include "video/common/video_consumer_impl.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files/test/temp_tree.h"
#include "base/functional/bind.h"
#include "gtest/gtest.h"
#include "mavel_base/system/zyc_app_state_monitor.h"
#include "shims/dispatch/dispatch.h"
#include "shims/videotoolbox/vt_decompression_session.h"
#include "video/decoder/video_decoder_decider.h"
#include "video/mac/Decode/test/annexb_access_units.h"
#include "video/mac/Decode/test/recording_consumer_client.h"
#include "video/mac/Decode/zy_mavel_video_decoder.h"
#include "video/mac/Decode/zyc_video_consumer.h"
#include "video/mac/Render/zyc_view_video_renderer.h"
#include "video/mac/graphics/gl/test/gl_test_util.h"
#include "video/mac/graphics/test/scoped_render_view_maker.h"

namespace mavel {
namespace video {
namespace video_consumer_impl_test {
namespace {

// Success means exit status 0, so a program that is not installed and a command that fails both
// give false. The tests use this to skip when ffmpeg is absent.
bool RunShell(const std::string& command) {
  return system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// A file that cannot be opened yields an empty string and no error, so callers check the size or
// the number of units they get.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One time serves as both pts and dts, so timestamps follow the order of delivery.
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

// Overrides nothing, so requests for a decoder end in the interface's own defaults.
class NoDecoderFactory : public ZyMavelDecoderFactoryInterface {};

class VideoConsumerImplTest : public ::testing::Test {
 protected:
  // The app state is the process's: the tests set it and give it back.
  void SetUp() override {
    // The old state has to be read before it is overwritten on the next line, since TearDown
    // restores it.
    was_active_ = ZyCAppStateMonitor::isAppActive();
    ZyCAppStateMonitor::sharedInstance()->setIsActive(true);
    client_ = std::make_shared<test::RecordingConsumerClient>();
  }
  void TearDown() override {
    ZyCAppStateMonitor::sharedInstance()->setIsActive(was_active_);
    // The custom factory is process-wide and would otherwise change decoder choice in later tests.
    // The expectation after it checks that the removal also reached VideoDecoderDecider.
    VideoConsumer::SetCustomDecoderFactory(nullptr);
    EXPECT_FALSE(VideoDecoderDecider::IsHEVCSoftwareDecoderSupported());
    // Drops the forced HEVC answer that one of the tests sets, so that it does not carry over.
    ZyCVideoDecoderSupervisor::resetSupportsHevcForTesting();
  }

  scoped_refptr<ScopedVideoConsumer> Make() {
    ConsumerExtraParams params;
    params.text = "remote-1";
    return ScopedVideoConsumer::Create(client_, &params);
  }
  // Waits for the pipeline to work off what was delivered. A check made without it would race with
  // the queues.
  static void Flush(ScopedVideoConsumer* holder) {
    static_cast<VideoConsumerImpl*>(holder->get())
        ->pipeline_for_testing()
        ->flush();
  }

  std::vector<test::AccessUnit> Stream() {
    // With -bf 0 there are no B-frames, so decode order is presentation order. -g 10 limits a key
    // frame group to ten frames, and a test below restarts at unit 10 as a key frame.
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
  zy_shim::VTShimDecodeFaults no_hardware;
  no_hardware.create_fail_count = -1;
  zy_shim::VTShimSetDecodeFaults(no_hardware);
  // A failing ASSERT returns from the test at once. The destructor resets the faults on that path
  // too, so that later tests do not inherit them.
  struct ResetFaults {
    ~ResetFaults() { zy_shim::VTShimResetDecodeFaults(); }
  } reset_faults;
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
    // 33 ms is about the pace of 30 frames a second, which puts the last of the 30 units at 29 *
    // 33 = 957.
    pts += 33;
  }
  Flush(consumer.get());
  // The first line is the hardware attempt, and the single "type 0 0" is the software decoder that
  // takes over. Unit 0 was spent on the failed attempt, so the units up to the next key frame have
  // no decoded picture to refer to; they must still cause no more than one key-frame request.
  EXPECT_EQ(client_->Lines()[0], "type 1 0");
  EXPECT_EQ(client_->Count("type 0 0"), 1u);
  EXPECT_EQ(client_->Count("key "), 1u);
  EXPECT_EQ(client_->Count("decode_first"), 1u);
  EXPECT_EQ(client_->Count("warning"), 0u);
  // Reaching the last frame's pts shows that decoding went on to the end of the stream after the
  // fallback.
  EXPECT_EQ((*consumer)->GetCurrentRenderTimestamp(), 29u * 33u);
  EXPECT_EQ((*consumer)->GetWritableState(), 0);
  RangedStats stats = (*consumer)->GetStats();
  (void)stats;
  // Stop and start again: the first decoded picture is first again.
  (*consumer)->Stop(false);
  Flush(consumer.get());
  // Stop clears the timestamp, so a value from the earlier run does not show after a restart.
  EXPECT_EQ((*consumer)->GetCurrentRenderTimestamp(), 0u);
  (*consumer)->Start();
  client_->Clear();
  // Delivery resumes at a key frame, because the delta frames before it refer to pictures from
  // before the stop.
  for (size_t i = 10; i < units.size(); ++i)
    (*consumer)->DeliverFrame(Frame(units[i].bytes, units[i].key, 0));
  Flush(consumer.get());
  EXPECT_EQ(client_->Count("decode_first"), 1u);
}

TEST_F(VideoConsumerImplTest, HevcWithoutADecoderIsAnErrorPerFrame) {
  auto consumer = Make();
  (*consumer)->SetDecoderStrategy(kDecoderStrategySoftwareOnly);
  // Start is not called here: the error is reported without it. The length 5 is passed to the
  // string constructor because the literal begins with null bytes and would otherwise end at the
  // first one.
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
  // A device without hardware HEVC.
  ZyCVideoDecoderSupervisor::setSupportsHevcForTesting(false);
  // With hardware HEVC forced off the ability starts at 0, so the 1 expected further down can come
  // just from the custom factory.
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
  // The timestamp moves to the last delivered pts although no picture was made.
  EXPECT_EQ((*consumer)->GetCurrentRenderTimestamp(), 166u);
  // An empty list also rules out a decoder type line, an error and a key-frame request.
  EXPECT_TRUE(client_->Lines().empty());
}

// Outside data ends in a picture, nothing, a mapped error or a key-frame
// request; the pipeline keeps going.
TEST_F(VideoConsumerImplTest, BadInputTable) {
  std::string noise(3000, '\0');
  // A fixed seed gives the same 3000 bytes on each run, so a failure can be repeated. The
  // multiplication wraps modulo 2^32, which is defined for unsigned values, and the top byte is
  // used because the low bits of such a generator repeat after short periods.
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
  // Repeating the table lets state left by one input meet the next, across codec changes too: the
  // last row of a round is followed by the first row of the next.
  for (int round = 0; round < 3; ++round) {
    for (const auto& f : kFeed)
      (*consumer)->DeliverFrame(Frame(f.bytes, f.key, 1, f.codec));
  }
  Flush(consumer.get());
  // Just a lower bound is checked, as the number of requests depends on how the decoders take the
  // noise.
  EXPECT_GE(client_->Count("key "), 1u);
  EXPECT_EQ((*consumer)->GetWritableState(), 0);
}

TEST_F(VideoConsumerImplTest, AGoneClientGetsNothingAndNoFrameInterval) {
  auto consumer = Make();
  auto* impl = static_cast<VideoConsumerImpl*>(consumer->get());
  EXPECT_EQ(impl->GetAverageFrameInterval(), 33);
  // The weak pointer expires when the fixture drops its reference, which proves that the consumer
  // holds no strong reference to its client.
  std::weak_ptr<test::RecordingConsumerClient> weak = client_;
  client_.reset();
  EXPECT_TRUE(weak.expired());
  // The interval is asked of the client: 33 while it lives, 0 once it is gone.
  EXPECT_EQ(impl->GetAverageFrameInterval(), 0);
  (*consumer)->DeliverFrame(Frame("x", false, 1));
  Flush(consumer.get());
}

// The caller's thread reads the running flag while the consumer queue
// writes it.
TEST_F(VideoConsumerImplTest, DeliveringWhileStartingAndStopping) {
  auto consumer = Make();
  // Stop is called with true and false in turn while the test thread delivers. No result is
  // asserted; the test fails by crashing, hanging or a report from a thread sanitizer.
  std::thread owner([&consumer] {
    for (int i = 0; i < 50; ++i) {
      (*consumer)->Start();
      (*consumer)->Stop(i % 2 == 0);
    }
  });
  for (int i = 0; i < 200; ++i)
    (*consumer)->DeliverFrame(Frame("x", i % 20 == 0, i));
  // The join has to come before the end of the test, because the thread uses the consumer by
  // reference. It also makes the flush cover the last Start and Stop.
  owner.join();
  Flush(consumer.get());
}

// The scene reaches the decoder only through a rebuild, made when the
// real-time flag changes and not when it is set to what it is.
TEST_F(VideoConsumerImplTest, SceneChangeRebuildsTheDecoderOnlyOnAChange) {
  if (!RunShell("ffmpeg -version"))
    GTEST_SKIP() << "ffmpeg not installed";
  auto units = Stream();
  auto consumer = Make();
  ZyCVideoConsumer* pipeline =
      static_cast<VideoConsumerImpl*>(consumer->get())->pipeline_for_testing();
  // Flushes first, so that a scene change just posted has taken effect, then reads the decoder on
  // the consumer queue. runSync returns after the block has run, so the local it writes to is
  // still there.
  auto decoder_now = [&] {
    std::shared_ptr<ZyIVideoDecoderInterface> decoder;
    Flush(consumer.get());
    ZyCDispatchQueue::consumerQueue()->runSync(
        [&] { decoder = pipeline->decoderForTesting(); });
    return decoder;
  };
  (*consumer)->SetDecoderStrategy(kDecoderStrategySoftwareOnly);
  (*consumer)->Start();
  // Five units, beginning with a key frame, are enough to have a decoder built; that accounts for
  // the one "type" line expected below.
  for (size_t i = 0; i < 5; ++i)
    (*consumer)->DeliverFrame(Frame(units[i].bytes, units[i].key, i));
  std::shared_ptr<ZyIVideoDecoderInterface> first = decoder_now();
  ASSERT_TRUE(first);
  EXPECT_EQ(client_->Count("type "), 1u);
  // The rows are steps of one sequence, not separate cases: each is judged against the scene the
  // row before it left. Normal is the starting scene, so the first row rebuilds nothing.
  const struct {
    ConsumerScene scene;
    bool rebuilt;
  } kCases[] = {
      {kConsumerSceneNormal, false},
      {kConsumerSceneRealTime, true},
      {kConsumerSceneRealTime, false},
      {kConsumerSceneNormal, true},
  };
  size_t types = 1;
  for (const auto& c : kCases) {
    (*consumer)->SetScene(c.scene);
    // The previous decoder is still held in first here, so a rebuilt one cannot get the same
    // address and pass for the old one.
    std::shared_ptr<ZyIVideoDecoderInterface> now = decoder_now();
    EXPECT_EQ(now != first, c.rebuilt) << c.scene;
    types += c.rebuilt ? 1 : 0;
    EXPECT_EQ(client_->Count("type "), types) << c.scene;
    // The next row has to be compared with the decoder of this step and not with the one from the
    // beginning.
    first = now;
  }
}

TEST_F(VideoConsumerImplTest, ViewSnapshotWithoutAViewIsEmpty) {
  auto consumer = Make();
  // The callback writes through pointers to these locals, so it has to run before the test
  // returns; the flush below sees to that. Two flags tell an answer without an image from no
  // answer at all.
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

// Keeps the I420 bytes of every custom frame, planes packed, in order.
class CustomFrameClient : public test::RecordingConsumerClient {
 public:
  // The base class runs first so that the "custom" line is still recorded; tests compare the
  // number of those lines with the number of bytes kept here. A frame without I420 info adds no
  // bytes.
  void OnCustomRenderFrame(const VideoConsumer* consumer,
                           std::shared_ptr<NativePixelFrame> frame) override {
    RecordingConsumerClient::OnCustomRenderFrame(consumer, frame);
    std::string packed;
    if (mav_base::Optional<I420Info> info = frame->GetI420Info()) {
      for (int plane = 0; plane < 3; ++plane) {
        // Chroma planes are half size, rounded up, so a width of 5 gives 3. A 160x120 frame packs
        // to 19200 + 2 * 4800 = 28800 bytes.
        const int w = plane ? (info->width + 1) / 2 : info->width;
        const int h = plane ? (info->height + 1) / 2 : info->height;
        // Rows are copied one at a time because a stride may be larger than the width, and the
        // padding must not end up in the comparison with ffmpeg's output.
        for (int y = 0; y < h; ++y) {
          packed.append(reinterpret_cast<const char*>(info->planes[plane]) +
                            static_cast<size_t>(y) * info->strides[plane],
                        static_cast<size_t>(w));
        }
      }
    }
    // The lock is taken after packing, so it covers just the append, and a reader sees whole
    // frames.
    std::lock_guard<std::mutex> hold(lock_);
    bytes_ += packed;
  }
  // Returns a copy made under the lock, which stays unchanged if more frames arrive.
  std::string Bytes() {
    std::lock_guard<std::mutex> hold(lock_);
    return bytes_;
  }

 private:
  std::mutex lock_;
  std::string bytes_;
};

// The render half: a view and custom rendering on the GL stand-in.
class VideoConsumerRenderTest : public testing_gl::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so it has to be checked for here.
    if (IsSkipped())
      return;
    if (!RunShell("ffmpeg -version"))
      GTEST_SKIP() << "ffmpeg not installed";
    was_active_ = ZyCAppStateMonitor::isAppActive();
    ZyCAppStateMonitor::sharedInstance()->setIsActive(true);
    // Created after the app state has been saved; TearDown takes a non-null client as the sign
    // that there is a state to restore.
    client_ = std::make_shared<CustomFrameClient>();
    path_ = tree_.root().value() + "/s.h264";
    ASSERT_TRUE(
        RunShell("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=30 "
                 "-frames:v 20 -c:v libx264 -bf 2 -g 10 -pix_fmt yuv420p " +
                 path_));
    units_ = test::SplitAccessUnits(ReadAll(path_), false);
    ASSERT_EQ(units_.size(), 20u);
  }
  void TearDown() override {
    // After an early skip was_active_ still has its default value, and writing it back would
    // change the app state of the process.
    if (client_)
      ZyCAppStateMonitor::sharedInstance()->setIsActive(was_active_);
    GlTest::TearDown();
  }
  scoped_refptr<ScopedVideoConsumer> Make() {
    // Null extra params are accepted. Software decoding is forced so that the pictures do not
    // depend on a hardware decoder.
    auto consumer = ScopedVideoConsumer::Create(client_, nullptr);
    (*consumer)->SetDecoderStrategy(kDecoderStrategySoftwareOnly);
    return consumer;
  }
  static ZyCVideoConsumer* Pipeline(ScopedVideoConsumer* holder) {
    return static_cast<VideoConsumerImpl*>(holder->get())
        ->pipeline_for_testing();
  }
  // The pipeline's queues and the main queue (where the render view is
  // made) run what was posted to them.
  static void Settle(ScopedVideoConsumer* holder) {
    // Work on one side can post to the other: a view made on the main queue lets the pipeline go
    // on, and the pipeline may post to the main queue again. Each round drains both, so what a
    // flush posts is picked up by the drain of the next round.
    for (int i = 0; i < 3; ++i) {
      zy_shim::DispatchMainQueueDrain();
      Pipeline(holder)->flush();
    }
  }
  // Each frame is drawn before the next comes, and past the view
  // renderer's rate gate, as at a live pace.
  void Feed(ScopedVideoConsumer* holder, size_t from, size_t to) {
    // The range is half open and the pts comes from the unit's index, so a later call that starts
    // where the last one ended continues the same timeline.
    for (size_t i = from; i < to; ++i) {
      (*holder)->DeliverFrame(
          Frame(units_[i].bytes, units_[i].key, static_cast<int64_t>(i) * 33));
      Settle(holder);
      std::this_thread::sleep_for(std::chrono::milliseconds(12));
    }
  }

  // The view renderer installs its view maker in the process-wide factory;
  // it goes again with the fixture.
  testing_gl::ScopedRenderViewMaker render_view_maker_;
  mav_base::test::TempTree tree_;
  std::string path_;
  std::vector<test::AccessUnit> units_;
  std::shared_ptr<CustomFrameClient> client_;
  bool was_active_ = false;
};

// Custom rendering of I420 byte data hands over every picture, in
// presentation order, as ffmpeg decodes it; the first one raises
// render-first and the size.
TEST_F(VideoConsumerRenderTest, CustomI420BytesEqualFfmpegsDecode) {
  const std::string ref = tree_.root().value() + "/ref.yuv";
  ASSERT_TRUE(RunShell("ffmpeg -v error -y -i " + path_ +
                       " -f rawvideo -pix_fmt yuv420p " + ref));
  auto consumer = Make();
  (*consumer)->EnableCustomRender(true, kPixelFormatI420,
                                  kBufferTypeByteBuffer);
  (*consumer)->Start();
  Feed(consumer.get(), 0, units_.size());
  // The pictures the decoder still holds for reordering.
  (*consumer)->Stop(false);
  Settle(consumer.get());
  const std::string expected = ReadAll(ref);
  // One I420 frame is 160 * 120 * 3 / 2 = 28800 bytes. Checking for all 20 first makes sure the
  // reference itself is complete.
  ASSERT_EQ(expected.size(), 20u * 160 * 120 * 3 / 2);
  const std::string got = client_->Bytes();
  const size_t frame = 160 * 120 * 3 / 2;
  // Pictures still in the decoder at the stop are not drawn.
  ASSERT_GE(got.size(), 16 * frame) << got.size() / frame;
  // Pictures come in presentation order, so those missing at the stop are the last ones and the
  // output must be a prefix of the reference. A lost or swapped picture in the middle shifts the
  // bytes and fails.
  EXPECT_TRUE(got == expected.substr(0, got.size()))
      << "custom frames differ from ffmpeg's decode";
  EXPECT_EQ(client_->Count("custom"), got.size() / frame);
  EXPECT_EQ(client_->Count("render_first 160x120"), 1u);
  EXPECT_EQ(client_->Count("resolution 160x120"), 1u);
  // Turned off: nothing more reaches the app.
  (*consumer)->EnableCustomRender(false, kPixelFormatI420,
                                  kBufferTypeByteBuffer);
  (*consumer)->Start();
  const size_t before = client_->Count("custom");
  // Starts at unit 10, where a new key frame group begins, so the restarted decoder has pictures
  // it could hand over.
  Feed(consumer.get(), 10, 14);
  EXPECT_EQ(client_->Count("custom"), before);
}

// Stop(false) and Start() again: the next rendered picture raises
// render-first and the resolution again.
TEST_F(VideoConsumerRenderTest, RestartRaisesRenderFirstAndResolutionAgain) {
  auto consumer = Make();
  (*consumer)->EnableCustomRender(true, kPixelFormatI420,
                                  kBufferTypeByteBuffer);
  (*consumer)->Start();
  Feed(consumer.get(), 0, 8);
  (*consumer)->Stop(false);
  Settle(consumer.get());
  // Removes the events of the first run, so the lines below can come just from the second.
  client_->Clear();
  (*consumer)->Start();
  Feed(consumer.get(), 10, 16);
  const std::vector<std::string> lines = client_->Lines();
  std::vector<std::string> render;
  for (const std::string& line : lines) {
    // rfind with position 0 matches at the beginning of the line and nowhere else, so it works as
    // a starts-with test.
    if (line.rfind("render_first", 0) == 0 || line.rfind("resolution", 0) == 0)
      render.push_back(line);
  }
  // Comparing the whole list pins the order and the count: one render_first, then one resolution.
  EXPECT_EQ(render, (std::vector<std::string>{"render_first 160x120",
                                              "resolution 160x120"}));
}

// Paused: decoding and its events go on and the render timestamp moves,
// but nothing is drawn or handed over; resumed, rendering goes on.
TEST_F(VideoConsumerRenderTest, PausedDecodesButDrawsNothing) {
  auto consumer = Make();
  auto view =
      std::make_shared<zy_shim::UIView>(zy_shim::CGRectMake(0, 0, 160, 120));
  (*consumer)->SetDisplayView(
      std::make_shared<ObjcWrapper<zy_shim::UIView>>(view, false));
  (*consumer)->EnableCustomRender(true, kPixelFormatI420,
                                  kBufferTypeByteBuffer);
  (*consumer)->Pause();
  (*consumer)->Start();
  // The consumer was paused before it was started, so not even the first picture may slip through
  // to the view or the client.
  Feed(consumer.get(), 0, 8);
  EXPECT_EQ(client_->Count("decode_first"), 1u);
  EXPECT_EQ(client_->Count("custom"), 0u);
  EXPECT_EQ(client_->Count("render_first"), 0u);
  EXPECT_EQ(client_->Count("view_first"), 0u);
  EXPECT_GT((*consumer)->GetCurrentRenderTimestamp(), 0u);
  (*consumer)->Resume();
  // Continues at unit 8, inside a key frame group. These units can be decoded because the decoder
  // kept its reference pictures up to date during the pause.
  Feed(consumer.get(), 8, 12);
  EXPECT_GT(client_->Count("custom"), 0u);
  EXPECT_EQ(client_->Count("render_first 160x120"), 1u);
  EXPECT_EQ(client_->Count("view_first 160x120"), 1u);
}

// The same view again keeps its renderer and resets only the first
// picture in the view; another view gets a renderer of its own, and no
// view removes it. A view snapshot comes from the renderer.
TEST_F(VideoConsumerRenderTest, SameViewAgainResetsOnlyFirstInView) {
  auto consumer = Make();
  ZyCVideoConsumer* pipeline = Pipeline(consumer.get());
  auto view =
      std::make_shared<zy_shim::UIView>(zy_shim::CGRectMake(0, 0, 160, 120));
  // The same handle is passed twice below; the pipeline must recognise the view and keep its
  // renderer.
  auto handle = std::make_shared<ObjcWrapper<zy_shim::UIView>>(view, false);
  (*consumer)->SetDisplayView(handle);
  (*consumer)->Start();
  Feed(consumer.get(), 0, 6);
  std::shared_ptr<ZyCViewVideoRenderer> renderer;
  // An empty block run with runSync on the decode queue waits for what was posted there earlier.
  // The renderer is then read on the consumer queue, after the view change has gone through.
  auto renderer_now = [&] {
    std::shared_ptr<ZyCViewVideoRenderer> r;
    Pipeline(consumer.get())->flush();
    pipeline->decodeQueueForTesting()->runSync([] {});
    ZyCDispatchQueue::consumerQueue()->runSync(
        [&] { r = pipeline->localRendererForTesting(); });
    return r;
  };
  renderer = renderer_now();
  ASSERT_TRUE(renderer);
  EXPECT_EQ(renderer->superView(), view);
  EXPECT_EQ(client_->Count("view_first 160x120"), 1u);
  EXPECT_EQ(client_->Count("render_first 160x120"), 1u);

  (*consumer)->SetDisplayView(handle);
  Feed(consumer.get(), 6, 9);
  EXPECT_EQ(renderer_now(), renderer);
  // The second call raises the first-in-view event again, while render_first stays at one because
  // rendering as a whole was not restarted.
  EXPECT_EQ(client_->Count("view_first 160x120"), 2u);
  EXPECT_EQ(client_->Count("render_first 160x120"), 1u);

  bool answered = false;
  bool has_image = false;
  (*consumer)->Snapshot(
      kSnapshotSourceTypeView,
      mav_base::BindOnce(
          [](bool* answered, bool* has_image, VideoConsumer::ImageHandle im) {
            *answered = true;
            *has_image = im && im->get();
          },
          &answered, &has_image));
  // Runs the snapshot callback while the locals it points to still exist.
  Settle(consumer.get());
  EXPECT_TRUE(answered);
  EXPECT_TRUE(has_image);

  auto other =
      std::make_shared<zy_shim::UIView>(zy_shim::CGRectMake(0, 0, 80, 60));
  (*consumer)->SetDisplayView(
      std::make_shared<ObjcWrapper<zy_shim::UIView>>(other, false));
  std::shared_ptr<ZyCViewVideoRenderer> second = renderer_now();
  ASSERT_TRUE(second);
  // renderer still holds the old object, so different pointers really mean a different renderer.
  EXPECT_NE(second, renderer);
  EXPECT_EQ(second->superView(), other);
  (*consumer)->SetDisplayView(nullptr);
  // Setting a null view takes the renderer away; it does not leave the last one in place.
  EXPECT_FALSE(renderer_now());
}

// The render parameters reach the pipeline's record, only those set.
TEST_F(VideoConsumerRenderTest, RenderParamsSetOnlyTheirFields) {
  auto consumer = Make();
  auto view =
      std::make_shared<zy_shim::UIView>(zy_shim::CGRectMake(0, 0, 160, 120));
  (*consumer)->SetDisplayView(
      std::make_shared<ObjcWrapper<zy_shim::UIView>>(view, false));
  RenderParams fill;
  fill.render_mode = 1;
  (*consumer)->SetRenderParams(fill);
  // Leaves render_mode unset. The fill mode of 1 checked below therefore comes from the first
  // call, which shows that an unset field does not overwrite an earlier value.
  RenderParams all;
  all.rotation = 270;
  all.mirror_mode = 1;
  all.background_color = 0x112233ff;
  (*consumer)->SetRenderParams(all);
  Settle(consumer.get());
  ZyCVideoConsumer* pipeline = Pipeline(consumer.get());
  // The record is read on the consumer queue. A failing ASSERT in here leaves just the lambda,
  // which is enough to keep the null color from being dereferenced.
  ZyCDispatchQueue::consumerQueue()->runSync([&] {
    std::shared_ptr<ZyCVideoRenderConfig> config =
        pipeline->renderConfigForTesting();
    EXPECT_EQ(config->fillMode, 1u);
    // Degrees are stored as quarter turns: 270 / 90 = 3.
    EXPECT_EQ(config->rotation, 3u);
    EXPECT_EQ(config->mirrorMode, 1u);
    ASSERT_TRUE(config->backgroundColor);
    EXPECT_EQ(*config->backgroundColor, 0x112233ffu);
  });
}

}  // namespace
}  // namespace video_consumer_impl_test
}  // namespace video
}  // namespace mavel
