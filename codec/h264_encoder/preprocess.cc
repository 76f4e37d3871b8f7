#include "codec/h264_encoder/preprocess.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/lookahead_analysis.h"
#include "codec/h264_encoder/slice_header.h"
#include "codec/h264_encoder/vp/vaa_calculation.h"

namespace Qv264Enc {

using Qv264Common::CMemoryAlign;
using Qv264Common::kQv264LogDebug;
using Qv264Common::kQv264LogError;
using Qv264Common::Qv264Log;

namespace {

// The bit a caller may set on the colour format to ask for a flipped
// picture; the layout is the same.
constexpr uint32_t kVerticalFlipBit = 0x80000000u;

int32_t FormatOf(int32_t color_format) {
  return static_cast<int32_t>(static_cast<uint32_t>(color_format) &
                              ~kVerticalFlipBit);
}

void CopyPlane(uint8_t* dst,
               int32_t dst_stride,
               const uint8_t* src,
               int32_t src_stride,
               int32_t width,
               int32_t height) {
  for (int32_t y = 0; y < height; ++y)
    memcpy(dst + y * dst_stride, src + y * src_stride, width);
}

// Splits interleaved chroma rows (u v u v ...) into two planes.
void DeInterleave(uint8_t* u,
                  uint8_t* v,
                  int32_t dst_stride,
                  const uint8_t* uv,
                  int32_t src_stride,
                  int32_t width,
                  int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = uv + y * src_stride;
    for (int32_t x = 0; x < width; ++x) {
      u[y * dst_stride + x] = row[2 * x];
      v[y * dst_stride + x] = row[2 * x + 1];
    }
  }
}

using PlaneCopy = CQvsPreProcess::PlaneCopy;

// Luma rows [begin, end) (even bounds, so that the chroma rows are whole)
// and the chroma rows under them.
void CopyRows(const PlaneCopy& c, int32_t begin, int32_t end) {
  if (end <= begin)
    return;
  CopyPlane(c.dst[0] + static_cast<ptrdiff_t>(begin) * c.dst_stride[0],
            c.dst_stride[0],
            c.src[0] + static_cast<ptrdiff_t>(begin) * c.src_stride[0],
            c.src_stride[0], c.width, end - begin);
  for (int i = 1; i < 3; ++i) {
    CopyPlane(c.dst[i] + static_cast<ptrdiff_t>(begin / 2) * c.dst_stride[i],
              c.dst_stride[i],
              c.src[i] + static_cast<ptrdiff_t>(begin / 2) * c.src_stride[i],
              c.src_stride[i], c.width / 2, end / 2 - begin / 2);
  }
}

struct CopyBands {
  const PlaneCopy* copy;
  const CQvsRowBandTasks* bands;
};

void CopyBand(void* arg, int32_t band) {
  const auto* c = static_cast<const CopyBands*>(arg);
  int32_t begin, end;
  c->bands->RowsOf(c->copy->height, 16, 2, band, &begin, &end);
  CopyRows(*c->copy, begin, end);
}

struct AnalysisBands {
  const Qv264VP::SVAACalcParam* calc;
  Qv264VP::PVaaCalcSadFunc calc_sad;
  const uint8_t* cur;
  const uint8_t* ref;
  int32_t width;
  int32_t height;
  int32_t stride;
  const CQvsRowBandTasks* bands;
  int32_t sad[CQvsRowBandTasks::kMaxBands];
};

void AnalyzeBand(void* arg, int32_t band) {
  auto* a = static_cast<AnalysisBands*>(arg);
  int32_t begin, end;
  a->bands->RowsOf(a->height >> 4, 1, 1, band, &begin, &end);
  a->sad[band] = Qv264VP::VaaCalcRows(*a->calc, a->calc_sad, a->cur, a->ref,
                                      a->width, a->height, a->stride, begin,
                                      end);
}

// The waiting input copy and the analysis of the rows it copies, band by
// band: each band copies whole macroblock rows (the last also the rows
// below the last whole one) and then analyses them, reading no row
// another band writes.
struct CopyAndAnalysis {
  const PlaneCopy* copy;
  AnalysisBands* analysis;
};

void CopyAndAnalyzeBand(void* arg, int32_t band) {
  const auto* j = static_cast<const CopyAndAnalysis*>(arg);
  AnalysisBands* a = j->analysis;
  int32_t begin, end;
  a->bands->RowsOf(j->copy->height, 16, 16, band, &begin, &end);
  CopyRows(*j->copy, begin, end);
  a->sad[band] = Qv264VP::VaaCalcRows(*a->calc, a->calc_sad, a->cur, a->ref,
                                      a->width, a->height, a->stride,
                                      begin >> 4, end >> 4);
}

}  // namespace

