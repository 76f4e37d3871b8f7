#include "shims/videotoolbox/vt_compression_session.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "shims/videotoolbox/session_worker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace zy_shim {
namespace {

using Hooks = vt_internal::FaultHooks<VTShimEncodeFaults>;
Hooks& Faults() {
  return Hooks::Get();
}

// Property sets per key, over all sessions.
struct SetCounts {
  std::mutex mu;
  std::map<std::string, int64_t> counts;
};
SetCounts& PropertySets() {
  static SetCounts* counts = new SetCounts;
  return *counts;
}

// Encode calls waiting in stuck sessions now, over all sessions.
std::atomic<int64_t> g_blocked_encode_calls{0};

bool IsHevc(CMVideoCodecType codec) {
  return codec == kCMVideoCodecType_HEVC;
}

// The NAL units of an Annex B stream (start codes of 3 or 4 bytes).
std::vector<std::pair<const uint8_t*, size_t>> SplitAnnexB(const uint8_t* p,
                                                           size_t n) {
  std::vector<std::pair<const uint8_t*, size_t>> units;
  size_t i = 0;
  size_t start = SIZE_MAX;
  while (i + 2 < n) {
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
      if (start != SIZE_MAX) {
        size_t end = i;
        while (end > start && p[end - 1] == 0) {
          --end;
        }
        units.emplace_back(p + start, end - start);
      }
      i += 3;
      start = i;
      continue;
    }
    ++i;
  }
  if (start != SIZE_MAX && start < n) {
    units.emplace_back(p + start, n - start);
  }
  return units;
}

int NalType(bool hevc, const uint8_t* unit) {
  return hevc ? (unit[0] >> 1) & 0x3f : unit[0] & 0x1f;
}
bool IsParameterSet(bool hevc, int type) {
  return hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
}
bool IsAccessUnitDelimiter(bool hevc, int type) {
  return hevc ? type == 35 : type == 9;
}

double AsNumber(const VTPropertyValue& v, double fallback) {
  if (const auto* i = std::get_if<int64_t>(&v)) {
    return static_cast<double>(*i);
  }
  if (const auto* d = std::get_if<double>(&v)) {
    return *d;
  }
  return fallback;
}

// Keys that change the coded stream's shape: a change after frames were
// coded restarts the library encoder.
bool NeedsRestart(const std::string& key) {
  return key != kVTCompressionPropertyKey_AverageBitRate &&
         key != kVTCompressionPropertyKey_RealTime &&
         key != kVTCompressionPropertyKey_PixelTransferProperties;
}

struct Job {
  CVPixelBufferRef buffer = nullptr;
  CMTime pts{};
  bool force_key = false;
  void* ref_con = nullptr;
  int64_t frame_number = 0;
};

struct InFlight {
  void* ref_con;
  int32_t timescale;
};

// The session's state, shared by the handle and the worker thread.
class Core : public vt_internal::SessionWorker<Job> {
 public:
  Core(int32_t w,
       int32_t h,
       CMVideoCodecType codec,
       VTCompressionOutputCallback cb,
       void* ref_con)
      : width_(w), height_(h), codec_(codec), cb_(cb), cb_ref_con_(ref_con) {}
  ~Core() override {
    CloseEncoder();
    sws_freeContext(sws_);
  }

  OSStatus SetProperty(const std::string& key, const VTPropertyValue& value) {
    static const char* const kKnown[] = {
        kVTCompressionPropertyKey_RealTime,
        kVTCompressionPropertyKey_AllowTemporalCompression,
        kVTCompressionPropertyKey_AllowFrameReordering,
        kVTCompressionPropertyKey_ProfileLevel,
        kVTCompressionPropertyKey_PixelTransferProperties,
        kVTCompressionPropertyKey_AllowOpenGOP,
        kVTCompressionPropertyKey_H264EntropyMode,
        kVTCompressionPropertyKey_MaxKeyFrameIntervalDuration,
        kVTCompressionPropertyKey_ExpectedFrameRate,
        kVTCompressionPropertyKey_AverageBitRate,
        kVTCompressionPropertyKey_DataRateLimits,
        kVTCompressionPropertyKey_YCbCrMatrix,
    };
    if (std::none_of(std::begin(kKnown), std::end(kKnown),
                     [&](const char* k) { return key == k; })) {
      return kVTPropertyNotSupportedErr;
    }
    {
      std::lock_guard<std::mutex> lock(PropertySets().mu);
      ++PropertySets().counts[key];
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (invalidated_) {
      return kVTInvalidSessionErr;
    }
    properties_[key] = value;
    if (NeedsRestart(key)) {
      restart_needed_ = true;
    }
    return noErr;
  }

  bool GetProperty(const std::string& key, VTPropertyValue* out) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = properties_.find(key);
    if (it == properties_.end()) {
      return false;
    }
    *out = it->second;
    return true;
  }

