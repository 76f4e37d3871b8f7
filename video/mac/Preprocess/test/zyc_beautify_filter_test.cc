#include "video/mac/Preprocess/zyc_beautify_filter.h"

#include <math.h>

#include "video/mac/Preprocess/test/effect_test_util.h"
#include "video/mac/Preprocess/zyc_lumo_filter.h"

namespace mavel {
namespace {

using testing_fx::EffectTest;
using testing_fx::Picture;

class ZyCBeautifyFilterTest : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    if (context_)
      stage_ = std::make_shared<ZyCBeautifyFilter>(context_);
  }
  void TearDown() override {
    if (context_)
      RunGl([&] { stage_.reset(); });
    EffectTest::TearDown();
  }
  // The frame the stage delivers for one input, or none; `completed`
  // says whether the completion ran.
  std::shared_ptr<ZyCVideoFrame> Run(const std::shared_ptr<ZyCVideoFrame>& in,
                                     bool* completed = nullptr) {
    std::shared_ptr<ZyCVideoFrame> out;
    bool called = false;
    RunGl([&] {
      stage_->processVideoFrame(
          in, [&](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef error) {
            EXPECT_FALSE(error);
            out = f;
            called = true;
          });
    });
    if (completed)
      *completed = called;
    return out;
  }
  // Settings as the controller makes them, from the GL queue.
  void Set(const std::function<void()>& change) { RunGl(change); }

  std::shared_ptr<ZyCBeautifyFilter> stage_;
};

TEST_F(ZyCBeautifyFilterTest, EnabledByStyleAndLevels) {
  struct Case {
    int style;
    float beauty, whiteness, ruddiness;
    bool sharpen;
    bool enabled;
  } const kCases[] = {
      {0, 0, 0, 0, false, false},   {1, 0, 0, 0, true, false},
      {2, 0.5f, 0, 0, false, true}, {-1, 0.5f, 0.5f, 0.5f, false, false},
      {0, 0, 0, NAN, false, true},  {7, 0, 0.1f, 0, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "style " << c.style);
    Set([&] {
      stage_->setBeautyStyle(c.style);
      stage_->setBeautyLevel(c.beauty);
      stage_->setWhitenessLevel(c.whiteness);
      stage_->setRuddinessLevel(c.ruddiness);
      stage_->setEnableSharpnessEnhancement(c.sharpen);
    });
    EXPECT_EQ(c.enabled, stage_->isEnabled());
  }
}

TEST_F(ZyCBeautifyFilterTest, DisabledStagePassesTheFrameAndDropsItsStyle) {
  auto frame = MakeFrame(testing_fx::Fixture(16, 16));
  Set([&] { stage_->setBeautyLevel(0.5f); });
  ASSERT_TRUE(Run(frame));
  EXPECT_TRUE(stage_->beautifyFilterImpl());
  struct Case {
    const char* name;
    std::function<void()> settings;
  } const kCases[] = {
      {"all levels 0", [&] { stage_->setBeautyLevel(0); }},
      {"style -1",
       [&] {
         stage_->setBeautyStyle(-1);
         stage_->setBeautyLevel(0.5f);
       }},
      {"only sharpening",
       [&] {
         stage_->setBeautyStyle(1);
         stage_->setBeautyLevel(0);
         stage_->setEnableSharpnessEnhancement(true);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Set(c.settings);
    EXPECT_EQ(frame, Run(frame));
    EXPECT_FALSE(stage_->beautifyFilterImpl());
  }
}

TEST_F(ZyCBeautifyFilterTest, NewStyleStartsWithTheCurrentSettings) {
  auto frame = MakeFrame(testing_fx::Fixture(16, 16));
  auto meta = std::make_shared<video::PixelFrameMetaData>();
  frame->setMetaData(meta);
  // Set while disabled: kept for the implementation to come.
  Set([&] {
    stage_->setBeautyStyle(-1);
    stage_->setWhitenessLevel(0.4f);
    stage_->setEnableSharpnessEnhancement(true);
  });
  EXPECT_EQ(frame, Run(frame));
  Set([&] {
    stage_->setBeautyStyle(1);
    stage_->setBeautyLevel(0.6f);
  });
  std::shared_ptr<ZyCVideoFrame> soft = Run(frame);
  ASSERT_TRUE(soft);
  EXPECT_NE(frame, soft);
  EXPECT_EQ(meta, soft->metaData());
  ASSERT_TRUE(stage_->beautifyFilterImpl());
  EXPECT_EQ(1, stage_->beautifyFilterImpl()->beautyStyle());
  EXPECT_FLOAT_EQ(0.4f, stage_->beautifyFilterImpl()->whitenessLevel());

  Set([&] {
    stage_->setBeautyStyle(2);
    stage_->setRuddinessLevel(0.3f);
  });
  ASSERT_TRUE(Run(frame));
  auto lumo =
      std::dynamic_pointer_cast<ZyCLumoFilter>(stage_->beautifyFilterImpl());
  ASSERT_TRUE(lumo);
  EXPECT_FLOAT_EQ(0.6f, lumo->beautyLevel());
  EXPECT_FLOAT_EQ(0.4f, lumo->whitenessLevel());
  EXPECT_FLOAT_EQ(0.3f, lumo->ruddinessLevel());
  EXPECT_TRUE(lumo->enableSharpnessEnhancement());
  // A level changed while frames flow reaches the implementation in use.
  Set([&] { stage_->setBeautyLevel(0.9f); });
  EXPECT_FLOAT_EQ(0.9f, lumo->beautyLevel());
  EXPECT_EQ(lumo, stage_->beautifyFilterImpl());
}

// A style value no implementation exists for must not stop the video.
TEST_F(ZyCBeautifyFilterTest, UnknownStylePassesFramesOn) {
  auto frame = MakeFrame(testing_fx::Fixture(16, 16));
  Set([&] {
    stage_->setBeautyStyle(7);
    stage_->setBeautyLevel(0.5f);
  });
  bool completed = false;
  EXPECT_EQ(frame, Run(frame, &completed));
  EXPECT_TRUE(completed);
  EXPECT_FALSE(stage_->beautifyFilterImpl());
  // With a style in use, an unknown value keeps it.
  Set([&] { stage_->setBeautyStyle(0); });
  ASSERT_TRUE(Run(frame));
  std::shared_ptr<ZyCBeautifyBaseFilter> smooth = stage_->beautifyFilterImpl();
  Set([&] { stage_->setBeautyStyle(7); });
  std::shared_ptr<ZyCVideoFrame> out = Run(frame, &completed);
  EXPECT_TRUE(completed);
  EXPECT_NE(frame, out);
  EXPECT_EQ(smooth, stage_->beautifyFilterImpl());
}

}  // namespace
}  // namespace mavel
