#include "video/mac/Capture/zyc_capturer_factory.h"

#include "gtest/gtest.h"

namespace mavel {
namespace {

TEST(ZyCCapturerFactoryTest, FactoryOfTypeGivesTheCameraFactoryForCameras) {
  EXPECT_EQ(ZyCCapturerFactoryProducer::factoryOfType(1),
            ZyCCapturerFactoryProducer::cameraFactory());
  EXPECT_EQ(ZyCCapturerFactoryProducer::factoryOfType(3),
            ZyCCapturerFactoryProducer::otherFactory());
  EXPECT_EQ(ZyCCapturerFactoryProducer::factoryOfType(4),
            ZyCCapturerFactoryProducer::otherFactory());
  for (int type : {2, 5}) {
    EXPECT_EQ(ZyCCapturerFactoryProducer::factoryOfType(type),
              ZyCCapturerFactoryProducer::iOSScreenFactory())
        << type;
  }
  for (int type : {0, 6, -1})
    EXPECT_EQ(ZyCCapturerFactoryProducer::factoryOfType(type), nullptr) << type;
}

TEST(ZyCCapturerFactoryTest, ScreenFactoryKeepsOneCapturerOfEachScreenType) {
  ZyCiOSScreenCapturerFactory* factory =
      ZyCCapturerFactoryProducer::iOSScreenFactory();
  auto first = factory->capturerOfType(2, "");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(2, first->captureType());
  EXPECT_EQ(first, factory->capturerOfType(2, "other"));
  auto app = factory->capturerOfType(5, "");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(5, app->captureType());
  EXPECT_EQ(app, factory->capturerOfType(5, ""));
  for (int type : {0, 1, 3, 4})
    EXPECT_EQ(factory->capturerOfType(type, ""), nullptr) << type;
}

TEST(ZyCCapturerFactoryTest, OneCameraCapturerServesEveryIdentifier) {
  zy_shim::ResetAVCaptureCamerasForTesting();
  ZyCCameraCapturerFactory factory(
      std::make_shared<ZyCDispatchQueue>("test.capture"),
      std::make_shared<ZyCDispatchQueue>("test.output"));
  auto first = factory.capturerOfType(1, "cam-a");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->captureType(), 1);
  EXPECT_EQ(factory.capturerOfType(4, "cam-b"), first);
  EXPECT_EQ(factory.capturerOfType(1, ""), first);
  auto filed = factory.capturersForTesting();
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed.begin()->first, "cam-a");
}

TEST(ZyCCapturerFactoryTest, OtherFactoryMakesANewCapturerPerRequest) {
  ZyCOtherCapturerFactory* factory = ZyCCapturerFactoryProducer::otherFactory();
  auto first = factory->capturerOfType(4, "x");
  auto second = factory->capturerOfType(4, "x");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->captureType(), 4);
  auto still = factory->capturerOfType(3, "");
  ASSERT_TRUE(still);
  EXPECT_EQ(still->captureType(), 3);
  for (int type : {0, 1, 2, 5})
    EXPECT_EQ(factory->capturerOfType(type, ""), nullptr) << type;
}

TEST(ZyCCapturerFactoryTest, NoIdentifierAndNoCameraGivesNone) {
  ZyCCameraCapturerFactory factory(
      std::make_shared<ZyCDispatchQueue>("test.capture"),
      std::make_shared<ZyCDispatchQueue>("test.output"));
  zy_shim::RemoveAVCaptureCameraForTesting(
      zy_shim::AVCaptureDevicePositionFront);
  zy_shim::RemoveAVCaptureCameraForTesting(
      zy_shim::AVCaptureDevicePositionBack);
  EXPECT_EQ(factory.capturerOfType(1, ""), nullptr);
  EXPECT_TRUE(factory.capturerOfType(1, "cam-a"));
  zy_shim::ResetAVCaptureCamerasForTesting();
  EXPECT_EQ(ZyCCameraDeviceManager::deviceWithUniqueID("nope"), nullptr);
  auto back =
      ZyCCameraDeviceManager::deviceWithUniqueID("com.zyshim.camera.back");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->position(), zy_shim::AVCaptureDevicePositionBack);
}

}  // namespace
}  // namespace mavel