void Padding(uint8_t* y,
             uint8_t* u,
             uint8_t* v,
             int32_t luma_stride,
             int32_t chroma_stride,
             int32_t copy_w,
             int32_t pic_w,
             int32_t copy_h,
             int32_t pic_h) {
  for (int32_t row = copy_h; row < pic_h; ++row) {
    memset(y + row * luma_stride, 0, copy_w);
    if ((row & 1) == 0) {
      memset(u + (row / 2) * chroma_stride, 128, copy_w / 2);
      memset(v + (row / 2) * chroma_stride, 128, copy_w / 2);
    }
  }
  if (copy_w >= pic_w)
    return;
  for (int32_t row = 0; row < pic_h; ++row) {
    memset(y + row * luma_stride + copy_w, 0, pic_w - copy_w);
    if ((row & 1) == 0) {
      const int32_t at = (row / 2) * chroma_stride + copy_w / 2;
      memset(u + at, 128, pic_w / 2 - copy_w / 2);
      memset(v + at, 128, pic_w / 2 - copy_w / 2);
    }
  }
}

CQvsPreProcess::CQvsPreProcess(CMemoryAlign* memory,
                               TagQvsSvcCodingParam* param,
                               Qv264Common::TagLogContext* log)
    : memory_(memory), param_(param), log_(log) {}

CQvsPreProcess::~CQvsPreProcess() {
  for (TagPicture*& ref : refs_) {
    ReleasePicture(ref);
    ref = nullptr;
  }
  FreePicList();
  FreeChromaPlanes();
  QvsPreprocessDestroy();
}

int32_t CQvsPreProcess::QvsPreprocessCreate() {
  if (vp_)
    return 0;
  if (Qv264VP::Qv264CreateVpInterface(&vp_, Qv264VP::kVpObjectVersion) != 0 ||
      !vp_) {
    QvsPreprocessDestroy();
    return 1;
  }
  own_vp_ = true;
  return 0;
}

void CQvsPreProcess::QvsPreprocessDestroy() {
  if (vp_ && own_vp_)
    Qv264VP::Qv264DestroyVpInterface(vp_, Qv264VP::kVpObjectVersion);
  vp_ = nullptr;
  own_vp_ = false;
}

void CQvsPreProcess::SetAnalysisThreads(int32_t threads) {
  threads = std::min(threads, CQvsRowBandTasks::kMaxBands);
  if (threads == analysis_threads())
    return;
  FinishInputCopy();
  bands_.reset();
  if (threads < 2)
    return;
  bands_ = std::make_unique<CQvsRowBandTasks>(threads);
  if (!bands_->valid())
    bands_.reset();
  if (!calc_sad_)
    calc_sad_ = Qv264VP::VaaCalcSadFor(Qv264CPUFeatureDetect(nullptr));
}

void CQvsPreProcess::SetVpForTesting(Qv264VP::IQvsVP* vp) {
  QvsPreprocessDestroy();
  vp_ = vp;
}

bool CQvsPreProcess::AllocPicList() {
  const int32_t capacity = std::max(0, param_->iLookahead) + 5;
  pool_ = static_cast<TagPicture**>(
      memory_->QvsMallocz(capacity * sizeof(TagPicture*), "QvsPicturesUnused"));
  queue_ = static_cast<TagPicture**>(memory_->QvsMallocz(
      capacity * sizeof(TagPicture*), "QvsPicturesCurrent"));
  if (!pool_ || !queue_) {
    FreePicList();
    return false;
  }
  pool_capacity_ = queue_capacity_ = capacity;
  return true;
}

