#include "vexa/video/h264_sps_parser.h"

#include <limits>

namespace vexa {

namespace {

constexpr unsigned kNalTypeSps = 7;

bool HasChromaFields(uint64_t profile_idc) {
  switch (profile_idc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 144:
      return true;
  }
  return false;
}

}  // namespace

H264SpsParser::H264SpsParser() = default;

uint32_t H264SpsParser::ReadBit() {
  if (overrun_ || position_ / 8 >= length_) {
    overrun_ = true;
    return 0;
  }
  const uint32_t bit = (data_[position_ / 8] >> (7 - position_ % 8)) & 1u;
  ++position_;
  return bit;
}

uint64_t H264SpsParser::ReadBits(unsigned count) {
  uint64_t value = 0;
  for (unsigned i = 0; i < count && !overrun_; ++i)
    value = (value << 1) | ReadBit();
  return overrun_ ? 0 : value;
}

uint64_t H264SpsParser::ReadExponentialGolombCode() {
  unsigned zeros = 0;
  while (!overrun_ && ReadBit() == 0) {
    if (++zeros > 32) {
      overrun_ = true;
      return 0;
    }
  }
  if (overrun_)
    return 0;
  return ReadBits(zeros) + ((uint64_t{1} << zeros) - 1);
}

int64_t H264SpsParser::ReadSE() {
  const uint64_t k = ReadExponentialGolombCode();
  if (k & 1)
    return static_cast<int64_t>((k + 1) / 2);
  return -static_cast<int64_t>(k / 2);
}

void H264SpsParser::SkipScalingList(int size) {
  int64_t last = 8;
  int64_t next = 8;
  for (int i = 0; i < size && !overrun_; ++i) {
    if (next != 0) {
      next = ((last + ReadSE() + 256) % 256 + 256) % 256;
      if (next != 0)
        last = next;
    }
  }
}

bool H264SpsParser::Parse(const unsigned char* data, unsigned length) {
  if (!data)
    return false;
  unsigned i = 0;
  while (i + 3 <= length && data[i] != 1)
    ++i;
  if (i + 3 > length)
    return false;
  if ((data[i + 1] & 0x1f) != kNalTypeSps)
    return false;
  data_ = data + i + 2;
  length_ = length - i - 2;
  position_ = 0;
  overrun_ = false;
  const bool ok = ParseSps();
  data_ = nullptr;
  length_ = 0;
  return ok;
}

bool H264SpsParser::ParseSps() {
  const uint64_t profile_idc = ReadBits(8);
  ReadBits(8);                  // constraint flags and reserved bits
  ReadBits(8);                  // level_idc
  ReadExponentialGolombCode();  // seq_parameter_set_id
  uint64_t chroma_format_idc = 1;
  bool separate_planes = false;
  if (HasChromaFields(profile_idc)) {
    chroma_format_idc = ReadExponentialGolombCode();
    if (chroma_format_idc == 3)
      separate_planes = ReadBit() != 0;
    else if (chroma_format_idc > 3)
      return false;
    ReadExponentialGolombCode();  // bit_depth_luma_minus8
    ReadExponentialGolombCode();  // bit_depth_chroma_minus8
    ReadBit();                    // qpprime_y_zero_transform_bypass_flag
    if (ReadBit()) {              // seq_scaling_matrix_present_flag
      const int lists = chroma_format_idc == 3 ? 12 : 8;
      for (int l = 0; l < lists && !overrun_; ++l) {
        if (ReadBit())
          SkipScalingList(l < 6 ? 16 : 64);
      }
    }
  }
  ReadExponentialGolombCode();  // log2_max_frame_num_minus4
  const uint64_t poc_type = ReadExponentialGolombCode();
  if (poc_type == 0) {
    ReadExponentialGolombCode();
  } else if (poc_type == 1) {
    ReadBit();
    ReadSE();
    ReadSE();
    const uint64_t cycle = ReadExponentialGolombCode();
    for (uint64_t c = 0; c < cycle && !overrun_; ++c)
      ReadSE();
  }
  ReadExponentialGolombCode();  // max_num_ref_frames
  ReadBit();                    // gaps_in_frame_num_value_allowed_flag
  const uint64_t width_mbs = ReadExponentialGolombCode() + 1;
  const uint64_t height_units = ReadExponentialGolombCode() + 1;
  const uint64_t frame_mbs_only = ReadBit();
  if (!frame_mbs_only)
    ReadBit();  // mb_adaptive_frame_field_flag
  ReadBit();    // direct_8x8_inference_flag
  uint64_t left = 0, right = 0, top = 0, bottom = 0;
  if (ReadBit()) {
    left = ReadExponentialGolombCode();
    right = ReadExponentialGolombCode();
    top = ReadExponentialGolombCode();
    bottom = ReadExponentialGolombCode();
  }
  ReadBit();  // vui_parameters_present_flag
  if (overrun_)
    return false;

  // Crop offsets count in chroma sample units; a field-coded stream counts
  // twice vertically.
  uint64_t unit_x = 1;
  uint64_t unit_y = 2 - frame_mbs_only;
  if (chroma_format_idc != 0 && !separate_planes) {
    const uint64_t sub_width = chroma_format_idc == 3 ? 1 : 2;
    const uint64_t sub_height = chroma_format_idc == 1 ? 2 : 1;
    unit_x = sub_width;
    unit_y = sub_height * (2 - frame_mbs_only);
  }
  // An Exp-Golomb value stays below 2^33, so these fit 64 bits exactly.
  const int64_t width = static_cast<int64_t>(width_mbs * 16) -
                        static_cast<int64_t>(unit_x * (left + right));
  const int64_t height =
      static_cast<int64_t>((2 - frame_mbs_only) * height_units * 16) -
      static_cast<int64_t>(unit_y * (top + bottom));
  constexpr int64_t kMax = std::numeric_limits<int>::max();
  if (width <= 0 || height <= 0 || width > kMax || height > kMax)
    return false;
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  return true;
}

}  // namespace vexa
