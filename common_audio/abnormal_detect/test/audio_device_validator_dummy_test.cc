/*
 * Builds the validator through the factory, so the test covers what Create returns as well as the
 * answers, and a null client must still give an object.
 */
#include "common_audio/abnormal_detect/audio_device_validator_dummy.h"

#include <gtest/gtest.h>

namespace mavel {
namespace audio {
namespace {

TEST(AudioDeviceValidatorDummyTest, EveryCheckAnswersMinusOne) {
  auto validator = AudioDeviceValidatorInterface::Create(nullptr);
  ASSERT_TRUE(validator);
  EXPECT_EQ(-1, validator->StartPlayoutValidation("/nonexistent.wav", 1));
  EXPECT_EQ(-1, validator->StopPlayoutValidation());
  EXPECT_EQ(-1, validator->StartCaptureValidation(1, true));
  EXPECT_EQ(-1, validator->StopCaptureValidation());
}

}  // namespace
}  // namespace audio
}  // namespace mavel