  OSStatus Encode(CVPixelBufferRef buffer,
                  CMTime pts,
                  bool force_key,
                  void* ref_con) {
    if (!buffer || !CMTIME_IS_VALID(pts) || pts.timescale <= 0) {
      return kVTParameterErr;
    }
    int64_t frame;
    OSStatus fault = noErr;
    bool stuck = false;
    {
      std::lock_guard<std::mutex> lock(Faults().mu);
      auto& f = Faults().faults;
      frame = Faults().next_frame++;
      if (f.encode_status_frame >= 0 && frame >= f.encode_status_frame &&
          frame < f.encode_status_frame + f.encode_status_count) {
        fault = f.encode_status;
      }
      stuck = f.stuck_frame >= 0 && frame >= f.stuck_frame;
    }
    std::unique_lock<std::mutex> lock(mu_);
    if (invalidated_) {
      return kVTInvalidSessionErr;
    }
    if (fault != noErr) {
      return fault;
    }
    if (stuck) {
      stuck_ = true;
      // Counted until the invalidation that will wake it, not until its
      // thread runs again: a woken call is on its way out.
      ++blocked_calls_;
      ++g_blocked_encode_calls;
      cv_.wait(lock, [this] { return invalidated_; });
      return kVTInvalidSessionErr;
    }
    Job job;
    job.buffer = CVPixelBufferRetain(buffer);
    job.pts = pts;
    job.force_key = force_key;
    job.ref_con = ref_con;
    job.frame_number = frame;
    PushLocked(job);
    return noErr;
  }

