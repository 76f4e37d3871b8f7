// Reference lists of one spatial layer: short-term, long-term and the
// recently coded pictures over the layer's pool, the long-term marking and
// the memory-management operations written into the slice headers, and the
// receiver-feedback mode, where only pictures the receiver acknowledged are
// predicted from and kept long-term.
#ifndef CODEC_H264_ENCODER_REF_LIST_H_
#define CODEC_H264_ENCODER_REF_LIST_H_

#include <stdint.h>

#include "codec/h264_encoder/codec_app_def.h"
#include "codec/h264_encoder/common/qv264_log.h"
#include "codec/h264_encoder/encoder_context.h"
#include "codec/h264_encoder/picture.h"
#include "codec/h264_encoder/slice_header.h"

namespace Qv264Enc {

// Long-term marking state of a layer (kept in the context's per-layer
// long-term bytes).
struct TagLTRState {
  int32_t iStateHead[2];  // reset to 3 and -1
  int32_t iNextLtrIndex;
  int32_t iLtrIndexOfLevel[4];  // last marked, per temporal level
  int32_t iLtrMarkCounter;      // pictures since the last marking
  int32_t iIdrSeen;
  int32_t iLastRecoverFrameNum;
  int32_t iLastMarkFrameNum;
  uint8_t bLtrMarkPending;
  uint8_t bRecoveredLtrInUse;
};
static_assert(sizeof(TagLTRState) <= kLtrStateBytes);

void ResetLtrState(TagLTRState* state);

// What the list functions work on: one layer's lists and marking state,
// the coding parameters, the context's acknowledgement flags and the
// layer's current frame_num.
struct TagRefEnv {
  TagRefList* pList;
  TagLTRState* pLtr;
  const TagEncParamExt* pParam;
  bool* pRefAckStarted;
  bool* pLtrAcked;
  Qv264Common::TagLogContext* pLog;
  int32_t iFrameNum;
  int32_t iLog2MaxFrameNum;
};

// The environment of layer `layer` of `ctx` (null list or state when the
// context has none).
TagRefEnv RefEnvOf(TagQvsEncCtx* ctx, int32_t layer);

// Back to the unused state.
void SetUnref(TagPicture* pic);

void QvsResetRefList(TagRefEnv* env);
bool CheckCurDpbBufFull(const TagRefEnv* env);
bool CheckCurMarkFrameNumUsed(const TagRefEnv* env);
void DeleteSTRFromShortList(TagRefList* list, int32_t i);
void DeleteSTRFromTmpList(TagRefList* list, int32_t i);

// Before coding: the pictures a picture of temporal id `tid` predicts
// from, into `refs` (at most kRefListSlots); their count in `*count`. An
// I slice resets the lists. False when a P picture has nothing to predict
// from.
bool QvsBuildRefList(TagRefEnv* env,
                     int32_t slice_type,
                     int32_t tid,
                     TagPicture** refs,
                     int32_t* count);

// Before coding: whether this picture becomes long-term, and the marking
// operations of its slice headers into `marking` (cleared first).
void QvsMarkPic(TagRefEnv* env,
                int32_t tid,
                int32_t poc,
                TagRefPicMarking* marking);
void QvsMarkMMCORefInfo(TagRefEnv* env, int32_t poc, TagRefPicMarking* marking);

// After writing a reference picture: the decoder's buffer as the
// picture's marking (`m`, for an IDR its long-term flag) leaves it.
void QvsNoteDecoderMarking(TagRefEnv* env, bool idr, const TagRefPicMarking* m);

// After coding with long-term references: an IDR or a picture marked
// long-term is recorded for its temporal level (its long-term index and
// frame_num).
void QvsRecordLtrOfLevel(TagRefEnv* env, int32_t tid, bool idr);

// After coding: `rec` heads the recent list as an unacknowledged reference.
bool QvsUpdateRefList(TagRefEnv* env,
                      TagPicture* rec,
                      uint8_t tid,
                      uint8_t did,
                      int32_t poc,
                      uint32_t frame_id);

// Before the picture after a reference picture (so that feedback which
// arrived meanwhile counts): keeps what later pictures may predict from,
// after the picture last added. True when a short-term reference remains.
bool MoveRefList(TagRefEnv* env);

// The pool picture the next reconstruction goes into.
TagPicture* EndofUpdateRefList(TagRefEnv* env);

// Receiver feedback for one frame identifier; unknown identifiers change
// no list. True when a picture of the lists carried it.
bool SetRefFlag(TagRefEnv* env, uint32_t frame_id, bool received);

// abs_diff_pic_num_minus1 from the current frame_num to `ref_frame_num`,
// wrapped by the maximum frame number.
uint32_t AbsDiffPicNumMinus1(int32_t frame_num,
                             int32_t ref_frame_num,
                             int32_t log2_max_frame_num,
                             Qv264Common::TagLogContext* log);

// The reordering and marking syntax of a slice header.
void QvsUpdateRefSyntax(const TagRefEnv* env,
                        TagPicture* const* refs,
                        int32_t count,
                        bool idr,
                        TagSliceHeader* h);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_REF_LIST_H_
