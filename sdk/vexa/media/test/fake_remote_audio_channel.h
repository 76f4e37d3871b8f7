// A fake remote audio channel for the room's audio tests.
#ifndef SDK_VEXA_MEDIA_TEST_FAKE_REMOTE_AUDIO_CHANNEL_H_
#define SDK_VEXA_MEDIA_TEST_FAKE_REMOTE_AUDIO_CHANNEL_H_

#include <stdint.h>

#include <atomic>
#include <string>
#include <utility>

#include "vexa/channel/remote_channel.h"

namespace mavel {
namespace vexa {

// A remote audio channel answering each pull with the asked length of a
// constant at 48 kHz mono (or `result` with no audio once `frames` run
// out), written into the packet's own buffer.
class FakeRemoteChannel : public ::vexa::RemoteChannel {
 public:
  FakeRemoteChannel(std::string user, uint32_t type)
      : id_(7, type, std::move(user)) {}

  // The asked length is noted before the check for remaining frames, so a test can read it after
  // an empty pull too.
  int GetAudioFrame(audio::AudioPacket* packet) override {
    asked_ms.store(packet->metadata.frame_length_ms);
    // Out of frames, the pull returns `empty_result`, not `result`, and leaves the packet
    // untouched.
    if (frames.load() == 0)
      return empty_result;
    --frames;
    // 48 samples per millisecond: a 20 ms pull gives 960 samples, which take 1920 bytes at two
    // bytes each.
    const size_t samples =
        static_cast<size_t>(48 * packet->metadata.frame_length_ms);
    // The payload is sized before its pointer is taken, since resizing may move the buffer.
    packet->payload.SetSize(samples * 2);
    int16_t* pcm = reinterpret_cast<int16_t*>(packet->payload.data());
    for (size_t i = 0; i < samples; ++i)
      pcm[i] = value;
    packet->metadata.sample_rate = 48000;
    packet->metadata.channels = 1;
    packet->timestamp = 4321;
    packet->energy = value;
    // Only the flag changes: a muted packet still carries `value` in its samples and energy.
    packet->muted = muted;
    return result;
  }
  std::string ToString() const override { return "fake"; }
  void SetAudioRenderMode(AudioRenderMode) override {}
  void SetCacheParams(const ::vexa::CacheParams&) override {}
  void SetNetEQParams(const ::vexa::NetEQParams&) override {}
  void SetVideoReceiver(::vexa::VideoReceiver*) override {}
  void SetVideoSyncTimeSource(::vexa::VideoSyncTimeSourceInterface*) override {}
  void SetAbilityOptions(const ::vexa::VideoDecodeAbility&) override {}
  ::vexa::StreamType GetType() const override {
    return static_cast<::vexa::StreamType>(id_.stream_type);
  }
  ::vexa::internal::InnerChannelId GetId() const override { return id_; }
  ::vexa::RemoteChannelStats GetStats() const override { return {}; }
  void SetMediaSinkInterface(::vexa::MediaSinkInterface*) override {}
  void RequestVideoKeyFrame() override {}
  int GetAverageFrameInterval() override { return 0; }
  void SetAudioReceiver(std::weak_ptr<::vexa::AudioReceiver>) override {}
  void OnSyncBufferWriteableSignal(int, ::vexa::VolumeStatus) override {}

  // Pulls left before the channel runs dry. The default is over a billion, so a test that leaves
  // it alone does not reach the end.
  std::atomic<int> frames{1 << 30};
  // Returned as set, whatever length was asked: a 10 ms pull writes 960 bytes and still returns
  // 1920, the size of a 20 ms one.
  int result = 1920;
  int empty_result = -1;
  int16_t value = 1234;
  bool muted = false;
  std::atomic<int> asked_ms{0};

 private:
  // Private, so a test can neither put a channel on the stack nor delete it directly.
  ~FakeRemoteChannel() override = default;
  const ::vexa::internal::InnerChannelId id_;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_TEST_FAKE_REMOTE_AUDIO_CHANNEL_H_