  OSStatus CompleteFrames() {
    bool stuck;
    int timeout_ms;
    {
      std::lock_guard<std::mutex> lock(Faults().mu);
      const auto& f = Faults().faults;
      stuck = f.stuck_frame >= 0 && Faults().next_frame > f.stuck_frame;
      timeout_ms = f.stuck_timeout_ms;
    }
    std::unique_lock<std::mutex> lock(mu_);
    stuck_ = stuck_ || stuck;
    if (invalidated_) {
      return kVTInvalidSessionErr;
    }
    if (stuck_) {
      bool woke = cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                               [this] { return invalidated_; });
      return woke ? kVTInvalidSessionErr : kVTVideoEncoderNotAvailableNowErr;
    }
    return WaitForMarker(lock);
  }

 private:
  void OnInvalidatedLocked() override {
    g_blocked_encode_calls -= blocked_calls_;
    blocked_calls_ = 0;
  }

  void RunJob(Job& job) override {
    CodeFrame(job);
    CVPixelBufferRelease(job.buffer);
  }

  void RunMarker() override { Drain(); }

  // Every accepted frame hears back once, so callers can free contexts.
  void DropJob(Job& job) override {
    CVPixelBufferRelease(job.buffer);
    cb_(cb_ref_con_, job.ref_con, noErr, kVTEncodeInfo_FrameDropped, nullptr);
  }

  void DropHeld() override {
    for (const auto& [pts, in_flight] : in_flight_) {
      cb_(cb_ref_con_, in_flight.ref_con, noErr, kVTEncodeInfo_FrameDropped,
          nullptr);
    }
    in_flight_.clear();
  }

  void CodeFrame(const Job& job) {
    OSStatus fault_status = noErr;
    bool fault = false;
    VTEncodeInfoFlags fault_flags = 0;
    {
      std::lock_guard<std::mutex> lock(Faults().mu);
      const auto& f = Faults().faults;
      if (job.frame_number == f.output_error_frame) {
        fault = true;
        fault_status = f.output_error;
      } else if (job.frame_number == f.no_sample_frame) {
        fault = true;
      } else if (job.frame_number == f.dropped_frame) {
        fault = true;
        fault_flags = kVTEncodeInfo_FrameDropped;
      }
    }
    if (fault) {
      // The frame is left out of the stream, which stays decodable.
      cb_(cb_ref_con_, job.ref_con, fault_status, fault_flags, nullptr);
      return;
    }
    bool restart;
    {
      std::lock_guard<std::mutex> lock(mu_);
      restart = restart_needed_;
      restart_needed_ = false;
    }
    if (ctx_ && (restart || job.pts.timescale != timescale_)) {
      Drain();
    }
    if (!ctx_ && !OpenEncoder(job.pts.timescale)) {
      cb_(cb_ref_con_, job.ref_con, kVTVideoEncoderMalfunctionErr, 0, nullptr);
      return;
    }
    UpdateBitRate();
    if (!FillPicture(job.buffer)) {
      cb_(cb_ref_con_, job.ref_con, kVTPixelTransferNotSupportedErr, 0,
          nullptr);
      return;
    }
    picture_->pts = job.pts.value;
    picture_->pict_type =
        job.force_key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (in_flight_.count(job.pts.value) ||
        avcodec_send_frame(ctx_, picture_) < 0) {
      cb_(cb_ref_con_, job.ref_con, kVTParameterErr, 0, nullptr);
      return;
    }
    in_flight_[job.pts.value] = InFlight{job.ref_con, job.pts.timescale};
    ReceivePackets();
  }

  // Gives out every held output and closes the library encoder; the next
  // frame opens a new one, starting with a key frame.
  void Drain() {
    if (!ctx_) {
      return;
    }
    avcodec_send_frame(ctx_, nullptr);
    ReceivePackets();
    for (const auto& [pts, in_flight] : in_flight_) {
      cb_(cb_ref_con_, in_flight.ref_con, noErr, kVTEncodeInfo_FrameDropped,
          nullptr);
    }
    in_flight_.clear();
    CloseEncoder();
  }

  void ReceivePackets() {
    while (avcodec_receive_packet(ctx_, packet_) == 0) {
      auto it = in_flight_.find(packet_->pts);
      if (it == in_flight_.end()) {
        av_packet_unref(packet_);
        continue;
      }
      void* ref_con = it->second.ref_con;
      in_flight_.erase(it);
      CMSampleBufferRef sample = MakeSample();
      av_packet_unref(packet_);
      if (sample) {
        cb_(cb_ref_con_, ref_con, noErr, 0, sample);
        CFRelease(sample);
      } else {
        cb_(cb_ref_con_, ref_con, kVTAllocationFailedErr, 0, nullptr);
      }
    }
  }

  CMSampleBufferRef MakeSample() {
    const bool hevc = IsHevc(codec_);
    std::vector<uint8_t> data;
    for (const auto& [unit, size] :
         SplitAnnexB(packet_->data, size_t(packet_->size))) {
      if (size == 0) {
        continue;
      }
      int type = NalType(hevc, unit);
      // Parameter sets travel in the format description only.
      if (IsParameterSet(hevc, type) || IsAccessUnitDelimiter(hevc, type)) {
        continue;
      }
      uint8_t len[4] = {uint8_t(size >> 24), uint8_t(size >> 16),
                        uint8_t(size >> 8), uint8_t(size)};
      data.insert(data.end(), len, len + 4);
      data.insert(data.end(), unit, unit + size);
    }
    if (data.empty()) {
      return nullptr;
    }
    void* block = malloc(data.size());
    memcpy(block, data.data(), data.size());
    CMBlockBufferRef block_buffer = nullptr;
    if (CMBlockBufferCreateWithMemoryBlock(nullptr, block, data.size(), nullptr,
                                           nullptr, 0, data.size(), 0,
                                           &block_buffer) != noErr) {
      free(block);
      return nullptr;
    }
    CMSampleTimingInfo timing;
    timing.duration = kCMTimeInvalid;
    timing.presentationTimeStamp = CMTimeMake(packet_->pts, timescale_);
    timing.decodeTimeStamp = packet_->dts == AV_NOPTS_VALUE
                                 ? kCMTimeInvalid
                                 : CMTimeMake(packet_->dts, timescale_);
    const size_t size = data.size();
    CMSampleBufferRef sample = nullptr;
    OSStatus status =
        CMSampleBufferCreate(nullptr, block_buffer, true, nullptr, nullptr,
                             format_, 1, 1, &timing, 1, &size, &sample);
    CFRelease(block_buffer);
    if (status != noErr) {
      return nullptr;
    }
    const bool key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    CMSampleAttachmentDictionary& flags =
        CMSampleBufferGetSampleAttachmentsArray(sample, true)->at(0);
    if (!key) {
      flags[kCMSampleAttachmentKey_NotSync] = true;
      flags[kCMSampleAttachmentKey_DependsOnOthers] = true;
    } else {
      flags[kCMSampleAttachmentKey_DependsOnOthers] = false;
    }
    return sample;
  }

  bool OpenEncoder(int32_t timescale) {
    const bool hevc = IsHevc(codec_);
    const AVCodec* codec =
        avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
    if (!codec) {
      return false;
    }
    std::map<std::string, VTPropertyValue> props;
    {
      std::lock_guard<std::mutex> lock(mu_);
      props = properties_;
      restart_needed_ = false;
    }
    auto get = [&](const char* key) -> const VTPropertyValue* {
      auto it = props.find(key);
      return it == props.end() ? nullptr : &it->second;
    };
    ctx_ = avcodec_alloc_context3(codec);
    ctx_->width = width_;
    ctx_->height = height_;
    ctx_->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx_->time_base = AVRational{1, timescale};
    timescale_ = timescale;
    double fps = 30;
    if (const auto* v = get(kVTCompressionPropertyKey_ExpectedFrameRate)) {
      fps = std::clamp(AsNumber(*v, 30), 1.0, 240.0);
    }
    ctx_->framerate = AVRational{int(fps * 1000), 1000};
    int64_t gop = int64_t(fps * 2);
    if (const auto* v =
            get(kVTCompressionPropertyKey_MaxKeyFrameIntervalDuration)) {
      double seconds = AsNumber(*v, 0);
      if (seconds > 0) {
        gop = int64_t(std::min(seconds * fps + 0.5, double(1 << 20)));
      }
    }
    ctx_->gop_size = int(std::max<int64_t>(gop, 1));
    ctx_->keyint_min = ctx_->gop_size;
    bool reorder = false;
    if (const auto* v = get(kVTCompressionPropertyKey_AllowFrameReordering)) {
      reorder = std::holds_alternative<bool>(*v) && std::get<bool>(*v);
    }
    ctx_->max_b_frames = reorder ? 2 : 0;
    bool temporal = true;
    if (const auto* v =
            get(kVTCompressionPropertyKey_AllowTemporalCompression)) {
      temporal = !std::holds_alternative<bool>(*v) || std::get<bool>(*v);
    }
    if (!temporal) {
      ctx_->gop_size = 1;
      ctx_->keyint_min = 1;
    }
    if (const auto* v = get(kVTCompressionPropertyKey_AverageBitRate)) {
      ctx_->bit_rate = int64_t(AsNumber(*v, 0));
    }
    if (const auto* v = get(kVTCompressionPropertyKey_DataRateLimits)) {
      if (const auto* limits = std::get_if<std::vector<double>>(v)) {
        if (limits->size() >= 2 && (*limits)[1] > 0) {
          ctx_->rc_max_rate = int64_t((*limits)[0] * 8 / (*limits)[1]);
          ctx_->rc_buffer_size = int(
              std::min<double>(double(ctx_->rc_max_rate) * (*limits)[1], 1e9));
        }
      }
    }
    std::string matrix = kCVImageBufferYCbCrMatrix_ITU_R_601_4;
    if (const auto* v = get(kVTCompressionPropertyKey_YCbCrMatrix)) {
      if (const auto* s = std::get_if<std::string>(v)) {
        matrix = *s;
        const bool bt709 = matrix == kCVImageBufferYCbCrMatrix_ITU_R_709_2;
        ctx_->colorspace = bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
        ctx_->color_primaries = bt709 ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
        ctx_->color_trc = bt709 ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
        ctx_->color_range = AVCOL_RANGE_MPEG;
      }
    }
    matrix_709_ = matrix == kCVImageBufferYCbCrMatrix_ITU_R_709_2;
    ctx_->thread_count = 1;
    ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    std::string profile = hevc ? "main" : "high";
    if (const auto* v = get(kVTCompressionPropertyKey_ProfileLevel)) {
      if (const auto* s = std::get_if<std::string>(v)) {
        if (*s == kVTProfileLevel_H264_Baseline_AutoLevel) {
          profile = "baseline";
        } else if (*s == kVTProfileLevel_H264_Main_AutoLevel) {
          profile = "main";
        }
      }
    }
    std::string params = hevc ? "scenecut=0" : "scenecut=0:log=-1";
    if (!hevc) {
      if (const auto* v = get(kVTCompressionPropertyKey_H264EntropyMode)) {
        const auto* s = std::get_if<std::string>(v);
        if (s && *s == kVTH264EntropyMode_CAVLC) {
          params += ":cabac=0";
        }
      }
    } else {
      params += ":log-level=error:open-gop=0:pools=none:frame-threads=1";
    }
    av_opt_set(ctx_->priv_data, "preset", hevc ? "ultrafast" : "veryfast", 0);
    if (!reorder) {
      av_opt_set(ctx_->priv_data, "tune", "zerolatency", 0);
    }
    av_opt_set(ctx_->priv_data, "profile", profile.c_str(), 0);
    av_opt_set_int(ctx_->priv_data, "forced-idr", 1, 0);
    av_opt_set(ctx_->priv_data, hevc ? "x265-params" : "x264-params",
               params.c_str(), 0);
    if (avcodec_open2(ctx_, codec, nullptr) < 0 || !MakeFormat()) {
      CloseEncoder();
      return false;
    }
    picture_ = av_frame_alloc();
    picture_->format = AV_PIX_FMT_YUV420P;
    picture_->width = width_;
    picture_->height = height_;
    packet_ = av_packet_alloc();
    if (av_frame_get_buffer(picture_, 0) < 0) {
      CloseEncoder();
      return false;
    }
    return true;
  }

  bool MakeFormat() {
    const bool hevc = IsHevc(codec_);
    std::vector<const uint8_t*> sets;
    std::vector<size_t> sizes;
    for (const auto& [unit, size] :
         SplitAnnexB(ctx_->extradata, size_t(ctx_->extradata_size))) {
      if (size > 0 && IsParameterSet(hevc, NalType(hevc, unit))) {
        sets.push_back(unit);
        sizes.push_back(size);
      }
    }
    if (sets.empty()) {
      return false;
    }
    OSStatus status =
        hevc
            ? CMVideoFormatDescriptionCreateFromHEVCParameterSets(
                  nullptr, sets.size(), sets.data(), sizes.data(), 4, nullptr,
                  &format_)
            : CMVideoFormatDescriptionCreateFromH264ParameterSets(
                  nullptr, sets.size(), sets.data(), sizes.data(), 4, &format_);
    return status == noErr;
  }

  void UpdateBitRate() {
    VTPropertyValue v;
    if (!GetProperty(kVTCompressionPropertyKey_AverageBitRate, &v)) {
      return;
    }
    int64_t rate = int64_t(AsNumber(v, 0));
    if (rate > 0 && rate != ctx_->bit_rate) {
      // The H.264 library follows a new average rate between frames.
      ctx_->bit_rate = rate;
    }
  }

  // Converts the input into the session's I420 picture. A differently
  // sized input is trimmed (or padded with black), never scaled.
  bool FillPicture(CVPixelBufferRef buffer) {
    const OSType format = CVPixelBufferGetPixelFormatType(buffer);
    AVPixelFormat src_format;
    if (format == kCVPixelFormatType_32BGRA) {
      src_format = AV_PIX_FMT_BGRA;
    } else if (format == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
               format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange) {
      src_format = AV_PIX_FMT_NV12;
    } else if (format == kCVPixelFormatType_420YpCbCr8Planar ||
               format == kCVPixelFormatType_420YpCbCr8PlanarFullRange) {
      src_format = AV_PIX_FMT_YUV420P;
    } else {
      return false;
    }
    const int in_w = int(CVPixelBufferGetWidth(buffer));
    const int in_h = int(CVPixelBufferGetHeight(buffer));
    const int w = std::min(in_w, width_) & ~1;
    const int h = std::min(in_h, height_) & ~1;
    if (w <= 0 || h <= 0 || av_frame_make_writable(picture_) < 0) {
      return false;
    }
    if (w != width_ || h != height_) {
      for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? height_ : height_ / 2;
        memset(picture_->data[plane], plane == 0 ? 16 : 128,
               size_t(picture_->linesize[plane]) * size_t(rows));
      }
    }
    sws_ =
        sws_getCachedContext(sws_, w, h, src_format, w, h, AV_PIX_FMT_YUV420P,
                             SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws_) {
      return false;
    }
    const int* coefficients =
        sws_getCoefficients(matrix_709_ ? SWS_CS_ITU709 : SWS_CS_ITU601);
    const bool full_range =
        format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange ||
        format == kCVPixelFormatType_420YpCbCr8PlanarFullRange ||
        format == kCVPixelFormatType_32BGRA;
    sws_setColorspaceDetails(sws_, coefficients, full_range ? 1 : 0,
                             coefficients, 0, 0, 1 << 16, 1 << 16);
    if (CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly) !=
        kCVReturnSuccess) {
      return false;
    }
    const uint8_t* src[4] = {};
    int src_stride[4] = {};
    if (src_format == AV_PIX_FMT_BGRA) {
      src[0] = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
      src_stride[0] = int(CVPixelBufferGetBytesPerRow(buffer));
    } else {
      const size_t planes = CVPixelBufferGetPlaneCount(buffer);
      for (size_t i = 0; i < planes && i < 3; ++i) {
        src[i] = static_cast<const uint8_t*>(
            CVPixelBufferGetBaseAddressOfPlane(buffer, i));
        src_stride[i] = int(CVPixelBufferGetBytesPerRowOfPlane(buffer, i));
      }
    }
    bool ok = src[0] != nullptr;
    if (ok) {
      ok = sws_scale(sws_, src, src_stride, 0, h, picture_->data,
                     picture_->linesize) == h;
    }
    CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    return ok;
  }

  void CloseEncoder() {
    avcodec_free_context(&ctx_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
    if (format_) {
      CFRelease(format_);
      format_ = nullptr;
    }
  }

  const int32_t width_;
  const int32_t height_;
  const CMVideoCodecType codec_;
  const VTCompressionOutputCallback cb_;
  void* const cb_ref_con_;

  // Guarded by `mu_`.
  std::map<std::string, VTPropertyValue> properties_;
  bool restart_needed_ = false;
  bool stuck_ = false;
  int64_t blocked_calls_ = 0;  // encode calls waiting in the stuck session

  // The worker's own.
  AVCodecContext* ctx_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  CMFormatDescriptionRef format_ = nullptr;
  int32_t timescale_ = 0;
  bool matrix_709_ = false;
  std::map<int64_t, InFlight> in_flight_;
};

}  // namespace

