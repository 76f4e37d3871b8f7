/*
 * Checks how callback holders pass audio on to the callbacks registered with them, and how an
 * adapter turns one call into the right method of the wrapped callback kind. Recorders write a
 * code for each call into a log owned by the test, so one vector comparison proves who was called,
 * through which method and in what order. The list holders take several callbacks, while the local
 * stream holder has a single slot that a new pointer replaces and null empties. One test changes
 * callbacks and formats while another thread forwards audio; the logs have no lock, so they are
 * read after that thread is joined.
 */
#include "common_audio/data_callback/audio_data_callbacks_holder.h"

#include <thread>
#include <vector>

#include "common_audio/data_callback/audio_callback_adapter.h"
#include "common_audio/data_callback/local_audio_stream_callback_holder.h"
#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace audio_data_callbacks_holder_test {
namespace {

AudioFrame MakeFrame(int rate, int channels, int samples, int16_t value) {
  AudioFrame frame;
  frame.SetSampleRate(rate);
  frame.SetChannels(channels);
  std::vector<int16_t> pcm(static_cast<size_t>(samples) * channels, value);
  frame.SetData(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
  return frame;
}

// True for an empty frame too, as there is no sample that could differ.
bool AllSamples(const AudioFrame& frame, int16_t value) {
  const int16_t* pcm = reinterpret_cast<const int16_t*>(frame.GetData());
  for (size_t i = 0; i < frame.GetSize() / 2; ++i) {
    if (pcm[i] != value)
      return false;
  }
  return true;
}

// One object of every callback kind, noting each call in a shared log.
class Recorder : public AudioCaptureProcessedDataCallback,
                 public AudioPlayoutDataCallback,
                 public AudioMixedAllDataCallback,
                 public LocalAudioStreamDataCallback {
 public:
  // The log is borrowed and must outlive the recorder. Recorders that share one log show their
  // calls in a common order.
  Recorder(int id, std::vector<int>* log) : id_(id), log_(log) {}
  void OnCaptureProcessedData(AudioFrame* frame) override { Note(1, frame); }
  void OnPlayoutData(AudioFrame* frame) override { Note(2, frame); }
  void OnMixedAllData(AudioFrame* frame) override { Note(3, frame); }
  void OnLocalAudioStreamData(AudioFrame* frame) override { Note(4, frame); }

  std::optional<int16_t> write_value;
  std::vector<const AudioFrame*> frames;

 private:
  // The id gives the tens and the callback kind the units: recorder 2 called with capture data
  // logs 21. Nothing here is locked, so a recorder may be called from one thread at a time.
  void Note(int kind, AudioFrame* frame) {
    log_->push_back(10 * id_ + kind);
    frames.push_back(frame);
    if (write_value) {
      int16_t* pcm = frame->GetMutablePcm();
      for (size_t i = 0; i < frame->GetSize() / 2; ++i)
        pcm[i] = *write_value;
    }
  }
  const int id_;
  std::vector<int>* const log_;
};

TEST(AudioDataCallbacksHolderTest, CallsEachCallbackOnceInOrder) {
  std::vector<int> log;
  Recorder a(1, &log);
  Recorder b(2, &log);
  AudioCaptureProcessedDataCallbacksHolder capture;
  AudioPlayoutDataCallbacksHolder playout;
  AudioFrame frame = MakeFrame(48000, 2, 960, 1);

  capture.ForwardAudioFrameToProcess(&frame);
  EXPECT_TRUE(log.empty());

  // Added in the reverse order of their ids, so the log tells order of registration from order by
  // id. The repeated pointer and the null below must add no calls.
  capture.AddCallback(&b);
  capture.AddCallback(&a);
  capture.AddCallback(&b);
  capture.AddCallback(nullptr);
  playout.AddCallback(&a);
  capture.ForwardAudioFrameToProcess(&frame);
  playout.ForwardAudioFrameToProcess(&frame);
  // 21 and 11 come from the capture holder, 12 from the playout holder, which knows only `a`.
  EXPECT_EQ(log, (std::vector<int>{21, 11, 12}));
  // Every callback of one holder sees the same block.
  EXPECT_EQ(b.frames[0], a.frames[0]);

  log.clear();
  capture.RemoveCallback(&b);
  // Removing a callback that is no longer registered has no effect.
  capture.RemoveCallback(&b);
  capture.ForwardAudioFrameToProcess(&frame);
  capture.RemoveCallback(&a);
  capture.ForwardAudioFrameToProcess(&frame);
  EXPECT_EQ(log, (std::vector<int>{11}));
}

TEST(AudioDataCallbacksHolderTest, DeliversInTheCallbackFormat) {
  std::vector<int> log;
  Recorder a(1, &log);
  AudioPlayoutDataCallbacksHolder holder;
  holder.AddCallback(&a);
  DataCallbackFormat format;
  format.sample_rate = 16000;
  format.channels = 1;
  format.num_samples = 160;
  EXPECT_TRUE(holder.SetCallbackFormat(format));
  DataCallbackFormat bad = format;
  // One below the shortest accepted length of 80, so the earlier format has to stay in force.
  bad.num_samples = 79;
  EXPECT_FALSE(holder.SetCallbackFormat(bad));
  EXPECT_EQ(holder.GetCallbackFormat(), format);
  for (int i = 0; i < 5; ++i) {
    AudioFrame frame = MakeFrame(48000, 2, 960, 1000);
    holder.ForwardAudioFrameToProcess(&frame);
  }
  // Five frames of 20 ms are 100 ms, or 1600 samples at 16 kHz: ten blocks of 160. One may still
  // be held back in the resampler.
  ASSERT_GE(log.size(), 9u);
  for (const AudioFrame* f : a.frames)
    EXPECT_EQ(GetPcmFormat(*f), (PcmFormat{16000, 1, 160}));
}

TEST(LocalAudioStreamCallbackHolderTest, WritableByDefault) {
  std::vector<int> log;
  Recorder a(1, &log);
  a.write_value = 77;
  LocalAudioStreamCallbackHolder holder;
  EXPECT_FALSE(holder.GetDataCallbackFormat().read_only);

  // With no callback set, a writable format must still leave the frame as it is rather than
  // silence it.
  AudioFrame frame = MakeFrame(48000, 1, 480, 5);
  holder.ForwardAudioFrameToProcess(&frame);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(AllSamples(frame, 5));

  holder.SetDataCallback(&a);
  holder.ForwardAudioFrameToProcess(&frame);
  EXPECT_EQ(log, (std::vector<int>{14}));
  EXPECT_TRUE(AllSamples(frame, 77));

  holder.SetDataCallback(nullptr);
  // The old frame now holds 77s, so a new one is needed to show that nothing is written any more.
  frame = MakeFrame(48000, 1, 480, 5);
  holder.ForwardAudioFrameToProcess(&frame);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_TRUE(AllSamples(frame, 5));
}

TEST(LocalAudioStreamCallbackHolderTest, ZeroBufferSilencesWhatIsOnTheWayBack) {
  // The run without ZeroBuffer is the control: it shows that the silence in the other run comes
  // from that call.
  for (bool zero : {false, true}) {
    SCOPED_TRACE(zero);
    std::vector<int> log;
    Recorder a(1, &log);
    LocalAudioStreamCallbackHolder holder;
    holder.SetDataCallback(&a);
    DataCallbackFormat format;
    // Blocks of 441 against frames of 480 force rebuffering both ways. After the first frame, 39
    // samples wait on the way out and 441 on the way back, which is short of 480, so that frame
    // turns silent.
    format.num_samples = 441;
    format.read_only = false;
    ASSERT_TRUE(holder.SetDataCallbackFormat(format));
    AudioFrame frame = MakeFrame(48000, 1, 480, 300);
    holder.ForwardAudioFrameToProcess(&frame);
    EXPECT_TRUE(AllSamples(frame, 0));
    if (zero)
      holder.ZeroBuffer();
    // The second block returns the first one's 480 samples: silenced, or
    // as they went out.
    frame = MakeFrame(48000, 1, 480, 300);
    holder.ForwardAudioFrameToProcess(&frame);
    // These 480 samples are the 441 that waited on the way back and the 39 that waited on the way
    // out. They are all zero only if ZeroBuffer silences both directions and keeps their lengths.
    EXPECT_TRUE(AllSamples(frame, zero ? 0 : 300));
    frame = MakeFrame(48000, 1, 480, 300);
    holder.ForwardAudioFrameToProcess(&frame);
    // By now the second frame's samples come back; they were written after ZeroBuffer, so both
    // runs see 300.
    EXPECT_TRUE(AllSamples(frame, 300));
  }
}

TEST(AudioDataCallbacksHolderTest, SettersAgainstARunningAudioThread) {
  std::vector<int> log_a;
  std::vector<int> log_b;
  Recorder a(1, &log_a);
  Recorder b(2, &log_b);
  AudioPlayoutDataCallbacksHolder playout;
  LocalAudioStreamCallbackHolder local;
  // `a` stays registered throughout, so its log must have entries whatever the timing of the
  // setters.
  playout.AddCallback(&a);
  std::thread audio([&] {
    AudioFrame frame = MakeFrame(48000, 2, 480, 3);
    for (int i = 0; i < 1000; ++i) {
      playout.ForwardAudioFrameToProcess(&frame);
      local.ForwardAudioFrameToProcess(&frame);
    }
  });
  DataCallbackFormat formats[3];
  formats[1].sample_rate = 16000;
  formats[1].num_samples = 160;
  formats[2].channels = 1;
  formats[2].read_only = false;
  for (int i = 0; i < 100; ++i) {
    // The index is shifted by one between the holders, so in each step they get different formats.
    playout.SetCallbackFormat(formats[i % 3]);
    local.SetDataCallbackFormat(formats[(i + 1) % 3]);
    if (i % 2)
      playout.AddCallback(&b);
    else
      playout.RemoveCallback(&b);
    // `b` can be registered with both holders at once. Both forward on the audio thread, so its
    // log still has a single writer.
    local.SetDataCallback(i % 2 ? &b : nullptr);
    if (i % 50 == 0)
      local.ZeroBuffer();
  }
  // Join before the log is read and before the holders and recorders go out of scope.
  audio.join();
  playout.RemoveCallback(&b);
  EXPECT_FALSE(log_a.empty());
}

TEST(AudioCallbackAdapterTest, CallsTheWrappedKind) {
  std::vector<int> log;
  Recorder a(1, &log);
  AudioFrame frame = MakeFrame(48000, 1, 480, 0);
  // The casts pick the callback kind: Recorder derives from several of them, so a plain &a would
  // not say which one to wrap.
  const AudioCallbackAdapter adapters[] = {
      AudioCallbackAdapter(static_cast<AudioCaptureProcessedDataCallback*>(&a)),
      AudioCallbackAdapter(static_cast<AudioPlayoutDataCallback*>(&a)),
      AudioCallbackAdapter(static_cast<AudioMixedAllDataCallback*>(&a)),
      AudioCallbackAdapter(static_cast<AudioMixedAllDataCallback*>(nullptr)),
  };
  for (const AudioCallbackAdapter& adapter : adapters)
    adapter.OnAudioFrame(&frame);
  EXPECT_EQ(log, (std::vector<int>{11, 12, 13}));
  // Compared through the same cast, because with several bases the address of a base part can
  // differ from that of the whole object.
  EXPECT_EQ(adapters[1].callback(), static_cast<AudioPlayoutDataCallback*>(&a));
  EXPECT_EQ(adapters[3].callback(), nullptr);
}

}  // namespace
}  // namespace audio_data_callbacks_holder_test
}  // namespace audio
}  // namespace mavel
