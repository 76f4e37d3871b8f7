#include "video/mac/Preprocess/zyc_image_blend_filter.h"

#include <math.h>

#include "video/mac/Preprocess/test/effect_test_util.h"

namespace mavel {
namespace {

using testing_fx::EffectTest;
using testing_fx::Picture;
using testing_fx::Px;

class ZyCImageBlendFilterTest : public EffectTest {
 protected:
  // Runs one frame through the filter; the frame that came out, if any.
  std::shared_ptr<ZyCVideoFrame> Blend(
      ZyCImageBlendFilter* filter,
      const std::shared_ptr<ZyCVideoFrame>& in) {
    std::shared_ptr<ZyCVideoFrame> out;
    RunGl([&] {
      filter->processVideoFrame(
          in, [&](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef) { out = f; });
    });
    return out;
  }
};

TEST_F(ZyCImageBlendFilterTest, GeometryOfTheRectangle) {
  struct Case {
    zy_shim::CGRect rect;
    zy_shim::CGSize image;
    float x0, x1, y0, y1;  // Texture coordinates; vertices are 2t - 1.
  } const kCases[] = {
      // Width given: height from the image's aspect.
      {zy_shim::CGRectMake(0.05, 0.05, 0.2, 0),
       {200, 100},
       0.05f,
       0.25f,
       0.05f,
       0.227778f},
      // A given height is recomputed from the width.
      {zy_shim::CGRectMake(0.05, 0.05, 0.2, 0.7),
       {200, 100},
       0.05f,
       0.25f,
       0.05f,
       0.227778f},
      // Height only: width from it.
      {zy_shim::CGRectMake(0.1, 0.1, 0, 0.1),
       {50, 50},
       0.1f,
       0.15625f,
       0.1f,
       0.2f},
  };
  for (const Case& c : kCases) {
    Picture img(static_cast<int>(c.image.width),
                static_cast<int>(c.image.height));
    auto filter = ZyCImageBlendFilter::initWithContext(
        context_, testing_fx::MakeImage(img), c.rect);
    filter->updateImageTexCoords(1280, 720);
    const float* t = filter->imageTexCoords();
    const float* v = filter->vertices();
    const float expected_t[8] = {c.x0, c.y0, c.x1, c.y0,
                                 c.x0, c.y1, c.x1, c.y1};
    for (int i = 0; i < 8; ++i) {
      EXPECT_NEAR(expected_t[i], t[i], 1e-5) << i;
      EXPECT_NEAR(2 * expected_t[i] - 1, v[i], 1e-5) << i;
    }
    // The stored rectangle is left as given.
    EXPECT_EQ(c.rect.size.height, filter->imageRect().size.height);
    RunGl([&] { filter.reset(); });
  }
}

TEST_F(ZyCImageBlendFilterTest, BlendsByImageAlphaAndKeepsFrameAlpha) {
  // 16x8 frame with alpha 0.5 (to see it pass), 4x2 image at (0.25, 0.25)
  // of width 0.25: 4x2 pixels at x 4..7, y 2..3, one image pixel each.
  Picture frame(16, 8);
  for (Px& p : frame.px)
    p = {0.2f, 0.4f, 0.6f, 128 / 255.0f};
  Picture img(4, 2);
  const float kAlphas[8] = {0, 1, 0.5f, 0.25f, 1, 0, 0.75f, 0.1f};
  for (int i = 0; i < 8; ++i)
    img.px[i] = {0.9f, 0.1f, 0.5f, kAlphas[i]};
  img = testing_fx::Quantize(img);
  struct Case {
    double blend_alpha;
  } const kCases[] = {{1.0}, {0.5}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.blend_alpha);
    auto filter = ZyCImageBlendFilter::initWithContext(
        context_, testing_fx::MakeImage(img),
        zy_shim::CGRectMake(0.25, 0.25, 0.25, 0));
    RunGl([&] { filter->setBlendAlpha(c.blend_alpha); });
    std::shared_ptr<ZyCVideoFrame> in = MakeFrame(frame);
    std::shared_ptr<ZyCVideoFrame> out = Blend(filter.get(), in);
    ASSERT_EQ(in, out) << "the input frame itself goes on";
    Picture got = Read(out);
    Picture want = frame;
    for (int i = 0; i < 8; ++i) {
      const Px& w = img.px[i];
      Px& t = want.at(4 + i % 4, 2 + i / 4);
      const float a = static_cast<float>(w[3] * c.blend_alpha);
      for (int k = 0; k < 3; ++k)
        t[k] = t[k] + (w[k] - t[k]) * a;
    }
    EXPECT_LE(testing_fx::MaxDiff(want, got, 4), 2.0);
    // Fully transparent image pixels leave the frame exactly as it was.
    for (int i : {0, 5}) {
      const Px& g = got.at(4 + i % 4, 2 + i / 4);
      for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(frame.at(0, 0)[k], g[k], 0.5 / 255) << i;
    }
    RunGl([&] { filter.reset(); });
  }
}

TEST_F(ZyCImageBlendFilterTest, ArraysFollowOnlyASizeChange) {
  Picture img(2, 2);
  for (Px& p : img.px)
    p = {1, 1, 1, 1};
  auto filter = ZyCImageBlendFilter::initWithContext(
      context_, testing_fx::MakeImage(img), zy_shim::CGRectMake(0, 0, 0.5, 0));
  Picture small(8, 8), wide(16, 8);
  auto a = MakeFrame(small), b = MakeFrame(small), c = MakeFrame(wide);
  EXPECT_TRUE(Blend(filter.get(), a));
  EXPECT_TRUE(Blend(filter.get(), b));
  EXPECT_EQ(1, filter->geometryUpdates());
  EXPECT_TRUE(Blend(filter.get(), c));
  EXPECT_EQ(2, filter->geometryUpdates());
  // The square image now spans the wide frame's whole height.
  EXPECT_NEAR(1.0f, filter->imageTexCoords()[5], 1e-6);
  RunGl([&] { filter.reset(); });
}

TEST_F(ZyCImageBlendFilterTest, ImagesWithoutPixelsBlendNothing) {
  Picture frame(8, 8);
  for (Px& p : frame.px)
    p = {0.2f, 0.4f, 0.6f, 1};
  struct Case {
    const char* name;
    std::shared_ptr<zy_shim::UIImage> image;
  } const kCases[] = {
      {"no image", nullptr},
      {"zero-sized", zy_shim::UIImage::imageWithCGImage(nullptr)},
      {"odd-sized", testing_fx::MakeImage(Picture(3, 1))},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto filter = ZyCImageBlendFilter::initWithContext(
        context_, c.image, zy_shim::CGRectMake(0, 0, 1, 0));
    auto in = MakeFrame(frame);
    ASSERT_EQ(in, Blend(filter.get(), in));
    Picture got = Read(in);
    // The odd-sized image is transparent black: nothing shows either.
    EXPECT_LE(testing_fx::MaxDiff(frame, got, 4), 0.5);
    RunGl([&] { filter.reset(); });
  }
}

}  // namespace
}  // namespace mavel
