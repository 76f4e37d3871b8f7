#include "codec/h264_encoder/vp/vp_frame_work.h"

#include <new>

namespace Qv264VP {

namespace {

bool MapValid(const SPixMap& map) {
  const SRect& r = map.sRect;
  return r.iRectWidth > 0 && r.iRectHeight > 0 &&
         static_cast<int64_t>(r.iRectWidth) * r.iRectHeight <= kVpMaxPixels &&
         r.iRectTop < r.iRectHeight && r.iRectLeft < r.iRectWidth &&
         map.iStride[0] >= r.iRectWidth;
}

}  // namespace

int32_t VpMethodOf(int32_t method) {
  const int32_t m = method & METHOD_MASK;
  if (m == METHOD_NULL)
    return METHOD_COLORSPACE_CONVERT;
  return m > METHOD_SCROLL_DETECTION ? METHOD_SCROLL_DETECTION : m;
}

bool CheckValid(int32_t method,
                const SPixMap* source,
                const SPixMap* destination) {
  if (VpMethodOf(method) != METHOD_COLORSPACE_CONVERT) {
    if (source && source->eFormat != kVpFormatI420 &&
        source->eFormat != kVpFormatYV12) {
      return false;
    }
    if (source && destination && destination->eFormat != source->eFormat)
      return false;
  }
  return (!source || MapValid(*source)) &&
         (!destination || MapValid(*destination));
}

CVpFrameWork::CVpFrameWork(uint32_t flags) {}

CVpFrameWork::~CVpFrameWork() = default;

// No method has a strategy yet: set-up calls succeed and leave nothing
// behind, processing reports "not supported".
EResult CVpFrameWork::Init(int32_t method, void* config) {
  std::lock_guard<std::mutex> lock(mutex_);
  return RET_SUCCESS;
}

EResult CVpFrameWork::Uninit(int32_t method) {
  std::lock_guard<std::mutex> lock(mutex_);
  return RET_SUCCESS;
}

EResult CVpFrameWork::Flush(int32_t method) {
  return RET_SUCCESS;
}

EResult CVpFrameWork::Process(int32_t method,
                              SPixMap* source,
                              SPixMap* destination,
                              SProcessParam param) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!CheckValid(method, source, destination))
    return RET_INVALIDPARAM;
  return RET_NOTSUPPORTED;
}

EResult CVpFrameWork::Get(int32_t method, void* out) {
  if (!out)
    return RET_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(mutex_);
  return RET_SUCCESS;
}

EResult CVpFrameWork::Set(int32_t method, void* in) {
  if (!in)
    return RET_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(mutex_);
  return RET_SUCCESS;
}

EResult CVpFrameWork::SpecialFeature(int32_t method, void* in, void* out) {
  return RET_SUCCESS;
}

int32_t Qv264CreateVpInterface(IQvsVP** out, int32_t version) {
  if (!out || (version & 0x8000) == 0)
    return RET_INVALIDPARAM;
  *out = new (std::nothrow) CVpFrameWork(0);
  return *out ? RET_SUCCESS : RET_INVALIDPARAM;
}

int32_t Qv264DestroyVpInterface(IQvsVP* vp, int32_t version) {
  if ((version & 0x8000) == 0)
    return RET_INVALIDPARAM;
  delete vp;
  return RET_SUCCESS;
}

}  // namespace Qv264VP
