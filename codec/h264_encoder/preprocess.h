// CQvsPreProcess: stands between the caller's input pictures and the
// coding loop. It owns a pool of encoder pictures and the queue of
// pictures waiting to be coded; every input is copied into a pool picture
// (semi-planar chroma split first, into planes of its own: the caller's
// picture is never written), cropped or padded to the coded size, given
// its region-of-interest offsets and queued. Owned by the encoder; runs on
// the encoder's calling thread, which with several threads hands row bands
// of the copy and of the visual analysis to the pool and waits for them.
#ifndef CODEC_H264_ENCODER_PREPROCESS_H_
#define CODEC_H264_ENCODER_PREPROCESS_H_

#include <stdint.h>

#include <memory>

#include "codec/h264_encoder/codec_app_def.h"
#include "codec/h264_encoder/common/memory_align.h"
#include "codec/h264_encoder/common/qv264_log.h"
#include "codec/h264_encoder/lowres_cost.h"
#include "codec/h264_encoder/param_svc.h"
#include "codec/h264_encoder/picture.h"
#include "codec/h264_encoder/row_band_tasks.h"
#include "codec/h264_encoder/vp/vaa_sad_sse2.h"
#include "codec/h264_encoder/vp/vp_interface.h"

namespace Qv264Enc {

inline constexpr int32_t kMaxPicturePixels = 0x900000;

// The visual-analysis results of the picture being coded, in per-macroblock
// arrays the encoder context owns (sized for its largest layer).
struct TagVaaCalcInfo {
  int32_t iMbCount;  // entries of each array
  int32_t* pSad8x8;  // four per macroblock
  int32_t* pSsd16x16;
  int32_t* pSum16x16;
  int32_t* pSumOfSquare16x16;
  int32_t* pSumOfDiff8x8;     // four per macroblock; null without
  int32_t* pMad8x8;           // background detection (four bytes each)
  int8_t* pBackgroundMbFlag;  // 1 background
  int32_t iVaaFrameSad;
  // False when the video processor gave no statistics for the picture:
  // the arrays then hold zeros, never an older picture's figures.
  bool bValid;
};

class CQvsPreProcess {
 public:
  // `param` gives the coded size (layer 0), the lookahead depth and the
  // intra period, and receives the source size; it outlives the object.
  CQvsPreProcess(Qv264Common::CMemoryAlign* memory,
                 TagQvsSvcCodingParam* param,
                 Qv264Common::TagLogContext* log);
  CQvsPreProcess(const CQvsPreProcess&) = delete;
  CQvsPreProcess& operator=(const CQvsPreProcess&) = delete;
  ~CQvsPreProcess();

  // Takes one input into the queue. `frames_since_idr` is the count of
  // pictures coded since the last IDR, for the intra period without a
  // lookahead. 1, or -1 for a size below 16, a format other than I420 or
  // NV12, or no picture to be had.
  int32_t BuildSpatialPicList(const Source_Picture_s* input,
                              int32_t frames_since_idr);
  // The oldest queued picture once more than the lookahead depth wait, or
  // while flushing any; else null. The caller gives it back.
  TagPicture* TakeNextPicture(bool flush);
  // Drops one reference; the last one returns the picture to the pool.
  void ReleasePicture(TagPicture* pic);

  // Gives every picture taken in from now on a lowres copy analysed with
  // `search` (whose cost row outlives the object), and, with the
  // macroblock tree on, runs the tree over the queue before a picture
  // leaves it.
  void EnableLowres(const TagLowresSearch& search);
  bool lowres() const { return lowres_; }
  // The analysis of `pic`, about to be coded, in place of the
  // full-resolution one: its lowres costs (intra only for an I picture,
  // else against the reference kept for temporal slot `slot`) and their
  // best-cost sum handed to the video processor's lowres mode as the
  // frame SAD of `vaa`. No full-resolution SAD walk runs: the
  // per-macroblock statistics and background flags are zero.
  void LowresComplexityAnalyse(TagPicture* pic,
                               bool intra,
                               int32_t slot,
                               TagVaaCalcInfo* vaa);
  // The reference kept for temporal slot `slot` (0, 1, anything else 2);
  // may be null.
  const TagPicture* LookaheadGetRefPicture(int32_t slot) const;
  // After coding: `pic` becomes the reference of the slot of
  // `temporal_id`, the picture it replaces loses that reference, and the
  // caller's reference is given back.
  void KeepCodedPicture(TagPicture* pic, int32_t temporal_id);

  // Stores the source size; -1 below 16.
  int32_t QvsPreprocessReset(int32_t width, int32_t height);

  // The visual analysis of `cur`, about to be coded as `slice_type`,
  // against `ref` (the picture itself when null or of another size;
  // `ref_is_intra` when the reference was coded as an I picture): SAD
  // statistics, with variance for I pictures under rate control, and
  // background flags for P pictures when background detection is on.
  void AnalyzeSpatialPic(const TagPicture* cur,
                         const TagPicture* ref,
                         bool ref_is_intra,
                         int32_t slice_type,
                         TagVaaCalcInfo* vaa);
  // In place of the analysis when nothing will read it: no walk, the
  // statistics and background flags zero and `vaa` not valid.
  void SkipSpatialAnalysis(TagVaaCalcInfo* vaa);

