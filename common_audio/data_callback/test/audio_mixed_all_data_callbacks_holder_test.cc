/*
 * Writes capture and playout frames into an AudioMixedAllDataCallbacksHolder and checks the mixed
 * blocks its callbacks receive. Both sides are converted to one callback format, buffered, and
 * added sample by sample once each has a whole block. A side whose partner stays silent is held
 * back until it is far enough ahead, and then delivered alone in a burst. Delivery happens inside
 * the write calls, so the single-threaded tests can check the recorder straight after a write.
 */
#include "common_audio/data_callback/audio_mixed_all_data_callbacks_holder.h"

#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/allocation_counter.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace audio {
namespace audio_mixed_all_data_callbacks_holder_test {
namespace {

DataCallbackFormat Format(int rate, int channels, int samples, bool ro) {
  DataCallbackFormat f;
  f.sample_rate = rate;
  f.channels = channels;
  f.num_samples = samples;
  f.read_only = ro;
  return f;
}

// The non-zero timestamp makes it visible whether a mixed block takes over the time of its inputs.
AudioFrame MakeFrame(int rate, int channels, int samples, int16_t value) {
  AudioFrame frame;
  frame.SetSampleRate(rate);
  frame.SetChannels(channels);
  frame.SetTimestampInMs(555);
  std::vector<int16_t> pcm(static_cast<size_t>(samples) * channels, value);
  frame.SetData(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
  return frame;
}

// Needs at least one sample. As test frames hold one value throughout, the first sample stands for
// the block.
int16_t FirstSample(const AudioFrame& frame) {
  return *reinterpret_cast<const int16_t*>(frame.GetData());
}

// Counts each delivery and, while `keep` is set, notes format, first sample and timestamp during
// the call. The allocation and thread tests clear `keep`: growing vectors would be counted as
// allocations, and they are not protected against two writing threads, whereas the atomic count
// is.
class MixedRecorder : public AudioMixedAllDataCallback {
 public:
  void OnMixedAllData(AudioFrame* frame) override {
    ++count;
    if (keep) {
      formats.push_back(GetPcmFormat(*frame));
      firsts.push_back(FirstSample(*frame));
      timestamps.push_back(frame->GetTimestampInMs());
    }
  }
  std::atomic<int> count{0};
  bool keep = true;
  std::vector<PcmFormat> formats;
  std::vector<int16_t> firsts;
  std::vector<uint32_t> timestamps;
};

TEST(AudioMixedAllDataCallbacksHolderTest, FormatRules) {
  struct Case {
    const char* name;
    DataCallbackFormat format;
    bool accepted;
  };
  // Each field is set to zero by itself and then all together; unlike a format meant to follow its
  // input, none of these may be left open here.
  const Case kCases[] = {
      {"the default", Format(48000, 2, 960, true), true},
      {"other", Format(16000, 1, 320, true), true},
      {"zero rate", Format(0, 2, 960, true), false},
      {"zero channels", Format(48000, 0, 960, true), false},
      {"zero length", Format(48000, 2, 0, true), false},
      {"all zero", Format(0, 0, 0, true), false},
      {"unsupported rate", Format(22050, 1, 441, true), false},
      {"too short", Format(48000, 2, 79, true), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AudioMixedAllDataCallbacksHolder holder;
    // The default must hold before any setter call; it is also what a refused format leaves in
    // place.
    EXPECT_EQ(holder.GetCallbackFormat(), Format(48000, 2, 960, true));
    mav_testing::ScopedLogRecorder log;
    EXPECT_EQ(holder.SetCallbackFormat(c.format), c.accepted);
    EXPECT_EQ(holder.GetCallbackFormat(),
              c.accepted ? c.format : Format(48000, 2, 960, true));
    EXPECT_EQ(log.Has("SetCallbackFormat invalid format. " +
                      ConverterToPcmFormat(c.format).ToString()),
              !c.accepted);
  }
}

TEST(AudioMixedAllDataCallbacksHolderTest, PairsCaptureIntoPlayout) {
  AudioMixedAllDataCallbacksHolder holder;
  MixedRecorder recorder;
  AudioFrame capture = MakeFrame(48000, 2, 960, 1000);
  AudioFrame playout = MakeFrame(48000, 2, 960, 20000);
  // Nothing while nobody listens.
  holder.WriteCaptureData(&capture);
  holder.WritePlayoutData(&playout);
  holder.AddCallback(&recorder);
  // A second registration must not double the calls: five rounds give 5, not 10. The frames
  // written before anyone listened must not add a sixth.
  holder.AddCallback(&recorder);
  // The same two frames are written each round. If the mix were stored back into the playout
  // frame, the second block would start with 22000 instead of 21000.
  for (int i = 0; i < 5; ++i) {
    holder.WriteCaptureData(&capture);
    holder.WritePlayoutData(&playout);
  }
  ASSERT_EQ(recorder.count, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(recorder.firsts[i], 21000);
    // The inputs carry 555; the mixed block has a timestamp of 0.
    EXPECT_EQ(recorder.timestamps[i], 0u);
    EXPECT_EQ(recorder.formats[i], (PcmFormat{48000, 2, 960}));
  }
  // The sum saturates.
  AudioFrame loud = MakeFrame(48000, 2, 960, 20000);
  // 20000 + 20000 = 40000 does not fit into 16 bits; it must stop at 32767 rather than wrap to a
  // negative value.
  holder.WriteCaptureData(&loud);
  holder.WritePlayoutData(&loud);
  ASSERT_EQ(recorder.count, 6);
  EXPECT_EQ(recorder.firsts[5], 32767);

  holder.RemoveCallback(&recorder);
  holder.WriteCaptureData(&capture);
  holder.WritePlayoutData(&playout);
  EXPECT_EQ(recorder.count, 6);
  // A null frame is accepted, here with no callback registered.
  holder.WriteCaptureData(nullptr);
}

TEST(AudioMixedAllDataCallbacksHolderTest, OneSideAloneWaitsUntil140MsAhead) {
  struct Case {
    const char* name;
    DataCallbackFormat format;
    int block_samples;  // of the 48 kHz stereo input
    // Writes after which the first delivery comes, and how many it has.
    int first_write;
    int first_count;
  };
  // The lead must be greater than 140 ms: seven blocks of 20 ms are exactly 140 and still wait,
  // the eighth releases all. Long blocks also need more than two in store, so at 100 ms the 200 ms
  // after two writes are not enough.
  const Case kCases[] = {
      // 20 ms blocks: 8 blocks (160 ms) exceed 140 ms.
      {"20 ms", Format(48000, 2, 960, true), 960, 8, 8},
      // 10 ms blocks: 15 blocks (150 ms).
      {"10 ms", Format(48000, 2, 480, true), 480, 15, 15},
      // 100 ms blocks: more than two blocks ahead (300 ms).
      {"100 ms", Format(48000, 2, 4800, true), 4800, 3, 3},
  };
  for (const Case& c : kCases) {
    for (bool capture_side : {true, false}) {
      SCOPED_TRACE(::testing::Message()
                   << c.name << (capture_side ? " capture" : " play"));
      AudioMixedAllDataCallbacksHolder holder;
      ASSERT_TRUE(holder.SetCallbackFormat(c.format));
      MixedRecorder recorder;
      holder.AddCallback(&recorder);
      AudioFrame frame = MakeFrame(48000, 2, c.block_samples, 700);
      // Delivered in bursts: each time the side is far enough ahead.
      for (int burst = 1; burst <= 2; ++burst) {
        int write = 0;
        // The limit of 100 writes ends the loop if nothing is ever delivered.
        while (recorder.count < burst * c.first_count && write < 100) {
          ++write;
          if (capture_side)
            holder.WriteCaptureData(&frame);
          else
            holder.WritePlayoutData(&frame);
          // A count that is no multiple of the burst size means that a burst came out in part;
          // leaving the loop lets the checks below report it.
          if (recorder.count % c.first_count != 0)
            break;
        }
        // The second burst takes as many writes as the first, which shows that a burst empties the
        // side and that the wait starts anew.
        EXPECT_EQ(write, c.first_write);
        EXPECT_EQ(recorder.count, burst * c.first_count);
      }
      // The missing side counts as silence, so the samples pass unchanged.
      for (int16_t first : recorder.firsts)
        EXPECT_EQ(first, 700);
    }
  }
}

TEST(AudioMixedAllDataCallbacksHolderTest, ConvertsBothSidesToTheFormat) {
  AudioMixedAllDataCallbacksHolder holder;
  ASSERT_TRUE(holder.SetCallbackFormat(Format(16000, 1, 320, true)));
  MixedRecorder recorder;
  holder.AddCallback(&recorder);
  AudioFrame capture = MakeFrame(44100, 1, 441, 0);
  AudioFrame playout = MakeFrame(48000, 2, 960, 0);
  for (int i = 0; i < 50; ++i) {
    // A capture frame is 10 ms and a playout frame 20 ms, so writing playout every second time
    // keeps both sides level.
    holder.WriteCaptureData(&capture);
    if (i % 2)
      holder.WritePlayoutData(&playout);
  }
  // 500 ms of each side: about 25 paired blocks of 20 ms.
  EXPECT_GE(recorder.count, 23);
  EXPECT_LE(recorder.count, 25);
  for (const PcmFormat& f : recorder.formats)
    EXPECT_EQ(f, (PcmFormat{16000, 1, 320}));
}

TEST(AudioMixedAllDataCallbacksHolderTest, SteadyPairingAllocatesNothing) {
  AudioMixedAllDataCallbacksHolder holder;
  MixedRecorder recorder;
  recorder.keep = false;
  holder.AddCallback(&recorder);
  AudioFrame capture = MakeFrame(48000, 2, 480, 1);
  AudioFrame playout = MakeFrame(48000, 2, 960, 2);
  for (int round = 0; round < 200; ++round) {
    mav_testing::ScopedAllocationCounter counter;
    // Two capture frames of 480 match one playout frame of 960, so a round completes one block of
    // the default format and leaves no lead to build up.
    holder.WriteCaptureData(&capture);
    holder.WriteCaptureData(&capture);
    holder.WritePlayoutData(&playout);
    // Buffers may grow during the first 100 rounds; from then on a single allocation fails the
    // test.
    if (round >= 100) {
      ASSERT_EQ(counter.total(), 0) << round;
    }
  }
  EXPECT_GE(recorder.count, 199);
}

// Formats set from a third thread while capture and playout run: the
// format is read under the converter lock, so this must stay race-free.
TEST(AudioMixedAllDataCallbacksHolderTest, FormatSettersAgainstRunningThreads) {
  AudioMixedAllDataCallbacksHolder holder;
  MixedRecorder recorder;
  recorder.keep = false;
  holder.AddCallback(&recorder);
  // Each thread builds its own frame, so the holder and the recorder are all they share.
  auto run = [&](bool capture) {
    AudioFrame frame = MakeFrame(48000, 2, 480, 3);
    for (int i = 0; i < 400; ++i) {
      if (capture)
        holder.WriteCaptureData(&frame);
      else
        holder.WritePlayoutData(&frame);
    }
  };
  std::thread capture_thread(run, true);
  std::thread playout_thread(run, false);
  // The last format has no rate and is refused, so the refusal path runs against the audio threads
  // too.
  const DataCallbackFormat formats[] = {
      Format(48000, 2, 960, true), Format(16000, 1, 160, true),
      Format(48000, 1, 480, false), Format(0, 2, 960, true)};
  for (int i = 0; i < 200; ++i) {
    holder.SetCallbackFormat(formats[i % 4]);
    holder.GetCallbackFormat();
  }
  capture_thread.join();
  playout_thread.join();
  // How the threads interleave and which format applies decide the number of blocks, so no exact
  // count can be expected.
  EXPECT_GT(recorder.count, 0);
}

}  // namespace
}  // namespace audio_mixed_all_data_callbacks_holder_test
}  // namespace audio
}  // namespace mavel
