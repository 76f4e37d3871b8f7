#include "video/mac/Preprocess/zyc_custom_processor.h"

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "video/mac/Preprocess/test/preprocess_test_util.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_to_ns_data_converter.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"

namespace mavel {
namespace zyc_custom_processor_test {
namespace {

using testing_pre::PreprocessGlTest;
using zy_shim::CVPixelBufferRef;

class LambdaDelegate : public ZyCCustomVideoProcessDelegate {
 public:
  using Fn = std::function<void(const std::shared_ptr<ZyCVideoFrame>&,
                                const std::shared_ptr<ZyCVideoFrame>&)>;
  void onCustomProcessVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& src,
      const std::shared_ptr<ZyCVideoFrame>& dst) override {
    ++calls;
    if (fn)
      fn(src, dst);
  }
  Fn fn;
  int calls = 0;
};

class Sink : public ZyCVideoBindableObject {
 public:
  void processVideoFrameResult(
      const std::shared_ptr<ZyCVideoFrameResult>& result) override {
    results.push_back(result);
  }
  std::vector<std::shared_ptr<ZyCVideoFrameResult>> results;
};

std::vector<uint8_t> Bytes(CVPixelBufferRef buffer) {
  return ZyCPixelBufferToNSDataConverter::dataFromPixelBuffer(buffer).value_or(
      std::vector<uint8_t>{});
}

void FillBgra(CVPixelBufferRef buffer, uint8_t value) {
  zy_shim::CVPixelBufferLockBaseAddress(buffer, 0);
  auto* base =
      static_cast<uint8_t*>(zy_shim::CVPixelBufferGetBaseAddress(buffer));
  const size_t row = zy_shim::CVPixelBufferGetBytesPerRow(buffer);
  const ZyCSize size = ZyCVideoUtils::sizeOfPixelBuffer(buffer);
  for (size_t y = 0; y < static_cast<size_t>(size.height); ++y) {
    for (size_t x = 0; x < static_cast<size_t>(size.width) * 4; ++x)
      base[y * row + x] = value;
  }
  zy_shim::CVPixelBufferUnlockBaseAddress(buffer, 0);
}

// The application's writable view of a destination data frame.
std::vector<uint8_t>& DstBytes(const std::shared_ptr<ZyCVideoFrame>& dst) {
  return const_cast<std::vector<uint8_t>&>(*dst->dataFrame()->data());
}

class CustomProcessTest : public PreprocessGlTest {
 protected:
  void SetUp() override {
    PreprocessGlTest::SetUp();
    delegate_ = std::make_shared<LambdaDelegate>();
    sink_ = std::make_shared<Sink>();
  }
  void TearDown() override {
    if (context_) {
      RunGl([&] {
        rgb_.reset();
        filters_.clear();
      });
    }
    PreprocessGlTest::TearDown();
  }
  // An RGB frame as the chain has it: drawn by a YUV-to-RGB stage into a
  // frame buffer that shares its memory with a BGRA buffer.
  std::shared_ptr<ZyCVideoFrame> RgbFrame(size_t width,
                                          size_t height,
                                          uint8_t value = 80) {
    if (!rgb_)
      rgb_ = ZyCYuvToRgbFilter::initWithContext(context_);
    CVPixelBufferRef buffer =
        testing_gl::MakeSolidBgra(width, height, value, value, value);
    std::shared_ptr<ZyCVideoFrame> in =
        ZyCVideoFrame::initWithPixelBuffer(buffer, 55);
    zy_shim::CVPixelBufferRelease(buffer);
    std::shared_ptr<ZyCVideoFrame> out;
    RunGl([&] {
      rgb_->processVideoFrame(
          in, [&](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef) { out = f; });
    });
    EXPECT_TRUE(out);
    return out;
  }
  std::shared_ptr<ZyCCustomConvertFilter> Filter(uint64_t format,
                                                 uint64_t type) {
    auto filter = ZyCCustomConvertFilter::initWithContext(context_, delegate_,
                                                          format, type);
    filters_.push_back(filter);
    return filter;
  }
  // The frame through the filter; `completed` tells whether it completed.
  std::shared_ptr<ZyCVideoFrame> Convert(
      const std::shared_ptr<ZyCCustomConvertFilter>& filter,
      const std::shared_ptr<ZyCVideoFrame>& frame,
      bool* completed = nullptr) {
    std::shared_ptr<ZyCVideoFrame> out;
    bool done = false;
    RunGl([&] {
      filter->processVideoFrame(
          frame, [&](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef e) {
            EXPECT_FALSE(e);
            done = true;
            out = std::move(f);
          });
    });
    if (completed)
      *completed = done;
    return out;
  }