void CQvsPreProcess::FreePicList() {
  pending_pic_ = nullptr;
  for (int32_t i = 0; i < pool_count_; ++i)
    FreePicture(memory_, &pool_[i]);
  for (int32_t i = 0; i < queue_count_; ++i)
    FreePicture(memory_, &queue_[i]);
  pool_count_ = queue_count_ = 0;
  if (pool_)
    memory_->QvsFree(pool_, "QvsPicturesUnused");
  if (queue_)
    memory_->QvsFree(queue_, "QvsPicturesCurrent");
  pool_ = queue_ = nullptr;
  pool_capacity_ = queue_capacity_ = 0;
}

bool CQvsPreProcess::AllocChromaPlanes(int32_t width, int32_t height) {
  const int32_t bytes = (width / 2) * (height / 2);
  if (bytes <= split_chroma_bytes_)
    return true;
  FreeChromaPlanes();
  split_chroma_[0] =
      static_cast<uint8_t*>(memory_->QvsMalloc(bytes, "pSplitChroma[0]"));
  split_chroma_[1] =
      static_cast<uint8_t*>(memory_->QvsMalloc(bytes, "pSplitChroma[1]"));
  if (!split_chroma_[0] || !split_chroma_[1]) {
    FreeChromaPlanes();
    return false;
  }
  split_chroma_bytes_ = bytes;
  return true;
}

void CQvsPreProcess::FreeChromaPlanes() {
  if (split_chroma_[0])
    memory_->QvsFree(split_chroma_[0], "pSplitChroma[0]");
  if (split_chroma_[1])
    memory_->QvsFree(split_chroma_[1], "pSplitChroma[1]");
  split_chroma_[0] = split_chroma_[1] = nullptr;
  split_chroma_bytes_ = 0;
}

int32_t CQvsPreProcess::QvsPreprocessReset(int32_t width, int32_t height) {
  param_->SUsedPicRect.iLeft = 0;
  param_->SUsedPicRect.iTop = 0;
  param_->SUsedPicRect.iWidth = width;
  param_->SUsedPicRect.iHeight = height;
  if (width < 16 || height < 16) {
    Qv264Log(log_, kQv264LogError,
             "Don't support width(%d) or height(%d) which is less than 16 ",
             width, height);
    return -1;
  }
  src_width_ = width;
  src_height_ = height;
  return 0;
}

TagPicture* CQvsPreProcess::QvsPicturePopUnused() {
  TagPicture* pic = nullptr;
  if (pool_count_ > 0) {
    pic = pool_[--pool_count_];
    pool_[pool_count_] = nullptr;
  } else {
    pic = AllocPicture(memory_, param_->sSpatialLayers[0].iVideoWidth,
                       param_->sSpatialLayers[0].iVideoHeight, false);
  }
  if (pic)
    pic->iRefCount = 1;
  if (pic && lowres_ && !pic->pLowresData &&
      !AllocPictureLowres(memory_, pic)) {
    ReleasePicture(pic);
    pic = nullptr;
  }
  if (pic) {
    pic->bLowresCostsDone = false;
    pic->fMbtreeMeanOffset = 0;
  }
  return pic;
}

void CQvsPreProcess::ReleasePicture(TagPicture* pic) {
  if (pic && pic == pending_pic_)
    FinishInputCopy();
  if (!pic || --pic->iRefCount > 0)
    return;
  if (pool_count_ < pool_capacity_) {
    pool_[pool_count_++] = pic;
  } else {
    FreePicture(memory_, &pic);
  }
}

TagPicture* CQvsPreProcess::TakeNextPicture(bool flush) {
  if (queue_count_ == 0)
    return nullptr;
  if (!flush && queue_count_ <= std::max(0, param_->iLookahead))
    return nullptr;
  if (lowres_ && param_->bEnableMbtree)
    MacroBlockTree(queue_, queue_count_, search_);
  TagPicture* pic = queue_[0];
  memmove(queue_, queue_ + 1, (queue_count_ - 1) * sizeof(TagPicture*));
  queue_[--queue_count_] = nullptr;
  return pic;
}

void CQvsPreProcess::EnableLowres(const TagLowresSearch& search) {
  lowres_ = true;
  search_ = search;
}

