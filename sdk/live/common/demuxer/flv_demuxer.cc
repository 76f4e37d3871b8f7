/*
 * Cuts the ring's bytes into units and hands each to the parser for its type. DeliverBuffer loops:
 * state_ gives the length to wait for, DoParseUnit handles that many bytes and moves state_ on,
 * then the bytes are skipped. After the file header, tag headers and tag bodies take turns, with
 * the tag_ fields carrying the header's values to the body. A refusal is kept in refusal_, and a
 * client's Reset clears receiving_; both end the loop.
 */
#include "sdk/live/common/demuxer/flv_demuxer.h"

#include <cmath>
#include <string>
#include <vector>

#include "base/logging.h"
#include "base/time/time.h"
#include "sdk/live/common/net/rtmp/amf.h"
#include "sdk/live/common/stream_metadata.h"

namespace mavel {
namespace live {

namespace {

// Nine bytes of file header plus the four-byte PreviousTagSize that follows it.
constexpr size_t kFileHeaderSize = 13;
constexpr size_t kTagHeaderSize = 11;
constexpr uint8_t kTagAudio = 8;
constexpr uint8_t kTagVideo = 9;
constexpr uint8_t kTagScript = 18;

// Big-endian, 1 to 4 bytes.
uint32_t ReadBE(const uint8_t* p, int bytes) {
  // The bytes 00 01 2C give 300.
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v = (v << 8) | p[i];
  return v;
}

int64_t NowMs() {
  return mav_base::TimeTicks::NowMs();
}

}  // namespace

FLVDemuxer::FLVDemuxer(Client* client)
    : client_(client),
      ring_(kRingCapacity, kRingMaxCapacity),
      video_rate_(1000, 8),
      audio_rate_(1000, 8) {}

FLVDemuxer::~FLVDemuxer() = default;

// Parses as many whole units as have arrived and leaves a partial one in the ring for the next
// call. A null or empty buffer adds nothing, yet units already there are still parsed.
bool FLVDemuxer::DeliverBuffer(std::unique_ptr<CopyOnWriteBuffer> buffer) {
  receiving_ = true;
  if (buffer && !buffer->empty())
    ring_.Write(buffer->cdata(), buffer->size());
  if (!refusal_.empty())
    return false;
  while (receiving_) {
    size_t len = kFileHeaderSize;
    if (state_ == kExpectTagHeader)
      len = kTagHeaderSize;
    else if (state_ == kExpectTagBody)
      len = static_cast<size_t>(tag_data_size_) + 4;
    // A tag of 100 bytes waits for 104: the body and its PreviousTagSize.
    if (ring_.Size() < len)
      return true;
    if (!DoParseUnit(len)) {
      LOG(WARNING) << ToString() << "Refused FLV unit: " << refusal_;
      return false;
    }
    // A client's Reset inside the parse has emptied the ring already.
    if (!receiving_)
      return true;
    // Done after the parse because a video body is read from the ring itself.
    ring_.Skip(len);
  }
  return true;
}

bool FLVDemuxer::DoParseUnit(size_t len) {
  if (state_ == kExpectTagBody && tag_type_ == kTagVideo)
    return DoParseVideoTag();
  unit_.resize(len);
  ring_.Peek(unit_.data(), len);
  return DoParse(unit_.data(), len);
}

// A video body is read where it lies in the ring: its units go from there
// into the frame, the one copy they take.
bool FLVDemuxer::DoParseVideoTag() {
  uint8_t previous[4];
  ring_.PeekAt(tag_data_size_, previous, sizeof(previous));
  if (!CheckPreviousTagSize(ReadBE(previous, 4)))
    return false;
  // Set before the frames go out: a client's Reset in a callback sets kExpectFileHeader, which a
  // later write here would undo.
  state_ = kExpectTagHeader;
  if (tag_data_size_ == 0)
    return true;
  // Offset 0 is the front of the ring, where the body lies until DeliverBuffer skips it, so this
  // view must not be kept beyond the call.
  class RingBody final : public FLVVideoParser::Body {
   public:
    RingBody(const RingBuffer& ring, size_t size) : ring_(ring), size_(size) {}
    size_t size() const override { return size_; }
    void Read(size_t offset, size_t n, uint8_t* out) const override {
      ring_.PeekAt(offset, out, n);
    }

   private:
    const RingBuffer& ring_;
    const size_t size_;
  };
  RingBody body(ring_, tag_data_size_);
  video_bytes_ += tag_data_size_;
  video_rate_.Update(tag_data_size_, NowMs());
  DeliverVideoFrames(video_parser_.DoParse(body, tag_timestamp_));
  return true;
}

// The four bytes after a tag must give its whole size: 111 for a body of 100 bytes and the 11-byte
// header.
bool FLVDemuxer::CheckPreviousTagSize(uint32_t previous) {
  if (previous == tag_data_size_ + 11)
    return true;
  refusal_ = "PreviousTagSize " + std::to_string(previous) + " after a tag of " +
             std::to_string(tag_data_size_) + " bytes";
  return false;
}

void FLVDemuxer::Reset() {
  // Tells a DeliverBuffer further up the stack to stop without skipping, and DeliverVideoFrames to
  // drop the frames left.
  receiving_ = false;
  ring_.Clear();
  audio_parser_.Reset();
  video_parser_.Reset();
  state_ = kExpectFileHeader;
  tag_type_ = 0;
  tag_data_size_ = 0;
  tag_timestamp_ = 0;
  tag_stream_id_ = 0;
  gop_ = 0;
  refusal_.clear();
  ResetCounters();
}

void FLVDemuxer::ResetCounters() {
  audio_tag_count_ = 0;
  video_tag_count_ = 0;
  last_key_frame_pts_ = 0;
  video_bytes_ = 0;
  audio_bytes_ = 0;
  video_rate_.Reset();
  audio_rate_.Reset();
}

void FLVDemuxer::EnableSEIMessage(bool enable, int payload_type) {
  video_parser_.EnableSEIMessage(enable, payload_type);
}

void FLVDemuxer::SetAESCodecParams(const AESCodecParams& params) {
  video_parser_.SetAESCodecParams(params);
  audio_parser_.SetAESCodecParams(params);
}

void FLVDemuxer::EnableMetaData(bool enable) {
  LOG(INFO) << ToString() << "Enable Meta Data: " << enable;
  metadata_enabled_ = enable;
}

// The byte counts cover the time since the last call, Reset or file header; the rates and the GOP
// length are not cleared here.
FLVDemuxer::Stats FLVDemuxer::GetStats() {
  const int64_t now = NowMs();
  Stats stats;
  stats.gop = gop_;
  stats.video_bytes = video_bytes_;
  stats.video_bitrate = video_rate_.Rate(now).value_or(0);
  stats.audio_bytes = audio_bytes_;
  stats.audio_bitrate = audio_rate_.Rate(now).value_or(0);
  video_bytes_ = 0;
  audio_bytes_ = 0;
  return stats;
}

bool FLVDemuxer::DoParse(uint8_t* data, size_t len) {
  switch (state_) {
    case kExpectFileHeader:
      return DoParseFLVHeader(data, len);
    case kExpectTagHeader:
      return DoParseTagHeader(data, len);
    default:
      return DoParseTagData(data, len);
  }
}

bool FLVDemuxer::DoParseFLVHeader(const uint8_t* data, size_t len) {
  if (len < kFileHeaderSize || data[0] != 'F' || data[1] != 'L' ||
      data[2] != 'V') {
    refusal_ = "no FLV signature";
    return false;
  }
  LOG(INFO) << ToString() << "Signature:" << data[0] << data[1] << data[2]
            << " Version:" << static_cast<int>(data[3])
            << " Video:" << (data[4] & 1) << " Audio:" << ((data[4] >> 2) & 1)
            << " ExtendHeaderSize:" << ReadBE(data + 5, 4)
            << " PreviousTagSize:" << ReadBE(data + 9, 4);
  // Also clears last_key_frame_pts_, so the first key frame of this stream is not measured against
  // an older one.
  ResetCounters();
  state_ = kExpectTagHeader;
  return true;
}

bool FLVDemuxer::DoParseTagHeader(const uint8_t* data, size_t len) {
  if (len < kTagHeaderSize)
    return false;
  const uint8_t type = data[0];
  if (type != kTagAudio && type != kTagVideo && type != kTagScript) {
    refusal_ = "tag type " + std::to_string(type);
    return false;
  }
  const uint32_t data_size = ReadBE(data + 1, 3);
  // DataSize allows 16 MiB; a body the ring cannot hold would never come
  // out of it.
  if (static_cast<size_t>(data_size) + 4 > kRingMaxCapacity) {
    // The largest body that passes has 10485756 bytes.
    refusal_ = "tag of " + std::to_string(data_size) +
               " bytes is larger than the ring (" +
               std::to_string(kRingMaxCapacity) + " bytes)";
    return false;
  }
  tag_type_ = type;
  tag_data_size_ = data_size;
  // The fourth timestamp byte holds the top eight bits: 00 00 10 followed by 01 gives 0x01000010.
  tag_timestamp_ = ReadBE(data + 4, 3) | (static_cast<uint32_t>(data[7]) << 24);
  tag_stream_id_ = ReadBE(data + 8, 3);
  if (type == kTagVideo)
    ++video_tag_count_;
  else if (type == kTagAudio)
    ++audio_tag_count_;
  state_ = kExpectTagBody;
  return true;
}

bool FLVDemuxer::DoParseTagData(uint8_t* data, size_t len) {
  if (len < 4 || len - 4 != tag_data_size_) {
    refusal_ = "tag body of the wrong length";
    return false;
  }
  if (!CheckPreviousTagSize(ReadBE(data + tag_data_size_, 4)))
    return false;
  // As in DoParseVideoTag, this comes before the callbacks so that a Reset from one holds.
  state_ = kExpectTagHeader;
  if (tag_data_size_ == 0)
    return true;
  switch (tag_type_) {
    case kTagAudio:
      DoParseAudioData(data, tag_data_size_);
      break;
    case kTagScript:
      if (metadata_enabled_)
        DoParseScriptData(data, tag_data_size_);
      break;
  }
  return true;
}

void FLVDemuxer::DoParseAudioData(const uint8_t* data, size_t len) {
  audio_bytes_ += static_cast<uint32_t>(len);
  audio_rate_.Update(len, NowMs());
  std::unique_ptr<audio::AudioPacket> packet =
      audio_parser_.DoParse(data, len, tag_timestamp_);
  if (packet && client_)
    client_->OnAudioPacket(std::move(packet));
}

// Hands over the frames in order and measures the distance between key frames on the way.
void FLVDemuxer::DeliverVideoFrames(LiveVideoParser::FrameList frames) {
  for (auto& frame : frames) {
    if (!receiving_)
      break;
    if (frame->frame_type == video::kVideoFrameTypeIDR) {
      const uint64_t pts = static_cast<uint64_t>(frame->pts);
      // Zero stands for no key frame yet, so the first one sets no GOP length.
      if (last_key_frame_pts_ != 0) {
        const int64_t interval = static_cast<int64_t>(pts) -
                                 static_cast<int64_t>(last_key_frame_pts_);
        // 2600 ms rounds to 3 s; less than a second, or a timestamp that went back, counts as 1.
        if (interval < 1000) {
          gop_ = 1;
        } else {
          gop_ = static_cast<uint32_t>(std::lround(interval / 1000.0));
          if (gop_ == 0)
            gop_ = 1;
        }
      }
      last_key_frame_pts_ = pts;
    }
    if (client_)
      client_->OnVideoFrame(std::move(frame));
  }
}

void FLVDemuxer::DoParseScriptData(const uint8_t* data, size_t len) {
  AMFObject object = {0, nullptr};
  if (ZyC_AMF_Decode(&object, reinterpret_cast<const char*>(data),
                     static_cast<int>(len), false) < 0) {
    LOG(WARNING) << ToString() << "Parse script data failed.";
    ZyC_AMF_Reset(&object);
    return;
  }
  auto map = std::make_unique<std::map<std::string, std::string>>();
  ParseAMFObject(map.get(), &object);
  // The map holds its own strings, so the object can be reset before the client gets the map.
  ZyC_AMF_Reset(&object);
  if (!map->empty() && client_)
    client_->OnMetaData(std::move(map));
}

}  // namespace live
}  // namespace mavel
