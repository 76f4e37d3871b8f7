// CPU models of the beauty passes, step by step as their formulas give
// them, each pass stored as an RGBA8 target would store it, and the
// fixture of the styles' filters on the test's GL context.
#ifndef VIDEO_MAC_PREPROCESS_TEST_BEAUTY_MODEL_H_
#define VIDEO_MAC_PREPROCESS_TEST_BEAUTY_MODEL_H_

#include <memory>

#include "video/mac/Preprocess/test/effect_test_util.h"

namespace mavel {
namespace testing_fx {

struct Levels {
  float beauty = 0;
  float whiteness = 0;
  float ruddiness = 0;
};

// The four-neighbour sharpening weighted by the input's alpha.
Picture SharpModel(const Picture& in, double sharpness);
// Style 0 at full size (inputs whose long side is under 960); `mixed`, if
// given, takes the mix pass's result.
Picture SmoothModel(const Picture& in,
                    const Levels& levels,
                    Picture* mixed = nullptr);
// The sharpening strength style 0 gives a level on a picture of that size.
double SmoothSharpness(const Picture& in, const Levels& levels);
// Style 1, with or without the sharpening pass.
Picture SoftModel(const Picture& in, const Levels& levels, bool sharpen);
// Style 2 for inputs whose short side is at most 360.
Picture LumoModel(const Picture& in, const Levels& levels);

// A style's filter, made on the GL context (when there is one) and
// released on the GL queue.
template <typename Filter>
class BeautyFilterTest : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    if (context_)
      filter_ = std::make_shared<Filter>(context_);
  }
  void TearDown() override {
    if (context_)
      RunGl([&] { filter_.reset(); });
    EffectTest::TearDown();
  }
  // One picture through the filter at `l`.
  std::shared_ptr<ZyCVideoFrame> Process(const Picture& in, const Levels& l) {
    filter_->setBeautyLevel(l.beauty);
    filter_->setWhitenessLevel(l.whiteness);
    filter_->setRuddinessLevel(l.ruddiness);
    auto frame = MakeFrame(in);
    std::shared_ptr<ZyCVideoFrame> out;
    RunGl([&] { out = filter_->processVideoFrame(frame); });
    return out;
  }

  std::shared_ptr<Filter> filter_;
};

}  // namespace testing_fx
}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_TEST_BEAUTY_MODEL_H_
