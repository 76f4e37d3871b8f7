#include "shims/videotoolbox/vt_decompression_session.h"

#include <string.h>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "shims/videotoolbox/session_worker.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zy_shim {
namespace {

// A picture the library has not given out after this many later frames
// never comes (the largest reorder depth of both codecs).
constexpr int64_t kMaxReorderLag = 16;

using DecodeHooks = vt_internal::FaultHooks<VTShimDecodeFaults>;
DecodeHooks& DecodeFaults() {
  return DecodeHooks::Get();
}

// The parameter sets of a description, each after a four-byte start code.
bool AnnexBParameterSets(CMFormatDescriptionRef format,
                         bool hevc,
                         std::vector<uint8_t>* out,
                         int* header_length) {
  auto get = hevc ? CMVideoFormatDescriptionGetHEVCParameterSetAtIndex
                  : CMVideoFormatDescriptionGetH264ParameterSetAtIndex;
  size_t count = 0;
  if (get(format, 0, nullptr, nullptr, &count, header_length) != noErr ||
      count == 0) {
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* set = nullptr;
    size_t size = 0;
    if (get(format, i, &set, &size, nullptr, nullptr) != noErr || !set) {
      return false;
    }
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    out->insert(out->end(), kStart, kStart + 4);
    out->insert(out->end(), set, set + size);
  }
  return true;
}

struct Job {
  CMSampleBufferRef sample = nullptr;
  void* ref_con = nullptr;
  int64_t frame_number = 0;
  OSStatus status = noErr;  // codecBadDataErr: no decoding, only the call
};

// One accepted frame waiting for its turn to be given out.
struct Pending {
  int64_t serial;
  void* ref_con;
  CMTime pts;
  bool resolved = false;
  OSStatus status = noErr;
  CVPixelBufferRef picture = nullptr;  // owned
};

class DecodeCore : public vt_internal::SessionWorker<Job> {
 public:
  DecodeCore(bool hevc, VTDecompressionOutputCallbackRecord record)
      : hevc_(hevc), record_(record) {}
  ~DecodeCore() override {
    if (pool_) {
      CVPixelBufferPoolRelease(pool_);
    }
    avcodec_free_context(&ctx_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
  }

  OSStatus Open(CMFormatDescriptionRef format) {
    std::vector<uint8_t> sets;
    if (!AnnexBParameterSets(format, hevc_, &sets, &header_length_) ||
        (header_length_ != 1 && header_length_ != 2 && header_length_ != 4)) {
      return kVTVideoDecoderBadDataErr;
    }
    const CMVideoDimensions size =
        CMVideoFormatDescriptionGetDimensions(format);
    if (size.width <= 0 || size.height <= 0) {
      return kVTVideoDecoderBadDataErr;
    }
    const AVCodec* codec =
        avcodec_find_decoder(hevc_ ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    if (!codec) {
      return kVTCouldNotFindVideoDecoderErr;
    }
    ctx_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!ctx_ || !frame_ || !packet_) {
      return kVTAllocationFailedErr;
    }
    ctx_->thread_count = 1;
    ctx_->extradata = static_cast<uint8_t*>(
        av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(ctx_->extradata, sets.data(), sets.size());
    ctx_->extradata_size = int(sets.size());
    if (avcodec_open2(ctx_, codec, nullptr) < 0) {
      return kVTVideoDecoderBadDataErr;
    }
    return noErr;
  }

  OSStatus Decode(CMSampleBufferRef sample, void* ref_con) {
    if (!sample || !CMSampleBufferGetDataBuffer(sample)) {
      return kVTParameterErr;
    }
    int64_t frame;
    OSStatus fault = noErr;
    {
      std::lock_guard<std::mutex> lock(DecodeFaults().mu);
      const auto& f = DecodeFaults().faults;
      frame = DecodeFaults().next_frame++;
      if (f.decode_status_frame >= 0 && frame >= f.decode_status_frame &&
          frame < f.decode_status_frame + f.decode_status_count) {
        fault = f.decode_status;
      }
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (invalidated_) {
      return kVTInvalidSessionErr;
    }
    if (fault == kVTInvalidSessionErr) {
      // The session is gone for good; the caller must make a new one.
      broken_ = true;
    }
    if (broken_) {
      return kVTInvalidSessionErr;
    }
    if (fault != noErr && fault != codecBadDataErr) {
      return fault;
    }
    Job job;
    job.sample = CFRetain(sample);
    job.ref_con = ref_con;
    job.frame_number = frame;
    job.status = fault;
    PushLocked(job);
    return fault;
  }

  OSStatus WaitForAsynchronousFrames() {
    std::unique_lock<std::mutex> lock(mu_);
    if (invalidated_) {
      return kVTInvalidSessionErr;
    }
    return WaitForMarker(lock);
  }

 private:
  void RunJob(Job& job) override {
    DecodeJob(job);
    CFRelease(job.sample);
  }

  void RunMarker() override { Drain(); }

  // Every accepted frame hears back once, so callers can free contexts.
  void DropJob(Job& job) override {
    Pending p{0, job.ref_con,
              CMSampleBufferGetPresentationTimeStamp(job.sample)};
    CFRelease(job.sample);
    Give(p, kVTDecodeInfo_FrameDropped);
  }

  void DropHeld() override {
    for (Pending& p : pending_) {
      Give(p, kVTDecodeInfo_FrameDropped);
    }
    pending_.clear();
  }

  void DecodeJob(const Job& job) {
    Pending p{serial_++, job.ref_con,
              CMSampleBufferGetPresentationTimeStamp(job.sample)};
    bool no_output = false;
    {
      std::lock_guard<std::mutex> lock(DecodeFaults().mu);
      const auto& f = DecodeFaults().faults;
      no_output =
          f.no_output_frame >= 0 && job.frame_number >= f.no_output_frame;
    }
    std::vector<uint8_t> annex_b;
    if (job.status != noErr || !ToAnnexB(job.sample, &annex_b)) {
      p.resolved = true;
      p.status = codecBadDataErr;
      pending_.push_back(p);
      GiveReady();
      return;
    }
    pending_.push_back(p);
    if (no_output) {
      pending_.back().resolved = true;
    }
    packet_->data = annex_b.data();
    packet_->size = int(annex_b.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->pts = p.serial;
    packet_->dts = AV_NOPTS_VALUE;
    if (avcodec_send_packet(ctx_, packet_) < 0) {
      pending_.back().resolved = true;
      pending_.back().status = codecBadDataErr;
    }
    av_packet_unref(packet_);
    Receive();
    // Pictures the library never gives out end their frames without one.
    for (Pending& q : pending_) {
      if (!q.resolved && q.serial + kMaxReorderLag < serial_) {
        q.resolved = true;
      }
    }
    GiveReady();
  }

  // Gives out every held picture and resets the library decoder.
  void Drain() {
    avcodec_send_packet(ctx_, nullptr);
    Receive();
    avcodec_flush_buffers(ctx_);
    for (Pending& p : pending_) {
      p.resolved = true;
    }
    GiveReady();
  }

  void Receive() {
    while (avcodec_receive_frame(ctx_, frame_) == 0) {
      for (Pending& p : pending_) {
        if (p.serial == frame_->pts && !p.resolved) {
          p.resolved = true;
          p.picture = MakePicture();
          if (!p.picture) {
            p.status = kVTVideoDecoderUnsupportedDataFormatErr;
          }
          break;
        }
      }
      av_frame_unref(frame_);
    }
  }

  // Gives out, in decode order, every frame up to the first unresolved one.
  void GiveReady() {
    while (!pending_.empty() && pending_.front().resolved) {
      Pending p = pending_.front();
      pending_.pop_front();
      Give(p, 0);
    }
  }

  void Give(Pending& p, VTDecodeInfoFlags flags) {
    const OSStatus status = p.picture ? noErr : p.status;
    record_.decompressionOutputCallback(
        record_.decompressionOutputRefCon, p.ref_con, status,
        flags | kVTDecodeInfo_Asynchronous, p.picture, p.pts, kCMTimeInvalid);
    if (p.picture) {
      CVPixelBufferRelease(p.picture);
      p.picture = nullptr;
    }
  }

  bool ToAnnexB(CMSampleBufferRef sample, std::vector<uint8_t>* out) {
    CMBlockBufferRef block = CMSampleBufferGetDataBuffer(sample);
    const size_t size = CMBlockBufferGetDataLength(block);
    std::vector<uint8_t> data(size);
    if (size == 0 ||
        CMBlockBufferCopyDataBytes(block, 0, size, data.data()) != noErr) {
      return false;
    }
    size_t pos = 0;
    const size_t n = size_t(header_length_);
    while (pos + n <= size) {
      size_t length = 0;
      for (size_t i = 0; i < n; ++i) {
        length = (length << 8) | data[pos + i];
      }
      pos += n;
      if (length > size - pos) {
        return false;
      }
      if (length == 0) {
        continue;  // An empty unit says nothing.
      }
      static const uint8_t kStart[4] = {0, 0, 0, 1};
      out->insert(out->end(), kStart, kStart + 4);
      out->insert(out->end(), data.begin() + long(pos),
                  data.begin() + long(pos + length));
      pos += length;
    }
    if (pos != size || out->empty()) {
      return false;
    }
    // The library reads a little past the end of a packet.
    out->resize(out->size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    return true;
  }

  CVPixelBufferRef MakePicture() {
    const AVPixelFormat format = AVPixelFormat(frame_->format);
    const bool full_range = frame_->color_range == AVCOL_RANGE_JPEG ||
                            format == AV_PIX_FMT_YUVJ420P;
    if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) {
      return nullptr;
    }
    const OSType type = full_range
                            ? kCVPixelFormatType_420YpCbCr8PlanarFullRange
                            : kCVPixelFormatType_420YpCbCr8Planar;
    // Pictures come from a pool of the stream's shape, so a steady stream
    // reuses the buffers it has given back.
    if (!pool_ || pool_width_ != frame_->width ||
        pool_height_ != frame_->height || pool_type_ != type) {
      if (pool_) {
        CVPixelBufferPoolRelease(pool_);
        pool_ = nullptr;
      }
      CVPixelBufferAttributes attributes;
      attributes.width = frame_->width;
      attributes.height = frame_->height;
      attributes.pixel_format_type = type;
      if (CVPixelBufferPoolCreate(nullptr, nullptr, &attributes, &pool_) !=
          kCVReturnSuccess) {
        pool_ = nullptr;
        return nullptr;
      }
      pool_width_ = frame_->width;
      pool_height_ = frame_->height;
      pool_type_ = type;
    }
    CVPixelBufferRef buffer = nullptr;
    if (CVPixelBufferPoolCreatePixelBuffer(nullptr, pool_, &buffer) !=
        kCVReturnSuccess) {
      return nullptr;
    }
    CVPixelBufferLockBaseAddress(buffer, 0);
    for (size_t plane = 0; plane < 3; ++plane) {
      auto* dst = static_cast<uint8_t*>(
          CVPixelBufferGetBaseAddressOfPlane(buffer, plane));
      const size_t stride = CVPixelBufferGetBytesPerRowOfPlane(buffer, plane);
      const size_t width = CVPixelBufferGetWidthOfPlane(buffer, plane);
      const size_t rows = CVPixelBufferGetHeightOfPlane(buffer, plane);
      for (size_t row = 0; row < rows; ++row) {
        memcpy(dst + row * stride,
               frame_->data[plane] + long(row) * frame_->linesize[plane],
               width);
      }
    }
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    CVBufferSetAttachment(buffer, kCVImageBufferYCbCrMatrixKey,
                          frame_->colorspace == AVCOL_SPC_BT709
                              ? kCVImageBufferYCbCrMatrix_ITU_R_709_2
                              : kCVImageBufferYCbCrMatrix_ITU_R_601_4,
                          kCVAttachmentMode_ShouldPropagate);
    return buffer;
  }

  const bool hevc_;
  const VTDecompressionOutputCallbackRecord record_;
  int header_length_ = 4;

  // Guarded by `mu_`.
  bool broken_ = false;

  // The worker's own (and the creator's before Start).
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int64_t serial_ = 0;
  std::deque<Pending> pending_;
  CVPixelBufferPoolRef pool_ = nullptr;
  int pool_width_ = 0;
  int pool_height_ = 0;
  OSType pool_type_ = 0;
};

}  // namespace

struct OpaqueVTDecompressionSession {
  vt_internal::HandleRefs refs;
  std::shared_ptr<DecodeCore> core;
};

OSStatus VTDecompressionSessionCreate(
    CFAllocatorRef,
    CMFormatDescriptionRef video_format_description,
    const void*,
    const void*,
    const VTDecompressionOutputCallbackRecord* output_callback,
    VTDecompressionSessionRef* out) {
  if (!out) {
    return kVTParameterErr;
  }
  *out = nullptr;
  OSStatus fault = noErr;
  if (DecodeFaults().CreationFails(&fault)) {
    return fault;
  }
  if (!video_format_description || !output_callback ||
      !output_callback->decompressionOutputCallback) {
    return kVTParameterErr;
  }
  const FourCharCode codec =
      CMFormatDescriptionGetMediaSubType(video_format_description);
  if (!VTIsHardwareDecodeSupported(codec)) {
    return kVTCouldNotFindVideoDecoderErr;
  }
  auto core = std::make_shared<DecodeCore>(codec == kCMVideoCodecType_HEVC,
                                           *output_callback);
  const OSStatus status = core->Open(video_format_description);
  if (status != noErr) {
    return status;
  }
  auto* session = new OpaqueVTDecompressionSession;
  session->core = std::move(core);
  DecodeCore::Start(session->core);
  DecodeFaults().NoteCreated();
  *out = session;
  return noErr;
}

OSStatus VTDecompressionSessionDecodeFrame(VTDecompressionSessionRef session,
                                           CMSampleBufferRef sample_buffer,
                                           VTDecodeFrameFlags,
                                           void* source_frame_ref_con,
                                           VTDecodeInfoFlags* info_flags_out) {
  if (info_flags_out) {
    *info_flags_out = 0;
  }
  if (!session) {
    return kVTParameterErr;
  }
  const OSStatus status =
      session->core->Decode(sample_buffer, source_frame_ref_con);
  if (status == noErr && info_flags_out) {
    *info_flags_out = kVTDecodeInfo_Asynchronous;
  }
  return status;
}

OSStatus VTDecompressionSessionWaitForAsynchronousFrames(
    VTDecompressionSessionRef session) {
  return session ? session->core->WaitForAsynchronousFrames() : kVTParameterErr;
}

void VTDecompressionSessionInvalidate(VTDecompressionSessionRef session) {
  if (session) {
    session->core->Invalidate();
  }
}

VTDecompressionSessionRef CFRetain(VTDecompressionSessionRef session) {
  if (session) {
    session->refs.Retain();
  }
  return session;
}

void CFRelease(VTDecompressionSessionRef session) {
  if (!session || !session->refs.Release()) {
    return;
  }
  session->core->Invalidate();
  --DecodeFaults().live;
  delete session;
}

bool VTIsHardwareDecodeSupported(CMVideoCodecType codec_type) {
  if (codec_type == kCMVideoCodecType_H264) {
    return avcodec_find_decoder(AV_CODEC_ID_H264) != nullptr;
  }
  if (codec_type == kCMVideoCodecType_HEVC) {
    return avcodec_find_decoder(AV_CODEC_ID_HEVC) != nullptr;
  }
  return false;
}

void VTShimSetDecodeFaults(const VTShimDecodeFaults& faults) {
  DecodeFaults().Set(faults);
}

void VTShimResetDecodeFaults() {
  VTShimSetDecodeFaults(VTShimDecodeFaults());
}

int64_t VTShimCreatedDecompressionSessionCount() {
  return DecodeFaults().Created();
}

int64_t VTShimLiveDecompressionSessionCount() {
  return DecodeFaults().live.load();
}

}  // namespace zy_shim
