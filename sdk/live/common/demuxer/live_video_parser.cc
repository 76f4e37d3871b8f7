/*
 * Turns the NAL units of one video packet into an Annex-B picture frame, followed by the SEI
 * frames that were asked for. GetFrameList fixes the order of work: parameter sets move out of the
 * unit list into stored lists, SEI payloads are read from what remains, and the remainder is
 * packed behind start codes. The stored sets outlive the packet, so a later key frame can carry
 * sets that arrived earlier. The codec id picks the NAL header size and the codec written to each
 * frame, so it must match the units handed in.
 */
#include "sdk/live/common/demuxer/live_video_parser.h"

#include <string.h>

#include "base/logging.h"
#include "base/time/time.h"
#include "video/common/sei_codec.h"

namespace mavel {
namespace live {

LiveVideoParser::LiveVideoParser() = default;
LiveVideoParser::~LiveVideoParser() = default;

// The types form a set, so one disable undoes any number of enables of the same type.
void LiveVideoParser::EnableSEIMessage(bool enable, int payload_type) {
  if (enable)
    sei_payload_types_.insert(payload_type);
  else
    sei_payload_types_.erase(payload_type);
}

// Replaces any earlier decryptor; until the first call, units are stored and packed as they came.
void LiveVideoParser::SetAESCodecParams(const AESCodecParams& params) {
  decryptor_ = std::make_unique<FLVAESCodec>(params);
  LOG(INFO) << ToString() << "Video enable aes crypt. mode:" << params.mode;
}

// Afterwards codec() reports kAVC and NalHeaderSize() gives 1 until codec_id_ is set again.
void LiveVideoParser::Reset() {
  nalu_length_size_ = 0;
  codec_id_ = kCodecIdAVC;
  nal_parser_.reset();
  vps_.clear();
  sps_.clear();
  pps_.clear();
}

LiveVideoParser::FrameList LiveVideoParser::GetFrameList(
    video::VideoParser::NalUnitList& units,
    bool key_frame,
    uint32_t pts,
    uint32_t dts) {
  FrameList frames;
  UpdateSPSPPSVPS(units);
  FrameList sei_frames;
  // SEI has to be read before PackVideoFrame, which may decrypt the same units in place on a key
  // frame.
  DecodeAndPackSEIFrame(units, pts, dts, &sei_frames);
  frames.push_back(PackVideoFrame(units, key_frame, pts, dts));
  frames.splice(frames.end(), sei_frames);
  return frames;
}

// The NAL header stays in the clear, so the unit type can be read without the key. Callers check
// decryptor_ first, as it is dereferenced here unconditionally.
void LiveVideoParser::DecryptAfterHeader(CopyOnWriteBuffer* unit) {
  const size_t header = NalHeaderSize();
  if (unit->size() > header)
    decryptor_->Decode(unit->data() + header, unit->size() - header);
}

// Kinds 0, 1 and 2 index the VPS, SPS and PPS lists. The units are erased from the packet so that
// PackVideoFrame does not write them twice on a key frame.
void LiveVideoParser::UpdateSPSPPSVPS(video::VideoParser::NalUnitList& units) {
  bool cleared[3] = {false, false, false};
  std::vector<CopyOnWriteBuffer>* lists[3] = {&vps_, &sps_, &pps_};
  const bool decrypt = decryptor_ && decryptor_->IsNeedDecodeSPSPPS();
  for (auto it = units.begin(); it != units.end();) {
    const int kind = (*it)->kind;
    if (kind < 0 || kind > 2) {
      ++it;
      continue;
    }
    // Only the first unit of a kind drops the old list. A packet with one SPS and two PPS leaves
    // one SPS and two PPS stored, and the VPS list untouched.
    if (!cleared[kind]) {
      lists[kind]->clear();
      cleared[kind] = true;
    }
    // Decrypting before storing means the sets are kept in the clear and can be repeated on each
    // key frame without another pass.
    if (decrypt)
      DecryptAfterHeader(&(*it)->data);
    lists[kind]->push_back((*it)->data);
    it = units.erase(it);
  }
}

void LiveVideoParser::DecodeAndPackSEIFrame(
    video::VideoParser::NalUnitList& units,
    uint32_t pts,
    uint32_t dts,
    FrameList* frames) {
  if (sei_payload_types_.empty())
    return;
  for (const auto& unit : units)
    PackSEIFrame(unit->data, pts, dts, frames);
}

void LiveVideoParser::PackSEIFrame(const CopyOnWriteBuffer& nal,
                                   uint32_t pts,
                                   uint32_t dts,
                                   FrameList* frames) const {
  int payload_type = 0;
  mav_base::Optional<CopyOnWriteBuffer> payload =
      ParseSEI(nal, codec(), &payload_type);
  if (!payload.has_value() || payload->empty() || payload_type == 0)
    return;
  auto frame = std::make_unique<video::VideoFrame>();
  frame->data = std::move(*payload);
  frame->pts = pts;
  frame->dts = dts;
  frame->frame_type = video::kVideoFrameTypeSEI;
  frame->sei_payload_type = static_cast<uint32_t>(payload_type);
  frame->codec =
      codec() == kAVC ? video::kVideoCodecH264 : video::kVideoCodecH265;
  frame->receive_time = mav_base::TimeTicks::Now();
  frames->push_back(std::move(frame));
}

// Gives no value when the unit is not SEI or its type was not asked for; payload_type may be null.
mav_base::Optional<CopyOnWriteBuffer> LiveVideoParser::ParseSEI(
    const CopyOnWriteBuffer& nal,
    Type codec,
    int* payload_type) const {
  if (nal.empty())
    return mav_base::nullopt;
  const uint8_t* bytes = nal.cdata();
  size_t header;
  if (codec == kAVC) {
    // The low five bits hold the H.264 type: 0x06 and 0x66 both give 6, SEI.
    if ((bytes[0] & 0x1F) != 6 || nal.size() < 2)
      return mav_base::nullopt;
    header = 1;
  } else {
    // The HEVC type sits above the lowest bit of the first byte: 0x4E gives 39 (prefix SEI) and
    // 0x50 gives 40 (suffix SEI).
    const int type = (bytes[0] >> 1) & 0x3F;
    if ((type != 39 && type != 40) || nal.size() < 3)
      return mav_base::nullopt;
    header = 2;
  }
  // A last byte of 0x80 is taken as the RBSP trailing bits of a regular SEI message. The byte
  // after the NAL header is then its payload type, checked against the set before the costlier
  // decode.
  if (bytes[nal.size() - 1] == 0x80) {
    if (!sei_payload_types_.count(bytes[header]))
      return mav_base::nullopt;
    uint32_t type = 0;
    CopyOnWriteBuffer payload = video::SeiCodec::Decode(
        nal, codec == kAVC ? video::SeiCodec::kH264 : video::SeiCodec::kH265,
        &type);
    if (payload.empty() || type == 0)
      return mav_base::nullopt;
    if (payload_type)
      *payload_type = static_cast<int>(type);
    return payload;
  }
  // Without that last byte, all that follows the NAL header is handed over as one payload of type
  // 5.
  if (payload_type)
    *payload_type = 5;
  return video::SeiCodec::RemoveEmulationPreventionByte(
      nal.Slice(header, nal.size() - header));
}

std::unique_ptr<video::VideoFrame> LiveVideoParser::PackVideoFrame(
    video::VideoParser::NalUnitList& units,
    bool key_frame,
    uint32_t pts,
    uint32_t dts) {
  // Summing first lets one allocation hold the frame. On a key frame with a 10-byte SPS, a 4-byte
  // PPS and a 100-byte slice, the total is 14 + 8 + 104 = 126, and 158 bytes are reserved with the
  // padding.
  size_t total = 0;
  if (key_frame) {
    for (const auto* list : {&vps_, &sps_, &pps_}) {
      for (const auto& unit : *list)
        total += sizeof(kStartCode) + unit.size();
    }
  }
  for (const auto& unit : units)
    total += sizeof(kStartCode) + unit->data.size();
  CopyOnWriteBuffer bytes(0, total + kPadding);
  if (key_frame) {
    for (const auto* list : {&vps_, &sps_, &pps_}) {
      for (const auto& unit : *list) {
        bytes.AppendData(kStartCode, sizeof(kStartCode));
        bytes.AppendData(unit);
      }
    }
  }
  // Covers just the units still in the list; the parameter sets written above were decrypted when
  // they were stored.
  const bool decrypt =
      key_frame && decryptor_ && decryptor_->IsNeedDecodeIFrame();
  for (auto& unit : units) {
    if (decrypt)
      DecryptAfterHeader(&unit->data);
    bytes.AppendData(kStartCode, sizeof(kStartCode));
    bytes.AppendData(unit->data);
  }
  return MakeFrame(std::move(bytes), key_frame, pts, dts);
}

std::unique_ptr<video::VideoFrame> LiveVideoParser::MakeFrame(
    CopyOnWriteBuffer bytes,
    bool key_frame,
    uint32_t pts,
    uint32_t dts) const {
  auto frame = std::make_unique<video::VideoFrame>();
  frame->data = std::move(bytes);
  frame->pts = pts;
  frame->dts = dts;
  frame->codec =
      codec() == kAVC ? video::kVideoCodecH264 : video::kVideoCodecH265;
  frame->frame_type =
      key_frame ? video::kVideoFrameTypeIDR : video::kVideoFrameTypeP;
  frame->receive_time = mav_base::TimeTicks::Now();
  return frame;
}

}  // namespace live
}  // namespace mavel
