/*
 * Drives a VideoProducerImpl through its public calls and checks what has reached the platform
 * producer behind it. The fixture creates the producer by its factory method, then casts to the
 * implementation to get at platform_for_testing(). Tests call flush() on that object before they
 * read its state, either directly or through Settings(). The last test needs no producer: it sets
 * and clears the decoder factory, which is held in static registries.
 */
#include "video/common/video_producer_impl.h"

#include <memory>

#include "gtest/gtest.h"
#include "video/common/video_consumer_impl.h"
#include "video/decoder/video_decoder_decider.h"
#include "video/mac/Capture/zyc_video_producer.h"
#include "video/mac/Decode/video_consumer.h"
#include "video/mac/Decode/zy_mavel_video_decoder.h"

namespace mavel {
namespace video {
namespace {

// A client that ignores its events, so that the tests look at the producer's state alone.
class NullClient : public VideoProducer::Client {
 public:
  void OnError(const VideoProducer*, int32_t, const EventMsg&) override {}
  void OnWarning(const VideoProducer*, int32_t, const EventMsg&) override {}
  void OnCaptureFirstFrame(const VideoProducer*, const EventMsg&) override {}
  void OnCameraStarted(const VideoProducer*, const EventMsg&) override {}
  void OnCameraDeviceStateChanged(const VideoProducer*,
                                  const std::string&,
                                  bool,
                                  const EventMsg&) override {}
  void OnCameraInterrupted(const VideoProducer*,
                           int32_t,
                           const EventMsg&) override {}
  void OnCameraInterruptionEnd(const VideoProducer*, const EventMsg&) override {
  }
  void OnScreenStarted(const VideoProducer*, const EventMsg&) override {}
  void OnScreenStopped(const VideoProducer*,
                       int32_t,
                       const EventMsg&) override {}
  void OnScreenPaused(const VideoProducer*, int32_t, const EventMsg&) override {
  }
  void OnScreenResumed(const VideoProducer*,
                       int32_t,
                       const EventMsg&) override {}
  void OnEncoderTypeChanged(const VideoProducer*,
                            VideoStreamType,
                            const EncoderProperty&,
                            const EventMsg&) override {}
  void OnEncodedFrame(const VideoProducer*,
                      VideoStreamType,
                      std::unique_ptr<VideoFrame>) override {}
  void OnRenderFirstFrame(const VideoProducer*,
                          uint32_t,
                          uint32_t,
                          const EventMsg&) override {}
  void OnCustomRenderFrame(const VideoProducer*,
                           std::shared_ptr<NativePixelFrame>) override {}
  // The one callback with a result. It hands back the output frame it was given, so the caller
  // gets null only if it passed null.
  std::shared_ptr<NativePixelFrame> OnCustomPreprocessFrame(
      const VideoProducer*,
      std::shared_ptr<NativePixelFrame>,
      std::shared_ptr<NativePixelFrame> output) override {
    return output;
  }
};

// holder_ keeps the producer alive; impl_ is a plain pointer to the same object and must not be
// used once holder_ lets go.
class VideoProducerImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    holder_ = ScopedVideoProducer::Create(client_, nullptr);
    // With another implementation behind the factory the cast gives null, and the failed assertion
    // in SetUp() keeps the test body from running.
    impl_ = dynamic_cast<VideoProducerImpl*>(holder_.get());
    ASSERT_NE(nullptr, impl_);
  }
  void Flush() { impl_->platform_for_testing()->flush(); }
  // Flushes before it reads, so call it again after each setter instead of keeping the reference
  // from an earlier call.
  const ZyCVideoPreprocessSettings& Settings() {
    Flush();
    return impl_->platform_for_testing()->preprocessor()->settings();
  }

