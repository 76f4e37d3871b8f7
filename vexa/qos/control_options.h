// The room server's QoS instructions for the local streams, as the
// streaming-control message carries them: one VideoQoSControl per local
// video or custom-data stream, an optional AudioQoSControl, gathered in
// ControlOptions. Bitrates are in bits per second. Plain values, copied.
#ifndef VEXA_QOS_CONTROL_OPTIONS_H_
#define VEXA_QOS_CONTROL_OPTIONS_H_

#include <stdint.h>

#include <vector>

#include "base/optional.h"

namespace vexa {

// Who decides the send rates of the local streams.
enum QosControlMode : uint32_t {
  kQosControlModeClient = 0,
  kQosControlModeServer = 1,
};

struct VideoQoSControl {
  uint32_t stream_type = 0;  // a vexa::StreamType
  uint32_t encode_bitrate = 0;
  uint32_t frame_rate = 0;
  uint32_t fec_ratio = 0;  // percent
  uint32_t max_arq_bitrate = 0;
  // When nonzero, `encoder_option_value` goes to the encoder.
  uint32_t encoder_option_switch = 0;
  // 0: no resolution change.
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t encoder_option_value = 0;
  uint32_t pacing_send_bitrate = 0;
  uint32_t pacing_max_delay_ms = 0;
  uint32_t pacing_padding_ratio = 0;  // percent
  uint32_t bandwidth_probe_extra_bitrate = 0;
  uint32_t bandwidth_probe_duration_ms = 0;
  // 2 turns the pacer's rate limiting off.
  uint32_t padding_mode = 0;
  int32_t encoder_mode = -1;
  uint32_t layered_coding_switch = 0;
  uint32_t encoder_flag = 0;
  uint32_t high_priority_extra_arq_bitrate = 0;
  mav_base::Optional<uint32_t> bitrate_limit;
  mav_base::Optional<uint32_t> encoder_value;
  mav_base::Optional<bool> encoder_switch;
};

struct AudioQoSControl {
  uint32_t reserved = 0;  // not read on the sending side
  uint32_t encode_bitrate = 0;
  uint32_t encoder_value = 0;
  uint32_t fec_ratio = 0;  // percent; nonzero switches audio FEC on
  uint32_t fec_depth = 0;
  uint32_t arq_bitrate = 0;
  uint32_t pacing_bitrate = 0;
};

struct ControlOptions {
  ControlOptions();
  ControlOptions(const ControlOptions& other);
  ControlOptions& operator=(const ControlOptions& other);
  ~ControlOptions();

  mav_base::Optional<AudioQoSControl> audio_control;
  // In message order; several entries may name the same stream.
  std::vector<VideoQoSControl> video_controls;
};

}  // namespace vexa

#endif  // VEXA_QOS_CONTROL_OPTIONS_H_
