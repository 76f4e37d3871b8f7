// MutedAudioProducer: while the local user is muted with settings that ask
// for placeholder audio, makes one packet per frame interval so that the
// remote side's timing and statistics go on: silence (zero PCM bytes), or
// in end-of-stream mode a payload-less end-of-stream packet from which the
// channel builds its Sonq end-of-stream marker. Timestamps advance by
// exactly one frame per packet from the base timestamp; a late step is
// followed by immediate ones until the schedule has caught up.
//
// Owned by the local audio channel; all calls on the channel's sequence,
// whose runner (SequencedTaskRunnerHandle) the schedule posts to. The client
// is called on that sequence.
#ifndef VEXA_AUDIO_MUTED_AUDIO_PRODUCER_H_
#define VEXA_AUDIO_MUTED_AUDIO_PRODUCER_H_

#include <stdint.h>

#include <memory>

#include "base/memory/weak_ptr.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/audio_packet.h"

namespace vexa {
namespace internal {

// Filled by the local audio channel.
struct AudioMuteSettingsInternal {
  // The channel's last audio timestamp (ms).
  int32_t base_timestamp = 0;
  // The encoder frame length; 20 when it is not positive.
  int frame_length_ms = 20;
  int sample_rate = 48000;
  int channels = 1;
  int bits_per_sample = 16;
  // The mute setting asks for end of stream (mode 1).
  bool end_of_stream = false;
};

}  // namespace internal

class MutedAudioProducer {
 public:
  class Client {
   public:
    virtual ~Client() = default;
    virtual void OnMutedAudioFrame(
        std::unique_ptr<mavel::audio::AudioPacket> packet) = 0;
  };

  // `clock` (not owned) defaults to the process tick clock.
  explicit MutedAudioProducer(Client* client,
                              const mav_base::TickClock* clock = nullptr);
  MutedAudioProducer(const MutedAudioProducer&) = delete;
  MutedAudioProducer& operator=(const MutedAudioProducer&) = delete;
  ~MutedAudioProducer();

  // Nothing when running; otherwise starts a schedule on the calling
  // sequence.
  void Start(const internal::AudioMuteSettingsInternal& settings);
  void Stop();
  // The scheduled step.
  void ProduceOneFrame();

  bool running() const { return running_; }
  int bytes_per_frame() const { return bytes_per_frame_; }

 private:
  void PostNext(mav_base::TimeDelta delay);

  Client* const client_;
  const mav_base::TickClock* const clock_;
  bool running_ = false;
  internal::AudioMuteSettingsInternal settings_;
  int bytes_per_frame_ = 0;
  mav_base::TimeTicks start_time_;
  mav_base::TimeTicks next_frame_time_;
  mav_base::WeakPtrFactory<MutedAudioProducer> weak_factory_{this};
};

}  // namespace vexa

#endif  // VEXA_AUDIO_MUTED_AUDIO_PRODUCER_H_