  // Declared before holder_, so that it is destroyed after it and the producer's reference goes
  // first.
  std::shared_ptr<NullClient> client_ = std::make_shared<NullClient>();
  scoped_refptr<ScopedVideoProducer> holder_;
  VideoProducerImpl* impl_ = nullptr;
};

TEST_F(VideoProducerImplTest, LevelsAreNinthsOfTheClientScale) {
  struct Case {
    float level;
    float expected;
  };
  // A level is divided by 9: 9 gives 1, 4.5 gives 0.5 and 0 stays 0. The three setters share this
  // scale.
  for (const Case& c : {Case{9, 1.0f}, Case{4.5f, 0.5f}, Case{0, 0}}) {
    SCOPED_TRACE(c.level);
    impl_->SetBeautyLevel(c.level);
    impl_->SetWhitenessLevel(c.level);
    impl_->SetRuddyLevel(c.level);
    const ZyCVideoPreprocessSettings& s = Settings();
    EXPECT_FLOAT_EQ(c.expected, s.beautyLevel);
    EXPECT_FLOAT_EQ(c.expected, s.whitenessLevel);
    EXPECT_FLOAT_EQ(c.expected, s.ruddinessLevel);
  }
  // The strength is given unchanged.
  impl_->SetLUTColorFilterStrength(0.25f);
  EXPECT_FLOAT_EQ(0.25f, Settings().imageFilterStrength);
}

TEST_F(VideoProducerImplTest, GSensorModeZeroIsSentAsTwo) {
  struct Case {
    GSensorMode mode;
    uint64_t sent;
  };
  // Disable and the fixed layout both arrive as 2, so the platform side cannot tell them apart.
  for (const Case& c :
       {Case{kGSensorModeDisable, 2}, Case{kGSensorModeUIAutoLayout, 1},
        Case{kGSensorModeUIFixLayout, 2}}) {
    impl_->SetGSensorMode(c.mode);
    EXPECT_EQ(c.sent, Settings().gSensorMode);
    // The mode has to reach the render configuration as well as the preprocessor. Settings() has
    // just flushed, so this read needs no flush of its own.
    EXPECT_EQ(c.sent,
              impl_->platform_for_testing()->renderConfig()->gSensorMode);
  }
}

TEST_F(VideoProducerImplTest, ViewSnapshotWithoutViewCallsBackOnce) {
  int calls = 0;
  bool empty = false;
  // With no view there is no picture, yet the callback must still run, with a handle that is
  // present but holds null. It writes to locals by reference, so it has to be done before the test
  // returns.
  impl_->Snapshot(kSnapshotSourceTypeView, [&](VideoProducer::ImageHandle i) {
    ++calls;
    empty = i && !i->get();
  });
  Flush();
  EXPECT_EQ(1, calls);
  EXPECT_TRUE(empty);
  EXPECT_EQ(0, impl_->SetGreenScreenFile("any"));
}

TEST_F(VideoProducerImplTest, StartCaptureAppliesParamsFirst) {
  VideoCaptureParams params;
  params.source = kVideoSourceTypeCustom;
  params.framerate = 24;
  params.mode = kProducerModePerformance;
  params.app_group = "group";
  impl_->StartCapture(params);
  Flush();
  ZyCVideoProducer* p = impl_->platform_for_testing();
  EXPECT_EQ(24, p->captureConfig().frameRate());
  EXPECT_EQ(kProducerModePerformance, p->producerMode());
  // An unset group reads as an empty string here and fails the comparison, where a direct access
  // to the optional would be undefined.
  EXPECT_EQ("group", p->captureConfig().appGroupId.value_or(""));
  // Fatal, because the next line goes through the pointer.
  ASSERT_NE(nullptr, p->capturer());
  EXPECT_EQ(kVideoSourceTypeCustom, p->capturer()->captureType());
  // Stopped and flushed before the fixture releases the producer.
  impl_->StopCapture();
  Flush();
}

// Consumers made after the factory see it; none clears both registries.
TEST(VideoComponentFactoriesTest, DecoderFactoryReachesBothRegistries) {
  // Adds nothing to the interface; only the identity of the object is compared.
  class Factory : public ZyMavelDecoderFactoryInterface {};
  auto object = std::make_shared<Factory>();
  VideoConsumer::SetCustomDecoderFactory(
      std::make_unique<DecoderFactory>(object));
  // The consumer's registry gives back the very object that was wrapped, while the other is only
  // asked whether it holds a factory.
  EXPECT_EQ(object, VideoConsumerImpl::ExternalDecoderFactory());
  ASSERT_TRUE(VideoDecoderFactory2::GetCustomDecoderFactory());
  // Null clears both registries. They are static, so a factory left in them would be seen by tests
  // that run later in the same process.
  VideoConsumer::SetCustomDecoderFactory(nullptr);
  EXPECT_EQ(nullptr, VideoConsumerImpl::ExternalDecoderFactory());
  EXPECT_FALSE(VideoDecoderFactory2::GetCustomDecoderFactory());
}

}  // namespace
}  // namespace video
}  // namespace mavel
