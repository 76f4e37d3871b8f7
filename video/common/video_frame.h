// VideoFrame: one encoded video frame as it travels from the encoders to the
// room transport and from the network to the video consumers. A plain value;
// copies share the payload copy-on-write. Whoever holds the unique pointer
// owns the frame; one sequence uses it at a time.
#ifndef VIDEO_COMMON_VIDEO_FRAME_H_
#define VIDEO_COMMON_VIDEO_FRAME_H_

#include <stdint.h>

#include "base/optional.h"
#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "video/common/chain_timestamp.h"

namespace mavel {
namespace video {

enum VideoFrameType : int32_t {
  kVideoFrameTypeIDR = 0,
  kVideoFrameTypeP = 1,
  kVideoFrameTypeB = 6,
  kVideoFrameTypeRpsP = 7,
  kVideoFrameTypeI = 8,
  kVideoFrameTypeSEI = 17,
  kVideoFrameTypeUnknown = 65535,
};

enum VideoCodec : int32_t {
  kVideoCodecH264 = 0,
  kVideoCodecH265 = 1,
  kVideoCodecVP8 = 2,
  kVideoCodecAV1 = 3,
};

enum VideoRotation : int32_t {
  kVideoRotation0 = 0,
  kVideoRotation90 = 90,
  kVideoRotation180 = 180,
  kVideoRotation270 = 270,
};

// What a video sink reports about taking frames.
enum WritableState : int32_t {
  kWritableStateUnknown = 0,
  kWritableStateNotWritable = 1,
  kWritableStateWritable = 2,
  kWritableStateBusy = 3,
};

inline bool IsKeyFrameType(int32_t type) {
  return type == kVideoFrameTypeIDR || type == kVideoFrameTypeI;
}

struct VideoFrame {
  mavel::CopyOnWriteBuffer data;
  int64_t pts = 0;
  int64_t dts = 0;
  int32_t frame_type = kVideoFrameTypeIDR;
  int32_t rotation = kVideoRotation0;
  int32_t profile = 1;
  int32_t codec = kVideoCodecH264;
  uint64_t gop_index = 0;
  uint64_t frame_index = 0;
  uint64_t reference_frame_index = 0;
  // False on placeholder frames (the muted producer's still picture).
  mav_base::Optional<uint8_t> is_real_frame;
  uint32_t width = 0;
  uint32_t height = 0;
  mav_base::Optional<uint8_t> temporal_layer_id;
  mav_base::TimeTicks receive_time;
  uint32_t sei_payload_type = 0;
  // Reserved; zero when made and copied with the frame.
  uint64_t reserved_0 = 0;
  uint64_t reserved_1 = 0;
  uint32_t reserved_2 = 0;
  mav_base::Optional<ConsumerChainTimestamp> consumer_chain_timestamp;
  mav_base::Optional<ProducerChainTimestamp> producer_chain_timestamp;
  // Written by the reference finder.
  uint64_t unwrapped_frame_id = 0;
  uint64_t unwrapped_pts = 0;
  // Sender sequence of the frame's first packet, on the receive side.
  uint32_t first_packet_seq = 0;
  // Scalable coding: whether the frame carries the SVC byte, and the byte.
  bool svc = false;
  uint8_t svc_info = 0;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_VIDEO_FRAME_H_
