/*
 * Tests how competing sources settle the audio settings: presets by scene or quality, a bitrate
 * table, custom values and server values. Each setting carries the priority of the source that
 * last wrote it, and a source of lower priority cannot replace it. Settings are judged one by one,
 * so a single call may change the sample rate and still lose on bitrate. The fixture's client
 * records the change callbacks as text, and tests clear that record when only later callbacks
 * matter.
 */
#include "sdk/vexa/media/audio_quality_manager.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace audio_quality_manager_test {
namespace {

// Writes each callback as a line of text, so one vector comparison checks which callbacks came,
// their order and their values.
class RecordingClient : public AudioQualityManager::Client {
 public:
  void OnSystemVolumeTypeChanged(AudioDeviceSystemVolumeType type) override {
    heard.push_back("type " + std::to_string(type));
  }
  void OnEncodeBitrateChanged(int bitrate) override {
    heard.push_back("bitrate " + std::to_string(bitrate));
  }
  void OnAudioMetadataChanged(int sample_rate, int channels) override {
    heard.push_back("metadata " + std::to_string(sample_rate) + " " +
                    std::to_string(channels));
  }
  std::vector<std::string> heard;
};

class AudioQualityManagerTest : public ::testing::Test {
 protected:
  AudioQualityManagerTest() { manager_.SetClient(&client_); }

  AudioQualityParams Given(int rate, int channels, int bitrate) {
    // Starts from the "not given" values, so settings without a parameter here stay unclaimed. A 0
    // for rate, channels or bitrate also counts as not given.
    AudioQualityParams p = AudioQualityManager::NotGiven();
    p.sample_rate = rate;
    p.channels = channels;
    p.bitrate = bitrate;
    return p;
  }