int32_t CQvsPreProcess::BuildSpatialPicList(const Source_Picture_s* input,
                                            int32_t frames_since_idr) {
  // An earlier input's copy is made while its planes are still the
  // caller's.
  FinishInputCopy();
  if (!input)
    return -1;
  const int32_t format = FormatOf(input->iColorFormat);
  if (format != videoFormatI420 && format != videoFormatNV12) {
    Qv264Log(log_, kQv264LogError,
             "BuildSpatialPicList(), unsupported colour format %d",
             input->iColorFormat);
    return -1;
  }
  const int32_t width = input->iPicWidth & ~1;
  const int32_t height = input->iPicHeight & ~1;
  if (!initialised_) {
    if (QvsPreprocessCreate() != 0 || (!pool_ && !AllocPicList()) ||
        QvsPreprocessReset(width, height) != 0) {
      return -1;
    }
    color_format_ = input->iColorFormat;
    initialised_ = true;
  } else if (width != src_width_ || height != src_height_) {
    if (QvsPreprocessReset(width, height) != 0)
      return -1;
  }
  if (queue_count_ >= queue_capacity_)
    return -1;

  // The planar view of the input; an NV12 input's chroma is split into
  // planes of this object so that the caller's picture stays as it was.
  Source_Picture_s planar = *input;
  if (format == videoFormatNV12) {
    const int32_t uv_stride = input->iStride[1];
    const uint8_t* uv = input->pData[1];
    if (!uv || uv_stride < width || input->iStride[0] < width ||
        !input->pData[0] || !AllocChromaPlanes(width, height)) {
      return -1;
    }
    DeInterleave(split_chroma_[0], split_chroma_[1], width / 2, uv, uv_stride,
                 width / 2, height / 2);
    planar.iColorFormat = videoFormatI420;
    planar.pData[1] = split_chroma_[0];
    planar.pData[2] = split_chroma_[1];
    planar.iStride[1] = planar.iStride[2] = width / 2;
  }

  TagPicture* pic = QvsPicturePopUnused();
  if (!pic)
    return -1;
  QvsMoveMemoryWrapper(&planar, pic);
  if (pic->pLowresData) {
    BuildLowresPlane(pic->pData[0], pic->iLineSize[0], pic->iWidthInPixel,
                     pic->iHeightInPixel, pic->pLowresData, pic->iLowresStride);
  }

  const int32_t n = input_count_++;
  pic->iInputIndex = n;
  pic->iTimestampMs = input->uiTimeStamp;
  pic->iRpsFrameIndex = input->iRpsFrameIndex;
  const uint32_t period = param_->uiIntraPeriod;
  bool idr_due;
  if (period == 0)
    idr_due = n == 0;
  else if (param_->iLookahead <= 0)
    idr_due = static_cast<uint32_t>(frames_since_idr) + 1 >= period;
  else
    idr_due = static_cast<uint32_t>(n) % period == 0;
  pic->bIdrPeriodFlag = idr_due;
  pic->uiLookaheadFrameType = idr_due ? 1 : 3;
  if (idr_due) {
    Qv264Log(log_, kQv264LogDebug,
             "pSvcParam->uiIntraPeriod=%d, pCtx->pVaa->bIdrPeriodFlag=%d",
             period, 1);
  }
  queue_[queue_count_++] = pic;
  return 1;
}

namespace {

Qv264VP::SPixMap LumaMap(const TagPicture* pic) {
  Qv264VP::SPixMap map = {};
  for (int i = 0; i < 3; ++i) {
    map.pPixel[i] = pic->pData[i];
    map.iStride[i] = pic->iLineSize[i];
  }
  map.iSizeInBits = 8;
  map.sRect.iRectWidth = pic->iWidthInPixel;
  map.sRect.iRectHeight = pic->iHeightInPixel;
  map.eFormat = Qv264VP::kVpFormatI420;
  return map;
}

void ClearStatistics(TagVaaCalcInfo* vaa) {
  const size_t mbs = static_cast<size_t>(std::max(0, vaa->iMbCount));
  memset(vaa->pSad8x8, 0, 4 * mbs * sizeof(int32_t));
  memset(vaa->pSsd16x16, 0, mbs * sizeof(int32_t));
  memset(vaa->pSum16x16, 0, mbs * sizeof(int32_t));
  memset(vaa->pSumOfSquare16x16, 0, mbs * sizeof(int32_t));
  if (vaa->pSumOfDiff8x8)
    memset(vaa->pSumOfDiff8x8, 0, 4 * mbs * sizeof(int32_t));
  if (vaa->pMad8x8)
    memset(vaa->pMad8x8, 0, mbs * sizeof(int32_t));
  vaa->iVaaFrameSad = 0;
  vaa->bValid = false;
}

}  // namespace

