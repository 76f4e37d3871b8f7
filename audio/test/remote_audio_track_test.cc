#include "audio/remote_audio_track.h"

#include <stdint.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/memory/scoped_refptr.h"
#include "testing/allocation_counter.h"

namespace mavel {
namespace audio {
namespace remote_audio_track_test {
namespace {

using Info = AudioMixer::Source::AudioFrameInfo;

// Hands out `frame_length_ms` of a constant signal as the remote stream
// does: data, rate, channels and the decoded packet's energy.
class FakeClient : public RemoteAudioTrack::Client {
 public:
  int GetAudioFrame(int frame_length_ms,
                    AudioFrame* frame,
                    bool* muted) override {
    ++calls;
    if (result < 0)
      return result;
    const size_t samples = static_cast<size_t>(sample_rate) *
                           static_cast<size_t>(frame_length_ms) / 1000 *
                           static_cast<size_t>(channels);
    pcm.assign(empty ? 0 : samples, level);
    frame->SetData(reinterpret_cast<const uint8_t*>(pcm.data()),
                   pcm.size() * 2);
    frame->SetSampleRate(sample_rate);
    frame->SetChannels(channels);
    frame->SetEnergy(energy);
    *muted = packet_muted;
    return 0;
  }

  int result = 0;
  bool empty = false;
  int sample_rate = 48000;
  int channels = 1;
  int16_t level = 1000;
  int16_t energy = 1000;
  bool packet_muted = false;
  int calls = 0;
  std::vector<int16_t> pcm;
};

// Records what the app's callback sees and scribbles over it, as an app
// may, to show that playout never gets its changes.
class RecordingCallback : public RemoteAudioStreamDataCallback {
 public:
  void OnRemoteAudioStreamData(AudioFrame* frame,
                               const std::string& user_id) override {
    ++frames;
    last_user = user_id;
    last_rate = frame->GetSampleRate();
    last_channels = frame->GetChannels();
    last_bytes = frame->GetSize();
    if (uint8_t* data = frame->GetMutableData())
      memset(data, 0x7f, frame->GetSize());
  }

