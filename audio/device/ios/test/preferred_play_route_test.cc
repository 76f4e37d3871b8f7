#include "audio/device/ios/preferred_play_route.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace mavel {
namespace audio {
namespace {

TEST(PreferredPlayRouteTest, HeadsetWinsThenUserThenSpeaker) {
  struct Case {
    AudioRouteType system;
    AudioRouteType user;
    AudioRouteType expect;
  } const kCases[] = {
      {kAudioRouteWiredHeadset, kAudioRouteEarPhone, kAudioRouteWiredHeadset},
      {kAudioRouteBluetoothHeadset, kAudioRouteSpeakerPhone,
       kAudioRouteBluetoothHeadset},
      {kAudioRouteSpeakerPhone, kAudioRouteEarPhone, kAudioRouteEarPhone},
      {kAudioRouteEarPhone, kAudioRouteSpeakerPhone, kAudioRouteSpeakerPhone},
      {kAudioRouteEarPhone, kAudioRouteUnknown, kAudioRouteSpeakerPhone},
      {kAudioRouteUnknown, kAudioRouteWiredHeadset, kAudioRouteSpeakerPhone},
      {kAudioRouteSpeakerPhone, kAudioRouteBluetoothHeadset,
       kAudioRouteSpeakerPhone},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.system << " " << c.user);
    EXPECT_EQ(c.expect, PreferredPlayRoute::GetExpectRoute(c.system, c.user));
    PreferredPlayRoute route;
    route.SetCurrentSystemRoute(c.system);
    route.SetUserPreferredRoute(c.user);
    EXPECT_EQ(c.expect, route.GetPreferredRoute());
  }
}

TEST(PreferredPlayRouteTest, StoresOnlyBuiltInChoicesAndResets) {
  PreferredPlayRoute route;
  EXPECT_EQ(kAudioRouteSpeakerPhone, route.GetCurrentSystemRoute());
  route.SetUserPreferredRoute(kAudioRouteWiredHeadset);
  EXPECT_EQ(kAudioRouteUnknown, route.GetUserPreferredRoute());
  route.SetUserPreferredRoute(kAudioRouteEarPhone);
  route.SetCurrentSystemRoute(kAudioRouteWiredHeadset);
  route.ResetUserState();
  EXPECT_EQ(kAudioRouteUnknown, route.GetUserPreferredRoute());
  EXPECT_EQ(kAudioRouteWiredHeadset, route.GetCurrentSystemRoute());
  route.SetUserPreferredRoute(kAudioRouteEarPhone);
  route.Reset();
  EXPECT_EQ(kAudioRouteUnknown, route.GetUserPreferredRoute());
  EXPECT_EQ(kAudioRouteSpeakerPhone, route.GetCurrentSystemRoute());
}

// The work thread writes while the audio thread reads.
TEST(PreferredPlayRouteTest, SettersRaceReaders) {
  PreferredPlayRoute route;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      const AudioRouteType r = route.GetPreferredRoute();
      ASSERT_TRUE(r == kAudioRouteSpeakerPhone || r == kAudioRouteEarPhone ||
                  r == kAudioRouteWiredHeadset);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    route.SetUserPreferredRoute(i % 2 ? kAudioRouteEarPhone
                                      : kAudioRouteSpeakerPhone);
    route.SetCurrentSystemRoute(i % 3 ? kAudioRouteWiredHeadset
                                      : kAudioRouteEarPhone);
  }
  done = true;
  reader.join();
}

}  // namespace
}  // namespace audio
}  // namespace mavel
