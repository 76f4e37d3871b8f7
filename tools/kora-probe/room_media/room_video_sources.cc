#include "tools/kora-probe/room_media/room_video_sources.h"

#include <stdio.h>

#include <algorithm>
#include <utility>

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "codec/h264_encoder/bit_writer.h"
#include "vexa/video/h264_sps_parser.h"
#include "video/common/annex_b.h"

namespace kora_probe {
namespace room_video {

namespace {

// A start code and a NAL unit of `header` over `rbsp`, emulation prevention
// bytes put in.
void AppendNal(std::string* out,
               uint8_t header,
               const std::vector<uint8_t>& rbsp) {
  out->append("\x00\x00\x00\x01", 4);
  out->push_back(static_cast<char>(header));
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros == 2 && b <= 3) {
      out->push_back(3);
      zeros = 0;
    }
    out->push_back(static_cast<char>(b));
    zeros = b == 0 ? zeros + 1 : 0;
  }
}

// A baseline SPS of `width` x `height` (cropped to it from whole
// macroblocks), written with the encoder's own bit writer.
std::vector<uint8_t> MakeSpsRbsp(int width, int height) {
  const uint32_t mbs_w = static_cast<uint32_t>((width + 15) / 16);
  const uint32_t mbs_h = static_cast<uint32_t>((height + 15) / 16);
  // Room for the longest SPS below plus the writer's four bytes of slack.
  uint8_t buffer[64] = {};
  Qv264Enc::TagBitStringAux w;
  Qv264Enc::BsInit(&w, buffer, sizeof(buffer));
  Qv264Enc::BsWriteBits(&w, 8, 66);    // profile_idc: baseline
  Qv264Enc::BsWriteBits(&w, 8, 0xc0);  // constraint_set0/1
  Qv264Enc::BsWriteBits(&w, 8, 30);    // level_idc
  Qv264Enc::BsWriteUE(&w, 0);          // seq_parameter_set_id
  Qv264Enc::BsWriteUE(&w, 0);          // log2_max_frame_num_minus4
  Qv264Enc::BsWriteUE(&w, 2);          // pic_order_cnt_type
  Qv264Enc::BsWriteUE(&w, 1);          // max_num_ref_frames
  Qv264Enc::BsWriteOneBit(&w, 0);      // gaps_in_frame_num_value_allowed
  Qv264Enc::BsWriteUE(&w, mbs_w - 1);
  Qv264Enc::BsWriteUE(&w, mbs_h - 1);
  Qv264Enc::BsWriteOneBit(&w, 1);  // frame_mbs_only_flag
  Qv264Enc::BsWriteOneBit(&w, 1);  // direct_8x8_inference_flag
  const uint32_t crop_right = (mbs_w * 16 - static_cast<uint32_t>(width)) / 2;
  const uint32_t crop_bottom = (mbs_h * 16 - static_cast<uint32_t>(height)) / 2;
  if (crop_right != 0 || crop_bottom != 0) {
    Qv264Enc::BsWriteOneBit(&w, 1);
    Qv264Enc::BsWriteUE(&w, 0);
    Qv264Enc::BsWriteUE(&w, crop_right);
    Qv264Enc::BsWriteUE(&w, 0);
    Qv264Enc::BsWriteUE(&w, crop_bottom);
  } else {
    Qv264Enc::BsWriteOneBit(&w, 0);
  }
  Qv264Enc::BsWriteOneBit(&w, 0);  // vui_parameters_present_flag
  Qv264Enc::BsRbspTrailingBits(&w);
  return std::vector<uint8_t>(buffer, buffer + Qv264Enc::BsGetBytePos(&w));
}

}  // namespace

// --- ProbeVideoSource -----------------------------------------------------

void ProbeVideoSource::RequestKeyFrame(vexa::StreamType) {
  requests_.fetch_add(1);
  key_frame_wanted_.store(true);
}

auto ProbeVideoSource::GetEncodeParams(vexa::StreamType)
    -> mav_base::Optional<EncodeParams> {
  if (fps_ <= 0 || bitrate_ <= 0 || width_ <= 0 || height_ <= 0)
    return mav_base::nullopt;
  EncodeParams p;
  p.width = width_;
  p.height = height_;
  p.framerate = fps_;
  p.bitrate = bitrate_;
  return p;
}

vexa::VideoSourceStats ProbeVideoSource::GetStats(vexa::StreamType) {
  vexa::VideoSourceStats s;
  s.frame_rate = static_cast<uint32_t>(fps_);
  s.bitrate = static_cast<uint32_t>(bitrate_);
  s.width = static_cast<uint32_t>(width_);
  s.height = static_cast<uint32_t>(height_);
  return s;
}

