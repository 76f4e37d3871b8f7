#include "sdk/live/common/demuxer/flv_video_parser.h"

#include <string.h>

#include <vector>

#include "base/logging.h"
#include "video/common/video_avc_parser.h"
#include "video/common/video_hevc_parser.h"

namespace mavel {
namespace live {

namespace {

uint16_t ReadU16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace

FLVVideoParser::FLVVideoParser() = default;
FLVVideoParser::~FLVVideoParser() = default;

LiveVideoParser::FrameList FLVVideoParser::DoParse(const uint8_t* data,
                                                   size_t len,
                                                   uint32_t timestamp) {
  if (!data || len < 2) {
    LOG(WARNING) << ToString() << "Invalid params.";
    return {};
  }
  const uint8_t frame_type = data[0] >> 4;
  const uint8_t codec_id = data[0] & 0x0F;
  if (codec_id != kCodecIdAVC && codec_id != kCodecIdHEVC) {
    LOG(WARNING) << ToString()
                 << "Invalid codec id. value:" << static_cast<int>(codec_id);
    return {};
  }
  if (codec_id != codec_id_)
    nal_parser_.reset();
  if (!nal_parser_) {
    if (codec_id == kCodecIdHEVC) {
      nal_parser_ = std::make_unique<video::VideoHEVCParser>();
      LOG(INFO) << ToString() << "Create hevc parser.";
    } else {
      nal_parser_ = std::make_unique<video::VideoAVCParser>();
      LOG(INFO) << ToString() << "Create avc parser.";
    }
    codec_id_ = codec_id;
    if (nalu_length_size_ != 0)
      nal_parser_->SetAVCCNALULengthSizeMinusOne(nalu_length_size_);
  }
  return DoParseInner(data + 1, len - 1, frame_type == 1, timestamp);
}

LiveVideoParser::FrameList FLVVideoParser::DoParseInner(const uint8_t* data,
                                                        size_t len,
                                                        bool key_frame,
                                                        uint32_t dts) {
  if (len <= 4)
    return {};
  const uint8_t packet_type = data[0];
  int32_t composition = (data[1] << 16) | (data[2] << 8) | data[3];
  if (composition & 0x800000)
    composition -= 0x1000000;
  const uint8_t* packet = data + 4;
  const size_t size = len - 4;
  if (packet_type == 0) {
    // The record is decrypted in a copy: the body is the caller's.
    std::vector<uint8_t> decrypted;
    if (decryptor_ && decryptor_->IsNeedDecodeSPSPPS()) {
      decrypted.assign(packet, packet + size);
      decryptor_->Decode(decrypted.data(), size);
      packet = decrypted.data();
    }
    if (codec_id_ == kCodecIdAVC)
      DoParseAVCDecoderConfigurationRecord(packet, size);
    else
      DoParseHEVCDecoderConfigurationRecord(packet, size);
    if (nal_parser_ && nalu_length_size_ != 0)
      nal_parser_->SetAVCCNALULengthSizeMinusOne(nalu_length_size_);
    return {};
  }
  if (packet_type != 1 || !nal_parser_)
    return {};
  video::VideoParser::NalUnitList units = nal_parser_->DoParse(packet, size);
  if (units.empty())
    return {};
  return GetFrameList(units, key_frame,
                      dts + static_cast<uint32_t>(composition), dts);
}

void FLVVideoParser::DoParseAVCDecoderConfigurationRecord(const uint8_t* data,
                                                          size_t len) {
  sps_.clear();
  pps_.clear();
  vps_.clear();
  if (len <= 10)
    return;
  nalu_length_size_ = (data[4] & 0x03) + 1;
  LOG(INFO) << ToString() << "nalu_length_size_minus_one_:"
            << static_cast<int>(nalu_length_size_);
  size_t pos = 5;
  const int sps_count = data[pos++] & 0x1F;
  bool overrun = false;
  for (int i = 0; i < sps_count && !overrun; ++i) {
    if (pos + 2 > len) {
      overrun = true;
      break;
    }
    const size_t n = ReadU16(data + pos);
    pos += 2;
    if (pos + n > len) {
      overrun = true;
      break;
    }
    if (n > 0 && (data[pos] & 0x1F) == 7)
      sps_.emplace_back(data + pos, n);
    pos += n;
  }
  if (!overrun && pos < len) {
    const int pps_count = data[pos++];
    for (int i = 0; i < pps_count; ++i) {
      if (pos + 2 > len)
        break;
      const size_t n = ReadU16(data + pos);
      pos += 2;
      if (pos + n > len)
        break;
      if (n > 0 && (data[pos] & 0x1F) == 8)
        pps_.emplace_back(data + pos, n);
      pos += n;
    }
  }
  LOG(INFO) << ToString() << "version:" << static_cast<int>(data[0])
            << " profile:" << static_cast<int>(data[1])
            << " compatibility:" << static_cast<int>(data[2])
            << " level:" << static_cast<int>(data[3])
            << " nalu_length_size_minus_one:"
            << static_cast<int>(nalu_length_size_)
            << " sps size:" << sps_.size() << " pps size:" << pps_.size();
}

void FLVVideoParser::DoParseHEVCDecoderConfigurationRecord(const uint8_t* data,
                                                           size_t len) {
  vps_.clear();
  sps_.clear();
  pps_.clear();
  if (len < 23)
    return;
  uint8_t size = (data[21] & 0x03) + 1;
  if (size != 3 && size != 4) {
    LOG(WARNING) << ToString() << "Force fix nalu_length_size_minus_one_ from:"
                 << static_cast<int>(size) << " to:4";
    size = 4;
  }
  nalu_length_size_ = size;
  LOG(INFO) << ToString()
            << "nalu_length_size_minus_one_:" << static_cast<int>(size);
  const int arrays = data[22];
  size_t pos = 23;
  for (int a = 0; a < arrays; ++a) {
    if (pos + 3 > len)
      break;
    const int type = data[pos] & 0x3F;
    const int count = ReadU16(data + pos + 1);
    pos += 3;
    std::vector<CopyOnWriteBuffer>* list = type == 32   ? &vps_
                                           : type == 33 ? &sps_
                                           : type == 34 ? &pps_
                                                        : nullptr;
    bool overrun = false;
    for (int i = 0; i < count; ++i) {
      if (pos + 2 > len) {
        overrun = true;
        break;
      }
      const size_t n = ReadU16(data + pos);
      pos += 2;
      if (pos + n > len) {
        overrun = true;
        break;
      }
      if (list)
        list->emplace_back(data + pos, n);
      pos += n;
    }
    if (overrun)
      break;
  }
  LOG(INFO) << ToString() << "vps_size:" << vps_.size()
            << " sps_size:" << sps_.size() << " pps_size:" << pps_.size();
}

}  // namespace live
}  // namespace mavel