  std::atomic<int> frames{0};
  std::string last_user;
  int last_rate = 0;
  int last_channels = 0;
  size_t last_bytes = 0;
};

int16_t FirstSample(const AudioFrame& frame) {
  return reinterpret_cast<const int16_t*>(frame.GetData())[0];
}

TEST(RemoteAudioTrackTest, PullsTable) {
  struct Case {
    const char* name;
    int client_rate;
    int client_result;
    bool client_empty;
    bool packet_muted;
    bool track_muted;
    unsigned volume;
    int16_t client_energy;
    Info info;
    int frame_rate;  // after the pull
    int16_t frame_energy;
    int level;  // the first level read after the pull
    bool called_back;
  } const kCases[] = {
      {"16 kHz pulled at 48 kHz", 16000, 0, false, false, false, 100, 6000,
       Info::kNormal, 48000, 6000, 50, true},
      {"same rate", 48000, 0, false, false, false, 100, 1000, Info::kNormal,
       48000, 1000, 10, true},
      {"muted track, resampled and still shown to the app", 16000, 0, false,
       false, true, 100, 6000, Info::kMuted, 48000, 6000, 0, true},
      {"muted packet", 48000, 0, false, true, false, 100, 6000, Info::kMuted,
       48000, 6000, 0, true},
      {"volume 0", 48000, 0, false, false, false, 0, 6000, Info::kNormal, 48000,
       0, 0, true},
      {"volume 150", 48000, 0, false, false, false, 150, 10000, Info::kNormal,
       48000, 15000, 70, true},
      {"volume 50", 48000, 0, false, false, false, 50, 12000, Info::kNormal,
       48000, 6000, 50, true},
      {"no audio", 48000, -1, false, false, false, 100, 6000, Info::kError,
       48000, 0, 0, false},
      {"empty frame", 48000, 0, true, false, false, 100, 6000, Info::kError,
       48000, 0, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeClient client;
    RecordingCallback callback;
    auto track = mav_base::MakeRefCounted<RemoteAudioTrack>(&client, "bob");
    track->SetRemoteStreamDataCallback(&callback);
    track->SetVolume(c.volume);

    // A loud pull first: a pull that plays nothing drops its peak, one that
    // plays keeps the larger of the two (so read it away first).
    client.energy = 20000;
    AudioFrame warm;
    ASSERT_EQ(Info::kNormal, track->GetAudioFrameWithInfo(48000, 10, &warm));
    if (c.info == Info::kNormal)
      track->GetVolumeLevel();

    client.sample_rate = c.client_rate;
    client.result = c.client_result;
    client.empty = c.client_empty;
    client.packet_muted = c.packet_muted;
    client.energy = c.client_energy;
    track->Mute(c.track_muted);
    const int frames_before = callback.frames;

    AudioFrame frame;
    frame.SetSampleRate(48000);
    frame.SetChannels(1);
    EXPECT_EQ(c.info, track->GetAudioFrameWithInfo(48000, 10, &frame));
    EXPECT_EQ(c.called_back, callback.frames == frames_before + 1);
    if (c.info != Info::kError) {
      EXPECT_EQ(c.frame_rate, frame.GetSampleRate());
      EXPECT_EQ(c.frame_rate / 100 * 2, static_cast<int>(frame.GetSize()));
      EXPECT_EQ(c.frame_energy, frame.GetEnergy());
      EXPECT_EQ("bob", callback.last_user);
      EXPECT_EQ(c.frame_rate, callback.last_rate);
    }
    if (c.volume == 0 && c.info == Info::kNormal) {
      EXPECT_EQ(0, FirstSample(frame));
    }
    EXPECT_EQ(c.level, track->GetVolumeLevel());
    // The read starts a new period.
    EXPECT_EQ(0, track->GetVolumeLevel());
  }
}

TEST(RemoteAudioTrackTest, PeakIsTheLoudestFrameSinceTheLastRead) {
  FakeClient client;
  auto track = mav_base::MakeRefCounted<RemoteAudioTrack>(&client, "bob");
  AudioFrame frame;
  for (int16_t energy : {1000, 15000, 6000}) {
    client.energy = energy;
    track->GetAudioFrameWithInfo(48000, 10, &frame);
  }
  EXPECT_EQ(70, track->GetVolumeLevel());
  EXPECT_EQ(0, track->GetVolumeLevel());
}

TEST(RemoteAudioTrackTest, LoudFramesAboveUnityVolumeSaturate) {
  struct Case {
    unsigned volume;
    int16_t client_energy;
    int16_t frame_energy;
    int level;
  } const kCases[] = {
      {150, 21845, 32767, 100},  // 32767.5 cut toward zero
      {150, 22000, 32767, 100}, {150, 30000, 32767, 100},
      {150, 32767, 32767, 100}, {120, 30000, 32767, 100},
      {101, 32767, 32767, 100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.volume << " x " << c.client_energy);
    FakeClient client;
    client.energy = c.client_energy;
    auto track = mav_base::MakeRefCounted<RemoteAudioTrack>(&client, "bob");
    track->SetVolume(c.volume);
    AudioFrame frame;
    ASSERT_EQ(Info::kNormal, track->GetAudioFrameWithInfo(48000, 10, &frame));
    EXPECT_EQ(c.frame_energy, frame.GetEnergy());
    EXPECT_EQ(c.level, track->GetVolumeLevel());
  }
}

TEST(RemoteAudioTrackTest, AppCallbacksAreReadOnly) {
  struct Case {
    const char* name;
    DataCallbackFormat format;
    int rate;
    int channels;
    size_t bytes;  // per callback
  } const kCases[] = {
      {"the stream's own format, asked writable",
       {0, 0, 0, false},
       48000,
       1,
       960},
      {"16 kHz stereo 20 ms, asked writable",
       {16000, 2, 320, false},
       16000,
       2,
       1280},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeClient client;
    RecordingCallback callback;
    auto track = mav_base::MakeRefCounted<RemoteAudioTrack>(&client, "eve");
    track->SetRemoteStreamDataCallbackFormat(c.format);
    track->SetRemoteStreamDataCallback(&callback);
    for (int i = 0; i < 4; ++i) {
      AudioFrame frame;
      ASSERT_EQ(Info::kNormal, track->GetAudioFrameWithInfo(48000, 10, &frame));
      // The app wrote 0x7f7f over its copy; playout keeps the signal.
      for (size_t s = 0; s < frame.GetSize() / 2; ++s)
        ASSERT_EQ(client.level,
                  reinterpret_cast<const int16_t*>(frame.GetData())[s]);
    }
    ASSERT_GT(callback.frames, 0);
    EXPECT_EQ(c.rate, callback.last_rate);
    EXPECT_EQ(c.channels, callback.last_channels);
    EXPECT_EQ(c.bytes, callback.last_bytes);
  }
}

TEST(RemoteAudioTrackTest, RemovedCallbackIsNotCalled) {
  FakeClient client;
  RecordingCallback callback;
  auto track = mav_base::MakeRefCounted<RemoteAudioTrack>(&client, "bob");
  track->SetRemoteStreamDataCallback(&callback);
  AudioFrame frame;
  track->GetAudioFrameWithInfo(48000, 10, &frame);
  track->SetRemoteStreamDataCallback(nullptr);
  track->GetAudioFrameWithInfo(48000, 10, &frame);
  EXPECT_EQ(1, callback.frames);
}

TEST(RemoteAudioTrackTest, DescribesItself) {
  FakeClient client;
  auto track = mav_base::MakeRefCounted<RemoteAudioTrack>(&client, "bob");
  EXPECT_EQ("bob", track->Id());
  EXPECT_EQ(AudioTrack::kRemoteTrack, track->GetAudioTrackType());
  EXPECT_EQ(100u, track->GetVolume());
  track->SetVolume(151);
  EXPECT_EQ(150u, track->GetVolume());
  track->SetVolume(7);
  EXPECT_EQ(7u, track->GetVolume());
}

TEST(RemoteAudioTrackTest, SpectrumOnlyWhileEnabled) {
  FakeClient client;
  auto track = mav_base::MakeRefCounted<RemoteAudioTrack>(&client, "bob");
  AudioFrame frame;
  track->GetAudioFrameWithInfo(48000, 20, &frame);
  EXPECT_TRUE(track->GetAudioSpectrumData().empty());
  track->EnableAudioSpectrumCalculate(true);
  track->GetAudioFrameWithInfo(48000, 20, &frame);
  EXPECT_EQ(AudioSpectrumCalculator::kBands,
            track->GetAudioSpectrumData().size());
  track->EnableAudioSpectrumCalculate(false);
  EXPECT_TRUE(track->GetAudioSpectrumData().empty());
}

TEST(RemoteAudioTrackTest, PullAllocatesNothingAfterTheFirst) {
  struct Case {
    const char* name;
    int client_rate;
    bool with_callback;
  } const kCases[] = {
      {"16 kHz to 48 kHz", 16000, false},
      {"16 kHz to 48 kHz with an app callback", 16000, true},
      {"48 kHz with an app callback", 48000, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeClient client;
    client.sample_rate = c.client_rate;
    RecordingCallback callback;
    auto track = mav_base::MakeRefCounted<RemoteAudioTrack>(&client, "bob");
    track->SetVolume(120);
    if (c.with_callback)
      track->SetRemoteStreamDataCallback(&callback);
    AudioFrame frame;
    client.pcm.reserve(960);
    ASSERT_EQ(Info::kNormal, track->GetAudioFrameWithInfo(48000, 10, &frame));
    mav_testing::ScopedAllocationCounter counter;
    for (int i = 0; i < 50; ++i)
      track->GetAudioFrameWithInfo(48000, 10, &frame);
    EXPECT_EQ(0, counter.total());
  }
}

// Run under TSan: the control side races the playout thread only through
// atomics and the holders' locks.
TEST(RemoteAudioTrackTest, ControlChangesWhilePulling) {
  FakeClient client;
  client.sample_rate = 16000;
  RecordingCallback first, second;
  auto track = mav_base::MakeRefCounted<RemoteAudioTrack>(&client, "bob");
  std::atomic<bool> done{false};
  std::thread playout([&] {
    AudioFrame frame;
    for (int i = 0; i < 2000; ++i)
      track->GetAudioFrameWithInfo(48000, 10, &frame);
    done = true;
  });
  int levels = 0;
  for (unsigned i = 0; !done; ++i) {
    track->SetVolume(i % 151);
    track->Mute(i % 3 == 0);
    track->SetRemoteStreamDataCallback(i % 2 ? &first : &second);
    track->SetRemoteStreamDataCallbackFormat(
        {i % 2 ? 16000 : 0, i % 2 ? 2 : 0, 0, false});
    track->EnableAudioSpectrumCalculate(i % 5 == 0);
    track->GetAudioSpectrumData();
    levels += track->GetVolumeLevel() >= 0;
    track->GetVolume();
  }
  playout.join();
  track->SetRemoteStreamDataCallback(nullptr);
  EXPECT_GT(levels, 0);
  EXPECT_GT(first.frames + second.frames, 0);
}

}  // namespace
}  // namespace remote_audio_track_test
}  // namespace audio
}  // namespace mavel
