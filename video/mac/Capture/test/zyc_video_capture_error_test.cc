#include "video/mac/Capture/zyc_video_capture_error.h"

#include "gtest/gtest.h"

namespace mavel {
namespace {

TEST(ZyCVideoCaptureErrorTest, CodesOfTheCaptureDomain) {
  struct Case {
    ZyCErrorRef error;
    long code;
  } const kCases[] = {
      {ZyCVideoCaptureError::noDevice(), 4001},
      {ZyCVideoCaptureError::unauthorized(), 4002},
      {ZyCVideoCaptureError::captureFrameFailed(), 4003},
      {ZyCVideoCaptureError::screenCaptureStartFailed(), 4004},
      {ZyCVideoCaptureError::screenInterrupted(), 4004},
      {ZyCVideoCaptureError::errorWithCode(-7), -7},
  };
  for (const auto& c : kCases) {
    ASSERT_TRUE(c.error);
    EXPECT_EQ(c.error->domain, "com.mavel.error.capture");
    EXPECT_EQ(c.error->code, c.code);
    EXPECT_TRUE(c.error->localizedDescription.empty());
  }
}

TEST(ZyCVideoCaptureErrorTest, SameDomainAndCodeAreTheSameError) {
  EXPECT_NE(ZyCVideoCaptureError::noDevice(), ZyCVideoCaptureError::noDevice());
  EXPECT_TRUE(ZyCVideoCaptureError::isEqual(
      ZyCVideoCaptureError::screenInterrupted(),
      ZyCVideoCaptureError::screenCaptureStartFailed()));
  EXPECT_TRUE(
      ZyCVideoCaptureError::isEqual(ZyCVideoCaptureError::errorWithCode(4002),
                                    ZyCVideoCaptureError::unauthorized()));
  EXPECT_FALSE(ZyCVideoCaptureError::isEqual(
      ZyCVideoCaptureError::noDevice(), ZyCVideoCaptureError::unauthorized()));
  auto other = std::make_shared<zy_shim::NSError>();
  other->domain = "elsewhere";
  other->code = 4001;
  EXPECT_FALSE(
      ZyCVideoCaptureError::isEqual(other, ZyCVideoCaptureError::noDevice()));
  EXPECT_FALSE(
      ZyCVideoCaptureError::isEqual(nullptr, ZyCVideoCaptureError::noDevice()));
}

}  // namespace
}  // namespace mavel
