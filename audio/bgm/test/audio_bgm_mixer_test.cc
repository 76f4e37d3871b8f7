/*
 * Checks how the mixer sums its tracks into one playout frame and, for tracks marked to publish, a
 * second frame handed to the client during the same pull. Fake tracks give a constant sample, so
 * the first sample of a frame is enough to tell which tracks and volumes went into it. Tracks are
 * always asked for 48000 Hz, and the mixer converts the result to the rate the caller wants. Other
 * tests cover the track list, allocations in a warmed-up pull, and pulling while threads change
 * the list.
 */
#include "audio/bgm/audio_bgm_mixer.h"

#include <stdint.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "base/memory/scoped_refptr.h"
#include "testing/allocation_counter.h"

namespace mavel {
namespace audio {
namespace audio_bgm_mixer_test {
namespace {

using AudioFrameInfo = AudioTrack::AudioFrameInfo;

// A player that gives a constant sample on both channels.
class FakeBgmTrack : public AudioBgmMixer::BgmTrack {
 public:
  FakeBgmTrack(int16_t sample,
               bool publish,
               int playout_volume = 100,
               int publish_volume = 100,
               bool has_data = true,
               int rate = 48000)
      : sample_(sample),
        publish_(publish),
        playout_volume_(playout_volume),
        publish_volume_(publish_volume),
        has_data_(has_data),
        rate_(rate) {}

  // The frame belongs to the track and is filled again on each pull, so the returned pointer is
  // good only until the next one.
  AudioBgmMixer::BgmFrameInfo GetPlayoutFrame(int sample_rate,
                                              int frame_ms) override {
    pulls_.fetch_add(1);
    // Counts samples over both channels: 48000 / 1000 * 10 * 2 = 960 for 10 ms, and at two bytes
    // each the frame takes 1920 bytes.
    const size_t samples = static_cast<size_t>(rate_ / 1000 * frame_ms * 2);
    frame_.SetSampleRate(rate_);
    frame_.SetChannels(2);
    frame_.SetSize(samples * 2);
    int16_t* pcm = frame_.GetMutablePcm();
    for (size_t i = 0; i < samples; ++i)
      pcm[i] = sample_;
    // Holds even when a test pulls the mixer at 16000 or 44100, because conversion happens after
    // the tracks have delivered.
    EXPECT_EQ(sample_rate, 48000);
    AudioBgmMixer::BgmFrameInfo info;
    info.frame = &frame_;
    info.playout_volume = playout_volume_;
    info.publish_volume = publish_volume_;
    info.publish = publish_;
    info.has_data = has_data_;
    return info;
  }

  int pulls() const { return pulls_.load(); }

 private:
  // Private, so a track can't live on the stack or be deleted directly; it goes when its last
  // reference is released.
  ~FakeBgmTrack() override = default;

