/*
 * Checks how port names are sorted into routes and how the first port of a given or live route is
 * picked. The sort depends on direction: A2DP is a Bluetooth route for playout but counts as a
 * wired headset for input. The live lookups read the shared AVAudioSession, so the second test
 * resets it before and after use.
 */
#include "audio/device/ios/zyc_audio_port_type.h"

#include <gtest/gtest.h>

namespace mavel {
namespace audio {
namespace {

using zy_shim::AVAudioSession;
using zy_shim::AVAudioSessionRouteDescription;

TEST(ZyCAudioPortTypeTest, SortsPortsIntoRoutes) {
  struct Case {
    const char* port;
    // Expected route when the port plays. Ports with no route of their own, such as HDMI or even
    // the built-in microphone, come out as a wired headset.
    AudioRouteType output;
    // Expected route when the port captures. Of the three Bluetooth ports only HFP gives the
    // Bluetooth route here, and the built-in microphone takes the speakerphone value.
    AudioRouteType input;
  } const kCases[] = {
      {"unknown", kAudioRouteUnknown, kAudioRouteUnknown},
      {zy_shim::AVAudioSessionPortBuiltInSpeaker, kAudioRouteSpeakerPhone,
       kAudioRouteWiredHeadset},
      {zy_shim::AVAudioSessionPortBuiltInReceiver, kAudioRouteEarPhone,
       kAudioRouteWiredHeadset},
      {zy_shim::AVAudioSessionPortBuiltInMic, kAudioRouteWiredHeadset,
       kAudioRouteSpeakerPhone},
      {zy_shim::AVAudioSessionPortBluetoothA2DP, kAudioRouteBluetoothHeadset,
       kAudioRouteWiredHeadset},
      {zy_shim::AVAudioSessionPortBluetoothLE, kAudioRouteBluetoothHeadset,
       kAudioRouteWiredHeadset},
      {zy_shim::AVAudioSessionPortBluetoothHFP, kAudioRouteBluetoothHeadset,
       kAudioRouteBluetoothHeadset},
      {zy_shim::AVAudioSessionPortHeadphones, kAudioRouteWiredHeadset,
       kAudioRouteWiredHeadset},
      {zy_shim::AVAudioSessionPortHeadsetMic, kAudioRouteWiredHeadset,
       kAudioRouteWiredHeadset},
      {zy_shim::AVAudioSessionPortUSBAudio, kAudioRouteWiredHeadset,
       kAudioRouteWiredHeadset},
      {zy_shim::AVAudioSessionPortHDMI, kAudioRouteWiredHeadset,
       kAudioRouteWiredHeadset},
      {zy_shim::AVAudioSessionPortAirPlay, kAudioRouteWiredHeadset,
       kAudioRouteWiredHeadset},
      {zy_shim::AVAudioSessionPortCarAudio, kAudioRouteWiredHeadset,
       kAudioRouteWiredHeadset},
      {zy_shim::AVAudioSessionPortLineOut, kAudioRouteWiredHeadset,
       kAudioRouteWiredHeadset},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(c.output, ZyCAudioPortType::getOutputDeviceType(c.port));
    EXPECT_EQ(c.input, ZyCAudioPortType::getInputDeviceType(c.port));
    EXPECT_EQ(c.output,
              ZyCAudioPortType::getOutputDeviceTypeWithPortString(c.port));
    EXPECT_EQ(c.input,
              ZyCAudioPortType::getInputDeviceTypeWithPortString(c.port));
    // The comparison leans on the order of the route enum: wired and Bluetooth sit at or above
    // kAudioRouteWiredHeadset, while unknown, earpiece and speaker sit below it. Reordering the
    // enum would break this rule.
    EXPECT_EQ(c.output >= kAudioRouteWiredHeadset,
              ZyCAudioPortType::isOutputHeadset(c.port));
    EXPECT_EQ(c.input >= kAudioRouteWiredHeadset,
              ZyCAudioPortType::isInputHeadset(c.port));
  }
  // A null name gives the unknown route, just as the text "unknown" does.
  EXPECT_EQ(kAudioRouteUnknown,
            ZyCAudioPortType::getOutputDeviceTypeWithPortString(nullptr));
  EXPECT_EQ(kAudioRouteUnknown,
            ZyCAudioPortType::getInputDeviceTypeWithPortString(nullptr));
}

TEST(ZyCAudioPortTypeTest, FirstPortsOfARouteAndTheLiveOne) {
  // Two inputs, so the lookup has to pick the first one, the headset microphone, over the built-in
  // one behind it.
  const AVAudioSessionRouteDescription wired{
      {zy_shim::AVAudioSessionPortHeadsetMic,
       zy_shim::AVAudioSessionPortBuiltInMic},
      {zy_shim::AVAudioSessionPortHeadphones}};
  const AVAudioSessionRouteDescription empty;
  EXPECT_EQ(zy_shim::AVAudioSessionPortHeadphones,
            ZyCAudioPortType::getOutputPortType(&wired));
  EXPECT_EQ(zy_shim::AVAudioSessionPortHeadsetMic,
            ZyCAudioPortType::getInputPortType(&wired));
  EXPECT_EQ("unknown", ZyCAudioPortType::getOutputPortType(&empty));
  EXPECT_EQ("unknown", ZyCAudioPortType::getInputPortType(&empty));
  EXPECT_EQ("unknown", ZyCAudioPortType::getOutputPortType(nullptr));
  EXPECT_EQ("unknown", ZyCAudioPortType::unknownPortType());

  AVAudioSession* session = AVAudioSession::sharedInstance();
  session->Reset();
  // After a reset the session plays through the speaker, which is the baseline for the route
  // changes below.
  EXPECT_EQ(kAudioRouteSpeakerPhone,
            ZyCAudioPortType::getInUsePlayDeviceType());
  session->SetCurrentRoute(wired);
  EXPECT_EQ(zy_shim::AVAudioSessionPortHeadphones,
            ZyCAudioPortType::getInUseOutputPortType());
  EXPECT_EQ(kAudioRouteWiredHeadset,
            ZyCAudioPortType::getInUsePlayDeviceType());
  session->SetCurrentRoute(empty);
  EXPECT_EQ(kAudioRouteUnknown, ZyCAudioPortType::getInUsePlayDeviceType());
  // The session is shared, so the empty route set above must not outlast this test.
  session->Reset();
}

}  // namespace
}  // namespace audio
}  // namespace mavel
