// MutedVideoProducer: while a local video stream is muted with a still
// picture to show, makes one key frame of that picture every 1/fps seconds
// so that the stream stays alive. Frame times advance by exactly one
// interval per frame from the base timestamp; a late timer is followed by
// immediate steps until the schedule has caught up.
//
// Owned by the local video channel; all calls on the channel's sequence,
// whose runner (SequencedTaskRunnerHandle) the schedule posts to. The client
// is called on that sequence.
#ifndef VEXA_VIDEO_MUTED_VIDEO_PRODUCER_H_
#define VEXA_VIDEO_MUTED_VIDEO_PRODUCER_H_

#include <stdint.h>

#include <memory>

#include "base/memory/weak_ptr.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "video/common/video_frame.h"

namespace vexa {

struct VideoMuteSettings {
  // The pts of the first placeholder frame (ms).
  int64_t base_timestamp = 0;
  int frame_rate = 15;
  // One encoded key frame.
  mavel::CopyOnWriteBuffer picture;
};

class MutedVideoProducer {
 public:
  static constexpr int kMinFrameRate = 1;
  static constexpr int kMaxFrameRate = 1000;

  class Client {
   public:
    virtual void OnMutedVideoFrame(
        std::unique_ptr<mavel::video::VideoFrame> frame) = 0;
    virtual ~Client() = default;
  };

  // `clock` (not owned) defaults to the process tick clock.
  explicit MutedVideoProducer(Client* client,
                              const mav_base::TickClock* clock = nullptr);
  MutedVideoProducer(const MutedVideoProducer&) = delete;
  MutedVideoProducer& operator=(const MutedVideoProducer&) = delete;
  ~MutedVideoProducer();

  // Starts the schedule, or while running replaces the settings later
  // frames use. A frame rate outside 1..1000 is refused (logged, false)
  // and changes nothing.
  bool Start(const VideoMuteSettings& settings);
  void Stop();
  // The scheduled step.
  void ProduceOneFrame();

  bool started() const { return started_; }

 private:
  void PostNext(mav_base::TimeDelta delay);
  mav_base::TimeDelta Interval() const;

  Client* const client_;
  const mav_base::TickClock* const clock_;
  bool started_ = false;
  VideoMuteSettings settings_;
  mav_base::TimeTicks start_time_;
  mav_base::TimeTicks next_time_;
  mav_base::WeakPtrFactory<MutedVideoProducer> weak_factory_{this};
};

}  // namespace vexa

#endif  // VEXA_VIDEO_MUTED_VIDEO_PRODUCER_H_