  // Declared before the manager, which holds a pointer to it, so the client is destroyed last.
  RecordingClient client_;
  AudioQualityManager manager_;
};

TEST_F(AudioQualityManagerTest, SpeechPresetNotifiesBitrateTypeMetadata) {
  manager_.SetParamsByQuality(kAudioQualitySpeech);
  const AudioQualityParams p = manager_.GetQualityParams();
  EXPECT_EQ(p.sample_rate, 16000);
  EXPECT_EQ(p.channels, 1);
  EXPECT_EQ(p.bitrate, 16384);
  EXPECT_EQ(p.system_volume_type, kSystemVolumeTypeVoip);
  EXPECT_EQ(p.audio_quality, kAudioQualitySpeech);
  // The preset's rate and channels trigger a table lookup, and its result, 16384 for 16000 Hz
  // mono, is stored at the table's higher priority.
  EXPECT_EQ(manager_.priority_params().bitrate.priority,
            AudioQualityManager::kPriorityBitrateTable);
  EXPECT_EQ(client_.heard, (std::vector<std::string>{"bitrate 16384", "type 2",
                                                     "metadata 16000 1"}));
}

TEST_F(AudioQualityManagerTest, DefaultPresetOnlyRaisesPriorities) {
  manager_.SetParamsByQuality(kAudioQualityDefault);
  // The preset's values equal the initial ones, so nothing is notified, but the priorities still
  // rise and later shut out weaker sources.
  EXPECT_TRUE(client_.heard.empty());
  const auto& pp = manager_.priority_params();
  for (int priority :
       {pp.sample_rate.priority, pp.channels.priority, pp.bitrate.priority,
        pp.system_volume_type.priority, pp.quality.priority}) {
    EXPECT_EQ(priority, AudioQualityManager::kPriorityQuality);
  }
  EXPECT_EQ(pp.encode_mode.priority, 0);
  EXPECT_EQ(manager_.GetQualityParams(), AudioQualityParams());
}

TEST_F(AudioQualityManagerTest, UnknownQualityIsIgnored) {
  manager_.SetParamsByQuality(kAudioQualityUnknown);
  EXPECT_TRUE(client_.heard.empty());
  // The priority stays 0 as well, so an unknown quality does not block a later scene.
  EXPECT_EQ(manager_.priority_params().quality.priority, 0);
}

TEST_F(AudioQualityManagerTest, SceneYieldsToQuality) {
  manager_.SetParamsByQuality(kAudioQualityMusic);
  // Drops the callbacks of the music preset, so the check below sees only what the scene causes.
  client_.heard.clear();
  manager_.SetParamsByScene(kAppSceneVideoCall);
  EXPECT_TRUE(client_.heard.empty());
  EXPECT_EQ(manager_.GetQualityParams().sample_rate, 48000);
  EXPECT_EQ(manager_.GetQualityParams().channels, 2);
  EXPECT_EQ(manager_.GetQualityParams().bitrate, 131072);
}

TEST_F(AudioQualityManagerTest, ScenesSelectPresets) {
  struct Case {
    AppScene scene;
    int rate;
  } const kCases[] = {{kAppSceneVideoCall, 16000},
                      {kAppSceneAudioCall, 16000},
                      {kAppSceneLive, 48000},
                      {kAppSceneVoiceChatRoom, 48000}};
  for (const Case& c : kCases) {
    // A fresh manager for each scene keeps the values and priorities of the previous one out of
    // the result.
    AudioQualityManager manager;
    manager.SetParamsByScene(c.scene);
    EXPECT_EQ(manager.GetQualityParams().sample_rate, c.rate) << c.scene;
  }
}

// A preset's bitrate (priority 1 or 2) yields to the table's (5); custom
// (6) and server (7) bitrates win over it.
TEST_F(AudioQualityManagerTest, BitratePriorities) {
  manager_.SetParamsByQuality(kAudioQualityMusic);  // table: 131072 at 5
  manager_.SetParamsByQuality(kAudioQualityDefault);
  // Metadata changed back to 48000/1: the table again.
  EXPECT_EQ(manager_.GetQualityParams().bitrate, 51200);
  EXPECT_EQ(manager_.priority_params().bitrate.priority,
            AudioQualityManager::kPriorityBitrateTable);

  // Only the bitrate is claimed; rate and channels are left to the presets. That is why the speech
  // preset below can still set 16000 Hz, while the table's 16384 at priority 5 loses to 64000 at
  // 6.
  manager_.SetParamsByCustom(Given(0, 0, 64000));
  EXPECT_EQ(manager_.GetQualityParams().bitrate, 64000);
  manager_.SetParamsByQuality(kAudioQualitySpeech);
  // The rate changes (priority 2 over 2) but the bitrate stays custom.
  EXPECT_EQ(manager_.GetQualityParams().sample_rate, 16000);
  EXPECT_EQ(manager_.GetQualityParams().bitrate, 64000);

  manager_.SetParamsByCloud(Given(0, 0, 32000));
  // The same call wins and loses: 96000 at priority 6 is beaten by the server's 32000 at 7, but
  // the server gave no rate, so 48000 is taken.
  manager_.SetParamsByCustom(Given(48000, 2, 96000));
  EXPECT_EQ(manager_.GetQualityParams().bitrate, 32000);
  EXPECT_EQ(manager_.GetQualityParams().sample_rate, 48000);
}

TEST_F(AudioQualityManagerTest, CustomChannelsAloneLookUpTableWithRateZero) {
  manager_.SetParamsByQuality(kAudioQualitySpeech);  // 16384
  client_.heard.clear();
  // A change of channels alone is enough for a new table lookup. The bitrate moves from 16384 to
  // 51200, and the callback reports the rate in effect, 16000, not the 0 that was passed.
  manager_.SetParamsByCustom(Given(0, 2, 0));
  EXPECT_EQ(manager_.GetQualityParams().channels, 2);
  EXPECT_EQ(manager_.GetQualityParams().bitrate, 51200);
  EXPECT_EQ(client_.heard,
            (std::vector<std::string>{"bitrate 51200", "metadata 16000 2"}));
}

TEST_F(AudioQualityManagerTest, BitrateTable) {
  struct Case {
    // Among these rows only 16000 Hz mono and 48000 Hz stereo differ from 51200, which also
    // answers for unlisted pairs and for zeros.
    int rate, channels, bitrate;
  } const kCases[] = {{16000, 1, 16384}, {48000, 1, 51200}, {48000, 2, 131072},
                      {16000, 2, 51200}, {44100, 1, 51200}, {0, 0, 51200}};
  for (const Case& c : kCases) {
    EXPECT_EQ(AudioQualityManager::GenEncodeBitRateInternal(c.rate, c.channels),
              c.bitrate);
  }
}

TEST_F(AudioQualityManagerTest, VolumeTypePriorities) {
  manager_.Notify3DSpatialEnabled(false);
  EXPECT_TRUE(client_.heard.empty());
  manager_.SetSystemVolumeType(kSystemVolumeTypeVoip);
  // An explicitly set type outranks the one that 3D audio asks for, so Voip stays and no second
  // callback comes. With nothing set, as in the second manager below, 3D audio selects Media.
  manager_.Notify3DSpatialEnabled(true);
  EXPECT_EQ(manager_.GetQualityParams().system_volume_type,
            kSystemVolumeTypeVoip);
  EXPECT_EQ(client_.heard, (std::vector<std::string>{"type 2"}));

  AudioQualityManager other;
  other.Notify3DSpatialEnabled(true);
  EXPECT_EQ(other.GetQualityParams().system_volume_type,
            kSystemVolumeTypeMedia);
}

TEST_F(AudioQualityManagerTest, ServerVolumeIndex) {
  // The server's index is not the enum's own number: index 1 gives Voip, whose value is 2. Indexes
  // 3 and 4 both mean Auto, and values outside 0 to 4 give Invalid.
  struct Case {
    int index;
    AudioDeviceSystemVolumeType type;
  } const kCases[] = {
      {0, kSystemVolumeTypeInvalid}, {1, kSystemVolumeTypeVoip},
      {2, kSystemVolumeTypeMedia},   {3, kSystemVolumeTypeAuto},
      {4, kSystemVolumeTypeAuto},    {5, kSystemVolumeTypeInvalid},
      {-1, kSystemVolumeTypeInvalid}};
  for (const Case& c : kCases)
    EXPECT_EQ(AudioQualityManager::GetSystemVolumeType(c.index), c.type);
}

TEST_F(AudioQualityManagerTest, ResetRestoresAndNotifiesOnlyTheType) {
  manager_.Reset();
  EXPECT_TRUE(client_.heard.empty());
  manager_.SetParamsByCloud(Given(16000, 1, 20000));
  manager_.SetSystemVolumeType(kSystemVolumeTypeVoip);
  AudioQualityParams cloud = AudioQualityManager::NotGiven();
  cloud.system_volume_type = kSystemVolumeTypeVoip;
  // Voip is already in effect, so this adds no new value; it claims the type for the server, the
  // strongest source.
  manager_.SetParamsByCloud(cloud);
  client_.heard.clear();
  manager_.Reset();
  // Rate, channels and bitrate go back to their defaults without a callback, so a client that
  // needs them after a reset has to read them.
  EXPECT_EQ(client_.heard, (std::vector<std::string>{"type 0"}));
  EXPECT_EQ(manager_.GetQualityParams(), AudioQualityParams());
  // A scene is the weakest preset source. That it takes effect here shows that Reset cleared the
  // priorities too, not just the values.
  manager_.SetParamsByScene(kAppSceneVideoCall);
  EXPECT_EQ(manager_.GetQualityParams().sample_rate, 16000);
}

}  // namespace
}  // namespace audio_quality_manager_test
}  // namespace audio
}  // namespace mavel
