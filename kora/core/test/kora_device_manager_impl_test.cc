#include "kora/core/kora_device_manager_impl.h"

#include <string>
#include <vector>

#include "kora/core/test/back_end_fixture.h"
#include "sdk/testing/recording_vexa_cloud.h"

namespace kora {
namespace {

using mavel::testing::RecordingVexaCloud;

class KoraDeviceManagerImplTest : public BackEndTest {};

TEST_F(KoraDeviceManagerImplTest, ForwardsToTheRoomCloud) {
  const std::string log = LogToFile(sipx::Log::kInfo);
  RecordingVexaCloud cloud;
  KoraDeviceManagerImpl devices(&cloud);
  struct Case {
    KoraAudioRoute route;
    int32_t selected;
  };
  for (const Case& c :
       {Case{kKoraAudioRouteEarpiece, 1}, Case{kKoraAudioRouteSpeakerphone, 0},
        Case{static_cast<KoraAudioRoute>(5), 0}}) {
    SCOPED_TRACE(c.route);
    EXPECT_EQ(devices.setAudioRoute(c.route), 0);
    EXPECT_EQ(cloud.route(), c.selected);
  }
  devices.setAudioCaptureVolume(80);
  EXPECT_EQ(devices.getAudioCaptureVolume(), 80);
  devices.setAudioPlayoutVolume(-4);  // The room cloud judges the range.
  EXPECT_EQ(devices.getAudioPlayoutVolume(), -4);
  EXPECT_EQ(cloud.Lines(),
            (std::vector<std::string>{
                "room getDeviceManager", "room setAudioRoute route=1",
                "room setAudioRoute route=0", "room setAudioRoute route=5",
                "room setAudioCaptureVolume volume=80",
                "room getAudioCaptureVolume volume=80",
                "room setAudioPlayoutVolume volume=-4",
                "room getAudioPlayoutVolume volume=-4"}));
  const std::string text = ReadFile(log);
  for (const char* line :
       {"==> setAudioRoute route=1", "==> setAudioRoute route=5",
        "==> setAudioCaptureVolume volume=80", "==> getAudioCaptureVolume ",
        "==> setAudioPlayoutVolume volume=-4", "==> getAudioPlayoutVolume "}) {
    EXPECT_NE(text.find(std::string("| ") + line + "\n"), std::string::npos)
        << line;
  }
}

}  // namespace
}  // namespace kora