const TagPicture* CQvsPreProcess::LookaheadGetRefPicture(int32_t slot) const {
  return refs_[slot == 0 || slot == 1 ? slot : 2];
}

void CQvsPreProcess::KeepCodedPicture(TagPicture* pic, int32_t temporal_id) {
  if (!pic)
    return;
  TagPicture*& ref =
      refs_[temporal_id == 0 || temporal_id == 1 ? temporal_id : 2];
  if (ref != pic) {
    ++pic->iRefCount;
    ReleasePicture(ref);
    ref = pic;
  }
  ReleasePicture(pic);
}

void CQvsPreProcess::LowresComplexityAnalyse(TagPicture* pic,
                                             bool intra,
                                             int32_t slot,
                                             TagVaaCalcInfo* vaa) {
  FinishInputCopy();
  if (!pic || !vaa)
    return;
  const TagPicture* ref = intra ? nullptr : LookaheadGetRefPicture(slot);
  // A reference of another size (a reset in between) is never searched.
  if (ref && (ref->iMbWidth != pic->iMbWidth ||
              ref->iMbHeight != pic->iMbHeight || !ref->pLowresData)) {
    ref = nullptr;
  }
  LowresFrameCost(pic, ref, search_);
  ClearStatistics(vaa);
  if (param_->bEnableBackgroundDetection)
    memset(vaa->pBackgroundMbFlag, 0, std::max(0, vaa->iMbCount));
  Qv264VP::SVAACalcResult result = {};
  Qv264VP::SVAACalcParam calc = {};
  calc.pCalcResult = &result;
  // The lowres mode: the sum is stored as the frame SAD, nothing walked.
  const Qv264VP::SProcessParam lowres = {
      (uint64_t{1} << 32) | static_cast<uint32_t>(pic->iLowresBestCostSum)};
  if (vp_ && vp_->Set(Qv264VP::METHOD_VAA_STATISTICS, &calc) == 0 &&
      vp_->Process(Qv264VP::METHOD_VAA_STATISTICS, nullptr, nullptr, lowres) ==
          0) {
    vaa->iVaaFrameSad = result.iFrameSad;
    vaa->bValid = true;
  }
}

void CQvsPreProcess::AnalyzeSpatialPic(const TagPicture* cur,
                                       const TagPicture* ref,
                                       bool ref_is_intra,
                                       int32_t slice_type,
                                       TagVaaCalcInfo* vaa) {
  // Only the picture analysed may still wait for its copy: the banded
  // walk below makes it.
  if (!cur || !vaa || pending_pic_ != cur)
    FinishInputCopy();
  if (!cur || !vaa)
    return;
  // A reference of another size (a reset in between) is never compared.
  if (ref && (ref->iWidthInPixel != cur->iWidthInPixel ||
              ref->iHeightInPixel != cur->iHeightInPixel)) {
    ref = nullptr;
  }
  if (!ref) {
    ref = cur;
    ref_is_intra = slice_type == I_SLICE;
  }
  const bool background = param_->bEnableBackgroundDetection != 0;
  Qv264VP::SPixMap src = LumaMap(cur);
  Qv264VP::SPixMap dst = LumaMap(ref);
  Qv264VP::SVAACalcResult result = {};
  result.pCurY = cur->pData[0];
  result.pRefY = ref->pData[0];
  result.pSad8x8 = reinterpret_cast<int32_t(*)[4]>(vaa->pSad8x8);
  result.pSsd16x16 = vaa->pSsd16x16;
  result.pSum16x16 = vaa->pSum16x16;
  result.pSumOfSquare16x16 = vaa->pSumOfSquare16x16;
  result.pSumOfDiff8x8 = reinterpret_cast<int32_t(*)[4]>(vaa->pSumOfDiff8x8);
  result.pMad8x8 = reinterpret_cast<uint8_t(*)[4]>(vaa->pMad8x8);
  Qv264VP::SVAACalcParam calc = {};
  calc.iCalcVar = slice_type == I_SLICE && param_->iRCMode > RC_MODE_QUALITY;
  calc.iCalcBgd = slice_type == P_SLICE && background;
  calc.iCalcSsd = 0;
  calc.pCalcResult = &result;
  bool ok = vp_ && (!calc.iCalcBgd || (vaa->pSumOfDiff8x8 && vaa->pMad8x8));
  if (ok && bands_ && own_vp_ &&
      ref->iLineSize[0] == cur->iLineSize[0]) {
    // The library's processor walks the picture in one piece; its walk
    // cut into row bands gives the same figures.
    ok = AnalyzeInBands(calc, cur, ref, &result);
  } else {
    FinishInputCopy();
    ok = ok && vp_->Set(Qv264VP::METHOD_VAA_STATISTICS, &calc) == 0 &&
         vp_->Process(Qv264VP::METHOD_VAA_STATISTICS, &src, &dst,
                      Qv264VP::SProcessParam{0}) == 0;
  }
  // Where the bands refused the picture, its copy is still to be made.
  FinishInputCopy();
  if (ok) {
    vaa->iVaaFrameSad = result.iFrameSad;
    vaa->bValid = true;
  } else {
    ClearStatistics(vaa);
  }
  if (!background)
    return;
  const size_t mbs = static_cast<size_t>(std::max(0, vaa->iMbCount));
  Qv264VP::SBGDInterface bgd = {vaa->pBackgroundMbFlag, &result};
  ok = ok && calc.iCalcBgd && !ref_is_intra &&
       vp_->Set(Qv264VP::METHOD_BACKGROUND_DETECTION, &bgd) == 0 &&
       vp_->Process(Qv264VP::METHOD_BACKGROUND_DETECTION, &src, &dst,
                    Qv264VP::SProcessParam{0}) == 0;
  if (!ok)
    memset(vaa->pBackgroundMbFlag, 0, mbs);
}

