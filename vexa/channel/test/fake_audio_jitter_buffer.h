// FakeAudioJitterBuffer: an audio jitter buffer that records what the remote
// audio channel hands it, for the channel's and the manager's tests. Its
// counters are atomic, so that a playout thread may call it too.
#ifndef VEXA_CHANNEL_TEST_FAKE_AUDIO_JITTER_BUFFER_H_
#define VEXA_CHANNEL_TEST_FAKE_AUDIO_JITTER_BUFFER_H_

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "base/synchronization/lock.h"
#include "vexa/audio/jitter/audio_jitter_buffer.h"

namespace vexa {

class FakeAudioJitterBuffer : public AudioJitterBuffer {
 public:
  void OnRttUpdated(int) override {}
  void SetCacheParams(const CacheParams&) override { ++cache_params; }
  void SetNetEQParams(const NetEQParams&) override { ++neteq_params; }
  // Stores a copy under the lock; the original is freed on return, as the call takes ownership.
  // The packet must not be null, since it is dereferenced unchecked.
  void PutPacket(std::unique_ptr<mavel::audio::AudioPacket> packet) override {
    mav_base::AutoLock lock(lock_);
    packets_.push_back(*packet);
  }
  // Leaves the caller's packet untouched and returns `frame_result`, which is 0 until a test sets
  // it.
  int GetFrame(mavel::audio::AudioPacket*) override {
    ++get_frame;
    return frame_result;
  }
  void SetAVSyncDelay(int) override {}
  SyncInfo GetSyncInfo() const override { return {}; }
  void ResetState() override {}
  void SetStutterThreshold(uint32_t) override { ++stutter_threshold; }
  AudioJitterBufferStats GetStats() override { return stats; }
  void Close() override {}
  void SetDefaultSelected(bool) override {}
  void SetEncodedDataProcessingListener(
      std::optional<std::weak_ptr<EncodedDataInterface>>) override {}
  void UpdateId(const internal::InnerChannelId&) override {}
  // Counted apart from ProcessArq, so a test can tell being asked from being told to process.
  bool NeedProcessArq() override {
    ++need_arq;
    return need_arq_answer;
  }
  void ProcessArq() override { ++process_arq; }
  // Keeps the latest value rather than a count.
  void OnLossRatioUpdated(uint32_t percent) override { loss = percent; }
  void UpdateReceiveJitter(int) override {}
  void UpdateRemoteAnchorInfo(const internal::AnchorNetInfo&) override {}

  // Returns a copy made under the lock, so the caller can walk it while PutPacket appends.
  std::vector<mavel::audio::AudioPacket> Packets() {
    mav_base::AutoLock lock(lock_);
    return packets_;
  }

  std::atomic<int> cache_params{0};
  std::atomic<int> neteq_params{0};
  std::atomic<int> stutter_threshold{0};
  std::atomic<int> get_frame{0};
  std::atomic<int> need_arq{0};
  std::atomic<int> process_arq{0};
  // Starts at 12345 so that a reported loss of 0 differs from no report.
  std::atomic<uint32_t> loss{12345};
  // Unlike the counters, this and the next two fields are not atomic: set them before another
  // thread starts calling.
  int frame_result = 0;
  bool need_arq_answer = false;
  AudioJitterBufferStats stats;

 private:
  mav_base::Lock lock_;
  std::vector<mavel::audio::AudioPacket> packets_;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_TEST_FAKE_AUDIO_JITTER_BUFFER_H_
