/*
 * Runs a self-renewing chain of delayed tasks that hands the client placeholder packets. Start
 * fixes the settings, silence size and time origin, then posts the first step; a running step
 * builds its packet, posts its successor and delivers last. Planned times, not actual run times,
 * drive the media timestamp and the delays, so lateness does not accumulate.
 */
#include "vexa/audio/muted_audio_producer.h"

#include <string.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/time/default_tick_clock.h"
#include "mavel_base/core/pts.h"

namespace vexa {

MutedAudioProducer::MutedAudioProducer(Client* client,
                                       const mav_base::TickClock* clock)
    : client_(client),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()) {}

MutedAudioProducer::~MutedAudioProducer() = default;

void MutedAudioProducer::Start(
    const internal::AudioMuteSettingsInternal& settings) {
  // Settings passed while running are ignored; changing them takes a Stop first.
  if (running_)
    return;
  running_ = true;
  settings_ = settings;
  if (settings_.frame_length_ms <= 0)
    settings_.frame_length_ms = 20;
  // Dividing by 8000 turns bits into bytes and milliseconds into seconds: 48000 Hz, mono, 20 ms,
  // 16 bits gives 1920. The 64-bit product is range-checked before narrowing; a size outside the
  // range becomes 0, which suppresses silence packets while the schedule goes on.
  const int64_t bytes = static_cast<int64_t>(settings_.sample_rate) *
                        settings_.channels * settings_.frame_length_ms *
                        settings_.bits_per_sample / 8000;
  bytes_per_frame_ = bytes > 0 && bytes < (1 << 24) ? static_cast<int>(bytes)
                                                    : 0;
  start_time_ = clock_->NowTicks();
  const mav_base::TimeDelta frame =
      mav_base::TimeDelta::FromMilliseconds(settings_.frame_length_ms);
  next_frame_time_ = start_time_ + frame;
  PostNext(frame);
}

void MutedAudioProducer::Stop() {
  running_ = false;
  // Steps of this schedule must not produce for a later one.
  weak_factory_.InvalidateWeakPtrs();
}

void MutedAudioProducer::PostNext(mav_base::TimeDelta delay) {
  mav_base::SequencedTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(&MutedAudioProducer::ProduceOneFrame,
                         weak_factory_.GetWeakPtr()),
      delay);
}

void MutedAudioProducer::ProduceOneFrame() {
  if (!running_)
    return;
  auto packet = std::make_unique<mavel::audio::AudioPacket>();
  // With base 1000 and 20 ms frames the first packet gets 1020, the next 1040, however late the
  // step runs.
  packet->timestamp = static_cast<uint32_t>(
      settings_.base_timestamp +
      (next_frame_time_ - start_time_).InMilliseconds());
  packet->timestamp_for_local_delay = mavel::PTS::NowMs();
  packet->metadata.channels = settings_.channels;
  packet->metadata.frame_length_ms = settings_.frame_length_ms;
  packet->metadata.sample_rate = settings_.sample_rate;
  packet->muted = true;
  if (settings_.end_of_stream) {
    // No payload: the channel turns it into its end-of-stream packet.
    packet->type = mavel::audio::kAudioPacketTypeEndOfStream;
    packet->metadata.codec_format = mavel::audio::kAudioCodecFormatOpus;
  } else {
    packet->type = mavel::audio::kAudioPacketTypeNormal;
    packet->metadata.codec_format = mavel::audio::kAudioCodecFormatPCM;
    mavel::CopyOnWriteBuffer silence(static_cast<size_t>(bytes_per_frame_));
    if (bytes_per_frame_)
      memset(silence.data(), 0, silence.size());
    packet->payload = std::move(silence);
  }
  const bool deliver = settings_.end_of_stream || !packet->payload.empty();
  const mav_base::TimeDelta frame =
      mav_base::TimeDelta::FromMilliseconds(settings_.frame_length_ms);
  next_frame_time_ += frame;
  const mav_base::TimeTicks now = clock_->NowTicks();
  // A step due at 20 ms but run at 65 posts those for 40 and 60 without delay, then waits for 80.
  PostNext(next_frame_time_ > now ? next_frame_time_ - now
                                  : mav_base::TimeDelta());
  // Delivery comes last, so a Stop made by the client in this call also cancels the step just
  // posted.
  if (deliver)
    client_->OnMutedAudioFrame(std::move(packet));
}

}  // namespace vexa
