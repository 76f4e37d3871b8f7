// An AudioDump sink for tests: notes every write (point, suffix, bytes) and
// restart in order, and puts the process's dump front back when it goes.
// Writes may come from several threads.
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

  RecordingDumpSink() { AudioDump::Get()->SetSinkForTesting(this); }
  ~RecordingDumpSink() override {
    AudioDump::Get()->SetSinkForTesting(nullptr);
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
  mav_base::Lock lock_;
  std::vector<Entry> writes_;
  std::vector<std::string> restarts_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_TEST_RECORDING_DUMP_SINK_H_
