// kora-probe room-video --env JSON --root DIR --user U --room N [--app ID]
//     [--send 2|3|7] [--h264 FILE [--fps N] | --fake FPS:KBPS:GOP:WxH |
//     --camera WxH@FPS [--encode WxH:FPS:KBPS[:GOP]]]
//     [--fec PCT] [--arq-kbps N] [--seconds S] [--recv FILE] [--frames FILE]
//     [--decode-yuv FILE] [--until-gone]
// One engine joins room N as U (as room-audio does). With --send it makes a
// local video channel of that stream type and feeds it, on an absolute
// schedule of its own, from one of two sources:
//  - --fake: numbered frames of KBPS at FPS, an IDR with an SPS of WxH
//    every GOP frames and on request;
//  - --h264: the access units of an Annex B H.264 file, looped, at --fps
//    (default 15); a key-frame request jumps to the next IDR.
//  - --camera: a video producer capturing the camera at that size and
//    rate, encoding the High stream at --encode (default: the camera's
//    size and rate at 600 kbps); the channel's key-frame requests and QoS
//    settings reach the producer's RequestKeyFrame and SetEncodeParams.
// With --decode-yuv every output frame is also decoded by a video consumer
// (software decoder first) and each picture written as I420, planes
// packed, in order; the recv line then ends in "decoded=N".
// With --fec it hands the channel one server control: the source's bitrate
// and rate, that FEC percent and --arq-kbps as the ARQ rate.
// It views every remote video the engine announces, printing "channel
// added user=U type=N" and "channel removed user=U type=N reason=R" as the
// engine announces and removes remote channels: each output frame's payload
// goes to --recv in order (Annex B) and a line "n=N type=T ts=MS size=N
// at=MS" (at: ms since the join) to --frames.
// After S seconds (default 10) it prints
// "sent frames=N packets=N fec=N resent=N keyframe_requests=N" (frames given
// to the channel, raw and FEC packets cut, resends, key-frame requests the
// source got) and "recv frames=N keyframe_requests=N fec_recovered=N
// arq_recovered=N final_lost=N decodable=D/E width=W height=H" (frames
// output, key-frame requests sent, the whole-stream receive counts of every
// remote video channel seen, the decodable totals and the picture size the
// channel read from the SPS), then leaves. With --until-gone a receiver
// ends sooner, once every remote video channel it saw was removed again
// (their senders left), so that tests need not wait out S.
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/time/time.h"
#include "mavel_base/system/zyc_app_state_monitor.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/room_media/room_probe_util.h"
#include "tools/kora-probe/room_signal/engine_probe_util.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/remote_channel_base.h"
#include "vexa/channel/remote_video_channel.h"
#include "vexa/qos/control_options.h"
#include "vexa/signal_manager_interface.h"
#include "vexa/udt/udt_sequence_producer.h"
#include "vexa/video/h264_sps_parser.h"
#include "vexa/video/video_source_interface.h"
#include "video/capturer/video_producer.h"
#include "video/common/video_consumer_impl.h"
#include "video/common/video_frame.h"
#include "video/mac/Decode/video_consumer.h"
#include "video/mac/Decode/zyc_video_consumer.h"

namespace kora_probe {

namespace {

using mavel::video::VideoFrame;

// --- sources ---------------------------------------------------------------

// What both sources share: the key-frame request flag and count, and the
// encoder figures the channel reads. RequestKeyFrame and the reads come on
// the channel's and the statistics threads, NextFrame on the sender thread.
class ProbeVideoSource : public vexa::VideoSourceInterface {
 public:
  ProbeVideoSource(int fps, int bitrate, int width, int height)
      : fps_(fps), bitrate_(bitrate), width_(width), height_(height) {}

  // The next frame at `pts_ms`.
  virtual std::unique_ptr<VideoFrame> NextFrame(int64_t pts_ms) = 0;

  int fps() const { return fps_; }
  int bitrate() const { return bitrate_; }
  uint32_t key_frame_requests() const { return requests_.load(); }

  void RequestKeyFrame(vexa::StreamType) override {
    requests_.fetch_add(1);
    key_frame_wanted_.store(true);
  }
  void SetQosEncodeParams(vexa::StreamType, const QosEncodeParams&) override {}
  mav_base::Optional<EncodeParams> GetEncodeParams(vexa::StreamType) override {
    if (fps_ <= 0 || bitrate_ <= 0 || width_ <= 0 || height_ <= 0)
      return mav_base::nullopt;
    EncodeParams p;
    p.width = width_;
    p.height = height_;
    p.framerate = fps_;
    p.bitrate = bitrate_;
    return p;
  }
  vexa::VideoSourceStats GetStats(vexa::StreamType) override {
    vexa::VideoSourceStats s;
    s.frame_rate = static_cast<uint32_t>(fps_);
    s.bitrate = static_cast<uint32_t>(bitrate_);
    s.width = static_cast<uint32_t>(width_);
    s.height = static_cast<uint32_t>(height_);
    return s;
  }
  void DispatchRpsAck(vexa::StreamType, const vexa::RpsAck&) override {}
  void RestartCaptureEncoder(vexa::StreamType, const EncodeParams&) override {}
  void SetCaptureEncoderStrategy(vexa::StreamType, int) override {}

