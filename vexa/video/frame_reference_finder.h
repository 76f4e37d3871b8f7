// FrameReferenceFinder: sits between the video depacketizer and the video
// jitter buffer of one remote video stream. Gives every assembled frame a
// rising 64-bit frame id and pts, passes on only frames whose reference
// frame has been passed on, stashes the others until it arrives, notices a
// restarted sender, acknowledges decoded frames for reference-picture
// selection and asks for key frames when the stream is stuck.
//
// Owned by the remote video channel and called on its worker thread, except
// GetStats, which may be called from any thread (the reference distance
// sits under `lock_`). Memory is bounded: at most 51 stashed frames and 201
// decoded ids; the order map is trimmed by every ClearTo.
#ifndef VEXA_VIDEO_FRAME_REFERENCE_FINDER_H_
#define VEXA_VIDEO_FRAME_REFERENCE_FINDER_H_

#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "base/mavel_base/base/throtter.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "mavel_base/core/seq_num_unwrapper.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/internal/internal_types.h"
#include "vexa/video/key_frame_request_sender.h"
#include "video/common/video_frame.h"

namespace vexa {

class FrameReferenceFinder {
 public:
  static constexpr size_t kMaxStashedFrames = 51;
  static constexpr size_t kMaxDecodedIds = 201;
  // Old frames dropped silently in a row before the finder resets.
  static constexpr int kMaxOldFrames = 40;
  // Frames stashed in a row without output before key frames are asked.
  static constexpr int kStashedFramesForKeyFrame = 20;

  class Client {
   public:
    virtual void OnCompleteFrame(
        std::unique_ptr<mavel::video::VideoFrame> frame) = 0;
    virtual void SendRpsAck(int gop_index,
                            int frame_index,
                            unsigned count,
                            unsigned short bitmap) = 0;
    virtual void ResetChannel() = 0;
    virtual void OnToManyUnexpectedFrame() = 0;
    virtual ~Client() = default;
  };

  // `clock` (not owned) times the throttled log lines; null reads the
  // process tick clock.
  FrameReferenceFinder(Client* client,
                       KeyFrameRequestSender* key_frame_sender,
                       const internal::InnerChannelId& channel_id,
                       scoped_refptr<mavel::OnlineLogger> logger,
                       const mav_base::TickClock* clock = nullptr);
  FrameReferenceFinder(const FrameReferenceFinder&) = delete;
  FrameReferenceFinder& operator=(const FrameReferenceFinder&) = delete;
  ~FrameReferenceFinder();

  void ManageFrame(std::unique_ptr<mavel::video::VideoFrame> frame);
  // The jitter buffer output the frame (frame_id, pts): stashed frames and
  // order entries up to it go. Returns the number of stashed frames dropped.
  int ClearTo(long long frame_id, long long pts);
  void Reset();
  // The reference distance of the last frame passed on in RPS mode.
  int GetStats() const;
  void UpdateId(const internal::InnerChannelId& channel_id);
  std::string ToString() const;

  size_t stashed_frames() const { return stash_.size(); }
  size_t decoded_ids() const { return decoded_.size(); }
  size_t order_entries() const { return order_.size(); }

 private:
  enum Result { kWait = 0, kDecodable = 1, kInvalid = 2 };

  void CheckRps(mavel::video::VideoFrame* frame);
  void UnwrapFrame(mavel::video::VideoFrame* frame);
  Result ManageFrameInternal(mavel::video::VideoFrame* frame);
  void HandleRpsAck(long long frame_id, int gop_index, int frame_index);
  void RetryStashedFrames();
  void AddDecoded(int64_t frame_id);

  Client* const client_;
  KeyFrameRequestSender* const key_frame_sender_;
  internal::InnerChannelId channel_id_;
  scoped_refptr<mavel::OnlineLogger> logger_;

  mavel::TruncatedSeqNumUnwrapper<uint16_t, 256, 65535> id_unwrapper_;
  mavel::TruncatedSeqNumUnwrapper<uint32_t, 0, 0xFFFFFFFFu> pts_unwrapper_;
  // Newest at the front.
  std::deque<std::unique_ptr<mavel::video::VideoFrame>> stash_;
  // Frame id -> pts of the frames seen, by descending id.
  std::map<int64_t, int64_t, std::greater<int64_t>> order_;
  std::set<int64_t> decoded_;
  int64_t rendering_id_ = 0;
  int64_t rendering_pts_ = 0;
  bool has_rendering_position_ = false;
  int64_t max_stashed_pts_ = 0;
  int64_t max_output_pts_ = 0;
  int consecutive_stashed_ = 0;
  int consecutive_old_ = 0;
  bool key_frame_passed_ = false;
  bool rps_ = false;
  bool unwrappers_reset_ = false;
  mutable mav_base::Lock lock_;
  int reference_distance_ = 0;  // guarded by lock_
  mavel::Throtter throtter_;
};

}  // namespace vexa

#endif  // VEXA_VIDEO_FRAME_REFERENCE_FINDER_H_
