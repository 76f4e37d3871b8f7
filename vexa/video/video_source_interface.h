// VideoSourceInterface: what a local video channel sees of the encoder that
// feeds it (the local video stream or the local custom stream): key-frame
// requests, the encoder settings QoS picks, the encoder's parameters and
// statistics, reference-picture acknowledgements and encoder restarts.
// Every call names the stream type it is meant for.
//
// Implemented by the media streams; a channel holds its source weakly and
// calls it on the channel's thread (GetEncodeParams and GetStats also on the
// statistics thread), so implementations are thread-safe.
#ifndef VEXA_VIDEO_VIDEO_SOURCE_INTERFACE_H_
#define VEXA_VIDEO_VIDEO_SOURCE_INTERFACE_H_

#include <stdint.h>

#include "base/optional.h"
#include "mavel_base/core/encode_params.h"
#include "vexa/internal/stream_type.h"
#include "vexa/stats/channel_stats.h"

namespace vexa {

// A reference-picture acknowledgement as the encoder takes it.
struct RpsAck {
  uint32_t encoder_frame_index = 0;
  uint16_t reference_bitmap = 0;
};

class VideoSourceInterface {
 public:
  // The encoder settings the local channel and the local video stream
  // exchange: every field unset after default construction.
  using EncodeParams = mavel::video::EncodeParams;

  // What QoS asks of the encoder; the source applies the set fields only.
  struct QosEncodeParams {
    mav_base::Optional<int32_t> bitrate;  // bps
    mav_base::Optional<int32_t> frame_rate;
    // Applied only when both are positive.
    mav_base::Optional<int32_t> width;
    mav_base::Optional<int32_t> height;
    // Reference strategy switches.
    mav_base::Optional<bool> rps;
    mav_base::Optional<bool> svc;
    mav_base::Optional<bool> unlimited_gop;
    // Under RPS only.
    mav_base::Optional<int32_t> rps_nearest_size;
    // Ignored for the small stream.
    mav_base::Optional<bool> full_iframe;
    mav_base::Optional<uint32_t> encoder_value;
    mav_base::Optional<bool> encoder_switch;
  };

  virtual void RequestKeyFrame(StreamType type) = 0;
  virtual void SetQosEncodeParams(StreamType type,
                                  const QosEncodeParams& params) = 0;
  // Present only when width, height, frame rate and bitrate are all
  // positive.
  virtual mav_base::Optional<EncodeParams> GetEncodeParams(
      StreamType type) = 0;
  virtual VideoSourceStats GetStats(StreamType type) = 0;
  virtual void DispatchRpsAck(StreamType type, const RpsAck& ack) = 0;
  // Big stream only: stops and restarts the encoder at `params`' bitrate.
  virtual void RestartCaptureEncoder(StreamType type,
                                     const EncodeParams& params) = 0;
  // Big stream only: 0 forces the hardware encoder, 1 the software one.
  virtual void SetCaptureEncoderStrategy(StreamType type, int strategy) = 0;
  virtual ~VideoSourceInterface() = default;
};

}  // namespace vexa

#endif  // VEXA_VIDEO_VIDEO_SOURCE_INTERFACE_H_
