/*
 * Drives a LiveAudioJitterBuffer with fake packets on one side and PCM pulls on the other, and
 * checks sizes, sound, stalls, speed, statistics and callbacks. The fixture wires the buffer to a
 * manual clock, a text configuration, a fake decoder factory, a fake device and a recording
 * client. Time moves only through Advance, so a test sets the playout pace by pairing it with
 * Pull. Packets carry about 21.33 ms of audio at 48 kHz, and many loop bounds follow from that.
 * The final test swaps the manual clock for the real one and runs three threads.
 */
#include "sdk/live/common/audio/live_audio_jitter_buffer.h"

#include <math.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/time/time.h"
#include "gtest/gtest.h"
#include "sdk/live/common/audio/audio_jitter_buffer_controller_impl.h"
#include "sdk/live/common/audio/static_config_service.h"
#include "sdk/live/common/audio/test/fake_audio_decoder.h"
#include "testing/allocation_counter.h"
#include "testing/scoped_log_recorder.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace live {
namespace live_audio_jitter_buffer_test {
namespace {

using testing_support::FakeAudioDecoderFactory;
using testing_support::FakePlayoutDevice;
using testing_support::MakeCoded;
using testing_support::MakeConfig;

class RecordingClient : public AudioJitterBuffer::Client {
 public:
  void OnBlockBegin() override {
    ++block_begins;
    Probe();
  }
  void OnBlockEnd() override {
    ++block_ends;
    Probe();
  }
  void OnDecoderTypeChanged(audio::AudioCodecType type) override {
    types.push_back(type);
    if (probe_types)
      Probe();
  }
  // Type changes need this second switch to probe; with `buffer` set alone they are only recorded.
  bool probe_types = false;
  void OnAudioJitterBufferError(AudioJitterBuffer::Error error) override {
    errors.push_back(error);
    Probe();
  }
  // Whether the buffer's lock is free during the call: another thread
  // takes it (through `buffer`) within 5 s or the call counts as blocked.
  // The other thread is waited for later (in `others`), once the caller
  // has let go of the lock.
  void Probe() {
    // Probing is off until a test sets `buffer`, so ordinary tests start no threads.
    if (!buffer)
      return;
    ++probes;
    // The future must outlive this call: one returned by std::async waits for its thread when
    // destroyed, so a local one would deadlock if the caller held the lock.
    others.push_back(std::async(std::launch::async,
                                [this] { return buffer->GetPacketCount(); }));
    if (others.back().wait_for(std::chrono::seconds(5)) !=
        std::future_status::ready) {
      ++blocked;
    }
  }
  LiveAudioJitterBuffer* buffer = nullptr;
  // The tasks use `buffer`, so a probing test clears this vector, which waits for them, while the
  // buffer still exists.
  std::vector<std::future<size_t>> others;
  int probes = 0;
  int blocked = 0;
  std::atomic<int> block_begins{0};
  std::atomic<int> block_ends{0};
  std::vector<int> types;
  std::vector<int> errors;
};

struct Pulled {
  int32_t bytes = 0;
  size_t payload = 0;
  // Stays true for an empty payload as well, so silence alone doesn't show that a pull delivered
  // anything; check the byte count too.
  bool silent = true;
  std::vector<int16_t> pcm;
};

class LiveAudioJitterBufferTest : public ::testing::Test {
 protected:
  LiveAudioJitterBufferTest() { Make(); }

  void Make() {
    // The old buffer goes before its successor is built, so two never share the fakes. The clock,
    // configuration, client counters and ts_ carry over, and a test that loops over Make has to
    // clear the counters it reads.
    buffer_.reset();
    LiveAudioEnvironment env;
    env.clock = &clock_;
    env.config = &config_;
    env.decoder_factory = &factory_;
    env.device = &device_;
    buffer_ = std::make_unique<LiveAudioJitterBuffer>(&client_, env);
  }

  void Advance(int64_t ms) {
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(ms));
  }