 protected:
  // True once per request: the next frame is to be a key frame.
  bool TakeKeyFrameRequest() { return key_frame_wanted_.exchange(false); }

  // Fills the fields every frame of the probe carries.
  std::unique_ptr<VideoFrame> MakeFrame(mavel::CopyOnWriteBuffer data,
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

  const int fps_;
  const int bitrate_;  // bps
  const int width_;
  const int height_;

 private:
  std::atomic<uint32_t> requests_{0};
  std::atomic<bool> key_frame_wanted_{false};
  uint64_t encoder_index_ = 0;  // Sender thread.
};

// Bits of an H.264 RBSP, exp-Golomb codes included.
class BitWriter {
 public:
  void Bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i)
      Bit((value >> i) & 1);
  }
  void Ue(uint32_t value) {
    const uint64_t v = uint64_t{value} + 1;
    int len = 0;
    while ((v >> (len + 1)) != 0)
      ++len;
    Bits(0, len);
    for (int i = len; i >= 0; --i)
      Bit(static_cast<uint32_t>((v >> i) & 1));
  }
  // The stop bit and the zero bits up to the byte end.
  std::vector<uint8_t> Finish() {
    Bit(1);
    while (fill_ != 0)
      Bit(0);
    return bytes_;
  }

 private:
  void Bit(uint32_t bit) {
    current_ = static_cast<uint8_t>((current_ << 1) | (bit & 1));
    if (++fill_ == 8) {
      bytes_.push_back(current_);
      current_ = 0;
      fill_ = 0;
    }
  }
  std::vector<uint8_t> bytes_;
  uint8_t current_ = 0;
  int fill_ = 0;
};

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
// macroblocks).
std::vector<uint8_t> MakeSpsRbsp(int width, int height) {
  const uint32_t mbs_w = static_cast<uint32_t>((width + 15) / 16);
  const uint32_t mbs_h = static_cast<uint32_t>((height + 15) / 16);
  BitWriter w;
  w.Bits(66, 8);    // profile_idc: baseline
  w.Bits(0xc0, 8);  // constraint_set0/1
  w.Bits(30, 8);    // level_idc
  w.Ue(0);          // seq_parameter_set_id
  w.Ue(0);          // log2_max_frame_num_minus4
  w.Ue(2);          // pic_order_cnt_type
  w.Ue(1);          // max_num_ref_frames
  w.Bits(0, 1);     // gaps_in_frame_num_value_allowed_flag
  w.Ue(mbs_w - 1);
  w.Ue(mbs_h - 1);
  w.Bits(1, 1);  // frame_mbs_only_flag
  w.Bits(1, 1);  // direct_8x8_inference_flag
  const uint32_t crop_right = (mbs_w * 16 - static_cast<uint32_t>(width)) / 2;
  const uint32_t crop_bottom = (mbs_h * 16 - static_cast<uint32_t>(height)) / 2;
  if (crop_right != 0 || crop_bottom != 0) {
    w.Bits(1, 1);
    w.Ue(0);
    w.Ue(crop_right);
    w.Ue(0);
    w.Ue(crop_bottom);
  } else {
    w.Bits(0, 1);
  }
  w.Bits(0, 1);  // vui_parameters_present_flag
  return w.Finish();
}

// Numbered frames of a steady size: "IDR"/"P", then the frame number in
// decimal, then filler, so no payload byte run looks like a start code.
class FakeVideoSource : public ProbeVideoSource {
 public:
  FakeVideoSource(int fps, int kbps, int gop, int width, int height)
      : ProbeVideoSource(fps, kbps * 1000, width, height),
        gop_(std::max(gop, 1)),
        sps_(MakeSpsRbsp(width, height)) {}