  std::shared_ptr<LambdaDelegate> delegate_;
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<ZyCYuvToRgbFilter> rgb_;
  std::vector<std::shared_ptr<ZyCCustomConvertFilter>> filters_;
};

TEST(CustomProcessConverterFactoryTest, PicksByBufferTypeThenFormat) {
  enum Kind { kTexture, kBgraData, kBgra, kYuvData, kYuv };
  struct Case {
    uint64_t type, format;
    Kind kind;
  } const kCases[] = {
      {3, 5, kTexture}, {3, 4, kTexture}, {2, 5, kBgraData}, {1, 5, kBgra},
      {0, 5, kBgra},    {2, 4, kYuvData}, {2, 2, kYuvData},  {1, 4, kYuv},
      {1, 2, kYuv},     {7, 1, kYuv},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.type << "/" << c.format);
    std::unique_ptr<ZyICustomProcessConverter> converter =
        ZyCCustomProcessConverterFactory::createConverterWithFormat(c.format,
                                                                    c.type);
    ZyICustomProcessConverter* p = converter.get();
    switch (c.kind) {
      case kTexture:
        EXPECT_TRUE(dynamic_cast<ZyCCustomProcessTextureConverter*>(p));
        break;
      case kBgraData:
        EXPECT_TRUE(dynamic_cast<ZyCCustomProcessBgraDataConverter*>(p));
        break;
      case kBgra:
        EXPECT_TRUE(dynamic_cast<ZyCCustomProcessBgraConverter*>(p));
        break;
      case kYuvData: {
        auto* yuv = dynamic_cast<ZyCCustomProcessYuvDataConverter*>(p);
        ASSERT_TRUE(yuv);
        EXPECT_EQ(yuv->format(), c.format);
        break;
      }
      case kYuv: {
        auto* yuv = dynamic_cast<ZyCCustomProcessYuvConverter*>(p);
        ASSERT_TRUE(yuv);
        EXPECT_EQ(yuv->format(), c.format);
        break;
      }
    }
    EXPECT_EQ(p->needsYuvInput(), c.kind == kYuvData || c.kind == kYuv);
  }
}

TEST_F(CustomProcessTest, BgraBuffersShareTheTexturesMemory) {
  std::shared_ptr<ZyCVideoFrame> frame = RgbFrame(64, 32);
  auto filter = Filter(ZyEVideoFormatBGRA, ZyECustomBufferTypePixelBuffer);
  CVPixelBufferRef incoming =
      frame->textureData()->frameBuffer()->renderPixelBuffer();
  CVPixelBufferRef given = nullptr;
  delegate_->fn = [&](const std::shared_ptr<ZyCVideoFrame>& src,
                      const std::shared_ptr<ZyCVideoFrame>& dst) {
    EXPECT_EQ(src->pixelBuffer(), incoming);
    EXPECT_EQ(src->pts(), 55u);
    given = dst->pixelBuffer();
    FillBgra(dst->pixelBuffer(), 200);
  };
  std::shared_ptr<ZyCVideoFrame> out = Convert(filter, frame);
  ASSERT_TRUE(out);
  ASSERT_TRUE(filter->dstBuffer());
  EXPECT_EQ(given, filter->dstBuffer()->renderPixelBuffer());
  EXPECT_EQ(out->textureData()->frameBuffer(), filter->dstBuffer());
  EXPECT_EQ(out->pts(), 55u);
  EXPECT_EQ(Bytes(given), std::vector<uint8_t>(64 * 32 * 4, 200));
}

TEST_F(CustomProcessTest, AnOwnBgraBufferIsCopiedOnlyWhenItFits) {
  struct Case {
    size_t width, height;
    zy_shim::OSType type;
    bool fits;
  } const kCases[] = {
      {1280, 720, zy_shim::kCVPixelFormatType_32BGRA, true},
      {640, 360, zy_shim::kCVPixelFormatType_32BGRA, false},
      {1280, 720, zy_shim::kCVPixelFormatType_420YpCbCr8Planar, false},
  };
  std::shared_ptr<ZyCVideoFrame> frame = RgbFrame(1280, 720);
  auto filter = Filter(ZyEVideoFormatBGRA, ZyECustomBufferTypePixelBuffer);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.width);
    CVPixelBufferRef own = nullptr;
    zy_shim::CVPixelBufferCreate(nullptr, c.width, c.height, c.type, nullptr,
                                 &own);
    if (c.type == zy_shim::kCVPixelFormatType_32BGRA)
      FillBgra(own, 33);
    delegate_->fn = [&](const std::shared_ptr<ZyCVideoFrame>&,
                        const std::shared_ptr<ZyCVideoFrame>& dst) {
      dst->setPixelBuffer(own);
    };
    bool completed = false;
    std::shared_ptr<ZyCVideoFrame> out = Convert(filter, frame, &completed);
    EXPECT_TRUE(completed);
    EXPECT_EQ(static_cast<bool>(out), c.fits);
    if (c.fits) {
      EXPECT_EQ(out->textureData()->frameBuffer(), filter->dstBuffer());
      EXPECT_EQ(Bytes(filter->dstBuffer()->renderPixelBuffer()),
                std::vector<uint8_t>(1280 * 720 * 4, 33));
    }
    zy_shim::CVPixelBufferRelease(own);
  }
}