void CQvsPreProcess::SkipSpatialAnalysis(TagVaaCalcInfo* vaa) {
  FinishInputCopy();
  if (!vaa)
    return;
  ClearStatistics(vaa);
  if (param_->bEnableBackgroundDetection && vaa->pBackgroundMbFlag)
    memset(vaa->pBackgroundMbFlag, 0, std::max(0, vaa->iMbCount));
}

bool CQvsPreProcess::AnalyzeInBands(const Qv264VP::SVAACalcParam& calc,
                                    const TagPicture* cur,
                                    const TagPicture* ref,
                                    Qv264VP::SVAACalcResult* result) {
  const int32_t width = cur->iWidthInPixel;
  const int32_t height = cur->iHeightInPixel;
  const int32_t stride = cur->iLineSize[0];
  // What the processor refuses, refused here too.
  if (!cur->pData[0] || !ref->pData[0] || width <= 0 || height <= 0 ||
      stride < width || !result->pSad8x8) {
    return false;
  }
  AnalysisBands a = {&calc,  calc_sad_, cur->pData[0], ref->pData[0], width,
                     height, stride,    bands_.get(),    {}};
  if (pending_pic_ == cur) {
    CopyAndAnalysis job = {&pending_copy_, &a};
    pending_pic_ = nullptr;
    bands_->Run(&CopyAndAnalyzeBand, &job);
  } else {
    bands_->Run(&AnalyzeBand, &a);
  }
  // Added as the one walk adds them, modulo 2^32.
  uint32_t sad = 0;
  for (int32_t b = 0; b < bands_->bands(); ++b) {
    if (a.sad[b] < 0)
      return false;
    sad += static_cast<uint32_t>(a.sad[b]);
  }
  result->iFrameSad = static_cast<int32_t>(sad);
  return true;
}

