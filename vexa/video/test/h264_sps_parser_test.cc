/*
 * Checks that the H.264 SPS parser reports the right picture size, using headers assembled bit by
 * bit and streams encoded by ffmpeg. BuildSps turns a set of fields into bytes through BitWriter,
 * in the order the H.264 syntax demands. The tests cover sizes worked out by hand, refused input
 * that must leave the last good size in place, and agreement with ffprobe.
 */
#include "vexa/video/h264_sps_parser.h"

#include <stdint.h>

#include <string>
#include <vector>

#include "base/files/test/temp_tree.h"
#include "gtest/gtest.h"
#include "testing/peer_process.h"

namespace vexa {
namespace {

// Writes SPS fields bit by bit, after a start code and the SPS NAL header.
class BitWriter {
 public:
  BitWriter() : bytes_{0, 0, 0, 1, 0x67} {}
  // Writes the low count bits of value, highest first.
  void Bits(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i)
      Bit((value >> i) & 1);
  }
  void Bit(uint64_t bit) {
    // used_ is the number of bits taken in the last byte; 0 means that the next bit opens a new
    // one. Fresh bytes are zero, so only set bits need writing.
    if (used_ == 0)
      bytes_.push_back(0);
    if (bit)
      bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
    used_ = (used_ + 1) % 8;
  }
  // Exp-Golomb code: value + 1 in binary, preceded by one zero for each bit after its leading one.
  // For 4 this is 5, or 101, written as 00101.
  void Ue(uint64_t value) {
    const uint64_t v = value + 1;
    int bits = 0;
    while ((v >> bits) > 1)
      ++bits;
    Bits(0, bits);
    Bits(v, bits + 1);
  }
  // Maps signed values to unsigned codes: 1 becomes 1, -1 becomes 2, 2 becomes 3 and -8 becomes
  // 16.
  void Se(int64_t value) {
    Ue(value > 0 ? static_cast<uint64_t>(2 * value - 1)
                 : static_cast<uint64_t>(-2 * value));
  }
  // Ends the header; the unused bits of the last byte remain zero. Call it once, after the last
  // field.
  std::vector<uint8_t> Done() {
    Bit(1);  // rbsp stop bit
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

// The defaults describe 80 by 45 macroblocks of 16 samples, which is 1280x720 without cropping.
// Crop values are in units that depend on the chroma format and on interlacing, not in pixels.
struct SpsFields {
  int profile = 66;
  int chroma = 1;
  bool scaling = false;
  int poc_type = 0;
  uint64_t width_mbs = 80, height_units = 45;
  bool frame_mbs_only = true;
  bool crop = false;
  uint64_t left = 0, right = 0, top = 0, bottom = 0;
};

// Each field must be written even when its value is of no interest, because one absent bit would
// shift everything after it, including the size.
std::vector<uint8_t> BuildSps(const SpsFields& f) {
  BitWriter w;
  w.Bits(static_cast<uint64_t>(f.profile), 8);
  w.Bits(0, 8);
  w.Bits(31, 8);
  w.Ue(0);
  // The chroma format and scaling lists exist only for the high profiles. Of those, the tests use
  // these two, so another high profile would need adding here.
  if (f.profile == 100 || f.profile == 244) {
    w.Ue(static_cast<uint64_t>(f.chroma));
    // The separate colour plane flag is present only for 4:4:4.
    if (f.chroma == 3)
      w.Bit(0);
    w.Ue(0);
    w.Ue(0);
    w.Bit(0);
    w.Bit(f.scaling);
    if (f.scaling) {
      // List 0 present: a delta of -8 makes next 0 at once; the rest absent.
      w.Bit(1);
      w.Se(-8);
      // List 6 (64 entries): deltas 1, then -9 to reach 0.
      for (int l = 1; l < (f.chroma == 3 ? 12 : 8); ++l) {
        // Scales start at 8, so the deltas lead to 9 and then 0. A zero ends the list after two
        // codes; a parser that went on to read 64 would lose its place.
        w.Bit(l == 6);
        if (l == 6) {
          w.Se(1);
          w.Se(-9);
        }
      }
    }
  }
  w.Ue(0);
  w.Ue(static_cast<uint64_t>(f.poc_type));
  if (f.poc_type == 0) {
    // Type 1 carries a flag, two offsets, a count and then that many offsets, so the 2 must match
    // the two values after it. Type 2 adds no fields.
    w.Ue(2);
  } else if (f.poc_type == 1) {
    w.Bit(0);
    w.Se(-3);
    w.Se(2);
    w.Ue(2);
    w.Se(1);
    w.Se(-1);
  }
  w.Ue(4);
  w.Bit(0);
  // Width and height are coded minus one, so neither may be 0 here.
  w.Ue(f.width_mbs - 1);
  w.Ue(f.height_units - 1);
  w.Bit(f.frame_mbs_only);
  // This extra flag is present only when field coding is allowed. Each height unit then covers two
  // macroblock rows.
  if (!f.frame_mbs_only)
    w.Bit(1);
  w.Bit(1);
  w.Bit(f.crop);
  if (f.crop) {
    w.Ue(f.left);
    w.Ue(f.right);
    w.Ue(f.top);
    w.Ue(f.bottom);
  }
  w.Bit(0);
  return w.Done();
}

// Expected sizes are the macroblock area minus the crop. For 1080p, 68 * 16 = 1088 less 4 * 2
// gives 1080. Interlaced, 34 * 2 * 16 is also 1088, but a crop unit is 4 rows, so 2 units suffice.
// For 4:2:2, 320 - 1 * 2 = 318 and 192 - 4 = 188.
TEST(H264SpsParserTest, HandBuiltSizes) {
  struct Case {
    const char* name;
    SpsFields fields;
    int width, height;
  } const kCases[] = {
      {"baseline 720p", {}, 1280, 720},
      {"high 1080p bottom crop",
       {.profile = 100,
        .width_mbs = 120,
        .height_units = 68,
        .crop = true,
        .bottom = 4},
       1920,
       1080},
      {"poc type 1", {.poc_type = 1}, 1280, 720},
      {"poc type 2", {.poc_type = 2}, 1280, 720},
      {"scaling lists",
       {.profile = 100, .scaling = true, .width_mbs = 40, .height_units = 30},
       640,
       480},
      {"4:4:4 crop counts single samples",
       {.profile = 244,
        .chroma = 3,
        .width_mbs = 63,
        .height_units = 36,
        .crop = true,
        .right = 8,
        .bottom = 14},
       1000,
       562},
      {"4:2:2 crop counts two columns, one row",
       {.profile = 244,
        .chroma = 2,
        .width_mbs = 20,
        .height_units = 12,
        .crop = true,
        .left = 1,
        .bottom = 4},
       318,
       188},
      {"gray crop counts single samples",
       {.profile = 100,
        .chroma = 0,
        .width_mbs = 20,
        .height_units = 12,
        .crop = true,
        .right = 3,
        .top = 1},
       317,
       191},
      {"interlaced 1080i",
       {.profile = 100,
        .width_mbs = 120,
        .height_units = 34,
        .frame_mbs_only = false,
        .crop = true,
        .bottom = 2},
       1920,
       1080},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> sps = BuildSps(c.fields);
    H264SpsParser parser;
    EXPECT_TRUE(parser.Parse(sps.data(), static_cast<unsigned>(sps.size())));
    EXPECT_EQ(parser.GetWidth(), c.width);
    EXPECT_EQ(parser.GetHeight(), c.height);
  }
}

// One parser is used throughout, so a refusal that stored a partial result would show up as a size
// other than 1280x720.
TEST(H264SpsParserTest, RefusesWithoutChangingTheLastSize) {
  H264SpsParser parser;
  const std::vector<uint8_t> good = BuildSps({});
  ASSERT_TRUE(parser.Parse(good.data(), static_cast<unsigned>(good.size())));

  std::vector<std::vector<uint8_t>> bad;
  // Chroma format codes end at 3.
  bad.push_back(BuildSps({.profile = 100, .chroma = 4}));
  // Cropped away entirely.
  bad.push_back(BuildSps({.width_mbs = 1, .crop = true, .left = 8}));
  // Width past int.
  bad.push_back(BuildSps({.width_mbs = uint64_t{1} << 30}));
  // Cut short.
  std::vector<uint8_t> cut = good;
  // The good header has 65 bits after the NAL byte, in 9 bytes. Dropping three leaves 48 bits, one
  // short of the end of the width code.
  cut.resize(cut.size() - 3);
  bad.push_back(cut);
  // An access-unit delimiter first.
  std::vector<uint8_t> aud = {0, 0, 0, 1, 0x09, 0xf0};
  // A valid SPS follows the delimiter, so the refusal shows that the parser does not search past
  // the first NAL unit.
  aud.insert(aud.end(), good.begin(), good.end());
  bad.push_back(aud);
  // No start code end.
  bad.push_back({0, 0, 0});
  bad.push_back({});
  // 33 leading zeros.
  bad.push_back({0, 0, 1, 0x67, 66, 0, 31, 0, 0, 0, 0, 0, 0xff});
  for (size_t i = 0; i < bad.size(); ++i) {
    EXPECT_FALSE(
        parser.Parse(bad[i].data(), static_cast<unsigned>(bad[i].size())))
        << i;
    EXPECT_EQ(parser.GetWidth(), 1280) << i;
    EXPECT_EQ(parser.GetHeight(), 720) << i;
  }
}

// ffmpeg's own streams, read against ffprobe's view of them.
TEST(H264SpsParserTest, FfmpegStreams) {
  // Both programs are needed, one to encode and one to supply the expected size.
  if (!mav_testing::ProgramExists("ffmpeg") ||
      !mav_testing::ProgramExists("ffprobe"))
    GTEST_SKIP() << "ffmpeg not installed";
  struct Case {
    const char* name;
    const char* size;
    const char* options;
    bool parses;
  } const kCases[] = {
      {"420 cropped", "1000x562", "-pix_fmt yuv420p", true},
      {"422", "1000x562", "-pix_fmt yuv422p", true},
      {"444", "1000x562", "-pix_fmt yuv444p", true},
      {"gray", "1000x562", "-pix_fmt gray", true},
      {"interlaced", "1920x1080", "-pix_fmt yuv420p -flags +ildct+ilme", true},
      {"delimiter first", "640x360",
       "-pix_fmt yuv420p -bsf:v h264_metadata=aud=insert", false},
  };
  mav_base::test::TempTree dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.root().value() + "/s.h264";
    const std::string probe = dir.root().value() + "/probe.txt";
    // All cases write to the same path, so -y is needed to overwrite the stream of the previous
    // case. One frame is enough, as the SPS comes at the start.
    ASSERT_TRUE(mav_testing::RunQuiet(
        std::string("ffmpeg -nostdin -y -f lavfi -i testsrc=size=") + c.size +
        ":rate=25 -frames:v 1 -c:v libx264 " + c.options + " -f h264 '" + out +
        "'"));
    ASSERT_TRUE(mav_testing::RunQuiet(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height -of csv=p=0:s=x -o '" +
        probe + "' '" + out + "'"));
    std::string expected = mav_testing::ReadFile(probe);
    // ffprobe ends its line with a newline, which would make the comparison with the plain WxH
    // text fail.
    while (!expected.empty() &&
           (expected.back() == '\n' || expected.back() == '\r'))
      expected.pop_back();
    const std::string bytes = mav_testing::ReadFile(out);
    H264SpsParser parser;
    const bool ok =
        parser.Parse(reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<unsigned>(bytes.size()));
    EXPECT_EQ(ok, c.parses);
    if (c.parses) {
      EXPECT_EQ(std::to_string(parser.GetWidth()) + "x" +
                    std::to_string(parser.GetHeight()),
                expected);
    }
  }
}

}  // namespace
}  // namespace vexa
