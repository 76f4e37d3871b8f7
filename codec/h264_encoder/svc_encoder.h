// CQv264SVCEncoder: the H.264 encoder object, the library's public face.
// Its caller (the software encoder wrapper) creates it with
// Qv264CreateSVCEncoder, initialises it with parameters, feeds it I420 or
// NV12 pictures and destroys it with Qv264DestroySVCEncoder. The object
// owns its trace and, once initialised, its encoder context. Not
// thread-safe: the caller serialises every call on one thread.
#ifndef CODEC_H264_ENCODER_SVC_ENCODER_H_
#define CODEC_H264_ENCODER_SVC_ENCODER_H_

#include <stdint.h>

#include "codec/h264_encoder/codec_app_def.h"
#include "codec/h264_encoder/common/codec_trace.h"
#include "codec/h264_encoder/encoder_context.h"
#include "codec/h264_encoder/param_svc.h"

namespace Qv264Enc {

class CQv264SVCEncoder {
 public:
  CQv264SVCEncoder();
  CQv264SVCEncoder(const CQv264SVCEncoder&) = delete;
  CQv264SVCEncoder& operator=(const CQv264SVCEncoder&) = delete;

  // The operations return the codes of CM_RETURN (codec_app_def.h).
  virtual int Initialize(const TagEncParamBase* param);
  virtual int InitializeExt(const TagEncParamExt* param);
  // Lighter coding tools for LOW_COMPLEXITY; other modes are left alone.
  virtual int ParamDefaultByComplexity(TagEncParamExt* param);
  virtual int GetDefaultParams(TagEncParamExt* param);
  virtual int Uninitialize();
  // A null picture codes what the lookahead still holds.
  virtual int EncodeFrame(const Source_Picture_s* picture, SFrameBSInfo* info);
  virtual int GetFramePOC();
  virtual int EncodeParameterSets(SFrameBSInfo* info);
  // `idr` false: the next frame is an I picture that is not an IDR.
  virtual int ForceIntraFrame(bool idr, int ack_start_id, int layer);
  virtual int SetOption(ENCODER_OPTION option, void* value);
  virtual int GetOption(ENCODER_OPTION option, void* value);
  virtual ~CQv264SVCEncoder();
  virtual int EncodeFrameInternal(const Source_Picture_s* picture,
                                  SFrameBSInfo* info);

  // Logs every parameter at info level.
  void TraceParamInfo(TagEncParamExt* param);
  // After each successful frame: sizes, counts and rates per layer, and
  // the periodic statistics log. `elapsed_ms` is the frame's encode time.
  void UpdateStatistics(const SFrameBSInfo* info, float elapsed_ms);
  // One info line per layer up to `highest_layer`.
  void LogStatistics(int64_t timestamp, int32_t highest_layer);

  // The context of an initialised encoder, for tools and tests; null
  // before initialisation.
  const TagQvsEncCtx* encoder_context() const { return m_pEncContext; }

 private:
  void InitEncoder();
  int InitializeInternal(TagQvsSvcCodingParam* param);
  // The frame report after a driver call: temporal layers, indices of the
  // picture and of the one it predicted from.
  void FillFrameReport(SFrameBSInfo* info) const;
  Qv264Common::TagLogContext* log_context();

  TagQvsEncCtx* m_pEncContext = nullptr;
  Qv264Common::qv264CodecTrace* trace_ = nullptr;
  int32_t max_pic_width_ = 0;
  int32_t max_pic_height_ = 0;
  [[maybe_unused]] int32_t m_iCspInternal = 0;
  bool m_bInitialFlag = false;
};

}  // namespace Qv264Enc

// Stores a new encoder in `*encoder`; returns 0, or 1 when none could be
// made or `encoder` is null.
int Qv264CreateSVCEncoder(Qv264Enc::CQv264SVCEncoder** encoder);
// Null is ignored.
void Qv264DestroySVCEncoder(Qv264Enc::CQv264SVCEncoder* encoder);

#endif  // CODEC_H264_ENCODER_SVC_ENCODER_H_
