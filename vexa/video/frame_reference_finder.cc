#include "vexa/video/frame_reference_finder.h"

#include <utility>
#include <vector>

#include "base/logging.h"

namespace vexa {

namespace {

constexpr int kThrottleMs = 2000;
// Pts lead over the newest passed-on frame and the newest stashed one from
// which a stuck stream asks for a key frame.
constexpr int64_t kStuckOutputGapMs = 3000;
constexpr int64_t kStuckStashGapMs = 500;

bool IsRpsProfile(int32_t profile) {
  return profile == 11 || profile == 12 || profile == 13;
}

int FrameIndex(const mavel::video::VideoFrame& frame) {
  return static_cast<int>(frame.frame_index & 0xFF);
}

}  // namespace

FrameReferenceFinder::FrameReferenceFinder(
    Client* client,
    KeyFrameRequestSender* key_frame_sender,
    const internal::InnerChannelId& channel_id,
    scoped_refptr<mavel::OnlineLogger> logger,
    const mav_base::TickClock* clock)
    : client_(client),
      key_frame_sender_(key_frame_sender),
      channel_id_(channel_id),
      logger_(std::move(logger)),
      throtter_(kThrottleMs, clock) {}

FrameReferenceFinder::~FrameReferenceFinder() = default;

std::string FrameReferenceFinder::ToString() const {
  return std::string("[remote-vexa]") +
         (logger_ ? logger_->ToString() : std::string()) +
         channel_id_.ToString();
}

void FrameReferenceFinder::UpdateId(
    const internal::InnerChannelId& channel_id) {
  channel_id_ = channel_id;
}

int FrameReferenceFinder::GetStats() const {
  mav_base::AutoLock hold(lock_);
  return reference_distance_;
}

void FrameReferenceFinder::UnwrapFrame(mavel::video::VideoFrame* frame) {
  const uint16_t raw_id =
      static_cast<uint16_t>(frame->gop_index * 256 + FrameIndex(*frame));
  frame->unwrapped_frame_id =
      static_cast<uint64_t>(id_unwrapper_.Unwrap(raw_id));
  frame->unwrapped_pts = static_cast<uint64_t>(
      pts_unwrapper_.Unwrap(static_cast<uint32_t>(frame->pts)));
}

void FrameReferenceFinder::ManageFrame(
    std::unique_ptr<mavel::video::VideoFrame> frame) {
  if (!frame)
    return;
  // The frame id packs the GOP index into the high byte; 0 and anything
  // wider than a byte cannot be placed.
  if (frame->gop_index == 0 || frame->gop_index > 255) {
    if (throtter_.ShouldGo())
      LOG(ERROR) << ToString() << "GOP index must be in range of 1 to 255.";
    return;
  }
  CheckRps(frame.get());
  UnwrapFrame(frame.get());
  int64_t id = static_cast<int64_t>(frame->unwrapped_frame_id);
  int64_t pts = static_cast<int64_t>(frame->unwrapped_pts);

  // Only a position the jitter buffer has output counts: after a reset that
  // came before any frame, the first ids and pts start at 0 and would
  // otherwise be taken for old ones.
  if (has_rendering_position_ &&
      (pts <= rendering_pts_ || id <= rendering_id_)) {
    if (++consecutive_old_ <= kMaxOldFrames)
      return;
    LOG(WARNING) << ToString()
                 << "Received frame's frameindex or pts is smaller than "
                    "current rendering frameindex or pts, received frame "
                    "index:"
                 << id << " pts:" << pts
                 << " rendering frame index:" << rendering_id_
                 << " pts:" << rendering_pts_;
    Reset();
    client_->OnToManyUnexpectedFrame();
    return;
  }
  consecutive_old_ = 0;

  if (frame->frame_type != mavel::video::kVideoFrameTypeB) {
    unwrappers_reset_ = false;
    bool inconsistent = false;
    int64_t other_id = 0;
    int64_t other_pts = 0;
    // Descending order: upper_bound gives the nearest id below, its
    // predecessor the nearest id above.
    auto at_or_below = order_.lower_bound(id);
    if (at_or_below != order_.begin()) {
      auto above = std::prev(at_or_below);
      if (above->second < pts) {
        inconsistent = true;
        other_id = above->first;
        other_pts = above->second;
      }
    }
    if (!inconsistent && at_or_below != order_.end() &&
        at_or_below->second > pts) {
      inconsistent = true;
      other_id = at_or_below->first;
      other_pts = at_or_below->second;
    }
    if (inconsistent) {
      LOG(WARNING) << ToString()
                   << "Frame index and pts wrap around inconsistently ["
                   << other_id << ", " << other_pts << "]->[" << id << ", "
                   << pts << "]. Remote peer may have been restarted";
      Reset();
      // The frame in hand belongs to the restarted stream's mode; dropping
      // the mode here would reset again on the next frame and lose this one.
      rps_ = IsRpsProfile(frame->profile);
    }
    if (unwrappers_reset_) {
      UnwrapFrame(frame.get());
      id = static_cast<int64_t>(frame->unwrapped_frame_id);
      pts = static_cast<int64_t>(frame->unwrapped_pts);
      unwrappers_reset_ = false;
    }
    order_[id] = pts;
  }

  if (!key_frame_passed_ &&
      frame->frame_type != mavel::video::kVideoFrameTypeIDR) {
    key_frame_sender_->RequestKeyFrame(kKeyFrameRequestReasonNoKeyFrame);
  }

  if (!stash_.empty() && max_stashed_pts_ > 0 && max_output_pts_ > 0 &&
      pts - max_output_pts_ > kStuckOutputGapMs &&
      pts - max_stashed_pts_ > kStuckStashGapMs) {
    if (throtter_.ShouldGo()) {
      LOG(WARNING) << ToString()
                   << "Pts stashed reach threshold to request key frame now";
    }
    key_frame_sender_->RequestKeyFrame(kKeyFrameRequestReasonStuck);
  }

  if (consecutive_stashed_++ >= kStashedFramesForKeyFrame) {
    if (throtter_.ShouldGo()) {
      LOG(WARNING)
          << ToString()
          << "Continuous stashed frames reach threshold, to request key "
             "frame now";
    }
    key_frame_sender_->RequestKeyFrame(kKeyFrameRequestReasonStuck);
  }

  switch (ManageFrameInternal(frame.get())) {
    case kDecodable: {
      consecutive_stashed_ = 0;
      if (pts > max_output_pts_)
        max_output_pts_ = pts;
      const int gop_index = static_cast<int>(frame->gop_index);
      const int frame_index = FrameIndex(*frame);
      const bool key = frame->frame_type == mavel::video::kVideoFrameTypeIDR;
      client_->OnCompleteFrame(std::move(frame));
      AddDecoded(id);
      if (key)
        key_frame_passed_ = true;
      HandleRpsAck(id, gop_index, frame_index);
      RetryStashedFrames();
      break;
    }
    case kInvalid:
      break;
    case kWait:
      if (stash_.size() >= kMaxStashedFrames)
        stash_.pop_back();
      if (pts > max_stashed_pts_)
        max_stashed_pts_ = pts;
      stash_.push_front(std::move(frame));
      break;
  }
}

void FrameReferenceFinder::CheckRps(mavel::video::VideoFrame* frame) {
  const bool rps = IsRpsProfile(frame->profile);
  if (rps == rps_)
    return;
  LOG(INFO) << ToString() << "Switch rps from " << rps_ << " to " << rps;
  Reset();
  rps_ = rps;
}

FrameReferenceFinder::Result FrameReferenceFinder::ManageFrameInternal(
    mavel::video::VideoFrame* frame) {
  const int index = FrameIndex(*frame);
  const int reference = static_cast<int>(frame->reference_frame_index & 0xFF);
  const int distance = (index - reference + 256) % 256;
  if (mavel::video::IsKeyFrameType(frame->frame_type) && distance != 0) {
    LOG(WARNING) << ToString()
                 << "Reference distance of key frame must be 0. (frame index:"
                 << index << ", reference frame index:" << reference << ")";
    return kInvalid;
  }
  if (distance != 0) {
    const int64_t reference_id =
        static_cast<int64_t>(frame->unwrapped_frame_id) - distance;
    if (decoded_.count(reference_id) == 0)
      return kWait;
  }
  mav_base::AutoLock hold(lock_);
  reference_distance_ = rps_ ? distance : 0;
  return kDecodable;
}

void FrameReferenceFinder::AddDecoded(int64_t frame_id) {
  while (decoded_.size() >= kMaxDecodedIds)
    decoded_.erase(decoded_.begin());
  decoded_.insert(frame_id);
}

void FrameReferenceFinder::HandleRpsAck(long long frame_id,
                                        int gop_index,
                                        int frame_index) {
  if (!rps_)
    return;
  unsigned short bitmap = 0;
  for (int k = 0; k <= 15 && frame_id - k >= 0; ++k) {
    if (decoded_.count(frame_id - k))
      bitmap |= static_cast<unsigned short>(1u << (15 - k));
  }
  client_->SendRpsAck(gop_index, frame_index, 1, bitmap);
}

void FrameReferenceFinder::RetryStashedFrames() {
  bool released = true;
  while (released) {
    released = false;
    std::vector<std::unique_ptr<mavel::video::VideoFrame>> output;
    for (auto it = stash_.begin(); it != stash_.end();) {
      const Result result = ManageFrameInternal(it->get());
      if (result == kWait) {
        ++it;
        continue;
      }
      if (result == kDecodable) {
        mavel::video::VideoFrame* frame = it->get();
        const int64_t id = static_cast<int64_t>(frame->unwrapped_frame_id);
        const int64_t pts = static_cast<int64_t>(frame->unwrapped_pts);
        if (pts > max_output_pts_)
          max_output_pts_ = pts;
        AddDecoded(id);
        HandleRpsAck(id, static_cast<int>(frame->gop_index),
                     FrameIndex(*frame));
        output.push_back(std::move(*it));
        released = true;
      }
      it = stash_.erase(it);
    }
    for (auto& frame : output)
      client_->OnCompleteFrame(std::move(frame));
  }
}

int FrameReferenceFinder::ClearTo(long long frame_id, long long pts) {
  rendering_id_ = frame_id;
  rendering_pts_ = pts;
  has_rendering_position_ = true;
  int dropped = 0;
  for (auto it = stash_.begin(); it != stash_.end();) {
    if (static_cast<long long>((*it)->unwrapped_frame_id) <= frame_id) {
      it = stash_.erase(it);
      ++dropped;
    } else {
      ++it;
    }
  }
  // Descending ids: everything from the first id at or below frame_id on.
  order_.erase(order_.lower_bound(frame_id), order_.end());
  return dropped;
}

void FrameReferenceFinder::Reset() {
  unwrappers_reset_ = true;
  client_->ResetChannel();
  id_unwrapper_.Reset();
  pts_unwrapper_.Reset();
  stash_.clear();
  decoded_.clear();
  order_.clear();
  key_frame_passed_ = false;
  consecutive_stashed_ = 0;
  consecutive_old_ = 0;
  throtter_.Reset();
  rps_ = false;
  rendering_id_ = 0;
  rendering_pts_ = 0;
  has_rendering_position_ = false;
  max_stashed_pts_ = 0;
  max_output_pts_ = 0;
}

}  // namespace vexa