struct OpaqueVTCompressionSession {
  vt_internal::HandleRefs refs;
  std::shared_ptr<Core> core;
};

OSStatus VTCompressionSessionCreate(CFAllocatorRef,
                                    int32_t width,
                                    int32_t height,
                                    CMVideoCodecType codec_type,
                                    const void*,
                                    const void*,
                                    CFAllocatorRef,
                                    VTCompressionOutputCallback output_callback,
                                    void* output_callback_ref_con,
                                    VTCompressionSessionRef* out) {
  if (!out) {
    return kVTParameterErr;
  }
  *out = nullptr;
  OSStatus fault = noErr;
  if (Faults().CreationFails(&fault)) {
    return fault;
  }
  if (!VTShimHasEncoder(codec_type)) {
    return kVTCouldNotFindVideoEncoderErr;
  }
  if (!output_callback || width < 16 || height < 16 || (width & 1) ||
      (height & 1) || width > 8192 || height > 8192) {
    return kVTParameterErr;
  }
  auto* session = new OpaqueVTCompressionSession;
  session->core = std::make_shared<Core>(
      width, height, codec_type, output_callback, output_callback_ref_con);
  Core::Start(session->core);
  Faults().NoteCreated();
  *out = session;
  return noErr;
}

OSStatus VTSessionSetProperty(VTCompressionSessionRef session,
                              const char* key,
                              const VTPropertyValue& value) {
  if (!session || !key) {
    return kVTParameterErr;
  }
  return session->core->SetProperty(key, value);
}

