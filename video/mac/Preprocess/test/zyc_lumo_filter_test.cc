#include "video/mac/Preprocess/zyc_lumo_filter.h"

#include "video/mac/Preprocess/test/beauty_model.h"

namespace mavel {
namespace {

using testing_fx::Levels;
using testing_fx::Picture;

using ZyCLumoFilterTest = testing_fx::BeautyFilterTest<ZyCLumoFilter>;

TEST_F(ZyCLumoFilterTest, FollowsItsFormulas) {
  Picture dark = testing_fx::Fixture();
  // Red under 0.2: no pixel counts as skin, nothing is smoothed.
  for (auto& p : dark.px)
    p[0] *= 0.3f;
  dark = testing_fx::Quantize(dark);
  const Picture skin = testing_fx::Fixture();
  struct Case {
    const char* name;
    const Picture* in;
    Levels levels;
  } const kCases[] = {
      {"all levels", &skin, {0.8f, 0.5f, 0.6f}},
      {"full smoothing", &skin, {1, 0, 0}},
      // Only whitening and ruddiness act.
      {"level 0", &skin, {0, 0.5f, 0.5f}},
      {"red below 0.2", &dark, {1, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(testing_fx::MaxDiff(testing_fx::LumoModel(*c.in, c.levels),
                                  Read(Process(*c.in, c.levels)), 4),
              2.0);
  }
}

TEST_F(ZyCLumoFilterTest, ReducedSizeKeepsTheShortSideAtMost360) {
  struct Case {
    double w, h, rw, rh;
  } const kCases[] = {
      {1280, 720, 640, 360}, {1920, 1080, 640, 360}, {1366, 768, 640, 360},
      {720, 1280, 360, 640}, {320, 240, 320, 240},   {640, 360, 640, 360},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ((ZyCSize{c.rw, c.rh}), ZyCLumoFilter::reducedSize(c.w, c.h));
  }
}

TEST_F(ZyCLumoFilterTest, FivePassesAtTheReducedSizeAndSharpeningByLevel) {
  Picture in(1280, 720);
  for (auto& p : in.px)
    p = {0.6f, 0.45f, 0.35f, 1};
  struct Case {
    float level;
    float sharpen;
  } const kCases[] = {{1, 0.3f}, {0.5f, 0.075f}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.level);
    std::shared_ptr<ZyCVideoFrame> out = Process(in, {c.level, 0.2f, 0.2f});
    ASSERT_TRUE(out);
    EXPECT_EQ(1280u, out->textureData()->width());
    RunGl([&] {
      for (ZyCBeautifyBaseFilter* pass :
           std::initializer_list<ZyCBeautifyBaseFilter*>{
               filter_->smoothBlurFilter()->lumoBeautyBlurFilter1(),
               filter_->smoothBlurFilter()->lumoBeautyBlurFilter2(),
               filter_->borderFilter(),
               filter_->borderBlurFilter()->lumoBeautyBlurFilter1(),
               filter_->borderBlurFilter()->lumoBeautyBlurFilter2()}) {
        EXPECT_EQ((ZyCSize{640, 360}), pass->frameBuffer()->size());
      }
      EXPECT_EQ((ZyCSize{1280, 720}),
                filter_->smoothFilter()->frameBuffer()->size());
    });
    EXPECT_FLOAT_EQ(c.sharpen, Uniform(filter_->smoothFilter()->program().get(),
                                       "sharpenStrength"));
  }
}

}  // namespace
}  // namespace mavel
