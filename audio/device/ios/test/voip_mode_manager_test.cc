/*
 * Checks how the manager turns its stored settings, plus the recording flag and route passed to
 * each query, into two answers: whether to run VOIP mode and whether the soft 3A should behave as
 * in VOIP. The setters only store state, so they run before the two queries. The second test
 * covers what an invalid volume type and a reset leave in place.
 */
#include "audio/device/ios/voip_mode_manager.h"

#include <gtest/gtest.h>

namespace mavel {
namespace audio {
namespace {

TEST(VOIPModeManagerTest, DecidesByVolumeTypeRouteAndStreams) {
  struct Case {
    AudioDeviceSystemVolumeType type;
    AudioRouteType route;
    bool record;
    bool remote;
    // With Auto on the speaker, recording and no remote source, 1 gives media while 0 and 2 give
    // VOIP; the earpiece row stays VOIP even with 1.
    int force;
    bool bad_3a;
    bool voip;
    bool soft3a;
  } const kCases[] = {
      {kSystemVolumeTypeMedia, kAudioRouteSpeakerPhone, true, true, 0, false,
       false, false},
      {kSystemVolumeTypeVoip, kAudioRouteWiredHeadset, true, false, 0, false,
       true, true},
      {kSystemVolumeTypeVoip, kAudioRouteSpeakerPhone, false, false, 0, false,
       true, true},
      {kSystemVolumeTypeAuto, kAudioRouteSpeakerPhone, true, false, 0, false,
       true, true},
      {kSystemVolumeTypeAuto, kAudioRouteSpeakerPhone, true, false, 1, false,
       false, false},
      {kSystemVolumeTypeAuto, kAudioRouteSpeakerPhone, true, false, 2, false,
       true, true},
      {kSystemVolumeTypeAuto, kAudioRouteEarPhone, true, true, 1, false, true,
       true},
      {kSystemVolumeTypeAuto, kAudioRouteBluetoothHeadset, true, true, 0, false,
       false, false},
      {kSystemVolumeTypeAuto, kAudioRouteWiredHeadset, true, true, 0, false,
       false, false},
      {kSystemVolumeTypeAuto, kAudioRouteSpeakerPhone, false, true, 0, false,
       false, false},
      // A model with bad built-in 3A never runs VOIP; the soft 3A still sees
      // the wish.
      {kSystemVolumeTypeVoip, kAudioRouteSpeakerPhone, true, true, 0, true,
       false, true},
      {kSystemVolumeTypeAuto, kAudioRouteSpeakerPhone, true, true, 0, true,
       false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << c.type << " " << c.route << " " << c.record << c.remote
                 << " " << c.force << " " << c.bad_3a);
    // A fresh manager for each row keeps the type, remote flag and force value of one row out of
    // the next.
    VOIPModeManager manager(c.bad_3a);
    manager.SetSystemVolumeType(c.type);
    manager.SetHasRemotePlaySource(c.remote);
    manager.ForceVoipWhenCaptureOnly(c.force);
    EXPECT_EQ(c.voip, manager.ShouldEnableVoipMode(c.record, c.route));
    EXPECT_EQ(c.soft3a, manager.ShouldEnabledForSoft3A(c.record, c.route));
  }
}

TEST(VOIPModeManagerTest, InvalidTypeAndResetKeepWhatTheyShould) {
  VOIPModeManager manager(false);
  manager.SetSystemVolumeType(kSystemVolumeTypeMedia);
  // The invalid type is dropped, so the media type set just before has to be there still.
  manager.SetSystemVolumeType(kSystemVolumeTypeInvalid);
  EXPECT_EQ(kSystemVolumeTypeMedia, manager.system_volume_type());

  manager.SetHasRemotePlaySource(false);
  manager.ForceVoipWhenCaptureOnly(1);
  manager.ResetState();
  EXPECT_EQ(kSystemVolumeTypeAuto, manager.system_volume_type());
  EXPECT_FALSE(manager.HasRemotePlaySource());
  // The force value survived the reset: capture only stays media.
  EXPECT_FALSE(manager.ShouldEnableVoipMode(true, kAudioRouteSpeakerPhone));
  // The flag is tried with both values, because one alone could not tell a kept flag from one
  // reset to a fixed default.
  manager.SetHasRemotePlaySource(true);
  manager.ResetState();
  EXPECT_TRUE(manager.HasRemotePlaySource());
}

}  // namespace
}  // namespace audio
}  // namespace mavel
