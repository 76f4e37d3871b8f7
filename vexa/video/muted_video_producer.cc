#include "vexa/video/muted_video_producer.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/time/default_tick_clock.h"

namespace vexa {

MutedVideoProducer::MutedVideoProducer(Client* client,
                                       const mav_base::TickClock* clock)
    : client_(client),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()) {}

MutedVideoProducer::~MutedVideoProducer() = default;

mav_base::TimeDelta MutedVideoProducer::Interval() const {
  return mav_base::TimeDelta::FromMilliseconds(1000 / settings_.frame_rate);
}

bool MutedVideoProducer::Start(const VideoMuteSettings& settings) {
  // A rate of 0 divides by zero; above 1000 the interval is 0 and the
  // schedule would never yield.
  if (settings.frame_rate < kMinFrameRate ||
      settings.frame_rate > kMaxFrameRate) {
    LOG(ERROR) << "MutedVideoProducer: invalid frame rate "
               << settings.frame_rate;
    return false;
  }
  settings_ = settings;
  if (started_)
    return true;
  started_ = true;
  start_time_ = clock_->NowTicks();
  next_time_ = start_time_ + Interval();
  PostNext(Interval());
  return true;
}

void MutedVideoProducer::Stop() {
  started_ = false;
  // A step of this schedule must not run for a later one.
  weak_factory_.InvalidateWeakPtrs();
}

void MutedVideoProducer::PostNext(mav_base::TimeDelta delay) {
  mav_base::SequencedTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(&MutedVideoProducer::ProduceOneFrame,
                         weak_factory_.GetWeakPtr()),
      delay);
}

void MutedVideoProducer::ProduceOneFrame() {
  if (!started_)
    return;
  auto frame = std::make_unique<mavel::video::VideoFrame>();
  frame->pts =
      settings_.base_timestamp + (next_time_ - start_time_).InMilliseconds();
  frame->data = mavel::CopyOnWriteBuffer(settings_.picture.cdata(),
                                         settings_.picture.size());
  frame->frame_type = mavel::video::kVideoFrameTypeIDR;
  frame->rotation = mavel::video::kVideoRotation0;
  frame->profile = 1;
  frame->codec = mavel::video::kVideoCodecH264;
  frame->is_real_frame = 0;
  client_->OnMutedVideoFrame(std::move(frame));
  if (!started_)
    return;  // the client stopped us
  next_time_ += Interval();
  const mav_base::TimeTicks now = clock_->NowTicks();
  PostNext(next_time_ > now ? next_time_ - now : mav_base::TimeDelta());
}

}  // namespace vexa
