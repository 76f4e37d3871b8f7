#include "video/mac/Preprocess/zyc_lookup_filter.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include "video/mac/Preprocess/test/effect_test_util.h"

namespace mavel {
namespace {

using testing_fx::EffectTest;
using testing_fx::Picture;
using testing_fx::Px;
using Colour = std::function<Px(int r, int g, int b)>;  // Grid points 0..63.

// The 512x512 table of a colour map given on the 64-point grid.
Picture Table(const Colour& f) {
  Picture t(512, 512);
  for (int n = 0; n < 64; ++n) {
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x)
        t.at((n % 8) * 64 + x, (n / 8) * 64 + y) = f(x, y, n);
    }
  }
  return testing_fx::Quantize(t);
}

Px Identity(int r, int g, int b) {
  return {r / 63.0f, g / 63.0f, b / 63.0f, 1};
}

Px Warm(int r, int g, int b) {
  const float fr = r / 63.0f, fg = g / 63.0f, fb = b / 63.0f;
  return {std::min(1.0f, 0.9f * fr + 0.1f * fg), fg * fg * 0.8f + 0.1f,
          0.5f * fb + 0.3f * fr, 1};
}

// The table's two tile reads mixed by blue, then mixed with the input.
Px Lookup(const Picture& table, Px c, double intensity) {
  const double b = c[2] * 63;
  auto at = [&](double n) {
    const double row = floor(n / 8), col = n - 8 * row;
    const double x = col * 0.125 + 0.5 / 512 + (0.125 - 1.0 / 512) * c[0];
    const double y = row * 0.125 + 0.5 / 512 + (0.125 - 1.0 / 512) * c[1];
    return testing_fx::Sample(table, x, y);
  };
  const Px lo = at(floor(b)), hi = at(ceil(b));
  const double f = b - floor(b);
  Px out = c;
  for (int k = 0; k < 3; ++k) {
    const double t = lo[k] + (hi[k] - lo[k]) * f;
    out[k] = static_cast<float>(c[k] + (t - c[k]) * intensity);
  }
  return out;
}

class ZyCLookupFilterTest : public EffectTest {
 protected:
  std::shared_ptr<ZyCVideoFrame> Run(ZyCLookupFilter* filter,
                                     const std::shared_ptr<ZyCVideoFrame>& in) {
    std::shared_ptr<ZyCVideoFrame> out;
    RunGl([&] {
      filter->processVideoFrame(
          in, [&](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef) { out = f; });
    });
    return out;
  }
  Picture Expected(const Picture& in,
                   const std::function<Px(int x, Px c)>& per_pixel) {
    Picture out = in;
    for (int y = 0; y < in.height; ++y) {
      for (int x = 0; x < in.width; ++x)
        out.at(x, y) = per_pixel(x, in.at(x, y));
    }
    return out;
  }
  void Drop(std::shared_ptr<ZyCLookupFilter>* filter) {
    RunGl([&] { filter->reset(); });
  }
};

TEST_F(ZyCLookupFilterTest, TilesByBlueAndTexelCentresByRedAndGreen) {
  // Tile n carries n/63 in red; inside a tile the first and last texel of
  // each axis stand out, so a read off their centres shows.
  auto edge = [](int i) { return i == 0 ? 0.1f : i == 63 ? 0.9f : 0.5f; };
  const Picture table = Table([&](int r, int g, int n) {
    return Px{n / 63.0f, edge(r), edge(g), 1};
  });
  auto filter =
      ZyCLookupFilter::initWithContext(context_, testing_fx::MakeImage(table));
  ASSERT_TRUE(filter);
  struct Case {
    uint8_t r, g, b;
    float want_r, want_g, want_b;
  } const kCases[] = {
      {0, 0, 255, 1, 0.1f, 0.1f},                      // Tile 63, first texels.
      {255, 255, 255, 1, 0.9f, 0.9f},                  // Tile 63, last texels.
      {255, 0, 0, 0, 0.9f, 0.1f},                      // Tile 0.
      {0, 255, 128, (31 + 0.6235f) / 63, 0.1f, 0.9f},  // Tiles 31 and 32.
  };
  Picture in(4, 1);
  for (int i = 0; i < 4; ++i) {
    in.px[i] = {kCases[i].r / 255.0f, kCases[i].g / 255.0f,
                kCases[i].b / 255.0f, 1};
  }
  Picture got = Read(Run(filter.get(), MakeFrame(in)));
  ASSERT_EQ(4, got.width);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(kCases[i].want_r, got.px[i][0], 1.5 / 255);
    EXPECT_NEAR(kCases[i].want_g, got.px[i][1], 1.5 / 255);
    EXPECT_NEAR(kCases[i].want_b, got.px[i][2], 1.5 / 255);
  }
  Drop(&filter);
}

