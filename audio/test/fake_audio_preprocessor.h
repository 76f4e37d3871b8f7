// A preprocessor for the device seam's tests: playout answers chunks of one
// counting ramp (sample i of the stream is i, wrapping at 16 bits), one
// chosen pull answers one sample short; capture notes every block it gets and
// may scale it, so that a writable path shows what came back.
//
// Pull counts are atomic; the capture notes belong to the capture thread.
#ifndef AUDIO_TEST_FAKE_AUDIO_PREPROCESSOR_H_
#define AUDIO_TEST_FAKE_AUDIO_PREPROCESSOR_H_

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <vector>

#include "audio/audio_preprocessor.h"

namespace mavel {
namespace audio {

class FakeAudioPreprocessor : public AudioPreprocessor {
 public:
  struct Block {
    int sample_rate = 0;
    int channels = 0;
    size_t bytes = 0;
    uint32_t timestamp_ms = 0;
    int16_t first_sample = 0;
  };

  FakeAudioPreprocessor() { blocks_.reserve(1024); }

  // The pull with this number (1 = the first) answers one sample short.
  void set_short_at(int pull) { short_at_ = pull; }
  // Capture blocks are multiplied by this (1 leaves them).
  void set_capture_gain(int gain) { capture_gain_ = gain; }
  // Keep a note of at most this many blocks (the notes' room is made
  // beforehand, so keeping allocates nothing).
  void set_keep_blocks(bool keep) { keep_blocks_ = keep; }

  int pulls() const { return pulls_.load(); }
  int captured() const { return captured_.load(); }
  const std::vector<Block>& blocks() const { return blocks_; }

  void Reset() override {}

  void RecordedFrameIsAvailable(AudioFrame* frame) override {
    captured_.fetch_add(1);
    if (capture_gain_ != 1 && frame->GetSize() > 0) {
      int16_t* pcm = frame->GetMutablePcm();
      for (size_t i = 0; i < frame->GetSize() / 2; ++i)
        pcm[i] = static_cast<int16_t>(pcm[i] * capture_gain_);
    }
    if (keep_blocks_ && blocks_.size() < blocks_.capacity()) {
      Block b;
      b.sample_rate = frame->GetSampleRate();
      b.channels = frame->GetChannels();
      b.bytes = frame->GetSize();
      b.timestamp_ms = frame->GetTimestampInMs();
      if (frame->GetSize() >= 2)
        memcpy(&b.first_sample, frame->GetData(), 2);
      blocks_.push_back(b);
    }
  }

  int NeedMoreDataToPlay(int channels,
                         int sample_rate,
                         int duration_ms,
                         void* out) override {
    const int pull = pulls_.fetch_add(1) + 1;
    const int samples = (sample_rate * duration_ms / 1000) * channels;
    // A short answer takes nothing off the ramp: the next goes on with it.
    if (pull == short_at_)
      return samples * 2 - 2;
    int16_t* pcm = static_cast<int16_t*>(out);
    for (int i = 0; i < samples; ++i)
      pcm[i] = static_cast<int16_t>(next_++);
    return samples * 2;
  }

 private:
  std::atomic<int> pulls_{0};
  std::atomic<int> captured_{0};
  int short_at_ = 0;
  int capture_gain_ = 1;
  bool keep_blocks_ = true;
  uint16_t next_ = 0;
  std::vector<Block> blocks_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_TEST_FAKE_AUDIO_PREPROCESSOR_H_