std::unique_ptr<VideoFrame> ProbeVideoSource::MakeFrame(
    mavel::CopyOnWriteBuffer data,
    bool key,
    int64_t pts_ms) {
  auto frame = std::make_unique<VideoFrame>();
  frame->data = std::move(data);
  frame->pts = pts_ms;
  frame->dts = pts_ms;
  frame->frame_type =
      key ? mavel::video::kVideoFrameTypeIDR : mavel::video::kVideoFrameTypeP;
  frame->codec = mavel::video::kVideoCodecH264;
  frame->width = static_cast<uint32_t>(width_);
  frame->height = static_cast<uint32_t>(height_);
  frame->frame_index = encoder_index_;
  // A P frame refers to the frame before it, a key frame to none.
  frame->reference_frame_index = key ? encoder_index_ : encoder_index_ - 1;
  ++encoder_index_;
  return frame;
}

// --- FakeVideoSource ------------------------------------------------------

FakeVideoSource::FakeVideoSource(int fps,
                                 int kbps,
                                 int gop,
                                 int width,
                                 int height)
    : ProbeVideoSource(fps, kbps * 1000, width, height),
      gop_(std::max(gop, 1)),
      sps_(MakeSpsRbsp(width, height)) {}

// static
bool FakeVideoSource::ParseSpec(const std::string& text,
                                int* fps,
                                int* kbps,
                                int* gop,
                                int* width,
                                int* height) {
  const std::vector<std::string> parts = mav_base::SplitString(
      text, ":", mav_base::KEEP_WHITESPACE, mav_base::SPLIT_WANT_ALL);
  if (parts.size() != 4)
    return false;
  const std::vector<std::string> size = mav_base::SplitString(
      parts[3], "x", mav_base::KEEP_WHITESPACE, mav_base::SPLIT_WANT_ALL);
  unsigned v[5];
  if (size.size() != 2 || !mav_base::StringToUint(parts[0], &v[0]) ||
      !mav_base::StringToUint(parts[1], &v[1]) ||
      !mav_base::StringToUint(parts[2], &v[2]) ||
      !mav_base::StringToUint(size[0], &v[3]) ||
      !mav_base::StringToUint(size[1], &v[4])) {
    return false;
  }
  if (v[0] == 0 || v[0] > 120 || v[1] == 0 || v[1] > 100000 || v[2] == 0 ||
      v[3] < 16 || v[3] > 8192 || v[4] < 16 || v[4] > 8192 || v[3] % 2 ||
      v[4] % 2) {
    return false;
  }
  *fps = static_cast<int>(v[0]);
  *kbps = static_cast<int>(v[1]);
  *gop = static_cast<int>(v[2]);
  *width = static_cast<int>(v[3]);
  *height = static_cast<int>(v[4]);
  return true;
}

std::unique_ptr<VideoFrame> FakeVideoSource::NextFrame(int64_t pts_ms) {
  const bool key =
      TakeKeyFrameRequest() || since_key_ < 0 || since_key_ + 1 >= gop_;
  since_key_ = key ? 0 : since_key_ + 1;
  const size_t size = static_cast<size_t>(
      std::max<int64_t>(int64_t{bitrate_} / 8 / fps_, 16));
  std::string out;
  if (key)
    AppendNal(&out, 0x67, sps_);
  const std::string tag =
      (key ? "IDR" : "P") + std::to_string(number_++) + "-";
  std::vector<uint8_t> body(tag.begin(), tag.end());
  while (body.size() + out.size() + 5 < size)
    body.push_back(0xaa);
  AppendNal(&out, key ? 0x65 : 0x41, body);
  return MakeFrame(mavel::CopyOnWriteBuffer(out), key, pts_ms);
}

// --- H264FileSource -------------------------------------------------------

