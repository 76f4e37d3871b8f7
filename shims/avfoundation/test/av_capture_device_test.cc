#include "shims/avfoundation/av_capture_device.h"

#include <gtest/gtest.h>

#include <thread>

namespace zy_shim {
namespace {

class AVCaptureDeviceTest : public testing::Test {
 protected:
  void TearDown() override {
    SetAVCaptureDeviceAuthorizationStatus(AVMediaTypeAudio,
                                          AVAuthorizationStatusAuthorized);
    SetAVCaptureDeviceRequestAnswer(AVMediaTypeAudio, true);
  }
};

TEST_F(AVCaptureDeviceTest, RequestSettlesAnUndecidedStatus) {
  struct Case {
    AVAuthorizationStatus before;
    bool answer;
    bool granted;
    AVAuthorizationStatus after;
  } const kCases[] = {
      {AVAuthorizationStatusNotDetermined, true, true,
       AVAuthorizationStatusAuthorized},
      {AVAuthorizationStatusNotDetermined, false, false,
       AVAuthorizationStatusDenied},
      {AVAuthorizationStatusDenied, true, false, AVAuthorizationStatusDenied},
      {AVAuthorizationStatusRestricted, true, false,
       AVAuthorizationStatusRestricted},
      {AVAuthorizationStatusAuthorized, false, true,
       AVAuthorizationStatusAuthorized},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.before);
    SetAVCaptureDeviceAuthorizationStatus(AVMediaTypeAudio, c.before);
    SetAVCaptureDeviceRequestAnswer(AVMediaTypeAudio, c.answer);
    int calls = 0;
    bool granted = !c.granted;
    std::thread::id ran_on;
    AVCaptureDeviceRequestAccessForMediaType(AVMediaTypeAudio, [&](bool g) {
      ++calls;
      granted = g;
      ran_on = std::this_thread::get_id();
    });
    EXPECT_EQ(1, calls);
    EXPECT_EQ(c.granted, granted);
    // Answered on a thread of the stand-in, as the platform does.
    EXPECT_NE(std::this_thread::get_id(), ran_on);
    EXPECT_EQ(c.after,
              AVCaptureDeviceAuthorizationStatusForMediaType(AVMediaTypeAudio));
  }
}

TEST_F(AVCaptureDeviceTest, TypesAreIndependentAndStartAuthorised) {
  SetAVCaptureDeviceAuthorizationStatus(AVMediaTypeAudio,
                                        AVAuthorizationStatusDenied);
  EXPECT_EQ(AVAuthorizationStatusDenied,
            AVCaptureDeviceAuthorizationStatusForMediaType(AVMediaTypeAudio));
  EXPECT_EQ(AVAuthorizationStatusAuthorized,
            AVCaptureDeviceAuthorizationStatusForMediaType("vide"));
}

}  // namespace
}  // namespace zy_shim