  // `count` coded packets with running timestamps (21 ms apart).
  void Put(int count, uint8_t negate = 0) {
    for (int i = 0; i < count; ++i) {
      buffer_->PutPacket(MakeCoded(ts_, 1, 50, negate));
      // The step is slightly shorter than the audio in a packet: 100 packets span 2100 ms of
      // timestamps but hold 2133 ms of sound. Cache sizes in these tests follow the sound.
      ts_ += 21;
    }
  }

  // Doesn't move the clock. The expected size is rate * channels * 2 bytes * ms / 1000, so the
  // defaults give 48000 * 2 * 2 * 10 / 1000 = 1920 bytes.
  Pulled Pull(int rate = 48000, int channels = 2, int ms = 10) {
    audio::AudioPacket out;
    out.metadata.sample_rate = rate;
    out.metadata.channels = channels;
    out.metadata.frame_length_ms = ms;
    Pulled p;
    p.bytes = buffer_->GetFrame(&out);
    p.payload = out.payload.size();
    const int16_t* s = reinterpret_cast<const int16_t*>(out.payload.cdata());
    // Whole samples only: a payload of 441 bytes gives 220 samples and its last byte isn't looked
    // at.
    p.pcm.assign(s, s + p.payload / 2);
    for (int16_t v : p.pcm) {
      if (v != 0)
        p.silent = false;
    }
    return p;
  }

