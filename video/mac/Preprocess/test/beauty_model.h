// CPU models of the beauty passes, step by step as their formulas give
// them, each pass stored as an RGBA8 target would store it.
#ifndef VIDEO_MAC_PREPROCESS_TEST_BEAUTY_MODEL_H_
#define VIDEO_MAC_PREPROCESS_TEST_BEAUTY_MODEL_H_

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

}  // namespace testing_fx
}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_TEST_BEAUTY_MODEL_H_
