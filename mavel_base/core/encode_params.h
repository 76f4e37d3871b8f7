// EncodeParams: a video encoder's parameter set in which every field is
// optional. A producer sets only what it wants changed and the encoder
// merges the set fields into its configuration. A plain value, copied whole;
// one sequence uses an object at a time.
#ifndef MAVEL_BASE_CORE_ENCODE_PARAMS_H_
#define MAVEL_BASE_CORE_ENCODE_PARAMS_H_

#include <stdint.h>

#include <string>

#include "base/optional.h"

namespace mavel {
namespace video {

// Defined by the video subsystem; stored and printed here as numbers.
enum ResolutionMode : int32_t {};
enum VideoProfile : int32_t {};

enum VideoStreamType : int32_t {
  kVideoStreamTypeHigh = 0,
  kVideoStreamTypeLow = 1,
  kVideoStreamTypeSub = 2,
  kVideoStreamTypeCustom = 3,
};

enum EncoderStrategy : int32_t {
  kEncoderStrategyPreferHardware = 0,
  kEncoderStrategyPreferSoftware = 1,
  kEncoderStrategyForceHardware = 2,
  kEncoderStrategyForceSoftware = 3,
};

enum RcMethod : int32_t {
  kRcMethodCBR = 0,
  kRcMethodVBR = 1,
  kRcMethodCQ = 2,
};

enum ReferenceStrategy : int32_t {
  kReferenceStrategyGop = 0,
  kReferenceStrategyRps = 1,
  kReferenceStrategySvc = 2,
  kReferenceStrategyUnlimitedGop = 3,
};

// Each gives "Unknown" for a number it does not define.
std::string VideoStreamTypeToString(VideoStreamType type);
std::string EncoderStrategyToString(EncoderStrategy strategy);
std::string RcMethodToString(RcMethod method);
std::string ReferenceStrategyToString(ReferenceStrategy strategy);

struct EncodeParams {
  EncodeParams();
  EncodeParams(const EncodeParams& other);
  EncodeParams& operator=(const EncodeParams& other);
  ~EncodeParams();

  // A set field never equals an unset one.
  bool isEqual(const EncodeParams& other) const;

  // "EncodeParams: " and "key=value " for every set field, for logs.
  std::string ToString() const;

  mav_base::Optional<int32_t> width;
  mav_base::Optional<int32_t> height;
  mav_base::Optional<int32_t> framerate;
  mav_base::Optional<int32_t> bitrate;
  mav_base::Optional<ResolutionMode> resolution_mode;
  mav_base::Optional<uint32_t> gop;
  mav_base::Optional<uint32_t> min_qp;
  mav_base::Optional<uint32_t> max_qp;
  mav_base::Optional<VideoProfile> profile;
  mav_base::Optional<RcMethod> rc_method;
  mav_base::Optional<bool> realtime;
  mav_base::Optional<bool> enables_hevc;
  mav_base::Optional<bool> enables_b_frame;
  mav_base::Optional<bool> full_iframe;
  mav_base::Optional<bool> annexb;
  mav_base::Optional<ReferenceStrategy> reference_strategy;
  mav_base::Optional<bool> is_transcoding_mode;
  mav_base::Optional<uint64_t> base_frame_index;
  mav_base::Optional<uint64_t> base_gop_index;
  mav_base::Optional<uint32_t> thread_number;
  mav_base::Optional<uint32_t> complexity;
  mav_base::Optional<bool> enable_adjust_resolution;
  mav_base::Optional<EncoderStrategy> encoder_strategy;
  mav_base::Optional<uint32_t> min_video_bitrate;
  mav_base::Optional<int32_t> rps_nearest_mode;
};

}  // namespace video
}  // namespace mavel

#endif  // MAVEL_BASE_CORE_ENCODE_PARAMS_H_