TEST_F(CustomProcessTest, I420BytesOfAnUnalignedFrameAreCutToEight) {
  auto processor = ZyCCustomProcessor::initWithContext(
      context_, delegate_, ZyEVideoFormatI420VideoRange,
      ZyECustomBufferTypeData);
  ASSERT_TRUE(processor->rgbToYuvFilter());
  processor->bindTo(sink_);
  size_t srcLength = 0;
  delegate_->fn = [&](const std::shared_ptr<ZyCVideoFrame>& src,
                      const std::shared_ptr<ZyCVideoFrame>& dst) {
    EXPECT_EQ(src->width(), 720);
    EXPECT_EQ(src->height(), 1280);
    srcLength = src->dataFrame()->data()->size();
    EXPECT_EQ(DstBytes(dst).size(), srcLength);
    DstBytes(dst) = *src->dataFrame()->data();
  };
  std::shared_ptr<ZyCVideoFrame> frame = RgbFrame(724, 1280);
  RunGl([&] {
    processor->processVideoFrameResult(
        std::make_shared<ZyCVideoFrameResult>(frame, nullptr));
  });
  EXPECT_EQ(srcLength, 1382400u);
  ASSERT_EQ(sink_->results.size(), 1u);
  const std::shared_ptr<ZyCVideoFrame>& out = sink_->results[0]->videoFrame();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->type(), ZyEVideoFrameTypeTexture);
  EXPECT_EQ(out->width(), 720);
  EXPECT_EQ(out->height(), 1280);
  EXPECT_EQ(out->pts(), 55u);
  RunGl([&] { processor.reset(); });
}

