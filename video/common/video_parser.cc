#include "video/common/video_parser.h"

#include "base/logging.h"
#include "video/common/annex_b.h"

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
  AnnexBStartCode code;
  if (!FindAnnexBStartCode(data, size, 0, accepts_three_byte_start_code_,
                           &code) ||
      code.position != 0) {
    return false;
  }
  *length = code.length;
  return true;
}

bool VideoParser::FindStartCodePos(const uint8_t* data,
                                   size_t size,
                                   size_t from,
                                   size_t* position,
                                   size_t* length) const {
  AnnexBStartCode code;
  if (!FindAnnexBStartCode(data, size, from, accepts_three_byte_start_code_,
                           &code) ||
      code.payload() >= size) {
    return false;
  }
  *position = code.position;
  *length = code.length;
  return true;
}

VideoParser::NalUnitList VideoParser::DoParse(const uint8_t* data,
                                              size_t size) {
  NalUnitList units;
  if (!data || size == 0)
    return units;
  size_t payload = 0;
  if (BeginsWithAnnexBStartCode(data, size, accepts_three_byte_start_code_,
                                &payload)) {
    ForEachAnnexBUnit(data, size, accepts_three_byte_start_code_,
                      [&](const uint8_t* unit, size_t length) {
                        AddUnit(unit, length, &units);
                      });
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