  mav_base::SimpleTestTickClock clock_;
  StaticConfigService config_;
  FakeAudioDecoderFactory factory_;
  FakePlayoutDevice device_;
  RecordingClient client_;
  // Declared after the objects it points to, so it is destroyed before them.
  std::unique_ptr<LiveAudioJitterBuffer> buffer_;
  uint32_t ts_ = 1000;
};

TEST_F(LiveAudioJitterBufferTest, NothingBeforeFirstPacketThenWantedSize) {
  Pulled p = Pull();
  EXPECT_EQ(0, p.bytes);
  EXPECT_EQ(0u, p.payload);
  buffer_->PutPacket(MakeConfig("A"));
  Put(5);
  p = Pull();
  EXPECT_EQ(1920, p.bytes);
  EXPECT_EQ(1920u, p.payload);
  // Past the stream's end the size stays, silent.
  for (int i = 0; i < 30; ++i) {
    // Five packets hold about 107 ms while these pulls ask for 300 ms, so the last one is well
    // past the end.
    Advance(10);
    p = Pull();
  }
  EXPECT_EQ(1920, p.bytes);
  EXPECT_TRUE(p.silent);
}

TEST_F(LiveAudioJitterBufferTest, ForceLoadingWaitsForTargetCappedAt3000) {
  struct Case {
    int32_t target;
    int32_t resume_at;
  };
  // A target of 5000 shows the cap, since playing resumes at 3000; the smaller targets are used as
  // they are.
  const Case kCases[] = {{5000, 3000}, {2000, 2000}, {1000, 1000}};
  for (const Case& c : kCases) {
    client_.block_begins = 0;
    client_.block_ends = 0;
    Make();
    AudioJitterBuffer::CacheParams params;
    params.force_loading = true;
    params.target_cache_ms = c.target;
    params.min_cache_ms = 1000;
    params.max_cache_ms = 5000;
    buffer_->SetCacheParams(params);
    buffer_->PutPacket(MakeConfig("A"));
    Put(10);
    // Play the stream out until the stall opens.
    for (int i = 0; i < 60 && client_.block_begins == 0; ++i) {
      Advance(10);
      Pull();
    }
    ASSERT_EQ(1, client_.block_begins) << c.target;
    int32_t cache_before = 0;
    for (int i = 0; i < 400; ++i) {
      Put(1);
      // Read between the put and the pull, because the pull that ends the stall also takes audio
      // out of the cache.
      const int32_t cache = buffer_->GetCacheMs();
      Pulled p = Pull();
      if (client_.block_ends > 0) {
        EXPECT_GE(cache, c.resume_at) << c.target;
        // Together with the check above this pins the resume to the very packet that reaches the
        // target. From an empty cache and a target of 1000, 46 packets are 981 ms and 47 are 1002
        // ms, so the 47th ends the stall.
        EXPECT_LT(cache_before, c.resume_at) << c.target;
        break;
      }
      EXPECT_TRUE(p.silent);
      cache_before = cache;
    }
    EXPECT_EQ(1, client_.block_ends) << c.target;
  }
}

TEST_F(LiveAudioJitterBufferTest, CacheOver30000MsIsCutToMaximum) {
  // At 64 kHz a packet is 16 ms: 1875 packets are exactly 30000 ms.
  buffer_->PutPacket(MakeConfig("A", 64000));
  Put(1);
  Pull();
  // The first packet has left the queue, so the counts below start from zero. The clock stands
  // still throughout, which keeps the rule for unread buffers out of this test.
  ASSERT_EQ(0u, buffer_->GetPacketCount());
  Put(1875);
  EXPECT_EQ(30000, buffer_->GetCacheMs());
  Put(1);
  // (30016 - 5000) / 16 = 1563 dropped.
  EXPECT_EQ(1876u - 1563u, buffer_->GetPacketCount());
  EXPECT_EQ(1563, buffer_->GetStats().discard_count);
}

TEST_F(LiveAudioJitterBufferTest, UnreadBufferDropsAndKeepsLoneHeader) {
  enum Kind { kHeader, kCoded };
  struct Step {
    Kind kind;
    size_t packets_after;
  };
  // Once a pull happened and more than 500 ms passed, every put drops the
  // oldest coded packet; configurations go only when another one stays.
  const Step kSteps[] = {
      {kHeader, 1}, {kHeader, 1}, {kCoded, 1}, {kCoded, 1}, {kHeader, 1},
  };
  Pull();  // Nothing yet, but a pull happened.
  // One millisecond over the 500 ms limit, and the clock isn't moved again, so the rule holds for
  // each put below.
  Advance(501);
  for (const Step& s : kSteps) {
    if (s.kind == kHeader)
      buffer_->PutPacket(MakeConfig("A"));
    else
      Put(1);
    EXPECT_EQ(s.packets_after, buffer_->GetPacketCount());
  }
  // The second header pushes out the first, both coded packets go as soon as they are put, and the
  // last header pushes out the second: four drops in five steps.
  EXPECT_EQ(4, buffer_->GetStats().discard_count);
}

TEST_F(LiveAudioJitterBufferTest, InvertedStereoIsDetectedAfter2s) {
  struct Case {
    int channels;
    uint8_t negate;
    bool inverting;
  };
  // Only stereo with one channel negated counts; mono has no second channel to compare with.
  const Case kCases[] = {{2, 1, true}, {2, 0, false}, {1, 1, false}};
  for (const Case& c : kCases) {
    Make();
    buffer_->PutPacket(MakeConfig("A", 48000, c.channels));
    Put(20, c.negate);
    bool marked_early = false;
    // 21.33 ms of audio per packet; keep the cache stocked.
    for (int i = 0; i < 400; ++i) {
      if (i % 2 == 0)
        Put(1, c.negate);
      Advance(10);
      Pull();
      // The first 150 pulls cover 1.5 s, short of the 2 s the detection needs; the remaining 250
      // leave ample time for the mark to appear.
      if (i < 150 && buffer_->IsInverting())
        marked_early = true;
    }
    EXPECT_FALSE(marked_early);
    EXPECT_EQ(c.inverting, buffer_->IsInverting()) << c.channels;
    if (c.inverting) {
      // Both channels now carry the same (negated) signal.
      Pulled p = Pull();
      double diff = 0, energy = 0;
      for (size_t i = 0; i + 1 < p.pcm.size(); i += 2) {
        // Uncorrected, samples of 1000 and -1000 would add 2000 to diff and 1000 to energy. After
        // the correction the pair is nearly equal, and 1% leaves room for rounding.
        diff += fabs(p.pcm[i] - p.pcm[i + 1]);
        energy += fabs(p.pcm[i]);
      }
      EXPECT_GT(energy, 0);
      EXPECT_LT(diff, energy * 0.01);
    }
  }
}

TEST_F(LiveAudioJitterBufferTest, OtherOutputFormatsAreResampled) {
  struct Case {
    int rate;
    int channels;
    int32_t bytes;
  };
  // For 10 ms of 16-bit samples: 44100 * 2 / 100 = 882, 16000 * 2 * 2 / 100 = 640, 48000 * 2 / 100
  // = 960.
  const Case kCases[] = {{44100, 1, 882}, {16000, 2, 640}, {48000, 1, 960}};
  for (const Case& c : kCases) {
    Make();
    buffer_->PutPacket(MakeConfig("A"));
    Put(50);
    Pulled p;
    bool heard = false;
    for (int i = 0; i < 20; ++i) {
      Advance(10);
      p = Pull(c.rate, c.channels);
      EXPECT_EQ(c.bytes, p.bytes);
      EXPECT_EQ(static_cast<size_t>(c.bytes), p.payload);
      // Gathered over all pulls, so single silent ones are allowed as long as sound comes through
      // at some point.
      heard |= !p.silent;
    }
    EXPECT_TRUE(heard) << c.rate;
  }
}

TEST_F(LiveAudioJitterBufferTest, BadRequestsGiveNothing) {
  buffer_->PutPacket(MakeConfig("A"));
  // There is audio to deliver, so a result of 0 comes from the request and not from an empty
  // buffer.
  Put(5);
  struct Case {
    int rate, channels, ms;
    int32_t bytes;
  };
  // The last row is valid although 11025 * 2 * 2 / 100 = 441 is no multiple of the 4-byte stereo
  // frame.
  const Case kCases[] = {
      {0, 2, 10, 0},
      {48000, 0, 10, 0},
      {48000, 2, 0, 0},
      {-1, 2, 10, 0},
      {48000, 9, 10, 0},
      // Odd byte counts are what the caller asked for.
      {11025, 2, 10, 441},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.bytes, Pull(c.rate, c.channels, c.ms).bytes) << c.rate;
}

TEST_F(LiveAudioJitterBufferTest, CacheParams) {
  struct Case {
    int32_t min, max, target;
    int32_t want_min, want_max, want_target;
  };
  // The first row raises small limits to 100. A zero minimum or a minimum above the maximum
  // refuses the whole set, target included, which is why 5000 and not 3000 comes back. The last
  // row cuts the target to the maximum.
  const Case kCases[] = {
      {50, 80, 10, 100, 100, 100},
      {0, 5000, 3000, 1000, 5000, 5000},  // Refused: the defaults stay.
      {2000, 1000, 3000, 1000, 5000, 5000},
      {500, 2000, 9000, 500, 2000, 2000},
  };
  for (const Case& c : kCases) {
    Make();
    AudioJitterBuffer::CacheParams params;
    params.min_cache_ms = c.min;
    params.max_cache_ms = c.max;
    params.target_cache_ms = c.target;
    buffer_->SetCacheParams(params);
    const AudioJitterBufferControllerParams got =
        buffer_->GetControllerParams();
    EXPECT_EQ(c.want_min, got.min_cache_ms) << c.min;
    EXPECT_EQ(c.want_max, got.max_cache_ms) << c.min;
    EXPECT_EQ(c.want_target, got.target_cache_ms) << c.min;
  }
}

TEST_F(LiveAudioJitterBufferTest, RemoteConfigurationOverridesCacheLimits) {
  config_.SetFromText("tarn.audio.jitterbuffer.force_update_cache_time=true");
  config_.SetFromText("tarn.audio.jitterbuffer.min_cache_time=700");
  config_.SetFromText("tarn.audio.jitterbuffer.max_cache_time=1500");
  config_.SetFromText("tarn.audio.jitterbuffer.block_threshold=300");
  // Rebuilt so that the configuration is in place before the buffer exists. The limits count only
  // because the force key is true.
  Make();
  AudioJitterBuffer::CacheParams params;
  params.min_cache_ms = 100;
  params.max_cache_ms = 9000;
  params.target_cache_ms = 9000;
  buffer_->SetCacheParams(params);
  const AudioJitterBufferControllerParams got = buffer_->GetControllerParams();
  EXPECT_EQ(700, got.min_cache_ms);
  EXPECT_EQ(1500, got.max_cache_ms);
  // The requested 9000 is cut to the configured maximum of 1500, not to the 9000 passed in the
  // parameters.
  EXPECT_EQ(1500, got.target_cache_ms);
  EXPECT_EQ(300, got.block_threshold_ms);
}

TEST_F(LiveAudioJitterBufferTest, FullCachePlaysFasterUntilTarget) {
  AudioJitterBuffer::CacheParams params;
  params.force_loading = false;
  params.min_cache_ms = 200;
  params.max_cache_ms = 1000;
  params.target_cache_ms = 500;
  buffer_->SetCacheParams(params);
  buffer_->PutPacket(MakeConfig("A"));
  Put(100);  // 2133 ms, over max + 500.
  Advance(10);
  Pull();
  EXPECT_FLOAT_EQ(1.1f, buffer_->GetCurrentSpeedRate());
  // 1 s of output takes about 1.1 s of stream.
  const size_t before = buffer_->GetPacketCount();
  for (int i = 0; i < 100; ++i) {
    Advance(10);
    Pull();
  }
  const double consumed_ms = (before - buffer_->GetPacketCount()) * 21.333;
  // At a rate of 1.1 about 51.6 packets are used, but only whole ones can be counted; the
  // tolerance accepts 50 to 53.
  EXPECT_NEAR(1100, consumed_ms, 45);
  // Back at the target the rate returns to 1.0.
  for (int i = 0; i < 200; ++i) {
    Advance(10);
    Pull();
  }
  EXPECT_FLOAT_EQ(1.0f, buffer_->GetCurrentSpeedRate());
  // One change up to 1.1 and one back to 1.0; a rate that flickered around the target would count
  // more.
  EXPECT_EQ(2, buffer_->GetStats().speed_change_count);
}

// Hands out no controller, to show that the buffer still plays without one.
class NullControllerFactory
    : public AudioJitterBufferControllerFactoryInterface {
 public:
  AudioJitterBufferControllerInterface* CreateController() override {
    ++created;
    return nullptr;
  }
  void DestroyController(AudioJitterBufferControllerInterface*) override {}
  int created = 0;
};

// Counts both directions, so a test can tell whether each controller goes back to the factory that
// made it.
class OwnControllerFactory
    : public AudioJitterBufferControllerFactoryInterface {
 public:
  AudioJitterBufferControllerInterface* CreateController() override {
    ++created;
    return new AudioJitterBufferControllerImpl();
  }
  void DestroyController(AudioJitterBufferControllerInterface* c) override {
    ++destroyed;
    delete c;
  }
  int created = 0;
  int destroyed = 0;
};

TEST_F(LiveAudioJitterBufferTest, ControllerFactory) {
  OwnControllerFactory own;
  buffer_->SetControllerFactory(&own);
  buffer_->Reset();
  // Setting the factory makes the first controller; Reset gives that one back and asks for a
  // second.
  EXPECT_EQ(2, own.created);
  EXPECT_EQ(1, own.destroyed);
  NullControllerFactory none;
  buffer_->SetControllerFactory(&none);
  // The second controller returns to `own`, its maker, although `none` has taken over by then.
  EXPECT_EQ(2, own.destroyed);
  // Without a controller: no loading, target 0, rate 1.02.
  buffer_->PutPacket(MakeConfig("A"));
  Put(20);
  Advance(10);
  Pull();
  EXPECT_FLOAT_EQ(1.02f, buffer_->GetCurrentSpeedRate());
  EXPECT_EQ(0, buffer_->GetStats().target_cache_ms);
  // The factories are locals while buffer_ belongs to the fixture, so the buffer has to go first
  // or it would keep a pointer to a dead factory.
  buffer_.reset();
  EXPECT_EQ(2, own.destroyed);
}

TEST_F(LiveAudioJitterBufferTest, DecodeFailuresAreCountedAndReported) {
  // Comes before any configuration, so its failure is reported as a different error from the same
  // bad payload sent after one.
  buffer_->PutPacket(MakeCoded(1, 0xFF));
  buffer_->PutPacket(MakeConfig("A"));
  buffer_->PutPacket(MakeCoded(2, 0xFF));
  Put(5);
  for (int i = 0; i < 5; ++i) {
    Advance(10);
    Pull();
  }
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the braces.
  EXPECT_EQ((std::vector<int>{AudioJitterBuffer::kErrorDecodeWithoutConfig,
                              AudioJitterBuffer::kErrorDecodeWithConfig}),
            client_.errors);
  EXPECT_EQ(std::vector<int>{audio::kAudioCodecTypeHardware}, client_.types);
  EXPECT_EQ(2, buffer_->GetStats().decode_fail_count);
}

// Decoding that keeps failing makes the pulls try the other configuration
// and then the software decoder: no line in the pull, the client called
// with the lock released, the lines with the next packet.
TEST_F(LiveAudioJitterBufferTest, DecoderRecoveryLogsOutsideThePull) {
  buffer_->PutPacket(MakeConfig("A"));
  buffer_->PutPacket(MakeConfig("B"));
  for (int i = 0; i < 20; ++i)
    buffer_->PutPacket(MakeCoded(ts_ += 21, 0xFF));
  Put(5);
  client_.buffer = buffer_.get();
  client_.probe_types = true;
  mav_testing::ScopedLogRecorder log;
  int pull_lines = 0;
  for (int i = 0; i < 60 && client_.types.size() < 2; ++i) {
    Advance(10);
    const int before = log.Count("");
    Pull();
    // Counts only what was logged during the pull itself, so lines written by puts don't matter.
    pull_lines += log.Count("") - before;
  }
  EXPECT_EQ((std::vector<int>{audio::kAudioCodecTypeHardware,
                              audio::kAudioCodecTypeSoftware}),
            client_.types);
  EXPECT_EQ(0, pull_lines);
  EXPECT_GE(client_.probes, 1);  // The decode errors' calls probe too.
  EXPECT_EQ(0, client_.blocked);
  EXPECT_EQ(0, log.Count("reinitialize decoder with header"));
  // This put brings out the lines held back by the pulls; the check above it shows that none had
  // appeared before.
  Put(1);
  EXPECT_GE(log.Count("reinitialize decoder with header: "), 1);
  EXPECT_EQ(1, log.Count("Audio decoder type change from Hardware to Software"));
  // Probing is switched off before the futures are waited for, so that tearing down the fixture
  // can't start a new probe.
  client_.buffer = nullptr;
  client_.others.clear();
}

TEST_F(LiveAudioJitterBufferTest, SyncInfoLessPlayoutBuffer) {
  struct Case {
    std::optional<int> device_ms;
    int less;
  };
  buffer_->PutPacket(MakeConfig("A"));
  ts_ = 10000;
  Put(5);
  Advance(10);
  Pull();
  const uint32_t playing = buffer_->GetSyncInfo().playing_timestamp_ms;
  // The newest decoded packet's timestamp less the 40 ms allowance.
  EXPECT_EQ(0u, (playing + 40 - 10000) % 21);
  // Device buffers below 5000 ms are subtracted in full; from 5000 on, the value is ignored, as is
  // a missing one.
  const Case kCases[] = {
      {std::nullopt, 0}, {100, 100}, {4999, 4999}, {5000, 0}, {20000, 0},
  };
  for (const Case& c : kCases) {
    device_.buffer_ms = c.device_ms;
    const AudioJitterBuffer::SyncInfo info = buffer_->GetSyncInfo();
    EXPECT_EQ(playing - c.less, info.playing_timestamp_ms);
    EXPECT_EQ(10000u + 4 * 21, info.received_timestamp_ms);
  }
  // A buffer longer than the position is not subtracted.
  Make();
  buffer_->PutPacket(MakeConfig("A"));
  ts_ = 100;
  Put(5);
  Advance(10);
  Pull();
  device_.buffer_ms = 4000;
  // The position is at most 184 - 40 = 144 here. Subtracting 4000 from it would wrap the unsigned
  // value to over four billion, which this bound catches.
  EXPECT_LT(buffer_->GetSyncInfo().playing_timestamp_ms, 200u);
}

TEST_F(LiveAudioJitterBufferTest, StatsCountStallsAndClear) {
  AudioJitterBuffer::CacheParams params;
  params.force_loading = false;
  params.min_cache_ms = 100;
  params.max_cache_ms = 5000;
  params.target_cache_ms = 100;
  buffer_->SetCacheParams(params);
  EXPECT_EQ(0, buffer_->GetStats().block_percent);  // Starts the interval.
  buffer_->PutPacket(MakeConfig("A"));
  Put(60);
  // 60 packets last about 1.3 s of these 2.6 s, so the buffer stays dry for well over the 800 ms
  // threshold.
  for (int i = 0; i < 260; ++i) {
    Advance(10);
    Pull();
  }
  // Dry for a while, then data again: one short-read run closes.
  Put(20);
  for (int i = 0; i < 40; ++i) {
    Advance(10);
    Pull();
  }
  const AudioJitterBuffer::Stats s = buffer_->GetStats();
  // The configuration counts too: 1 + 60 + 20.
  EXPECT_EQ(81, s.received_packet_count);
  int buckets = 0;
  for (int b : s.block_interval_counts)
    buckets += b;
  EXPECT_EQ(1, buckets);
  EXPECT_EQ(1, s.block_count);  // Over the 800 ms threshold.
  EXPECT_GT(s.block_duration_ms, 800);
  EXPECT_EQ(s.block_duration_ms, s.max_block_ms);
  // The interval is the 260 + 40 pulls of 10 ms since the first GetStats, so a stall of 1320 ms
  // would give 44 percent.
  EXPECT_EQ(s.block_duration_ms * 100 / 3000, s.block_percent);
  EXPECT_EQ(48000, s.output_sample_rate);
  EXPECT_GT(s.audio_bitrate, 0);
  EXPECT_GT(s.avg_cache_ms, 0);
  // Reading starts a new interval: counters and maxima are back at zero, while the stream's format
  // is kept.
  const AudioJitterBuffer::Stats again = buffer_->GetStats();
  EXPECT_EQ(0, again.received_packet_count);
  EXPECT_EQ(0, again.max_block_ms);
  EXPECT_EQ(48000, again.input_sample_rate);
}

TEST_F(LiveAudioJitterBufferTest, ResetStartsOverButKeepsDecoder) {
  buffer_->PutPacket(MakeConfig("A"));
  Put(10);
  Advance(10);
  Pull();
  buffer_->Reset();
  EXPECT_EQ(0u, buffer_->GetPacketCount());
  EXPECT_EQ(0, Pull().bytes);
  // No new configuration is sent after the reset; sound returns because the decoder made earlier
  // is still in use.
  Put(10);
  Advance(10);
  EXPECT_EQ(1920, Pull().bytes);
  EXPECT_EQ(1, factory_.log.created);
}

TEST_F(LiveAudioJitterBufferTest, SteadyPullAllocatesNothing) {
  // The playout format, and two the resampler makes.
  struct Case {
    int rate;
    int channels;
  } const kCases[] = {{48000, 2}, {44100, 2}, {16000, 1}};
  for (const Case& c : kCases) {
    Make();
    // Below the target: no speed change in the window.
    buffer_->PutPacket(MakeConfig("A"));
    // 200 packets are 4267 ms, under the default target of 5000, and the 151 pulls below use only
    // about 1.5 s of them.
    Put(200);
    for (int i = 0; i < 50; ++i) {
      Advance(10);
      Pull(c.rate, c.channels);
    }
    audio::AudioPacket out;
    out.metadata.sample_rate = c.rate;
    out.metadata.channels = c.channels;
    out.metadata.frame_length_ms = 10;
    // Gives `out` its storage before counting starts. The counted loop reuses it and avoids Pull,
    // which builds a new packet and vector on each call.
    buffer_->GetFrame(&out);
    int allocations = 0;
    {
      mav_testing::ScopedAllocationCounter counter;
      for (int i = 0; i < 100; ++i) {
        Advance(10);
        buffer_->GetFrame(&out);
      }
      allocations = counter.total();
    }
    EXPECT_EQ(0, allocations) << c.rate << "/" << c.channels;
  }
}

TEST_F(LiveAudioJitterBufferTest, TheDecoderIsMadeBeforeTheFirstPull) {
  buffer_->PutPacket(MakeConfig("A"));
  // Checked before any pull: the configuration packet alone creates the decoder, and the first
  // pull adds no second one.
  EXPECT_EQ(1, factory_.log.created);
  Put(5);
  Pull();
  EXPECT_EQ(1, factory_.log.created);
}

// A stall that opens and closes, a speed change and decode failures: the
// pulls write no line and call the client with the lock released; the
// lines come with the next packet.
TEST_F(LiveAudioJitterBufferTest, PullsNeitherLogNorCallOutUnderTheLock) {
  client_.buffer = buffer_.get();
  AudioJitterBuffer::CacheParams params;
  params.force_loading = true;
  params.target_cache_ms = 1000;
  params.min_cache_ms = 1000;
  params.max_cache_ms = 1000;
  buffer_->SetCacheParams(params);
  // Queued before the recorder starts, yet its failure is logged after, since decoding happens in
  // the pulls.
  buffer_->PutPacket(MakeCoded(1, 0xFF));
  buffer_->PutPacket(MakeConfig("A"));
  Put(3);
  mav_testing::ScopedLogRecorder log;
  int pull_lines = 0;
  auto pull = [&] {
    Advance(10);
    const int before = log.Count("");
    Pull();
    pull_lines += log.Count("") - before;
  };
  for (int i = 0; i < 30 && client_.block_begins == 0; ++i)
    pull();
  ASSERT_EQ(1, client_.block_begins);
  // Reaching 1000 ms takes about 47 packets at one per round, well within the bound.
  for (int i = 0; i < 200 && client_.block_ends == 0; ++i) {
    Put(1);
    pull();
  }
  ASSERT_EQ(1, client_.block_ends);
  // Far over the maximum: playing speeds up.
  Put(150);
  for (int i = 0; i < 20; ++i)
    pull();
  Put(1);
  EXPECT_EQ(0, pull_lines);
  // At least the stall's begin, its end and the decode error.
  EXPECT_GE(client_.probes, 3);
  EXPECT_EQ(0, client_.blocked);
  EXPECT_EQ(1, log.Count("block begin"));
  EXPECT_EQ(1, log.Count("block end, block duaration:"));
  EXPECT_EQ(1, log.Count("start speed"));
  EXPECT_EQ(1, log.Count("because not receive aac header"));
  client_.buffer = nullptr;
  client_.others.clear();
}

// Pushes, pulls and statistics from three threads on the real clock.
TEST(LiveAudioJitterBufferThreadTest, PushAgainstPullAndStats) {
  FakeAudioDecoderFactory factory;
  FakePlayoutDevice device;
  StaticConfigService config;
  RecordingClient client;
  LiveAudioEnvironment env;
  env.config = &config;
  env.decoder_factory = &factory;
  env.device = &device;
  LiveAudioJitterBuffer buffer(&client, env);
  std::atomic<bool> done{false};
  std::thread pusher([&] {
    buffer.PutPacket(MakeConfig("A"));
    for (uint32_t i = 0; i < 3000; ++i) {
      buffer.PutPacket(MakeCoded(i * 21));
      // Six resets, the first right after the first coded packet, fall among the pulls and
      // statistics of the other threads.
      if (i % 500 == 0)
        buffer.Reset();
    }
    done = true;
  });
  std::thread stats([&] {
    while (!done) {
      buffer.GetStats();
      buffer.GetSyncInfo();
    }
  });
  audio::AudioPacket out;
  out.metadata.sample_rate = 48000;
  out.metadata.channels = 2;
  out.metadata.frame_length_ms = 10;
  int pulls = 0;
  // The minimum of 100 pulls makes sure pulling takes place even when the pusher finishes first.
  while (!done || pulls < 100) {
    buffer.GetFrame(&out);
    ++pulls;
  }
  pusher.join();
  stats.join();
  EXPECT_GT(pulls, 0);
}

}  // namespace
}  // namespace live_audio_jitter_buffer_test
}  // namespace live
}  // namespace mavel