void CQvsPreProcess::QvsMoveMemoryWrapper(const Source_Picture_s* input,
                                          TagPicture* pic) {
  const int32_t format = FormatOf(input->iColorFormat);
  if (format != videoFormatI420 && format != videoFormatNV12)
    return;
  const int32_t in_w = input->iPicWidth & ~1;
  const int32_t in_h = input->iPicHeight & ~1;
  const int32_t copy_w = std::min(in_w, pic->iWidthInPixel) & ~1;
  const int32_t copy_h = std::min(in_h, pic->iHeightInPixel) & ~1;
  pic->fRoiMeanOffset = 0;
  pic->fAqMeanOffset = 0;
  if (input->iRoiMethod || param_->bEnableAdaptiveQuant ||
      param_->bEnableMbtree) {
    memset(pic->pQuantOffsets, 0, pic->iMbCount * sizeof(float));
  }
  if (input->iRoiMethod) {
    pic->iRoiCount = input->iRoiCount;
    const int32_t mbs = ((copy_w + 15) / 16) * ((copy_h + 15) / 16);
    if (input->iRoiCount == mbs && input->pRoiMap && mbs <= pic->iMbCount) {
      memcpy(pic->pQuantOffsets, input->pRoiMap, mbs * sizeof(float));
      pic->bRoiValid = 1;
    } else {
      pic->bRoiValid = 0;
      fprintf(stderr,
              "Error: The size of roimap is not appropriate, the roimap is "
              "disabled. Please enter an offset with the same number of "
              "MB.\n");
    }
    if (input->iRoiMethod == 2 && mbs > 0) {
      float sum = 0;
      for (int32_t i = 0; i < mbs; ++i)
        sum += pic->pQuantOffsets[i];
      pic->fRoiMeanOffset = (sum + 0.5f) / static_cast<float>(mbs);
    }
  } else {
    pic->bRoiValid = 0;
  }

  const int32_t left = param_->SUsedPicRect.iLeft;
  const int32_t top = param_->SUsedPicRect.iTop;
  if (input->pData[0]) {
    if (copy_w <= 0 || copy_h <= 0 || copy_w * copy_h > kMaxPicturePixels ||
        input->iStride[0] < copy_w || left < 0 || top < 0 ||
        left + copy_w > in_w || top + copy_h > in_h) {
      return;
    }
  }
  if (pic->iWidthInPixel <= 0 || pic->iHeightInPixel <= 0 ||
      pic->iWidthInPixel * pic->iHeightInPixel > kMaxPicturePixels ||
      pic->iWidthInPixel > pic->iLineSize[0]) {
    return;
  }
  for (int i = 0; i < 3; ++i) {
    if (!input->pData[i] || !pic->pData[i])
      return;
  }
  // Chroma rows are read only within the strides given.
  if (input->iStride[1] < copy_w / 2 || input->iStride[2] < copy_w / 2)
    return;
  PlaneCopy copy = {};
  copy.width = copy_w;
  copy.height = copy_h;
  for (int i = 0; i < 3; ++i) {
    const int32_t shift = i == 0 ? 0 : 1;
    copy.dst[i] = pic->pData[i];
    copy.dst_stride[i] = pic->iLineSize[i];
    copy.src[i] = input->pData[i] +
                  static_cast<ptrdiff_t>(top >> shift) * input->iStride[i] +
                  (left >> shift);
    copy.src_stride[i] = input->iStride[i];
  }
  // A picture coded from the whole input may wait for its analysis to
  // copy it (a lowres plane is made from the copy at once).
  if (defer_copy_ && bands_ && !pic->pLowresData &&
      copy_w == pic->iWidthInPixel && copy_h == pic->iHeightInPixel) {
    pending_copy_ = copy;
    pending_pic_ = pic;
    return;
  }
  RunCopy(copy);
  if (copy_w < pic->iWidthInPixel || copy_h < pic->iHeightInPixel) {
    Padding(pic->pData[0], pic->pData[1], pic->pData[2], pic->iLineSize[0],
            pic->iLineSize[1], copy_w, pic->iWidthInPixel, copy_h,
            pic->iHeightInPixel);
  }
}

void CQvsPreProcess::RunCopy(const PlaneCopy& copy) {
  if (bands_) {
    CopyBands job = {&copy, bands_.get()};
    bands_->Run(&CopyBand, &job);
  } else {
    CopyRows(copy, 0, copy.height);
  }
}

void CQvsPreProcess::FinishInputCopy() {
  if (!pending_pic_)
    return;
  pending_pic_ = nullptr;
  RunCopy(pending_copy_);
}

int32_t LookaheadRefSlot(int32_t stages, int32_t index) {
  // Rows: decomposition stages; columns: position in the GOP.
  static constexpr uint8_t kRefTemporalIdx[4][8] = {
      {0, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 1, 0, 0, 0, 0},
      {0, 0, 0, 2, 0, 1, 1, 2},
  };
  return kRefTemporalIdx[std::clamp(stages, 0, 3)][index & 7];
}

}  // namespace Qv264Enc