OSStatus VTSessionSetProperties(VTCompressionSessionRef session,
                                const VTPropertyList& properties) {
  OSStatus result = noErr;
  for (const auto& [key, value] : properties) {
    OSStatus status = VTSessionSetProperty(session, key.c_str(), value);
    if (status != noErr && result == noErr) {
      result = status;
    }
  }
  return result;
}

OSStatus VTCompressionSessionPrepareToEncodeFrames(
    VTCompressionSessionRef session) {
  return session ? noErr : kVTParameterErr;
}

OSStatus VTCompressionSessionEncodeFrame(VTCompressionSessionRef session,
                                         CVPixelBufferRef image_buffer,
                                         CMTime presentation_time,
                                         CMTime,
                                         const VTEncodeFrameOptions* options,
                                         void* source_frame_ref_con,
                                         VTEncodeInfoFlags* info_flags_out) {
  if (info_flags_out) {
    *info_flags_out = 0;
  }
  if (!session) {
    return kVTParameterErr;
  }
  bool force_key = false;
  if (options) {
    for (const auto& [key, value] : *options) {
      if (key == kVTEncodeFrameOptionKey_ForceKeyFrame) {
        force_key =
            std::holds_alternative<bool>(value) && std::get<bool>(value);
      }
    }
  }
  OSStatus status = session->core->Encode(image_buffer, presentation_time,
                                          force_key, source_frame_ref_con);
  if (status == noErr && info_flags_out) {
    *info_flags_out = kVTEncodeInfo_Asynchronous;
  }
  return status;
}

