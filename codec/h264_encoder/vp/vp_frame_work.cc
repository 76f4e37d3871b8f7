#include "codec/h264_encoder/vp/vp_frame_work.h"

#include <new>

#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/vp/background_detection.h"
#include "codec/h264_encoder/vp/complexity_analysis.h"
#include "codec/h264_encoder/vp/denoiser.h"
#include "codec/h264_encoder/vp/downsampling.h"
#include "codec/h264_encoder/vp/image_rotating.h"
#include "codec/h264_encoder/vp/scene_change_detection.h"
#include "codec/h264_encoder/vp/scroll_detection.h"
#include "codec/h264_encoder/vp/vaa_calculation.h"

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

CVpFrameWork::CVpFrameWork(uint32_t flags) {
  strategies_[METHOD_DENOISE] = std::make_unique<CDenoiser>(flags);
  strategies_[METHOD_SCENE_CHANGE_DETECTION] =
      std::make_unique<CSceneChangeDetection>(flags);
  strategies_[METHOD_DOWNSAMPLE] = std::make_unique<CDownsampling>(flags);
  strategies_[METHOD_VAA_STATISTICS] = std::make_unique<CVAACalculation>(flags);
  strategies_[METHOD_BACKGROUND_DETECTION] =
      std::make_unique<CBackgroundDetection>(flags);
  strategies_[METHOD_COMPLEXITY_ANALYSIS] =
      std::make_unique<CComplexityAnalysis>(flags);
  strategies_[METHOD_IMAGE_ROTATE] = std::make_unique<CImageRotating>(flags);
  strategies_[METHOD_SCROLL_DETECTION] =
      std::make_unique<CScrollDetection>(flags);
}

CVpFrameWork::~CVpFrameWork() = default;

IStrategy* CVpFrameWork::StrategyOf(int32_t method) {
  // The one-plane half-size downsampling has a number of its own.
  if ((method & METHOD_MASK) == kMethodDownsampleHalfLuma)
    return strategies_[METHOD_DOWNSAMPLE].get();
  return strategies_[VpMethodOf(method)].get();
}

IStrategy* CVpFrameWork::StrategyForTesting(int32_t method) {
  return StrategyOf(method);
}

EResult CVpFrameWork::Init(int32_t method, void* config) {
  std::lock_guard<std::mutex> lock(mutex_);
  IStrategy* s = StrategyOf(method);
  if (!s)
    return RET_SUCCESS;
  s->Uninit(method);
  return s->Init(method, config);
}

EResult CVpFrameWork::Uninit(int32_t method) {
  std::lock_guard<std::mutex> lock(mutex_);
  IStrategy* s = StrategyOf(method);
  return s ? s->Uninit(method) : RET_SUCCESS;
}

EResult CVpFrameWork::Flush(int32_t /*method*/) {
  return RET_SUCCESS;
}

EResult CVpFrameWork::Process(int32_t method,
                              SPixMap* source,
                              SPixMap* destination,
                              SProcessParam param) {
  // The strategy works on copies: the caller's maps stay as given.
  SPixMap src = {}, dst = {};
  if (source)
    src = *source;
  if (destination)
    dst = *destination;
  SPixMap* s_map = source ? &src : nullptr;
  SPixMap* d_map = destination ? &dst : nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!CheckValid(method, s_map, d_map))
    return RET_INVALIDPARAM;
  IStrategy* s = StrategyOf(method);
  if (!s)
    return RET_NOTSUPPORTED;
  const int32_t arg = (method & METHOD_MASK) == METHOD_IMAGE_ROTATE
                          ? method >> 8
                          : method & METHOD_MASK;
  return s->Process(arg, s_map, d_map, param);
}

EResult CVpFrameWork::Get(int32_t method, void* out) {
  if (!out)
    return RET_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(mutex_);
  IStrategy* s = StrategyOf(method);
  return s ? s->Get(method, out) : RET_SUCCESS;
}

