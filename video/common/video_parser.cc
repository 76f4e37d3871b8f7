#include "video/common/video_parser.h"

#include "base/logging.h"

namespace mavel {
namespace video {

VideoParser::VideoParser() = default;
VideoParser::~VideoParser() = default;

bool VideoParser::SetAVCCNALULengthSizeMinusOne(uint8_t n) {
  LOG(INFO) << "Set NALULengthSizeMinusOne. value:" << static_cast<int>(n);
  if (!IsValidAVCCNALULengthSizeMinusOne(n))
    return false;
  length_size_ = n;
  return true;
}

// static
bool VideoParser::IsValidAVCCNALULengthSizeMinusOne(uint8_t n) {
  return n == 1 || n == 2 || n == 4;
}

bool VideoParser::IsStartCode(const uint8_t* data,
                              size_t size,
                              size_t* length) const {
  if (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 &&
      data[3] == 1) {
    *length = 4;
    return true;
  }
  if (accepts_three_byte_start_code_ && size >= 3 && data[0] == 0 &&
      data[1] == 0 && data[2] == 1) {
    *length = 3;
    return true;
  }
  return false;
}

bool VideoParser::FindStartCodePos(const uint8_t* data,
                                   size_t size,
                                   size_t from,
                                   size_t* position,
                                   size_t* length) const {
  for (size_t i = from; i + 3 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0)
      continue;
    if (i + 4 < size && data[i + 2] == 0 && data[i + 3] == 1) {
      *position = i;
      *length = 4;
      return true;
    }
    if (accepts_three_byte_start_code_ && data[i + 2] == 1) {
      *position = i;
      *length = 3;
      return true;
    }
  }
  return false;
}

VideoParser::NalUnitList VideoParser::DoParse(const uint8_t* data,
                                              size_t size) {
  NalUnitList units;
  if (!data || size == 0)
    return units;
  size_t start_length = 0;
  if (IsStartCode(data, size, &start_length)) {
    size_t begin = start_length;
    while (begin < size) {
      size_t next = 0;
      size_t next_length = 0;
      if (!FindStartCodePos(data, size, begin, &next, &next_length)) {
        AddUnit(data + begin, size - begin, &units);
        break;
      }
      AddUnit(data + begin, next - begin, &units);
      begin = next + next_length;
    }
    return units;
  }
  if (!IsValidAVCCNALULengthSizeMinusOne(length_size_)) {
    LOG(WARNING) << "Invalid AVCCNALULengthSizeMinusOne. value:"
                 << static_cast<int>(length_size_);
    return units;
  }
  size_t at = 0;
  while (at < size) {
    if (size - at < length_size_)
      return NalUnitList();
    size_t length = 0;
    for (size_t i = 0; i < length_size_; ++i)
      length = (length << 8) | data[at + i];
    at += length_size_;
    if (length > size - at)
      return NalUnitList();
    AddUnit(data + at, length, &units);
    at += length;
  }
  return units;
}

void VideoParser::AddUnit(const uint8_t* data,
                          size_t size,
                          NalUnitList* units) const {
  if (size == 0)
    return;
  auto unit = std::make_unique<NalUnit>();
  unit->kind = KindOf(data[0]);
  unit->data = mavel::CopyOnWriteBuffer(data, size);
  units->push_back(std::move(unit));
}

}  // namespace video
}  // namespace mavel
