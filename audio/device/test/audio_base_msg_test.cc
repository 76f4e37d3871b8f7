/*
 * Checks the route predicates and the wording of device events against tables of inputs with exact
 * expected results. Numbers without a named value are cast to the enum types, so the fallback
 * answers are fixed as well as the ordinary ones. The tests call free functions and share no
 * state, so they can run in any order.
 */
#include "audio/device/audio_base_msg.h"

#include <string>

#include "audio/device/audio_device_utils.h"
#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace {

TEST(AudioDeviceUtilsTest, RouteTests) {
  struct Case {
    int route;
    bool headset, bluetooth, receiver, speaker;
  };
  // Route 4 counts as both headset and bluetooth, while 3 counts as headset alone, so
  // IsDeviceHeadset does not tell the two apart. Routes 0 and 7 match none of the four predicates.
  const Case kCases[] = {
      {0, false, false, false, false}, {1, false, false, true, false},
      {2, false, false, false, true},  {3, true, false, false, false},
      {4, true, true, false, false},   {7, false, false, false, false}};
  for (const Case& c : kCases) {
    const AudioRouteType route = static_cast<AudioRouteType>(c.route);
    EXPECT_EQ(IsDeviceHeadset(route), c.headset) << c.route;
    EXPECT_EQ(IsDeviceBluetooth(route), c.bluetooth) << c.route;
    EXPECT_EQ(IsDeviceReceiver(route), c.receiver) << c.route;
    EXPECT_EQ(IsDeviceSpeaker(route), c.speaker) << c.route;
  }
  // The trailing space belongs to the text, and a comparison without it would fail.
  EXPECT_STREQ(DirectionToString(kDeviceDirectionPlayout), "playout ");
  EXPECT_STREQ(DirectionToString(kDeviceDirectionCapture), "capture ");
  // The cast-in 5 is worded as capture, not as an empty or unknown direction.
  EXPECT_STREQ(DirectionToString(static_cast<DeviceDirection>(5)), "capture ");
}

TEST(AudioBaseMsgTest, EventTexts) {
  struct Case {
    // Held as a std::string so that EXPECT_EQ compares characters; two const char pointers would
    // be compared by address.
    std::string got;
    const char* want;
  };
  // In the volume type rows the first flag picks VOIP or media and the second says that the switch
  // failed: (true, true) gives "volume type switch failed to VOIP". In the restart rows true means
  // play and false capture. A reason without a text leaves a gap, "because of . ", whereas an
  // unknown interruption is spelled out.
  const Case kCases[] = {
      {VolumeChangedToString(kDeviceDirectionPlayout, 60),
       "set hardware(system) playout volume to 60. "},
      {VolumeChangedToString(kDeviceDirectionCapture, 0),
       "set hardware(system) capture volume to 0. "},
      {RouteChangeToString(kAudioRouteEarPhone, kAudioRouteBluetoothHeadset),
       "audio route changed from kEarPhone to kBluetoothHeadset. "},
      {RouteChangeToString(static_cast<AudioRouteType>(9),
                           kAudioRouteSpeakerPhone),
       "audio route changed from InvalidType to kSpeakerPhone. "},
      {VolumeTypeChangeToString(true, false, kVolumeTypeChangeBySettingApi),
       "switch to VOIP volume type because of setting by api. "},
      {VolumeTypeChangeToString(false, false,
                                kVolumeTypeChangeByHeadsetPluggedIn),
       "switch to media volume type because of plugging in headset. "},
      {VolumeTypeChangeToString(true, true,
                                kVolumeTypeChangeByHeadsetUnplugged),
       "volume type switch failed to VOIP because of unplugging headset. "},
      {VolumeTypeChangeToString(false, true,
                                kVolumeTypeChangeByHavingRemoteStream),
       "volume type switch failed to media because of having remote "
       "stream. "},
      {VolumeTypeChangeToString(true, false, kVolumeTypeChangeByNoRemoteStream),
       "switch to VOIP volume type because of none remote stream. "},
      {VolumeTypeChangeToString(true, false,
                                static_cast<VolumeTypeChangeReason>(5)),
       "switch to VOIP volume type because of . "},
      {RestartFailedToString(true, kDeviceRestartBluetoothPluggedIn),
       "restart play device failed because of plugging in bluetooth. "},
      {RestartFailedToString(false, kDeviceRestartBluetoothUnplugged),
       "restart capture device failed because of unplugging bluetooth. "},
      {RestartFailedToString(true, kDeviceRestartResumedFromInterruption),
       "restart play device failed because of resuming from interruption. "},
      {RestartFailedToString(false, static_cast<DeviceRestartReason>(3)),
       "restart capture device failed because of . "},
      {InterruptedToString(kAudioInterruptedByOtherSession),
       "interrupted by another audio session"},
      {InterruptedToString(kAudioInterruptedBySystemSuspension),
       "interrupted by system suspension"},
      {InterruptedToString(kAudioInterruptedByBuiltInMicMuted),
       "interrupted by built-in microphone muted"},
      {InterruptedToString(static_cast<AudioInterruptionReason>(-1)),
       "interrupted by unknown reason"},
  };
  // The texts were already built when the table was filled, so the loop just compares them.
  for (const Case& c : kCases)
    EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace audio
}  // namespace mavel