TEST_F(ZyCLookupFilterTest, SingleTableMixesByIntensity) {
  const Picture table = Table(Warm);
  const Picture identity = Table(Identity);
  Picture in = testing_fx::Fixture(32, 16);
  for (Px& p : in.px)
    p[3] = 0.6f;
  in = testing_fx::Quantize(in);
  struct Case {
    const char* name;
    const Picture* table;
    double intensity;
    double tolerance;
  } const kCases[] = {
      {"full", &table, 1, 1.5},
      {"0.3", &table, 0.3, 1.5},
      {"identity", &identity, 1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto filter = ZyCLookupFilter::initWithContext(
        context_, testing_fx::MakeImage(*c.table));
    ASSERT_TRUE(filter);
    filter->setLeftIntensity(c.intensity);
    auto frame = MakeFrame(in);
    auto out = Run(filter.get(), frame);
    ASSERT_TRUE(out);
    EXPECT_NE(frame, out);
    EXPECT_EQ(frame->pts(), out->pts());
    Picture want = Expected(
        in, [&](int, Px p) { return Lookup(*c.table, p, c.intensity); });
    EXPECT_LE(testing_fx::MaxDiff(want, Read(out), 4), c.tolerance);
    if (c.table == &identity) {
      EXPECT_LE(testing_fx::MaxDiff(in, Read(out), 4), 1.0);
    }
    Drop(&filter);
  }
}

TEST_F(ZyCLookupFilterTest, NoIntensityPassesTheFrameWithoutDrawing) {
  auto single = ZyCLookupFilter::initWithContext(
      context_, testing_fx::MakeImage(Table(Warm)));
  single->setLeftIntensity(0);
  auto group = ZyCLookupFilter::initWithContext(
      context_, testing_fx::MakeImage(Table(Warm)), nullptr, 0.3f);
  group->setLeftIntensity(0);
  group->setRightIntensity(0);
  for (ZyCLookupFilter* f : {single.get(), group.get()}) {
    auto frame = MakeFrame(Picture(4, 4));
    EXPECT_EQ(frame, Run(f, frame));
    RunGl([&] { EXPECT_EQ(ZyCSize{}, f->frameBuffer()->size()); });
  }
  Drop(&single);
  Drop(&group);
}

TEST_F(ZyCLookupFilterTest, GroupSplitsAtTheRatio) {
  const Picture left = Table(Warm);
  const Picture right = Table([](int r, int g, int b) {
    return Px{1 - r / 63.0f, 1 - g / 63.0f, b / 63.0f, 1};
  });
  // Four columns: the second pixel's centre is x = 0.375 exactly, on the
  // line (a power-of-two width keeps the coordinate exact).
  Picture in = testing_fx::Fixture(4, 3);
  struct Case {
    const char* name;
    bool has_left, has_right;
  } const kCases[] = {{"both", true, true},
                      {"left only", true, false},
                      {"right only", false, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto filter = ZyCLookupFilter::initWithContext(
        context_, c.has_left ? testing_fx::MakeImage(left) : nullptr,
        c.has_right ? testing_fx::MakeImage(right) : nullptr, 0.375f);
    ASSERT_TRUE(filter);
    EXPECT_EQ(c.has_left, filter->enableFilter1());
    EXPECT_EQ(c.has_right, filter->enableFilter2());
    filter->setRightIntensity(0.5);
    Picture want = Expected(in, [&](int x, Px p) {
      const bool is_left = (x + 0.5) / 4 <= 0.375;
      if (is_left)
        return c.has_left ? Lookup(left, p, 1) : p;
      return c.has_right ? Lookup(right, p, 0.5) : p;
    });
    EXPECT_LE(
        testing_fx::MaxDiff(want, Read(Run(filter.get(), MakeFrame(in))), 4),
        1.5);
    Drop(&filter);
  }
}

TEST_F(ZyCLookupFilterTest, BadTablesMakeNoFilter) {
  const auto good = testing_fx::MakeImage(Table(Identity));
  const auto odd = testing_fx::MakeImage(Picture(511, 512));
  const auto small = testing_fx::MakeImage(Picture(64, 64));
  EXPECT_FALSE(ZyCLookupFilter::initWithContext(context_, nullptr));
  EXPECT_FALSE(ZyCLookupFilter::initWithContext(
      context_, zy_shim::UIImage::imageWithCGImage(nullptr)));
  EXPECT_FALSE(ZyCLookupFilter::initWithContext(context_, odd));
  EXPECT_FALSE(ZyCLookupFilter::initWithContext(context_, small));
  EXPECT_FALSE(
      ZyCLookupFilter::initWithContext(context_, nullptr, nullptr, 0.5f));
  EXPECT_FALSE(ZyCLookupFilter::initWithContext(context_, good, odd, 0.5f));
  auto made = ZyCLookupFilter::initWithContext(context_, good);
  EXPECT_TRUE(made);
  Drop(&made);
}

// ffmpeg's trilinear 3-D lookup over the same table as a 64-point cube.
TEST_F(ZyCLookupFilterTest, AgreesWithFfmpegLut3d) {
  if (system("ffmpeg -version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ffmpeg not installed";
  const Picture table = Table(Warm);
  const Picture in = testing_fx::Fixture(64, 64);
  char dir_template[] = "/tmp/lut3d_test_XXXXXX";
  const char* dir = mkdtemp(dir_template);
  ASSERT_TRUE(dir);
  const std::string cube = std::string(dir) + "/t.cube";
  const std::string raw_in = std::string(dir) + "/in.rgba";
  const std::string raw_out = std::string(dir) + "/out.rgba";
  {
    std::ofstream f(cube);
    f << "LUT_3D_SIZE 64\n";
    // Red runs fastest, then green, then blue.
    for (int b = 0; b < 64; ++b) {
      for (int g = 0; g < 64; ++g) {
        for (int r = 0; r < 64; ++r) {
          const Px& p = table.at((b % 8) * 64 + r, (b / 8) * 64 + g);
          f << p[0] << " " << p[1] << " " << p[2] << "\n";
        }
      }
    }
    const std::vector<uint8_t> bytes = testing_fx::ToBytes(in);
    std::ofstream(raw_in, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  const std::string command =
      "ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s 64x64 -i " + raw_in +
      " -vf lut3d=file=" + cube +
      ":interp=trilinear -f rawvideo -pix_fmt rgba " + raw_out;
  ASSERT_EQ(0, system(command.c_str()));
  std::ifstream result(raw_out, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(result)),
                             std::istreambuf_iterator<char>());
  ASSERT_EQ(64u * 64 * 4, bytes.size());
  auto filter =
      ZyCLookupFilter::initWithContext(context_, testing_fx::MakeImage(table));
  Picture got = Read(Run(filter.get(), MakeFrame(in)));
  EXPECT_LE(testing_fx::MaxDiff(testing_fx::FromBytes(bytes, 64, 64), got),
            3.0);
  Drop(&filter);
  unlink(cube.c_str());
  unlink(raw_in.c_str());
  unlink(raw_out.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace mavel
