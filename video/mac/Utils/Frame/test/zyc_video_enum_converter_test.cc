/*
 * Runs each enum converter over a table of inputs and expected outputs, including values it has no
 * mapping for, to pin down the fallback. Fallbacks differ: an unmatched angle gives 0, an
 * unmatched engine format gives -1, and an unmatched home orientation gives 2.
 */
#include "video/mac/Utils/Frame/zyc_video_enum_converter.h"

#include <vector>

#include <gtest/gtest.h>

namespace mavel {
namespace zyc_video_enum_converter_test {
namespace {

struct Case {
  int in;
  int out;
};

TEST(ZyCVideoEnumConverterTest, EachTableAndItsOtherwise) {
  struct Table {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. They cast results to
    // int where needed, so converters with different return types fit one table.
    int (*convert)(int);
    std::vector<Case> cases;
  };
  // The two format tables are not inverses: 1 and 2 both become NV12, but NV12 goes back to 2, and
  // I420 likewise goes back to 4 and never 3.
  const Table kTables[] = {
      {"convertAngleToRotation",
       [](int v) { return convertAngleToRotation(v); },
       {{0, 0}, {90, 1}, {180, 2}, {270, 3}, {45, 0}, {-90, 0}, {360, 0}}},
      {"convertZyEFormatToPixelFormat",
       [](int v) { return static_cast<int>(convertZyEFormatToPixelFormat(v)); },
       {{0, -1},
        {1, video::kPixelFormatNV12},
        {2, video::kPixelFormatNV12},
        {3, video::kPixelFormatI420},
        {4, video::kPixelFormatI420},
        {5, video::kPixelFormatBGRA},
        {6, -1},
        {7, -1}}},
      {"convertPixelFormat",
       [](int v) { return static_cast<int>(convertPixelFormat(v)); },
       {{video::kPixelFormatI420, 4},
        {video::kPixelFormatNV12, 2},
        {video::kPixelFormatRGBA, 6},
        {video::kPixelFormatBGRA, 5},
        {video::kPixelFormatUnknown, 0},
        {video::kPixelFormatNV21, 0},
        {video::kPixelFormatH264, 0}}},
      {"convertBufferType",
       [](int v) { return convertBufferType(v); },
       {{video::kBufferTypePixelBuffer, 1},
        {video::kBufferTypeTexture2D, 3},
        {video::kBufferTypeTextureExternalOES, 3},
        {video::kBufferTypeByteArray, 3},
        {video::kBufferTypeTextureMetal, 3},
        {video::kBufferTypeByteBuffer, 2},
        {99, 2}}},
      {"convertHomeOrientation",
       [](int v) { return convertHomeOrientation(v); },
       {{1, 4}, {2, 3}, {3, 1}, {0, 2}, {4, 2}, {-1, 2}}},
  };
  for (const Table& t : kTables) {
    for (const Case& c : t.cases) {
      // The table name and input are added to the message, since the line number is the same for
      // each row.
      EXPECT_EQ(t.convert(c.in), c.out) << t.name << "(" << c.in << ")";
    }
  }
}

}  // namespace
}  // namespace zyc_video_enum_converter_test
}  // namespace mavel
