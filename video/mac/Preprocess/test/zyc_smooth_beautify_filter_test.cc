#include "video/mac/Preprocess/zyc_smooth_beautify_filter.h"

#include "video/mac/Preprocess/test/beauty_model.h"

namespace mavel {
namespace {

using testing_fx::Levels;
using testing_fx::Picture;

using ZyCSmoothBeautifyFilterTest =
    testing_fx::BeautyFilterTest<ZyCSmoothBeautifyFilter>;

TEST_F(ZyCSmoothBeautifyFilterTest, FollowsItsFormulas) {
  struct Case {
    const char* name;
    Levels levels;
  } const kCases[] = {
      {"all levels", {0.7f, 0.5f, 0.4f}},
      // No sharpening; almost no smoothing; whitening on the input.
      {"level 0, whiteness", {0, 0.6f, 0}},
      // The whitened colour enters with weight 0.8.
      {"white degree 1", {0.5f, 1, 0.3f}},
  };
  const Picture in = testing_fx::Fixture();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Picture got = Read(Process(in, c.levels));
    // The passes up to the mix; the sharpening (which multiplies a rounding
    // step of its input up to 1 + 8 x strength times) from what the mix
    // pass stored.
    Picture mixed;
    testing_fx::SmoothModel(in, c.levels, &mixed);
    const Picture stored = Read(ZyCVideoFrame::initWithFrameBuffer(
        filter_->smoothMixFilter()->frameBuffer(), 0));
    EXPECT_LE(testing_fx::MaxDiff(mixed, stored, 3), 2.001);
    // The weight passed on in alpha comes from a variance test whose
    // slope turns one rounding step of the mask into a few.
    Picture mixed_alpha = mixed, stored_alpha = stored;
    for (Picture* p : {&mixed_alpha, &stored_alpha}) {
      for (testing_fx::Px& px : p->px)
        px = {px[3], 0, 0, 0};
    }
    EXPECT_LE(testing_fx::MaxDiff(mixed_alpha, stored_alpha, 1), 5.001);
    EXPECT_LE(testing_fx::MaxDiff(
                  testing_fx::SharpModel(
                      stored, testing_fx::SmoothSharpness(in, c.levels)),
                  got, 4),
              2.001);
  }
}

TEST_F(ZyCSmoothBeautifyFilterTest, ReductionAndSharpeningFollowTheSize) {
  struct Case {
    double w, h;
    float factor;
    float sharpness_per_level;
  } const kCases[] = {
      {1920, 1080, 4, 0.6f}, {1280, 720, 2, 0.6f}, {960, 540, 2, 0.6f},
      {640, 360, 1, 0.6f},   {720, 1280, 2, 0.6f}, {640, 480, 1, 0.45f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(c.factor, ZyCSmoothBeautifyFilter::reductionFactor(c.w, c.h));
    EXPECT_FLOAT_EQ(c.sharpness_per_level,
                    ZyCSmoothBeautifyFilter::sharpnessPerLevel(c.w, c.h));
  }
}

TEST_F(ZyCSmoothBeautifyFilterTest, BoxStepsInFullResolutionPixels) {
  Process(testing_fx::Fixture(8, 8), {0.5f, 0, 0});
  ZyCSmoothHorizontalFilter* pass = filter_->smoothHorizontalFilter();
  ZyCGlProgram* program = pass->program().get();
  ASSERT_TRUE(program);
  struct Case {
    double w, h;  // The reduced size the pass renders.
    float factor;
    double full_width;
    double pixels;
  } const kCases[] = {
      {480, 270, 4, 1920, 4}, {640, 480, 1, 640, 3}, {64, 64, 1, 64, 2.25}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pixels);
    RunGl([&] {
      program->use();
      pass->setSampleFactor(c.factor);
      pass->setUniformsForFilter(pass, {c.w, c.h});
    });
    EXPECT_NEAR(c.pixels, Uniform(program, "texelWidthOffset") * c.full_width,
                1e-4);
  }
}

TEST_F(ZyCSmoothBeautifyFilterTest, SmoothingRunsAtTheReducedSize) {
  Picture in(1280, 720);
  for (auto& p : in.px)
    p = {0.6f, 0.45f, 0.35f, 1};
  const Levels levels{0.6f, 0.3f, 0.2f};
  std::shared_ptr<ZyCVideoFrame> out = Process(in, levels);
  ASSERT_TRUE(out);
  EXPECT_EQ(1280u, out->textureData()->width());
  EXPECT_EQ(720u, out->textureData()->height());
  RunGl([&] {
    for (ZyCBeautifyBaseFilter* pass :
         std::initializer_list<ZyCBeautifyBaseFilter*>{
             filter_->maskFilter(), filter_->smoothHorizontalFilter(),
             filter_->smoothVerticalFilter()}) {
      EXPECT_EQ((ZyCSize{640, 360}), pass->frameBuffer()->size());
    }
    EXPECT_EQ((ZyCSize{1280, 720}),
              filter_->smoothMixFilter()->frameBuffer()->size());
  });
  EXPECT_FLOAT_EQ(0.6f * 0.6f,
                  static_cast<float>(filter_->sharpFilter()->sharpness()));
}

}  // namespace
}  // namespace mavel
