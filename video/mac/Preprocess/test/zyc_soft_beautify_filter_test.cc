#include "video/mac/Preprocess/zyc_soft_beautify_filter.h"

#include "video/mac/Preprocess/test/beauty_model.h"

namespace mavel {
namespace {

using testing_fx::Levels;
using testing_fx::Picture;

class ZyCSoftBeautifyFilterTest
    : public testing_fx::BeautyFilterTest<ZyCSoftBeautifyFilter> {
 protected:
  Picture Process(const Picture& in, const Levels& l, bool sharpen) {
    filter_->setEnableSharpnessEnhancement(sharpen);
    return Read(BeautyFilterTest::Process(in, l));
  }
};

TEST_F(ZyCSoftBeautifyFilterTest, FollowsItsFormulas) {
  struct Case {
    const char* name;
    Levels levels;
    bool sharpen;
  } const kCases[] = {
      {"all levels", {0.8f, 0.6f, 0.5f}, false},
      {"all levels, sharpened", {0.8f, 0.6f, 0.5f}, true},
      // No smoothing, half whitening; the sharpening strength is 0.
      {"level 0, whiteness 0.5", {0, 0.5f, 0}, true},
      // The saturated colour enters with weight 0.7.
      {"ruddiness 1", {0.3f, 0, 1}, false},
  };
  const Picture in = testing_fx::Fixture();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Picture got = Process(in, c.levels, c.sharpen);
    // The first pass on its own; the sharpening (which multiplies a
    // rounding step of its input up to 1 + 8 x strength times) from what
    // the first pass stored.
    const Picture first =
        Read(ZyCVideoFrame::initWithFrameBuffer(filter_->frameBuffer(), 0));
    EXPECT_LE(testing_fx::MaxDiff(testing_fx::SoftModel(in, c.levels, false),
                                  first, 4),
              2.0);
    const Picture want =
        c.sharpen ? testing_fx::SharpModel(first, c.levels.beauty * 0.4)
                  : first;
    EXPECT_LE(testing_fx::MaxDiff(want, got, 4), 2.0);
  }
}

TEST_F(ZyCSoftBeautifyFilterTest, ZeroWidthSetsNoUniform) {
  Process(testing_fx::Fixture(8, 8), {0.25f, 0.5f, 0.75f}, false);
  ZyCGlProgram* program = filter_->program().get();
  ASSERT_TRUE(program);
  EXPECT_FLOAT_EQ(0.5f, Uniform(program, "params", 1));
  EXPECT_FLOAT_EQ(2.0f / 8, Uniform(program, "singleStepOffset", 0));
  filter_->setWhitenessLevel(0.9f);
  RunGl([&] {
    program->use();
    filter_->setUniformsForFilter(filter_.get(), {0, 8});
  });
  EXPECT_FLOAT_EQ(0.5f, Uniform(program, "params", 1));
  RunGl([&] { filter_->setUniformsForFilter(filter_.get(), {16, 8}); });
  EXPECT_FLOAT_EQ(0.9f, Uniform(program, "params", 1));
  EXPECT_FLOAT_EQ(2.0f / 16, Uniform(program, "singleStepOffset", 0));
}

TEST_F(ZyCSoftBeautifyFilterTest, SharpeningStaysMadeAfterTheSwitchGoesOff) {
  const Picture in = testing_fx::Fixture();
  const Levels levels{0.8f, 0.2f, 0.2f};
  Process(in, levels, true);
  std::shared_ptr<ZyCSharpFilter> sharp = filter_->sharpFilter();
  ASSERT_TRUE(sharp);
  EXPECT_FLOAT_EQ(0.8f * 0.4f, static_cast<float>(sharp->sharpness()));
  const Picture got = Process(in, levels, false);
  EXPECT_EQ(sharp, filter_->sharpFilter());
  EXPECT_LE(
      testing_fx::MaxDiff(testing_fx::SoftModel(in, levels, false), got, 4),
      2.0);
}

}  // namespace
}  // namespace mavel
