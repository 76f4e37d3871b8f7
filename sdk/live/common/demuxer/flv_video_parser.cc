/*
 * Turns a video tag body into Annex-B frames, reading it through Body so that the bytes can stay
 * where they are until they are copied into the frame. A sequence header (packet type 0) yields no
 * frame; it stores the parameter sets and the NAL length size that later coded tags rely on. A
 * coded tag is either split on start codes by nal_parser_, or indexed by SplitLengthPrefixed and
 * put together by AssembleUnits. units_ links those two: it holds offsets into the body, so both
 * must be given the same one.
 */
#include "sdk/live/common/demuxer/flv_video_parser.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "base/logging.h"
#include "video/common/video_avc_parser.h"
#include "video/common/video_hevc_parser.h"

namespace mavel {
namespace live {

namespace {

using NalUnit = video::VideoParser::NalUnit;

uint16_t ReadU16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

class MemoryBody final : public FLVVideoParser::Body {
 public:
  MemoryBody(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t size() const override { return size_; }
  void Read(size_t offset, size_t n, uint8_t* out) const override {
    memcpy(out, data_ + offset, n);
  }

 private:
  const uint8_t* const data_;
  const size_t size_;
};

}  // namespace

// Tells start codes from length prefixes. 00 00 00 01 is taken as a start code; 00 00 01 2C counts
// as one just when short codes are accepted, since it could also be a length of 300.
bool FLVVideoParser::BeginsWithStartCode(const Body& body,
                                         size_t begin,
                                         size_t size) const {
  // Zero bytes, then a 1 after three of them (two when the parser takes
  // short start codes).
  const size_t least = nal_parser_->accepts_three_byte_start_code() ? 2 : 3;
  size_t zeros = 0;
  uint8_t chunk[16];
  while (zeros < size) {
    const size_t n = std::min(size - zeros, sizeof(chunk));
    body.Read(begin + zeros, n, chunk);
    for (size_t i = 0; i < n; ++i) {
      if (chunk[i] != 0)
        return chunk[i] == 1 && zeros >= least;
      ++zeros;
    }
  }
  return false;
}

FLVVideoParser::FLVVideoParser() = default;
FLVVideoParser::~FLVVideoParser() = default;

LiveVideoParser::FrameList FLVVideoParser::DoParse(const uint8_t* data,
                                                   size_t len,
                                                   uint32_t timestamp) {
  if (!data)
    len = 0;
  return DoParse(MemoryBody(data, len), timestamp);
}

LiveVideoParser::FrameList FLVVideoParser::DoParse(const Body& body,
                                                   uint32_t timestamp) {
  if (body.size() < 2) {
    LOG(WARNING) << ToString() << "Invalid params.";
    return {};
  }
  uint8_t first = 0;
  body.Read(0, 1, &first);
  // 0x17 splits into frame type 1, a key frame, and codec 7.
  const uint8_t frame_type = first >> 4;
  const uint8_t codec_id = first & 0x0F;
  if (codec_id != kCodecIdAVC && codec_id != kCodecIdHEVC) {
    LOG(WARNING) << ToString()
                 << "Invalid codec id. value:" << static_cast<int>(codec_id);
    return {};
  }
  // NAL headers differ by codec, so a change of codec needs a new parser; the length size known so
  // far is carried over below.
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
  return DoParseInner(body, frame_type == 1, timestamp);
}

LiveVideoParser::FrameList FLVVideoParser::DoParseInner(const Body& body,
                                                        bool key_frame,
                                                        uint32_t dts) {
  // After the frame type and codec byte: packet type, composition time.
  constexpr size_t kHeader = 5;
  if (body.size() <= kHeader)
    return {};
  uint8_t header[4];
  body.Read(1, sizeof(header), header);
  const uint8_t packet_type = header[0];
  int32_t composition = (header[1] << 16) | (header[2] << 8) | header[3];
  // Composition time is a signed 24-bit number: 0xFFFFD8 is 16777176 - 16777216 = -40.
  if (composition & 0x800000)
    composition -= 0x1000000;
  const size_t size = body.size() - kHeader;
  if (packet_type == 0) {
    // A sequence header is small: read (and decrypted) in a copy.
    std::vector<uint8_t> record(size);
    body.Read(kHeader, size, record.data());
    // Runs before the parsing, since the counts and lengths inside the record are encrypted too.
    if (decryptor_ && decryptor_->IsNeedDecodeSPSPPS())
      decryptor_->Decode(record.data(), size);
    if (codec_id_ == kCodecIdAVC)
      DoParseAVCDecoderConfigurationRecord(record.data(), size);
    else
      DoParseHEVCDecoderConfigurationRecord(record.data(), size);
    // The value passed is the size itself, 1 to 4, not the size less one.
    if (nal_parser_ && nalu_length_size_ != 0)
      nal_parser_->SetAVCCNALULengthSizeMinusOne(nalu_length_size_);
    return {};
  }
  if (packet_type != 1 || !nal_parser_)
    return {};
  // Unsigned wraparound makes a negative composition time subtract: 1000 and -40 give 960.
  const uint32_t pts = dts + static_cast<uint32_t>(composition);
  if (BeginsWithStartCode(body, kHeader, size)) {
    // Start codes instead of lengths (some encoders): split in a copy.
    std::vector<uint8_t> packet(size);
    body.Read(kHeader, size, packet.data());
    video::VideoParser::NalUnitList units =
        nal_parser_->DoParse(packet.data(), size);
    if (units.empty())
      return {};
    return GetFrameList(units, key_frame, pts, dts);
  }
  if (!SplitLengthPrefixed(body, kHeader, size) || units_.empty())
    return {};
  return AssembleUnits(body, key_frame, pts, dts);
}

// Records where each unit lies without copying it. With four-byte lengths, 00 00 00 05 at the
// start marks a unit of five bytes at 4, and the next length is read at 9. A length that runs past
// the end, or a cut-off prefix, fails the whole body, so no frame is made from part of it.
bool FLVVideoParser::SplitLengthPrefixed(const Body& body,
                                         size_t begin,
                                         size_t size) {
  units_.clear();
  const size_t length_size = nal_parser_->avcc_nalu_length_size();
  if (!video::VideoParser::IsValidAVCCNALULengthSizeMinusOne(
          static_cast<uint8_t>(length_size))) {
    LOG(WARNING) << ToString() << "Invalid AVCCNALULengthSizeMinusOne. value:"
                 << length_size;
    return false;
  }
  size_t at = 0;
  while (at < size) {
    if (size - at < length_size)
      return false;
    uint8_t prefix[4];
    body.Read(begin + at, length_size, prefix);
    size_t length = 0;
    for (size_t i = 0; i < length_size; ++i)
      length = (length << 8) | prefix[i];
    at += length_size;
    if (length > size - at)
      return false;
    if (length > 0) {
      uint8_t nal_header = 0;
      body.Read(begin + at, 1, &nal_header);
      units_.push_back({begin + at, length, nal_parser_->KindOf(nal_header)});
    }
    at += length;
  }
  return true;
}

// Builds one frame in passes that must agree on the layout: the first stores the parameter sets
// and adds up sizes, the next copies, and the later ones walk the same offsets to find the units
// for SEI and decryption.
LiveVideoParser::FrameList FLVVideoParser::AssembleUnits(const Body& body,
                                                         bool key_frame,
                                                         uint32_t pts,
                                                         uint32_t dts) {
  // In-band parameter sets replace the stored ones, kind by kind.
  std::vector<CopyOnWriteBuffer>* lists[3] = {&vps_, &sps_, &pps_};
  // Indexed by unit kind, like lists, so the kinds other than kOther must run from 0 to 2 in the
  // order VPS, SPS, PPS.
  bool cleared[3] = {false, false, false};
  const bool decrypt_sets = decryptor_ && decryptor_->IsNeedDecodeSPSPPS();
  size_t total = 0;
  for (const Unit& unit : units_) {
    if (unit.kind == NalUnit::kOther) {
      total += sizeof(kStartCode) + unit.size;
      continue;
    }
    // The first set of a kind drops the stored ones; a second in the same tag is added, so two PPS
    // units both stay.
    if (!cleared[unit.kind]) {
      lists[unit.kind]->clear();
      cleared[unit.kind] = true;
    }
    CopyOnWriteBuffer set(unit.size);
    body.Read(unit.offset, unit.size, set.data());
    if (decrypt_sets)
      DecryptAfterHeader(&set);
    lists[unit.kind]->push_back(std::move(set));
  }
  // Sets go in front of key frames; in other tags they are just stored for a later one. Sets of 20
  // and 6 bytes and a unit of 1000 make 1026 bytes plus three start codes.
  if (key_frame) {
    for (const auto* list : lists) {
      for (const auto& set : *list)
        total += sizeof(kStartCode) + set.size();
    }
  }
  // The padding is spare capacity behind the data and is not part of the frame's size.
  CopyOnWriteBuffer bytes(total, total + kPadding);
  uint8_t* out = bytes.data();
  size_t at = 0;
  if (key_frame) {
    for (const auto* list : lists) {
      for (const auto& set : *list) {
        memcpy(out + at, kStartCode, sizeof(kStartCode));
        at += sizeof(kStartCode);
        memcpy(out + at, set.cdata(), set.size());
        at += set.size();
      }
    }
  }
  // Where the units begin, behind any sets; the passes below start from here again.
  const size_t first_unit = at;
  for (const Unit& unit : units_) {
    if (unit.kind != NalUnit::kOther)
      continue;
    memcpy(out + at, kStartCode, sizeof(kStartCode));
    at += sizeof(kStartCode);
    body.Read(unit.offset, unit.size, out + at);
    at += unit.size;
  }
  // The SEI frames come from the units as received, before any decryption.
  FrameList sei_frames;
  if (!sei_payload_types_.empty()) {
    at = first_unit;
    for (const Unit& unit : units_) {
      if (unit.kind != NalUnit::kOther)
        continue;
      at += sizeof(kStartCode);
      PackSEIFrame(bytes.Slice(at, unit.size), pts, dts, &sei_frames);
      at += unit.size;
    }
  }
  if (key_frame && decryptor_ && decryptor_->IsNeedDecodeIFrame()) {
    const size_t header = NalHeaderSize();
    // Sole owner again: the SEI views are gone, so this writes in place.
    out = bytes.data();
    at = first_unit;
    for (const Unit& unit : units_) {
      if (unit.kind != NalUnit::kOther)
        continue;
      at += sizeof(kStartCode);
      // The NAL header stays in the clear. With a one-byte header, a unit of 100 bytes passes on
      // 99, of which 96 are decrypted and 3 stay as they are.
      if (unit.size > header)
        decryptor_->Decode(out + at + header, unit.size - header);
      at += unit.size;
    }
  }
  FrameList frames;
  frames.push_back(MakeFrame(std::move(bytes), key_frame, pts, dts));
  frames.splice(frames.end(), sei_frames);
  return frames;
}

// Drops all stored sets even when the record is too short to give new ones; the length size then
// stays as it was.
void FLVVideoParser::DoParseAVCDecoderConfigurationRecord(const uint8_t* data,
                                                          size_t len) {
  sps_.clear();
  pps_.clear();
  vps_.clear();
  if (len <= 10)
    return;
  // 0xFF here gives 4; in the next byte 0xE1 gives one SPS.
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
  // After an overrun pos is not at the PPS count, so the PPS list is not read; the SPS units
  // stored so far stay.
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

// Follows the AVC version, but the sets come in arrays after 23 fixed bytes, and the array's type,
// not each unit's own header, picks the list.
void FLVVideoParser::DoParseHEVCDecoderConfigurationRecord(const uint8_t* data,
                                                           size_t len) {
  vps_.clear();
  sps_.clear();
  pps_.clear();
  if (len < 23)
    return;
  // 0x0F gives 4; 0x01 gives 2, which is then replaced by 4.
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
      // Units of other types, such as SEI, are stepped over so that pos reaches the next array.
      if (list)
        list->emplace_back(data + pos, n);
      pos += n;
    }
    // A cut-off unit leaves pos short of the next array, so the walk ends here with the sets found
    // so far.
    if (overrun)
      break;
  }
  LOG(INFO) << ToString() << "vps_size:" << vps_.size()
            << " sps_size:" << sps_.size() << " pps_size:" << pps_.size();
}

}  // namespace live
}  // namespace mavel