  std::unique_ptr<VideoFrame> NextFrame(int64_t pts_ms) override {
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

 private:
  const int gop_;
  const std::vector<uint8_t> sps_;
  int since_key_ = -1;  // Sender thread, like the rest below.
  uint64_t number_ = 0;
};

// One access unit of an Annex B stream.
struct AccessUnit {
  std::string bytes;  // Start codes included.
  bool idr = false;
};

// Cuts an Annex B stream into access units: a unit starts at an access unit
// delimiter, at an SPS, PPS or SEI after a slice, or at a slice whose
// first_mb_in_slice is 0 after a slice.
std::vector<AccessUnit> SplitAccessUnits(const std::string& data) {
  struct Nal {
    size_t start;  // Of its start code.
    size_t header;
  };
  std::vector<Nal> nals;
  for (size_t i = 0; i + 3 <= data.size();) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      const size_t start = i > 0 && data[i - 1] == 0 ? i - 1 : i;
      nals.push_back({start, i + 3});
      i += 3;
    } else {
      ++i;
    }
  }
  std::vector<AccessUnit> units;
  AccessUnit current;
  bool has_slice = false;
  for (size_t n = 0; n < nals.size(); ++n) {
    const size_t end = n + 1 < nals.size() ? nals[n + 1].start : data.size();
    if (nals[n].header >= end)
      continue;
    const uint8_t header = static_cast<uint8_t>(data[nals[n].header]);
    const int type = header & 0x1f;
    const bool slice = type == 1 || type == 5;
    const bool first_mb_zero =
        slice && nals[n].header + 1 < end &&
        (static_cast<uint8_t>(data[nals[n].header + 1]) & 0x80) != 0;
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

// The access units of a file, looped; a key-frame request jumps to the next
// IDR.
class H264FileSource : public ProbeVideoSource {
 public:
  static std::unique_ptr<H264FileSource> Open(const std::string& path,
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

  std::unique_ptr<VideoFrame> NextFrame(int64_t pts_ms) override {
    if (TakeKeyFrameRequest() && !units_[next_].idr) {
      do {
        next_ = (next_ + 1) % units_.size();
      } while (!units_[next_].idr);
    }
    const AccessUnit& u = units_[next_];
    next_ = (next_ + 1) % units_.size();
    return MakeFrame(mavel::CopyOnWriteBuffer(u.bytes), u.idr, pts_ms);
  }

 private:
  H264FileSource(std::vector<AccessUnit> units,
                 int fps,
                 int bitrate,
                 int width,
                 int height)
      : ProbeVideoSource(fps, bitrate, width, height),
        units_(std::move(units)) {}

  const std::vector<AccessUnit> units_;
  size_t next_ = 0;  // Sender thread.
};

// --- receiving -------------------------------------------------------------

// --- the producer source and the decoding receiver -------------------------

// The camera through a video producer: every encoded frame of the High
// stream goes to the channel. The channel's requests come on its threads,
// the frames on the producer's.
class ProducerVideoSource : public ProbeVideoSource,
                            public mavel::video::VideoProducer::Client {
 public:
  ProducerVideoSource(int fps, int kbps, int width, int height)
      : ProbeVideoSource(fps, kbps * 1000, width, height) {}

  // `self` is this source: the producer keeps its client weakly.
  void Start(std::shared_ptr<ProducerVideoSource> self,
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
  void Stop() {
    if (!producer_)
      return;
    producer_->StopCapture();
    producer_->StopEncode(mavel::video::kVideoStreamTypeHigh);
    SetChannel(nullptr);
  }
  void SetChannel(scoped_refptr<vexa::LocalChannelBase> channel) {
    mav_base::AutoLock hold(lock_);
    channel_ = std::move(channel);
  }
  uint64_t sent() const { return sent_.load(); }

  std::unique_ptr<VideoFrame> NextFrame(int64_t) override { return nullptr; }
  void RequestKeyFrame(vexa::StreamType type) override {
    ProbeVideoSource::RequestKeyFrame(type);
    if (producer_)
      producer_->RequestKeyFrame(mavel::video::kVideoStreamTypeHigh);
  }
  void SetQosEncodeParams(vexa::StreamType,
                          const QosEncodeParams& qos) override {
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

  // VideoProducer::Client: only the encoded frames matter here.
  void OnEncodedFrame(const mavel::video::VideoProducer*,
                      mavel::video::VideoStreamType type,
                      std::unique_ptr<VideoFrame> frame) override {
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
  void OnError(const mavel::video::VideoProducer*,
               int32_t,
               const mavel::EventMsg&) override {}
  void OnWarning(const mavel::video::VideoProducer*,
                 int32_t,
                 const mavel::EventMsg&) override {}
  void OnCaptureFirstFrame(const mavel::video::VideoProducer*,
                           const mavel::EventMsg&) override {}
  void OnCameraStarted(const mavel::video::VideoProducer*,
                       const mavel::EventMsg&) override {}
  void OnCameraDeviceStateChanged(const mavel::video::VideoProducer*,
                                  const std::string&,
                                  bool,
                                  const mavel::EventMsg&) override {}
  void OnCameraInterrupted(const mavel::video::VideoProducer*,
                           int32_t,
                           const mavel::EventMsg&) override {}
  void OnCameraInterruptionEnd(const mavel::video::VideoProducer*,
                               const mavel::EventMsg&) override {}
  void OnScreenStarted(const mavel::video::VideoProducer*,
                       const mavel::EventMsg&) override {}
  void OnScreenStopped(const mavel::video::VideoProducer*,
                       int32_t,
                       const mavel::EventMsg&) override {}
  void OnScreenPaused(const mavel::video::VideoProducer*,
                      int32_t,
                      const mavel::EventMsg&) override {}
  void OnScreenResumed(const mavel::video::VideoProducer*,
                       int32_t,
                       const mavel::EventMsg&) override {}
  void OnEncoderTypeChanged(const mavel::video::VideoProducer*,
                            mavel::video::VideoStreamType,
                            const mavel::video::EncoderProperty&,
                            const mavel::EventMsg&) override {}
  void OnRenderFirstFrame(const mavel::video::VideoProducer*,
                          uint32_t,
                          uint32_t,
                          const mavel::EventMsg&) override {}
  void OnCustomRenderFrame(
      const mavel::video::VideoProducer*,
      std::shared_ptr<mavel::video::NativePixelFrame>) override {}
  std::shared_ptr<mavel::video::NativePixelFrame> OnCustomPreprocessFrame(
      const mavel::video::VideoProducer*,
      std::shared_ptr<mavel::video::NativePixelFrame>,
      std::shared_ptr<mavel::video::NativePixelFrame> output) override {
    return output;
  }

 private:
  scoped_refptr<mavel::video::ScopedVideoProducer> producer_;
  mutable mav_base::Lock lock_;
  scoped_refptr<vexa::LocalChannelBase> channel_;  // Guarded by `lock_`.
  std::atomic<uint64_t> sent_{0};
};

// Decodes what the receiver outputs and writes each picture as I420.
// Pictures arrive on the consumer's queue, one after another.
class DecodingSink : public mavel::video::VideoConsumer::Client {
 public:
  explicit DecodingSink(FILE* yuv) : yuv_(yuv) {}

  // `self` is this sink: the consumer keeps its client weakly.
  void Start(std::shared_ptr<DecodingSink> self) {
    // The probe is an app in the foreground: the consumer decodes only
    // then.
    mavel::ZyCAppStateMonitor::start();
    mavel::ZyCAppStateMonitor::sharedInstance()->setIsActive(true);
    mavel::video::ConsumerExtraParams params;
    params.text = "room-video";
    consumer_ = mavel::video::ScopedVideoConsumer::Create(self, &params);
    (*consumer_)
        ->SetDecoderStrategy(mavel::video::kDecoderStrategySoftwareFirst);
    (*consumer_)
        ->EnableCustomRender(true, mavel::video::kPixelFormatI420,
                             mavel::video::kBufferTypeByteBuffer);
    (*consumer_)->Start();
  }
  void Deliver(const VideoFrame& frame) {
    if (consumer_)
      (*consumer_)->DeliverFrame(std::make_unique<VideoFrame>(frame));
  }
  // Waits for what was delivered, then closes the file.
  bool Finish() {
    if (consumer_) {
      static_cast<mavel::video::VideoConsumerImpl*>(consumer_->get())
          ->pipeline_for_testing()
          ->flush();
      (*consumer_)->Stop(false);
      static_cast<mavel::video::VideoConsumerImpl*>(consumer_->get())
          ->pipeline_for_testing()
          ->flush();
    }
    mav_base::AutoLock hold(lock_);
    const bool ok = !yuv_ || fclose(yuv_) == 0;
    yuv_ = nullptr;
    return ok;
  }
  uint64_t decoded() const { return decoded_.load(); }

  void OnCustomRenderFrame(
      const mavel::video::VideoConsumer*,
      std::shared_ptr<mavel::video::NativePixelFrame> frame) override {
    if (!frame)
      return;
    mav_base::Optional<mavel::video::I420Info> info = frame->GetI420Info();
    if (!info)
      return;
    mav_base::AutoLock hold(lock_);
    if (!yuv_)
      return;
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? (info->width + 1) / 2 : info->width;
      const int h = plane ? (info->height + 1) / 2 : info->height;
      for (int y = 0; y < h; ++y) {
        fwrite(
            info->planes[plane] + static_cast<size_t>(y) * info->strides[plane],
            1, static_cast<size_t>(w), yuv_);
      }
    }
    decoded_.fetch_add(1);
  }
  void OnError(const mavel::video::VideoConsumer*,
               int32_t,
               const mavel::EventMsg&) override {}
  void OnWarning(const mavel::video::VideoConsumer*,
                 int32_t,
                 const mavel::EventMsg&) override {}
  void OnDecoderTypeChanged(const mavel::video::VideoConsumer*,
                            const mavel::video::DecoderProperty&,
                            const mavel::EventMsg&) override {}
  void OnDecodeFirstFrame(const mavel::video::VideoConsumer*) override {}
  void OnRenderFirstFrame(const mavel::video::VideoConsumer*,
                          uint32_t,
                          uint32_t,
                          const mavel::EventMsg&) override {}
  void OnResolutionChanged(const mavel::video::VideoConsumer*,
                           uint32_t,
                           uint32_t,
                           const mavel::EventMsg&) override {}
  void OnRenderFreeze(const mavel::video::VideoConsumer*,
                      uint32_t,
                      const mavel::EventMsg&) override {}
  void OnAccurateRenderFreeze(const mavel::video::VideoConsumer*,
                              uint32_t) override {}
  int GetAverageFrameInterval() override { return 66; }

 private:
  scoped_refptr<mavel::video::ScopedVideoConsumer> consumer_;
  mav_base::Lock lock_;
  FILE* yuv_;  // Guarded by `lock_`.
  std::atomic<uint64_t> decoded_{0};
};

// The receiver of every remote video channel: payloads to one file, a line
// per frame to another. Called on the channels' worker threads.
class ProbeVideoReceiver : public vexa::VideoReceiver {
 public:
  ProbeVideoReceiver(FILE* payloads,
                     FILE* lines,
                     mav_base::TimeTicks start,
                     DecodingSink* decoder = nullptr)
      : payloads_(payloads), lines_(lines), start_(start), decoder_(decoder) {}

  void OnReceiveVideoFrame_WT(std::unique_ptr<VideoFrame> frame) override {
    if (!frame)
      return;
    mav_base::AutoLock hold(lock_);
    if (closed_)
      return;
    const uint64_t n = frames_++;
    if (payloads_ && frame->data.size() > 0)
      fwrite(frame->data.cdata(), 1, frame->data.size(), payloads_);
    if (lines_) {
      fprintf(lines_, "n=%llu type=%d ts=%lld size=%zu at=%lld\n",
              static_cast<unsigned long long>(n), frame->frame_type,
              static_cast<long long>(frame->pts), frame->data.size(),
              static_cast<long long>(
                  (mav_base::TimeTicks::Now() - start_).InMilliseconds()));
    }
    if (decoder_)
      decoder_->Deliver(*frame);
  }
  vexa::VideoSinkStats OnGetVideoSinkStats_WT() override { return {}; }

  uint64_t frames() const {
    mav_base::AutoLock hold(lock_);
    return frames_;
  }
  // Closes both files; frames that come later are neither written nor
  // counted. False when a file could not be written.
  bool Close() {
    mav_base::AutoLock hold(lock_);
    bool ok = true;
    if (payloads_)
      ok = fclose(payloads_) == 0 && ok;
    if (lines_)
      ok = fclose(lines_) == 0 && ok;
    payloads_ = nullptr;
    lines_ = nullptr;
    closed_ = true;
    return ok;
  }

 private:
  mutable mav_base::Lock lock_;
  // Guarded by `lock_`.
  FILE* payloads_;
  FILE* lines_;
  const mav_base::TimeTicks start_;
  DecodingSink* const decoder_;
  uint64_t frames_ = 0;
  bool closed_ = false;
};

// Between the remote channel manager and the signal manager: counts the
// key-frame requests the channels send (network thread).
class CountingSignal : public vexa::SignalManagerInterface {
 public:
  void set_target(vexa::SignalManagerInterface* target) { target_ = target; }
  uint32_t key_frame_requests() const { return key_frame_requests_.load(); }

  void Subscribe(const std::set<vexa::UserInfo>& users) override {
    if (target_)
      target_->Subscribe(users);
  }
  void RequestKeyFrame(uint64_t tinyid, uint32_t stream_type) override {
    key_frame_requests_.fetch_add(1);
    if (target_)
      target_->RequestKeyFrame(tinyid, stream_type);
  }
  void SendRpsAck(const vexa::internal::RpsAck& ack) override {
    if (target_)
      target_->SendRpsAck(ack);
  }
  void SendArq(const vexa::internal::ArqRequestData& request) override {
    if (target_)
      target_->SendArq(request);
  }
  void OnVideoDecodeAbilityChanged(
      const vexa::VideoDecodeAbility& ability) override {
    if (target_)
      target_->OnVideoDecodeAbilityChanged(ability);
  }

 private:
  vexa::SignalManagerInterface* target_ = nullptr;
  std::atomic<uint32_t> key_frame_requests_{0};
};

struct RecvTotals {
  uint64_t fec_recovered = 0;
  uint64_t arq_recovered = 0;
  uint64_t final_lost = 0;
};

bool ParseFake(const std::string& text,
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

}  // namespace

int RunRoomVideo(const std::vector<std::string>& args) {
  std::string env, root, user, h264, fake, recv_path, frames_path;
  std::string camera, encode, decode_path;
  uint32_t app = 1400000001, room = 0, seconds = 10, send = 0, fps = 15;
  int fec = -1;
  uint32_t arq_kbps = 0;
  bool until_gone = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    unsigned n = 0;
    if (a == "--env" && has_value) {
      env = args[++i];
    } else if (a == "--root" && has_value) {
      root = args[++i];
    } else if (a == "--user" && has_value) {
      user = args[++i];
    } else if (a == "--h264" && has_value) {
      h264 = args[++i];
    } else if (a == "--fake" && has_value) {
      fake = args[++i];
    } else if (a == "--recv" && has_value) {
      recv_path = args[++i];
    } else if (a == "--camera" && has_value) {
      camera = args[++i];
    } else if (a == "--encode" && has_value) {
      encode = args[++i];
    } else if (a == "--decode-yuv" && has_value) {
      decode_path = args[++i];
    } else if (a == "--frames" && has_value) {
      frames_path = args[++i];
    } else if (a == "--send" && has_value &&
               mav_base::StringToUint(args[++i], &n) &&
               (n == 2 || n == 3 || n == 7)) {
      send = n;
    } else if (a == "--fps" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n > 0 && n <= 120) {
      fps = n;
    } else if (a == "--fec" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n <= 300) {
      fec = static_cast<int>(n);
    } else if (a == "--arq-kbps" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n <= 100000) {
      arq_kbps = n;
    } else if (a == "--app" && has_value &&
               mav_base::StringToUint(args[++i], &n)) {
      app = n;
    } else if (a == "--room" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n > 0) {
      room = n;
    } else if (a == "--seconds" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n > 0 && n <= 600) {
      seconds = n;
    } else if (a == "--until-gone") {
      until_gone = true;
    } else {
      return UsageError("room-video");
    }
  }
  const int sources = !h264.empty() + !fake.empty() + !camera.empty();
  if (env.empty() || root.empty() || user.empty() || room == 0 ||
      (send != 0 && sources != 1) || (send == 0 && sources != 0) ||
      (!encode.empty() && camera.empty())) {
    return UsageError("room-video");
  }
  int cam_w = 0, cam_h = 0, cam_fps = 0;
  int enc_w = 0, enc_h = 0, enc_fps = 0, enc_kbps = 600, enc_gop = 0;
  if (!camera.empty()) {
    if (sscanf(camera.c_str(), "%dx%d@%d", &cam_w, &cam_h, &cam_fps) != 3 ||
        cam_w < 16 || cam_h < 16 || cam_fps <= 0 || cam_fps > 120) {
      return UsageError("room-video");
    }
    enc_w = cam_w;
    enc_h = cam_h;
    enc_fps = cam_fps;
    if (!encode.empty()) {
      const int n = sscanf(encode.c_str(), "%dx%d:%d:%d:%d", &enc_w, &enc_h,
                           &enc_fps, &enc_kbps, &enc_gop);
      if ((n != 4 && n != 5) || enc_w < 16 || enc_h < 16 || enc_fps <= 0 ||
          enc_fps > 120 || enc_kbps <= 0) {
        return UsageError("room-video");
      }
    }
  }

  std::shared_ptr<ProbeVideoSource> source;
  std::shared_ptr<ProducerVideoSource> producer_source;
  if (!camera.empty()) {
    producer_source =
        std::make_shared<ProducerVideoSource>(enc_fps, enc_kbps, enc_w, enc_h);
    source = producer_source;
  } else if (!fake.empty()) {
    int f = 0, kbps = 0, gop = 0, w = 0, h = 0;
    if (!ParseFake(fake, &f, &kbps, &gop, &w, &h))
      return UsageError("room-video");
    source = std::make_shared<FakeVideoSource>(f, kbps, gop, w, h);
  } else if (!h264.empty()) {
    source = H264FileSource::Open(h264, static_cast<int>(fps));
    if (!source) {
      fprintf(stderr, "cannot read an H.264 stream from %s\n", h264.c_str());
      return 1;
    }
  }
  std::shared_ptr<DecodingSink> decoder;
  if (!decode_path.empty()) {
    FILE* yuv = fopen(decode_path.c_str(), "wb");
    if (!yuv) {
      fprintf(stderr, "cannot write %s\n", decode_path.c_str());
      return 1;
    }
    decoder = std::make_shared<DecodingSink>(yuv);
    decoder->Start(decoder);
  }
  FILE* recv_file = nullptr;
  FILE* frames_file = nullptr;
  if (!recv_path.empty() && !(recv_file = fopen(recv_path.c_str(), "wb"))) {
    fprintf(stderr, "cannot write %s\n", recv_path.c_str());
    return 1;
  }
  if (!frames_path.empty() &&
      !(frames_file = fopen(frames_path.c_str(), "w"))) {
    fprintf(stderr, "cannot write %s\n", frames_path.c_str());
    return 1;
  }

  Board board;
  // Every remote video channel the engine announced (the manager makes a
  // RemoteVideoChannel for every type but audio), kept (and so readable)
  // after the manager drops it.
  ChannelSet remote(IsVideoType);
  AnnouncingClient client(&board, "e", &remote);
  client.print_events = false;
  // Lives until the process ends, past the engine and its manager.
  static CountingSignal counting_signal;
  RoomProbeEngine room_engine(&board, &client);

  // Announced channels are viewed at once (attached to the receiver and
  // subscribed as viewed, so that automatic receive keeps them past their
  // hold window); those announced before the receiver is made are viewed
  // when it is.
  mav_base::Lock remote_lock;
  std::vector<scoped_refptr<vexa::RemoteChannel>> viewed;  // `remote_lock`.
  std::unique_ptr<ProbeVideoReceiver> receiver;            // `remote_lock`.
  auto view = [&](scoped_refptr<vexa::RemoteChannel> c) {
    if (!c || !IsVideoType(c->GetType()))
      return;
    mav_base::AutoLock hold(remote_lock);
    if (!receiver ||
        std::find(viewed.begin(), viewed.end(), c) != viewed.end()) {
      return;
    }
    c->SetVideoReceiver(receiver.get());
    viewed.push_back(c);
    if (vexa::EngineImpl* e = room_engine.engine()) {
      const std::string user = c->GetId().user_id;
      const StreamType type = c->GetType();
      core::GetMainQueueTaskRunner()->PostTask(
          FROM_HERE, mav_base::BindOnce(
                         [](vexa::EngineImpl* engine, std::string u,
                            StreamType t) { engine->Subscribe(u, t, true); },
                         e, user, type));
    }
  };
  client.on_remote_added = view;

  if (!room_engine.Create(root, app, env,
                          [](vexa::SignalManagerInterface* signal) {
                            counting_signal.set_target(signal);
                            return &counting_signal;
                          })) {
    return 2;
  }
  room_engine.Join(app, user, room);
  const mav_base::TimeTicks joined_at = mav_base::TimeTicks::Now();
  {
    mav_base::AutoLock hold(remote_lock);
    receiver = std::make_unique<ProbeVideoReceiver>(recv_file, frames_file,
                                                    joined_at, decoder.get());
  }
  for (const scoped_refptr<vexa::RemoteChannel>& c : remote.Get())
    view(c);
  vexa::EngineImpl* engine = room_engine.engine();

  const StreamType send_type = static_cast<StreamType>(send);
  scoped_refptr<vexa::LocalChannelBase> channel;
  if (source) {
    OnMainQueue([&] {
      channel = engine->CreateVideoChannel(source, send_type);
      if (channel)
        channel->EnableVideo(true);
    });
    if (!channel) {
      board.Line("cannot make the local video channel");
      room_engine.End(1);
    }
    if (fec >= 0) {
      // The stream's target as the media streams give it: the server's
      // control is measured against it.
      vexa::VideoAbilityOptions ability;
      vexa::internal::VideoSettings settings;
      settings.stream_type = send;
      settings.encode_bitrate = static_cast<uint32_t>(source->bitrate());
      settings.frame_rate = static_cast<uint32_t>(source->fps());
      ability.video_settings = settings;
      channel->SetAbilityOptions(ability);
      vexa::VideoQoSControl control;
      control.stream_type = send;
      control.encode_bitrate = static_cast<uint32_t>(source->bitrate());
      control.frame_rate = static_cast<uint32_t>(source->fps());
      control.fec_ratio = static_cast<uint32_t>(fec);
      control.max_arq_bitrate = arq_kbps * 1000;
      channel->OnVideoQosChanged(control);
    }
  }

  std::atomic<bool> running{true};
  std::atomic<uint64_t> sent_frames{0};
  std::thread sender;
  if (producer_source && channel) {
    // The producer's encoded frames go to the channel as they come.
    producer_source->SetChannel(channel);
    producer_source->Start(producer_source, cam_w, cam_h, cam_fps, enc_gop);
  } else if (source) {
    sender = std::thread([&] {
      const auto period = std::chrono::microseconds(1000000 / source->fps());
      const auto start = std::chrono::steady_clock::now();
      auto next = start;
      while (running.load()) {
        const int64_t pts =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - start)
                .count();
        channel->SendFrame(source->NextFrame(pts));
        sent_frames.fetch_add(1);
        next += period;
        std::this_thread::sleep_until(next);
      }
    });
  }

  // What `remote` holds, read on the network thread.
  std::vector<scoped_refptr<vexa::RemoteChannelBase>> seen;
  uint64_t expected_frames = 0, decodable_frames = 0;
  uint32_t width = 0, height = 0;
  // The picture size the channels read from the SPS, as the last full
  // statistics record tells it.
  auto read_stats = [&] {
    room_engine.OnNetwork([&] {
      for (const auto& c : seen) {
        const vexa::RemoteChannelStats s = c->GetStats();
        if (s.video_sink.values[1] && *s.video_sink.values[1] != 0 &&
            s.video_sink.values[2]) {
          width = *s.video_sink.values[1];
          height = *s.video_sink.values[2];
        }
      }
    });
  };
  const mav_base::TimeTicks end =
      joined_at + mav_base::TimeDelta::FromSeconds(seconds);
  mav_base::WaitableEvent never;
  while (mav_base::TimeTicks::Now() < end) {
    never.TimedWait(mav_base::TimeDelta::FromMilliseconds(100));
    seen = remote.GetBases();
    read_stats();
    if (until_gone && remote.AllRemoved())
      break;
  }
  running = false;
  if (producer_source) {
    producer_source->Stop();
    sent_frames.store(producer_source->sent());
    never.TimedWait(mav_base::TimeDelta::FromMilliseconds(1000));
  }
  if (sender.joinable()) {
    sender.join();
    // A sender stays a moment after its last frame, so that what the
    // receivers still hold in their jitter buffers plays out before its
    // leave takes its channels away.
    never.TimedWait(mav_base::TimeDelta::FromMilliseconds(1000));
  }
  seen = remote.GetBases();
  read_stats();
  RecvTotals recv;
  room_engine.OnNetwork([&] {
    for (const auto& c : seen) {
      const vexa::PacketReceiveStatistics s = c->GetRecvTotals();
      recv.fec_recovered += s.fec_recovered;
      recv.arq_recovered += s.arq_recovered;
      recv.final_lost += s.final_lost;
      const std::pair<uint64_t, uint64_t> d =
          static_cast<vexa::RemoteVideoChannel*>(c.get())->GetDecodableTotals();
      expected_frames += d.first;
      decodable_frames += d.second;
    }
  });

  // The channel's counters of what it cut: read after it stopped (the stop
  // moves them on by the advance step).
  uint32_t packets = 0, fec_packets = 0, resent = 0;
  if (channel) {
    OnMainQueue([&] {
      for (const vexa::LocalChannelStats& s :
           engine->local_channel_manager()->GetStats()) {
        if (s.stream_type == static_cast<int32_t>(send_type))
          resent = s.video_net.resend_count;
      }
      engine->DestroyChannel(send_type);
      vexa::LocalChannelManager* m = engine->local_channel_manager();
      const uint32_t step = vexa::UdtSequenceProducer::kAdvanceStep + 1;
      packets = m->NextRawSequence(send_type) - step;
      fec_packets = m->NextFecSequence(send_type) - step;
    });
    channel = nullptr;
  }
  {
    mav_base::AutoLock hold(remote_lock);
    for (auto& c : viewed)
      c->SetVideoReceiver(nullptr);
    viewed.clear();
  }
  remote.Clear();
  room_engine.OnNetwork([&] { seen.clear(); });

  // What the files hold is what the line counts.
  int code = 0;
  if (!receiver->Close()) {
    fprintf(stderr, "cannot write the received frames\n");
    code = 1;
  }
  const uint64_t recv_frames = receiver->frames();
  if (decoder && !decoder->Finish()) {
    fprintf(stderr, "cannot write the decoded pictures\n");
    code = 1;
  }
  board.Line("sent frames=" + std::to_string(sent_frames.load()) + " packets=" +
             std::to_string(packets) + " fec=" + std::to_string(fec_packets) +
             " resent=" + std::to_string(resent) + " keyframe_requests=" +
             std::to_string(source ? source->key_frame_requests() : 0));
  board.Line(
      "recv frames=" + std::to_string(recv_frames) + " keyframe_requests=" +
      std::to_string(counting_signal.key_frame_requests()) +
      " fec_recovered=" + std::to_string(recv.fec_recovered) +
      " arq_recovered=" + std::to_string(recv.arq_recovered) +
      " final_lost=" + std::to_string(recv.final_lost) + " decodable=" +
      std::to_string(decodable_frames) + "/" + std::to_string(expected_frames) +
      " width=" + std::to_string(width) + " height=" + std::to_string(height) +
      (decoder ? " decoded=" + std::to_string(decoder->decoded()) : ""));
  room_engine.Leave();
  room_engine.End(code);
}

}  // namespace kora_probe
