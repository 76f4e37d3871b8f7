// AudioDump sinks for tests. RecordingDumpSink notes every write (point,
// suffix, bytes) and restart in order; NullDumpSink drops everything
// without allocating, so that tests of the audio paths never reach the
// process's dump writer. Each puts the sink it replaced back when it goes
// (so they nest). Writes may come from several threads.
#ifndef AUDIO_TEST_RECORDING_DUMP_SINK_H_
#define AUDIO_TEST_RECORDING_DUMP_SINK_H_

#include <string>
#include <vector>

#include "audio/common/audio_dump.h"
#include "base/synchronization/lock.h"

namespace mavel {
namespace audio {

class RecordingDumpSink : public AudioDump::Sink {
 public:
  struct Entry {
    std::string point;
    std::string suffix;
    size_t bytes = 0;
  };

  RecordingDumpSink() : previous_(AudioDump::Get()->SetSinkForTesting(this)) {}
  ~RecordingDumpSink() override {
    AudioDump::Get()->SetSinkForTesting(previous_);
  }

  void Write(const std::string& point,
             const std::string& suffix,
             const void* /*data*/,
             size_t length) override {
    mav_base::AutoLock lock(lock_);
    writes_.push_back({point, suffix, length});
  }
  void Restart(const std::string& point) override {
    mav_base::AutoLock lock(lock_);
    restarts_.push_back(point);
  }

  std::vector<Entry> writes() {
    mav_base::AutoLock lock(lock_);
    return writes_;
  }
  std::vector<std::string> restarts() {
    mav_base::AutoLock lock(lock_);
    return restarts_;
  }

 private:
  AudioDump::Sink* const previous_;
  mav_base::Lock lock_;
  std::vector<Entry> writes_;
  std::vector<std::string> restarts_;
};

class NullDumpSink : public AudioDump::Sink {
 public:
  NullDumpSink() : previous_(AudioDump::Get()->SetSinkForTesting(this)) {}
  ~NullDumpSink() override { AudioDump::Get()->SetSinkForTesting(previous_); }

  void Write(const std::string&,
             const std::string&,
             const void*,
             size_t) override {}
  void Restart(const std::string&) override {}

 private:
  AudioDump::Sink* const previous_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_TEST_RECORDING_DUMP_SINK_H_