EResult CVpFrameWork::Set(int32_t method, void* in) {
  if (!in)
    return RET_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(mutex_);
  IStrategy* s = StrategyOf(method);
  return s ? s->Set(method, in) : RET_SUCCESS;
}

EResult CVpFrameWork::SpecialFeature(int32_t /*method*/,
                                     void* /*in*/,
                                     void* /*out*/) {
  return RET_SUCCESS;
}

namespace {

IQvsVP* ObjectOf(IQvsVPc* vp) {
  return static_cast<IQvsVP*>(vp->pCtx);
}

EResult CInit(IQvsVPc* vp, int32_t method, void* config) {
  return vp ? ObjectOf(vp)->Init(method, config) : RET_INVALIDPARAM;
}
EResult CUninit(IQvsVPc* vp, int32_t method) {
  return vp ? ObjectOf(vp)->Uninit(method) : RET_INVALIDPARAM;
}
EResult CFlush(IQvsVPc* vp, int32_t method) {
  return vp ? ObjectOf(vp)->Flush(method) : RET_INVALIDPARAM;
}
EResult CProcess(IQvsVPc* vp,
                 int32_t method,
                 SPixMap* source,
                 SPixMap* destination,
                 SProcessParam param) {
  return vp ? ObjectOf(vp)->Process(method, source, destination, param)
            : RET_INVALIDPARAM;
}
EResult CGet(IQvsVPc* vp, int32_t method, void* out) {
  return vp ? ObjectOf(vp)->Get(method, out) : RET_INVALIDPARAM;
}
EResult CSet(IQvsVPc* vp, int32_t method, void* in) {
  return vp ? ObjectOf(vp)->Set(method, in) : RET_INVALIDPARAM;
}
EResult CSpecialFeature(IQvsVPc* vp, int32_t method, void* in, void* out) {
  return vp ? ObjectOf(vp)->SpecialFeature(method, in, out) : RET_INVALIDPARAM;
}

}  // namespace

int32_t Qv264CreateVpInterface(IQvsVP** out, int32_t version) {
  if (!out || (version & 0x8000) == 0)
    return RET_INVALIDPARAM;
  *out =
      new (std::nothrow) CVpFrameWork(Qv264Enc::Qv264CPUFeatureDetect(nullptr));
  return *out ? RET_SUCCESS : RET_INVALIDPARAM;
}

int32_t Qv264CreateVpInterface(void** out, int32_t version) {
  if (!out)
    return RET_INVALIDPARAM;
  if (version & 0x8000) {
    IQvsVP* vp = nullptr;
    const int32_t ret = Qv264CreateVpInterface(&vp, version);
    *out = vp;
    return ret;
  }
  if ((version & 0x7fff) == 0)
    return RET_INVALIDPARAM;
  auto* object = new (std::nothrow) CVpFrameWork(0);
  auto* record = object ? new (std::nothrow) IQvsVPc : nullptr;
  if (!record) {
    delete object;
    return RET_INVALIDPARAM;
  }
  *record = {object,   CInit, CUninit, CFlush,
             CProcess, CGet,  CSet,    CSpecialFeature};
  *out = record;
  return RET_SUCCESS;
}

int32_t Qv264DestroyVpInterface(IQvsVP* vp, int32_t version) {
  if ((version & 0x8000) == 0)
    return RET_INVALIDPARAM;
  delete vp;
  return RET_SUCCESS;
}

int32_t Qv264DestroyVpInterface(void* vp, int32_t version) {
  if (version & 0x8000)
    return Qv264DestroyVpInterface(static_cast<IQvsVP*>(vp), version);
  if ((version & 0x7fff) == 0)
    return RET_INVALIDPARAM;
  auto* record = static_cast<IQvsVPc*>(vp);
  if (record)
    delete static_cast<IQvsVP*>(record->pCtx);
  delete record;
  return RET_SUCCESS;
}

}  // namespace Qv264VP