OSStatus VTCompressionSessionCompleteFrames(VTCompressionSessionRef session,
                                            CMTime) {
  return session ? session->core->CompleteFrames() : kVTParameterErr;
}

void VTCompressionSessionInvalidate(VTCompressionSessionRef session) {
  if (session) {
    session->core->Invalidate();
  }
}

VTCompressionSessionRef CFRetain(VTCompressionSessionRef session) {
  if (session) {
    session->refs.Retain();
  }
  return session;
}

void CFRelease(VTCompressionSessionRef session) {
  if (!session || !session->refs.Release()) {
    return;
  }
  session->core->Invalidate();
  --Faults().live;
  delete session;
}

bool VTShimHasEncoder(CMVideoCodecType codec_type) {
  if (codec_type == kCMVideoCodecType_H264) {
    return avcodec_find_encoder_by_name("libx264") != nullptr;
  }
  if (codec_type == kCMVideoCodecType_HEVC) {
    return avcodec_find_encoder_by_name("libx265") != nullptr;
  }
  return false;
}

void VTShimSetEncodeFaults(const VTShimEncodeFaults& faults) {
  Faults().Set(faults);
}

void VTShimResetEncodeFaults() {
  VTShimSetEncodeFaults(VTShimEncodeFaults());
}

int64_t VTShimCreatedSessionCount() {
  return Faults().Created();
}

int64_t VTShimLiveSessionCount() {
  return Faults().live.load();
}

int64_t VTShimBlockedEncodeCallCount() {
  return g_blocked_encode_calls.load();
}

int64_t VTShimPropertySetCount(const char* key) {
  std::lock_guard<std::mutex> lock(PropertySets().mu);
  auto it = PropertySets().counts.find(key);
  return it == PropertySets().counts.end() ? 0 : it->second;
}

bool VTShimGetSessionProperty(VTCompressionSessionRef session,
                              const char* key,
                              VTPropertyValue* value_out) {
  return session && key && value_out &&
         session->core->GetProperty(key, value_out);
}

}  // namespace zy_shim