  const int16_t sample_;
  const bool publish_;
  const int playout_volume_;
  const int publish_volume_;
  const bool has_data_;
  const int rate_;
  AudioFrame frame_;
  std::atomic<int> pulls_{0};
};

class RecordingClient : public AudioBgmMixer::Client {
 public:
  void OnBgmPublishFrame(const AudioFrame* frame) override {
    ++calls;
    // Only the pointer is kept. The tests read through it after the pull has returned, while the
    // mixer is still in scope.
    last = frame;
    // One 16-bit sample takes two bytes, so a shorter frame records 0 instead of being read.
    first_sample = frame->GetSize() >= 2
                       ? reinterpret_cast<const int16_t*>(frame->GetData())[0]
                       : 0;
  }
  int calls = 0;
  const AudioFrame* last = nullptr;
  int16_t first_sample = 0;
};

// The frame must hold at least one sample, as there is no size check here.
int16_t FirstSample(const AudioFrame& frame) {
  return reinterpret_cast<const int16_t*>(frame.GetData())[0];
}

// Volume 50 is an attenuation; the exact curve is the controller's.
int16_t AtVolume(int16_t sample, int volume) {
  AudioFrame frame;
  frame.SetSampleRate(48000);
  frame.SetChannels(2);
  // Four bytes are one 16-bit sample for each of the two channels.
  frame.SetSize(4);
  frame.GetMutablePcm()[0] = sample;
  frame.GetMutablePcm()[1] = sample;
  // Running the sample through a fresh VolumeController lets the expected values follow its curve,
  // with no copied numbers in the tests.
  VolumeController controller;
  controller.SetVolume(volume);
  controller.Process(&frame);
  return FirstSample(frame);
}

TEST(AudioBgmMixerTest, AnswersAsALocalTrack) {
  // A null client is allowed; tests that don't look at publish frames use the mixer this way.
  auto mixer = mav_base::MakeRefCounted<AudioBgmMixer>(nullptr);
  EXPECT_EQ(mixer->Id(), "");
  EXPECT_EQ(mixer->GetAudioTrackType(), 0);
  mixer->Mute(true);
}

TEST(AudioBgmMixerTest, TrackListHasNoDuplicatesAndCountsWhatIsLeft) {
  auto mixer = mav_base::MakeRefCounted<AudioBgmMixer>(nullptr);
  auto a = mav_base::MakeRefCounted<FakeBgmTrack>(1, true);
  auto b = mav_base::MakeRefCounted<FakeBgmTrack>(1, true);
  // Add and remove both return the size of the list after the call. Adding a twice leaves 1, and
  // removing it twice still leaves 1 because b remains.
  EXPECT_EQ(mixer->AddBgmTrack(a), 1u);
  EXPECT_EQ(mixer->AddBgmTrack(a), 1u);
  EXPECT_EQ(mixer->AddBgmTrack(b), 2u);
  EXPECT_EQ(mixer->RemoveBgmTrack(a), 1u);
  EXPECT_EQ(mixer->RemoveBgmTrack(a), 1u);
  // Without the clear, b would still be listed and the next add would return 2.
  mixer->ClearTracks();
  EXPECT_EQ(mixer->AddBgmTrack(a), 1u);
}

// Each case: the players, then what the pull returns, the first playout
// sample, whether the client hears a publish frame and its first sample.
TEST(AudioBgmMixerTest, MixesPlayoutAndPublish) {
  struct Player {
    int16_t sample;
    bool publish;
    int playout_volume;
    int publish_volume;
    bool has_data;
  };
  struct Case {
    const char* name;
    std::vector<Player> players;
    AudioFrameInfo result;
    int16_t playout;
    int publish_calls;
    int16_t publish;
    // Set when the publish frame must start with the same sample as the playout frame, because the
    // same players take part at equal volumes.
    bool publish_is_playout_mix;
  };
  const int16_t half = AtVolume(1000, 50);
  // If volume 50 did not lower the sample, the cases below couldn't tell a mix at publish volume
  // from one at playout volume.
  ASSERT_LT(half, 1000);
  // Playout sums all players with data, so 1000 and 2000 give 3000, while publish takes the first
  // one alone at its publish volume. The saturation cases add up to 40000 and -40000, which must
  // be clamped to 32767 and -32768, not wrapped round.
  const Case kCases[] = {
      {"empty list", {}, AudioFrameInfo::kError, 0, 0, 0, false},
      {"no data",
       {{1000, true, 100, 100, false}},
       AudioFrameInfo::kError,
       0,
       0,
       0,
       false},
      {"publish off",
       {{1000, false, 100, 100, true}},
       AudioFrameInfo::kNormal,
       1000,
       0,
       0,
       false},
      {"same mix",
       {{1000, true, 100, 100, true}},
       AudioFrameInfo::kNormal,
       1000,
       1,
       1000,
       true},
      {"publish only the publishing player at its volume",
       {{1000, true, 100, 50, true}, {2000, false, 100, 100, true}},
       AudioFrameInfo::kNormal,
       3000,
       1,
       half,
       false},
      {"publish at playout volume beside a silent publisher",
       {{1000, true, 50, 50, true}, {2000, false, 100, 100, true}},
       AudioFrameInfo::kNormal,
       static_cast<int16_t>(half + 2000),
       1,
       half,
       false},
      {"saturates high",
       {{30000, true, 100, 100, true}, {10000, true, 100, 100, true}},
       AudioFrameInfo::kNormal,
       32767,
       1,
       32767,
       true},
      {"saturates low",
       {{-30000, false, 100, 100, true}, {-10000, false, 100, 100, true}},
       AudioFrameInfo::kNormal,
       -32768,
       0,
       0,
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingClient client;
    auto mixer = mav_base::MakeRefCounted<AudioBgmMixer>(&client);
    for (const Player& p : c.players) {
      mixer->AddBgmTrack(mav_base::MakeRefCounted<FakeBgmTrack>(
          p.sample, p.publish, p.playout_volume, p.publish_volume, p.has_data));
    }
    AudioFrame out;
    out.SetSampleRate(48000);
    out.SetChannels(2);
    EXPECT_EQ(mixer->GetAudioFrameWithInfo(48000, 10, &out), c.result);
    if (c.result == AudioFrameInfo::kNormal) {
      EXPECT_EQ(out.GetSize(), 1920u);
      EXPECT_EQ(out.GetSampleRate(), 48000);
      EXPECT_EQ(out.GetChannels(), 2);
      EXPECT_EQ(FirstSample(out), c.playout);
    } else {
      // A failed pull must leave the frame empty, so the caller has no old audio to play.
      EXPECT_EQ(out.GetSize(), 0u);
    }
    // The count is checked for each case, so a publish frame sent on a failed pull or with no
    // publishing player is caught too.
    EXPECT_EQ(client.calls, c.publish_calls);
    if (c.publish_calls) {
      EXPECT_EQ(client.first_sample, c.publish);
      EXPECT_EQ(client.last->GetSize(), 1920u);
    }
    if (c.publish_is_playout_mix) {
      EXPECT_EQ(FirstSample(*client.last), c.playout);
    }
  }
}

TEST(AudioBgmMixerTest, SkipsFramesOfAnotherFormat) {
  auto mixer = mav_base::MakeRefCounted<AudioBgmMixer>(nullptr);
  // This track answers with 44100 Hz frames although it was asked for 48000. Had it been mixed in,
  // the first sample would be 1200 and not 700.
  mixer->AddBgmTrack(mav_base::MakeRefCounted<FakeBgmTrack>(500, false, 100,
                                                            100, true, 44100));
  mixer->AddBgmTrack(mav_base::MakeRefCounted<FakeBgmTrack>(700, false));
  AudioFrame out;
  ASSERT_EQ(mixer->GetAudioFrameWithInfo(48000, 10, &out),
            AudioFrameInfo::kNormal);
  EXPECT_EQ(FirstSample(out), 700);
}

TEST(AudioBgmMixerTest, ResamplesToTheRateAsked) {
  auto mixer = mav_base::MakeRefCounted<AudioBgmMixer>(nullptr);
  mixer->AddBgmTrack(mav_base::MakeRefCounted<FakeBgmTrack>(1000, false));
  struct Case {
    int rate;
    size_t bytes;
  };
  // Bytes are frames times two channels times two bytes: 10 ms at 44100 is 441 * 4 = 1764, and at
  // 16000 it is 160 * 4 = 640. One mixer serves all three rates in turn, so it must cope with a
  // change between pulls.
  for (const Case& c :
       {Case{44100, 1764}, Case{16000, 640}, Case{48000, 1920}}) {
    SCOPED_TRACE(c.rate);
    AudioFrame out;
    ASSERT_EQ(mixer->GetAudioFrameWithInfo(c.rate, 10, &out),
              AudioFrameInfo::kNormal);
    EXPECT_EQ(out.GetSampleRate(), c.rate);
    EXPECT_EQ(out.GetChannels(), 2);
    EXPECT_EQ(out.GetSize(), c.bytes);
  }
}

TEST(AudioBgmMixerTest, PullAllocatesNothingOnceWarm) {
  RecordingClient client;
  auto mixer = mav_base::MakeRefCounted<AudioBgmMixer>(&client);
  for (int i = 0; i < 16; ++i) {
    // Every other track publishes at 60 while all play out at 100, so the publish mix can't simply
    // be the playout mix and both paths are measured.
    mixer->AddBgmTrack(mav_base::MakeRefCounted<FakeBgmTrack>(
        100, true, 100, i % 2 ? 60 : 100, true));
  }
  for (int rate : {48000, 44100}) {
    SCOPED_TRACE(rate);
    AudioFrame out;
    // The first pulls at a rate may grow buffers, so a few run before the counter is created.
    for (int i = 0; i < 3; ++i)
      mixer->GetAudioFrameWithInfo(rate, 10, &out);
    mav_testing::ScopedAllocationCounter counter;
    for (int i = 0; i < 10; ++i)
      mixer->GetAudioFrameWithInfo(rate, 10, &out);
    EXPECT_EQ(counter.total(), 0);
  }
}

// Pulls on one thread while other threads list and drop players.
TEST(AudioBgmMixerTest, PullsWhileTracksComeAndGo) {
  RecordingClient client;
  auto mixer = mav_base::MakeRefCounted<AudioBgmMixer>(&client);
  std::atomic<bool> stop{false};
  // Pulls at 44100 so that conversion runs too while the list is changing.
  std::thread puller([&] {
    AudioFrame out;
    while (!stop.load())
      mixer->GetAudioFrameWithInfo(44100, 10, &out);
  });
  std::vector<std::thread> changers;
  for (int t = 0; t < 3; ++t) {
    changers.emplace_back([&mixer, t] {
      for (int i = 0; i < 200; ++i) {
        auto track = mav_base::MakeRefCounted<FakeBgmTrack>(
            static_cast<int16_t>(t * 100), t % 2 == 0, 100, 80);
        // The local reference ends with each round, so a track the puller is still using lives on
        // only through the references held elsewhere.
        mixer->AddBgmTrack(track);
        mixer->RemoveBgmTrack(track);
        // Happens at rounds 0, 50, 100 and 150. A clear can drop a track another thread has just
        // added, so that thread's remove must accept a track that is no longer listed.
        if (i % 50 == 0)
          mixer->ClearTracks();
      }
    });
  }
  for (std::thread& t : changers)
    t.join();
  // The puller runs until all changers are done, so every change to the list can meet a pull.
  stop.store(true);
  puller.join();
  // Each thread has removed its own tracks, so the list is empty. Removing null changes nothing
  // and just reports the 0 left.
  EXPECT_EQ(mixer->RemoveBgmTrack(nullptr), 0u);
}

}  // namespace
}  // namespace audio_bgm_mixer_test
}  // namespace audio
}  // namespace mavel