std::vector<AccessUnit> SplitAccessUnits(const std::string& data) {
  struct Nal {
    size_t start;  // Of its start code.
    size_t header;
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  std::vector<Nal> nals;
  mavel::video::AnnexBStartCode code;
  for (size_t from = 0; mavel::video::FindAnnexBStartCode(
           bytes, data.size(), from, true, &code);
       from = code.payload()) {
    nals.push_back({code.position, code.payload()});
  }
  std::vector<AccessUnit> units;
  AccessUnit current;
  bool has_slice = false;
  for (size_t n = 0; n < nals.size(); ++n) {
    const size_t end = n + 1 < nals.size() ? nals[n + 1].start : data.size();
    if (nals[n].header >= end)
      continue;
    const uint8_t header = bytes[nals[n].header];
    const int type = header & 0x1f;
    const bool slice = type == 1 || type == 5;
    const bool first_mb_zero = slice && nals[n].header + 1 < end &&
                               (bytes[nals[n].header + 1] & 0x80) != 0;
    const bool starts = type == 9 ||
                        ((type == 6 || type == 7 || type == 8) && has_slice) ||
                        (first_mb_zero && has_slice);
    if (starts && !current.bytes.empty()) {
      units.push_back(std::move(current));
      current = AccessUnit();
      has_slice = false;
    }
    current.bytes.append(data, nals[n].start, end - nals[n].start);
    current.idr = current.idr || type == 5;
    has_slice = has_slice || slice;
  }
  if (has_slice)
    units.push_back(std::move(current));
  return units;
}

// static
std::unique_ptr<H264FileSource> H264FileSource::Open(const std::string& path,
                                                     int fps) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f)
    return nullptr;
  std::string data;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    data.append(buf, n);
  fclose(f);
  std::vector<AccessUnit> units = SplitAccessUnits(data);
  int width = 0, height = 0;
  for (const AccessUnit& u : units) {
    if (!u.idr)
      continue;
    vexa::H264SpsParser parser;
    if (parser.Parse(reinterpret_cast<const unsigned char*>(u.bytes.data()),
                     static_cast<unsigned>(u.bytes.size()))) {
      width = parser.GetWidth();
      height = parser.GetHeight();
    }
    break;
  }
  if (units.empty() || !units[0].idr)
    return nullptr;
  const int bitrate =
      static_cast<int>(int64_t{8} * static_cast<int64_t>(data.size()) * fps /
                       static_cast<int64_t>(units.size()));
  return std::unique_ptr<H264FileSource>(
      new H264FileSource(std::move(units), fps, bitrate, width, height));
}

std::unique_ptr<VideoFrame> H264FileSource::NextFrame(int64_t pts_ms) {
  if (TakeKeyFrameRequest() && !units_[next_].idr) {
    do {
      next_ = (next_ + 1) % units_.size();
    } while (!units_[next_].idr);
  }
  const AccessUnit& u = units_[next_];
  next_ = (next_ + 1) % units_.size();
  return MakeFrame(mavel::CopyOnWriteBuffer(u.bytes), u.idr, pts_ms);
}

// --- ProducerVideoSource --------------------------------------------------

void ProducerVideoSource::Start(std::shared_ptr<ProducerVideoSource> self,
                                int camera_w,
                                int camera_h,
                                int camera_fps,
                                int gop) {
  producer_ = mavel::video::ScopedVideoProducer::Create(self, nullptr);
  EncodeParams p;
  p.width = width_;
  p.height = height_;
  p.framerate = fps_;
  p.bitrate = bitrate_ / 1000;
  if (gop > 0)
    p.gop = static_cast<uint32_t>(gop);
  producer_->StartEncode(mavel::video::kVideoStreamTypeHigh, p);
  mavel::video::VideoCaptureParams capture;
  capture.source = mavel::video::kVideoSourceTypeCamera;
  capture.framerate = camera_fps;
  capture.width = camera_w;
  capture.height = camera_h;
  producer_->StartCapture(capture);
}

void ProducerVideoSource::Stop() {
  if (!producer_)
    return;
  producer_->StopCapture();
  producer_->StopEncode(mavel::video::kVideoStreamTypeHigh);
  SetChannel(nullptr);
}

void ProducerVideoSource::SetChannel(
    scoped_refptr<vexa::LocalChannelBase> channel) {
  mav_base::AutoLock hold(lock_);
  channel_ = std::move(channel);
}

void ProducerVideoSource::RequestKeyFrame(vexa::StreamType type) {
  ProbeVideoSource::RequestKeyFrame(type);
  if (producer_)
    producer_->RequestKeyFrame(mavel::video::kVideoStreamTypeHigh);
}

void ProducerVideoSource::SetQosEncodeParams(vexa::StreamType,
                                             const QosEncodeParams& qos) {
  EncodeParams p;
  if (qos.bitrate)
    p.bitrate = *qos.bitrate / 1000;
  if (qos.frame_rate)
    p.framerate = *qos.frame_rate;
  if (qos.width && qos.height && *qos.width > 0 && *qos.height > 0) {
    p.width = *qos.width;
    p.height = *qos.height;
  }
  if (producer_)
    producer_->SetEncodeParams(mavel::video::kVideoStreamTypeHigh, p);
}

void ProducerVideoSource::OnEncodedFrame(const mavel::video::VideoProducer*,
                                         mavel::video::VideoStreamType type,
                                         std::unique_ptr<VideoFrame> frame) {
  if (type != mavel::video::kVideoStreamTypeHigh || !frame)
    return;
  scoped_refptr<vexa::LocalChannelBase> channel;
  {
    mav_base::AutoLock hold(lock_);
    channel = channel_;
  }
  if (!channel)
    return;
  channel->SendFrame(std::move(frame));
  sent_.fetch_add(1);
}

}  // namespace room_video
}  // namespace kora_probe