TEST_F(CustomProcessTest, ResultsThatDoNotFitGiveNoFrameAndGoNoFurther) {
  struct Case {
    const char* what;
    uint64_t format, type;
    LambdaDelegate::Fn fn;
  } const kCases[] = {
      {"bgra bytes too short", ZyEVideoFormatBGRA, ZyECustomBufferTypeData,
       [](auto&, auto& dst) { DstBytes(dst).resize(10); }},
      {"bgra bytes too long", ZyEVideoFormatBGRA, ZyECustomBufferTypeData,
       [](auto&, auto& dst) { DstBytes(dst).resize(64 * 32 * 4 + 1); }},
      {"i420 bytes too short", ZyEVideoFormatI420VideoRange,
       ZyECustomBufferTypeData,
       [](auto&, auto& dst) { DstBytes(dst).pop_back(); }},
      {"i420 buffer of another size", ZyEVideoFormatI420VideoRange,
       ZyECustomBufferTypePixelBuffer,
       [](auto&, auto& dst) {
         CVPixelBufferRef other = ZyCVideoUtils::createPixelBufferWithFormat(
             ZyEVideoFormatI420VideoRange, {32, 16});
         dst->setPixelBuffer(other);
         zy_shim::CVPixelBufferRelease(other);
       }},
      {"no buffer at all", ZyEVideoFormatBGRA, ZyECustomBufferTypePixelBuffer,
       [](auto&, auto& dst) { dst->setPixelBuffer(nullptr); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto processor = ZyCCustomProcessor::initWithContext(context_, delegate_,
                                                         c.format, c.type);
    auto sink = std::make_shared<Sink>();
    processor->bindTo(sink);
    delegate_->fn = c.fn;
    const int before = delegate_->calls;
    std::shared_ptr<ZyCVideoFrame> frame = RgbFrame(64, 32);
    RunGl([&] {
      processor->processVideoFrameResult(
          std::make_shared<ZyCVideoFrameResult>(frame, nullptr));
    });
    EXPECT_EQ(delegate_->calls, before + 1);
    EXPECT_TRUE(sink->results.empty());
    // The convert stage itself completes with neither frame nor error.
    std::shared_ptr<ZyCVideoFrame> input = frame;
    if (processor->rgbToYuvFilter()) {
      CVPixelBufferRef yuv = ZyCVideoUtils::createPixelBufferWithFormat(
          static_cast<int>(c.format), {64, 32});
      input = ZyCVideoFrame::initWithPixelBuffer(yuv, 9);
      zy_shim::CVPixelBufferRelease(yuv);
    }
    bool completed = false;
    EXPECT_FALSE(Convert(processor->convertFilter(), input, &completed));
    EXPECT_TRUE(completed);
    RunGl([&] { processor.reset(); });
  }
}

TEST_F(CustomProcessTest, BuffersAreKeptUntilTheSizeChanges) {
  struct Case {
    uint64_t format;
  } const kCases[] = {{ZyEVideoFormatI420VideoRange},
                      {ZyEVideoFormatNV12VideoRange}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.format);
    auto filter = Filter(c.format, ZyECustomBufferTypeData);
    auto* converter =
        static_cast<ZyCCustomProcessYuvDataConverter*>(filter->converter());
    delegate_->fn = nullptr;
    auto frameOf = [&](double w, double h) {
      CVPixelBufferRef b = ZyCVideoUtils::createPixelBufferWithFormat(
          static_cast<int>(c.format), {w, h});
      std::shared_ptr<ZyCVideoFrame> f =
          ZyCVideoFrame::initWithPixelBuffer(b, 1);
      zy_shim::CVPixelBufferRelease(b);
      return f;
    };
    ASSERT_TRUE(Convert(filter, frameOf(64, 32)));
    const ZyCMutableData src = converter->srcData();
    const ZyCMutableData dst = converter->dstData();
    CVPixelBufferRef buffer = converter->dstBuffer();
    ASSERT_TRUE(src && dst && buffer);
    ASSERT_TRUE(Convert(filter, frameOf(64, 32)));
    EXPECT_EQ(converter->srcData(), src);
    EXPECT_EQ(converter->dstData(), dst);
    EXPECT_EQ(converter->dstBuffer(), buffer);
    ASSERT_TRUE(Convert(filter, frameOf(32, 16)));
    EXPECT_NE(converter->srcData(), src);
    EXPECT_NE(converter->dstData(), dst);
    EXPECT_EQ(converter->srcData()->size(), 32u * 16 * 3 / 2);
    EXPECT_EQ(ZyCVideoUtils::sizeOfPixelBuffer(converter->dstBuffer()),
              (ZyCSize{32, 16}));
  }
  // BGRA bytes likewise.
  auto filter = Filter(ZyEVideoFormatBGRA, ZyECustomBufferTypeData);
  auto* converter =
      static_cast<ZyCCustomProcessBgraDataConverter*>(filter->converter());
  ASSERT_TRUE(Convert(filter, RgbFrame(64, 32)));
  const ZyCMutableData src = converter->srcData();
  ASSERT_TRUE(Convert(filter, RgbFrame(64, 32)));
  EXPECT_EQ(converter->srcData(), src);
  EXPECT_EQ(src->size(), 64u * 32 * 4);
  ASSERT_TRUE(Convert(filter, RgbFrame(32, 32)));
  EXPECT_NE(converter->srcData(), src);
}

TEST_F(CustomProcessTest, ATextureLeftInPlacePassesAnotherIsDrawn) {
  auto processor = ZyCCustomProcessor::initWithContext(
      context_, delegate_, ZyEVideoFormatBGRA, ZyECustomBufferTypeTexture);
  EXPECT_FALSE(processor->rgbToYuvFilter());
  processor->bindTo(sink_);
  // A frame buffer of its own: the chain reuses its stages' buffers.
  std::shared_ptr<ZyCVideoFrame> other =
      MakeRgbFrame(std::vector<uint8_t>(64 * 32 * 4, 10), 64, 32);
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    delegate_->fn = [&](const std::shared_ptr<ZyCVideoFrame>& src,
                        const std::shared_ptr<ZyCVideoFrame>& dst) {
      if (replace) {
        dst->textureData()->setTexture(other->textureData()->texture());
        return;
      }
      dst->textureData()->frameBuffer()->activate();
      glClearColor(1, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    };
    sink_->results.clear();
    std::shared_ptr<ZyCVideoFrame> frame = RgbFrame(64, 32);
    RunGl([&] {
      processor->processVideoFrameResult(
          std::make_shared<ZyCVideoFrameResult>(frame, nullptr));
    });
    ASSERT_EQ(sink_->results.size(), 1u);
    const std::shared_ptr<ZyCVideoFrame>& out = sink_->results[0]->videoFrame();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->textureData()->frameBuffer(),
              replace ? processor->yuvToRgbFilter()->frameBuffer()
                      : processor->convertFilter()->dstBuffer());
    const std::vector<uint8_t> rgba = ReadRgba(out);
    ASSERT_FALSE(rgba.empty());
    EXPECT_EQ(rgba[0], replace ? 10 : 255);
  }
  RunGl([&] { processor.reset(); });
}

}  // namespace
}  // namespace zyc_custom_processor_test
}  // namespace mavel
