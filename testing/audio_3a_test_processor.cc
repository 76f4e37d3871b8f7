/*
 * Implements a processor that scales 16-bit samples in place and records its calls in process-wide
 * atomics. A processor takes the gain in force when it is created and keeps it, while the counts
 * are summed over all processors and outlive them. Each processor method holds a ScopedCall for
 * its whole run, which is how overlapping calls are noticed.
 */
#include "testing/audio_3a_test_processor.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <atomic>

namespace mav_testing {

namespace {

std::atomic<float> g_gain{1.0f};
std::atomic<int> g_created{0};
std::atomic<int> g_destroyed{0};
std::atomic<int> g_configs{0};
std::atomic<int> g_recorded_frames{0};
std::atomic<int> g_playout_frames{0};
std::atomic<int> g_resets{0};
std::atomic<int64_t> g_playout_bytes{0};
std::atomic<int> g_last_playout_rate{0};
std::atomic<int> g_last_playout_channels{0};
std::atomic<int> g_running_calls{0};
std::atomic<int> g_overlapping_calls{0};

// Counts a call that starts while another one runs.
class ScopedCall {
 public:
  ScopedCall() {
    // fetch_add returns the value before the addition: of two calls running at once the first sees
    // 0 and the second sees 1, so one overlap is counted.
    if (g_running_calls.fetch_add(1) > 0)
      g_overlapping_calls.fetch_add(1);
  }
  ~ScopedCall() { g_running_calls.fetch_sub(1); }
};

class Audio3aTestProcessor : public mavel::audio::Audio3aProcessorInterface {
 public:
  explicit Audio3aTestProcessor(float gain) : gain_(gain) {}

  void SetConfig(const mavel::audio::Audio3aConfig&) override {
    ScopedCall call;
    g_configs.fetch_add(1);
  }

  void ProcessRecordedData(void* data, int size_in_bytes, int, int) override {
    ScopedCall call;
    g_recorded_frames.fetch_add(1);
    uint8_t* bytes = static_cast<uint8_t*>(data);
    // Stops before an odd trailing byte: with 5 bytes the samples at offsets 0 and 2 are scaled
    // and byte 4 stays as it was.
    for (int i = 0; i + 1 < size_in_bytes; i += 2) {
      int16_t sample;
      // Copied through memcpy because the buffer arrives as void* with no promise of int16_t
      // alignment.
      memcpy(&sample, bytes + i, sizeof(sample));
      // In the default rounding mode halves go to the even neighbour: at gain 0.5, a sample of 3
      // gives 2 and so does 5.
      float scaled = rintf(static_cast<float>(sample) * gain_);
      // The clamp must come before the cast, since converting an out-of-range float to int16_t is
      // undefined. A sample of 30000 at gain 2 becomes 60000 and is stored as 32767.
      if (scaled > 32767.0f)
        scaled = 32767.0f;
      if (scaled < -32768.0f)
        scaled = -32768.0f;
      sample = static_cast<int16_t>(scaled);
      memcpy(bytes + i, &sample, sizeof(sample));
    }
  }

  void ProcessPlayoutData(const void*,
                          int size_in_bytes,
                          int sample_rate,
                          int channels) override {
    ScopedCall call;
    g_playout_frames.fetch_add(1);
    g_playout_bytes.fetch_add(size_in_bytes);
    g_last_playout_rate.store(sample_rate);
    g_last_playout_channels.store(channels);
  }

  void Reset() override {
    ScopedCall call;
    // Only counted; the gain and the other counts stay.
    g_resets.fetch_add(1);
  }

 private:
  const float gain_;
};

}  // namespace

void SetAudio3aTestGain(float gain) {
  g_gain.store(gain);
}

Audio3aTestCounts GetAudio3aTestCounts() {
  // Each count is loaded on its own, so a snapshot taken while processors run may mix values from
  // slightly different moments.
  Audio3aTestCounts counts;
  counts.created = g_created.load();
  counts.destroyed = g_destroyed.load();
  counts.configs = g_configs.load();
  counts.recorded_frames = g_recorded_frames.load();
  counts.playout_frames = g_playout_frames.load();
  counts.resets = g_resets.load();
  counts.playout_bytes = g_playout_bytes.load();
  counts.last_playout_rate = g_last_playout_rate.load();
  counts.last_playout_channels = g_last_playout_channels.load();
  counts.overlapping_calls = g_overlapping_calls.load();
  return counts;
}

void ResetAudio3aTestCounts() {
  g_gain.store(1.0f);
  // g_running_calls is left out on purpose: zeroed during a call, it would drop to -1 when that
  // call ends, and the next overlap would go uncounted.
  for (std::atomic<int>* count :
       {&g_created, &g_destroyed, &g_configs, &g_recorded_frames,
        &g_playout_frames, &g_resets, &g_last_playout_rate,
        &g_last_playout_channels, &g_overlapping_calls}) {
    count->store(0);
  }
  g_playout_bytes.store(0);
}

mavel::audio::Audio3aProcessorInterface* CreateAudio3aTestProcessor() {
  g_created.fetch_add(1);
  return new Audio3aTestProcessor(g_gain.load());
}

void DestroyAudio3aTestProcessor(
    mavel::audio::Audio3aProcessorInterface* processor) {
  g_destroyed.fetch_add(1);
  delete processor;
}

int64_t Audio3aTestCreatorAddress() {
  return static_cast<int64_t>(
      reinterpret_cast<intptr_t>(&CreateAudio3aTestProcessor));
}

int64_t Audio3aTestDestroyerAddress() {
  return static_cast<int64_t>(
      reinterpret_cast<intptr_t>(&DestroyAudio3aTestProcessor));
}

}  // namespace mav_testing
