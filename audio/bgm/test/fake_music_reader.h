// A music reader for the player and manager tests: 20 ms frames whose
// samples tell the file position they came from (1 + ms / 20 on the left,
// 1000 more on the right), with the test's control over opening, duration,
// decode errors and stalls.
#ifndef AUDIO_BGM_TEST_FAKE_MUSIC_READER_H_
#define AUDIO_BGM_TEST_FAKE_MUSIC_READER_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/bgm/audio_bgm_player.h"
#include "audio/bgm/audio_file_reader_interface.h"
#include "base/time/tick_clock.h"

namespace mavel {
namespace audio {
namespace music_test {

struct FakeMusicSource {
  static constexpr int16_t kRightOffset = 1000;
  int64_t duration_ms = 2000;
  // Decoded music ends here (when set), as a container's duration may be a
  // little longer than its music.
  int64_t content_ms = -1;
  int64_t bitrate = 128000;
  bool open_ok = true;
  // Decoding at `ms` after `opens` opens fails while this answers true.
  std::function<bool(int64_t ms, int opens)> fails;
  // Decode steps give nothing while set (a slow network).
  bool hold = false;
  // Added to every sample (tells sources apart in a mix).
  int16_t base = 0;
  const mav_base::TickClock* clock = nullptr;
  // Filled by the readers.
  int opens = 0;
  int seeks = 0;
  std::vector<int64_t> open_times_ms;
  std::vector<int64_t> error_times_ms;

  int64_t NowMs() const {
    return clock ? (clock->NowTicks() - mav_base::TimeTicks()).InMilliseconds()
                 : 0;
  }

  static int16_t SampleAt(int64_t ms, int16_t base = 0) {
    return static_cast<int16_t>(base + 1 + ms / 20);
  }
};

class FakeMusicReader : public AudioFileReaderInterface {
 public:
  explicit FakeMusicReader(FakeMusicSource* source) : source_(source) {}

  bool Open(const std::string& /*path*/) override {
    ++source_->opens;
    if (source_->clock) {
      source_->open_times_ms.push_back(
          (source_->clock->NowTicks() - mav_base::TimeTicks())
              .InMilliseconds());
    }
    pos_ms_ = 0;
    return source_->open_ok;
  }
  void Close() override {}
  bool SeekTo(int64_t ms) override {
    ++source_->seeks;
    pos_ms_ = ms;
    return true;
  }
  void SetOutputAudioParameters(int, int) override {}
  void SetDecodeDataCallback(AudioDecodeCallback* callback) override {
    callback_ = callback;
  }
  void SetRawDataCallback(RawDataCallback*) override {}
  void Decode() override {
    if (!callback_ || source_->hold)
      return;
    const int64_t end =
        source_->content_ms >= 0 ? source_->content_ms : source_->duration_ms;
    if (pos_ms_ >= end) {
      callback_->OnDecodeEndOfFile();
      return;
    }
    if (source_->fails && source_->fails(pos_ms_, source_->opens)) {
      source_->error_times_ms.push_back(source_->NowMs());
      callback_->OnDecodeError(-1, "decode failed");
      return;
    }
    const int64_t ms = std::min<int64_t>(20, end - pos_ms_);
    frame_.SetSampleRate(48000);
    frame_.SetChannels(2);
    frame_.SetSize(static_cast<size_t>(ms) * 192);
    int16_t* pcm = frame_.GetMutablePcm();
    const int16_t left = FakeMusicSource::SampleAt(pos_ms_, source_->base);
    for (size_t i = 0; i < static_cast<size_t>(ms) * 48; ++i) {
      pcm[2 * i] = left;
      pcm[2 * i + 1] =
          static_cast<int16_t>(left + FakeMusicSource::kRightOffset);
    }
    pos_ms_ += ms;
    callback_->OnDecodeData(&frame_);
  }
  int64_t GetDuration() override { return source_->duration_ms; }
  int64_t GetBitrate() override { return source_->bitrate; }

 private:
  FakeMusicSource* const source_;
  AudioDecodeCallback* callback_ = nullptr;
  AudioFrame frame_;
  int64_t pos_ms_ = 0;
};

// Opens the source filed under a path; other paths do not open.
inline AudioBgmReaderOpener FakeOpener(
    std::function<FakeMusicSource*(const std::string&)> find) {
  return [find](const std::string& path)
             -> std::unique_ptr<AudioFileReaderInterface> {
    FakeMusicSource* source = find(path);
    if (!source)
      return nullptr;
    auto reader = std::make_unique<FakeMusicReader>(source);
    if (!reader->Open(path))
      return nullptr;
    return reader;
  };
}

// Records the events of one id as short lines.
class EventLog : public AudioBgmNotifyCallback {
 public:
  void OnPlayStart(int64_t id, int code, const std::string& msg) override {
    Add("start " + std::to_string(code) + (msg.empty() ? "" : " " + msg));
  }
  void OnPlayProgress(int64_t, int64_t position, int64_t duration) override {
    last_progress = position;
    progress_duration = duration;
    ++progress_count;
  }
  void OnPlayLoop(int64_t, int remaining) override {
    Add("loop " + std::to_string(remaining));
  }
  void OnPlayEnd(int64_t id, int code, const std::string& msg) override {
    Add("end " + std::to_string(code) + (msg.empty() ? "" : " " + msg));
    progress_at_end = last_progress;
  }
  void onBlockStatsWhenPlayEnd(int64_t, const std::string& stats) override {
    Add("stats");
    this->stats = stats;
  }
  void OnPreloadProgress(int64_t, int percent) override {
    last_preload_percent = percent;
  }
  void OnPreloadError(int64_t, int code, const std::string& msg) override {
    Add("preload-error " + std::to_string(code) + " " + msg);
  }

  std::vector<std::string> events;
  std::string stats;
  int64_t last_progress = -1;
  int64_t progress_at_end = -1;
  int64_t progress_duration = 0;
  int progress_count = 0;
  int last_preload_percent = -1;

 private:
  void Add(const std::string& line) { events.push_back(line); }
};

}  // namespace music_test
}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_TEST_FAKE_MUSIC_READER_H_