  // With `threads` above 1, the input copy and the visual analysis run in
  // that many row bands on the shared thread pool, the calling thread
  // waiting for them; their results are those of the one-thread walk. 1
  // or less goes back to one thread. Not while a call of this object runs.
  void SetAnalysisThreads(int32_t threads);
  int32_t analysis_threads() const { return bands_ ? bands_->bands() : 1; }
  // The bands of pictures `mb_rows` macroblock rows high follow these
  // first macroblock rows (the slices', so that each slice's rows are
  // copied and analysed where they are coded: CQvsRowBandTasks::SetLayout);
  // a count other than analysis_threads() makes them even. Not while a
  // call of this object runs.
  void SetBandLayout(const int32_t* first_mb_rows,
                     int32_t count,
                     int32_t mb_rows) {
    if (bands_)
      bands_->SetLayout(first_mb_rows, count, mb_rows);
  }

  // On several threads, with `defer` the input copy of a picture taken in
  // whole waits for the picture's analysis, which then copies and
  // analyses each row band in one go: one round of bands instead of two,
  // and the rows a band analyses are those its core just wrote. Until
  // the copy is made the caller's input must stay as it was:
  // FinishInputCopy makes it at the latest, and whatever else reads or
  // drops the picture, or takes another input, makes it first. For a
  // picture coded in the call that takes it in (no lookahead).
  void DeferInputCopy(bool defer) { defer_copy_ = defer; }
  void FinishInputCopy();
  // Whether a picture still waits for its copy.
  bool input_copy_waiting() const { return pending_pic_ != nullptr; }

  // The copy of an input's planes into a picture, luma rows [0, height).
  struct PlaneCopy {
    uint8_t* dst[3];
    int32_t dst_stride[3];
    const uint8_t* src[3];
    int32_t src_stride[3];
    int32_t width;  // luma; chroma is half
    int32_t height;
  };

  // Creates the video processor unless there is one; 0 or 1.
  int32_t QvsPreprocessCreate();
  void QvsPreprocessDestroy();
  // Tests put their own processor in (not owned; null gives the library's
  // back on the next call that needs one).
  void SetVpForTesting(Qv264VP::IQvsVP* vp);

  int32_t input_count() const { return input_count_; }
  int32_t queued() const { return queue_count_; }

 private:
  bool AllocPicList();
  void FreePicList();
  bool AllocChromaPlanes(int32_t width, int32_t height);
  void FreeChromaPlanes();
  TagPicture* QvsPicturePopUnused();
  // Copies, crops and pads `input` (planar) into `pic`, or leaves the
  // copy waiting (DeferInputCopy).
  void QvsMoveMemoryWrapper(const Source_Picture_s* input, TagPicture* pic);
  // In row bands when there are bands.
  void RunCopy(const PlaneCopy& copy);

  // The analysis of the library's own processor, cut into row bands.
  bool AnalyzeInBands(const Qv264VP::SVAACalcParam& calc,
                      const TagPicture* cur,
                      const TagPicture* ref,
                      Qv264VP::SVAACalcResult* result);

  Qv264Common::CMemoryAlign* memory_;
  // Null on one thread.
  std::unique_ptr<CQvsRowBandTasks> bands_;
  // The processor's plain SAD kernel, for the bands.
  Qv264VP::PVaaCalcSadFunc calc_sad_ = nullptr;
  TagQvsSvcCodingParam* param_;
  Qv264Common::TagLogContext* log_;
  Qv264VP::IQvsVP* vp_ = nullptr;
  bool own_vp_ = false;
  bool initialised_ = false;
  int32_t color_format_ = 0;
  int32_t src_width_ = 0;
  int32_t src_height_ = 0;
  // The two chroma planes an NV12 input is split into.
  uint8_t* split_chroma_[2] = {nullptr, nullptr};
  int32_t split_chroma_bytes_ = 0;
  bool defer_copy_ = false;
  // The picture whose copy waits, and the copy.
  TagPicture* pending_pic_ = nullptr;
  PlaneCopy pending_copy_ = {};

  TagPicture** pool_ = nullptr;  // "QvsPicturesUnused"
  int32_t pool_capacity_ = 0;
  int32_t pool_count_ = 0;
  TagPicture** queue_ = nullptr;  // waiting to be coded, oldest first
  int32_t queue_capacity_ = 0;
  int32_t queue_count_ = 0;
  int32_t input_count_ = 0;
  bool lowres_ = false;
  TagLowresSearch search_ = {};
  // The coded source pictures of temporal ids 0, 1 and 2 or more, each
  // holding one reference of its picture.
  TagPicture* refs_[3] = {nullptr, nullptr, nullptr};
};

// The temporal slot whose reference a picture at `index` of a GOP of
// 2^`stages` pictures is analysed against: the picture it is predicted
// from in the dyadic temporal structure.
int32_t LookaheadRefSlot(int32_t stages, int32_t index);

// Fills what lies outside the copied `copy_w` x `copy_h` area of a
// `pic_w` x `pic_h` picture: black luma, grey chroma.
void Padding(uint8_t* y,
             uint8_t* u,
             uint8_t* v,
             int32_t luma_stride,
             int32_t chroma_stride,
             int32_t copy_w,
             int32_t pic_w,
             int32_t copy_h,
             int32_t pic_h);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_PREPROCESS_H_
