#include "codec/h264_encoder/ref_list.h"

#include <string.h>

#include <algorithm>
#include <bit>

#include "codec/h264_encoder/param_sets.h"
#include "codec/h264_encoder/param_svc.h"

namespace Qv264Enc {

using Qv264Common::kQv264LogDetail;
using Qv264Common::kQv264LogInfo;
using Qv264Common::kQv264LogWarning;
using Qv264Common::Qv264Log;

namespace {

void InsertHead(TagPicture** slots, uint8_t* count, TagPicture* pic) {
  const int32_t n = std::min<int32_t>(*count, kRefListSlots - 1);
  memmove(slots + 1, slots, n * sizeof(*slots));
  slots[0] = pic;
  *count = static_cast<uint8_t>(n + 1);
}

void RemoveAt(TagPicture** slots, uint8_t* count, int32_t i) {
  if (i < 0 || i >= *count)
    return;
  memmove(slots + i, slots + i + 1, (*count - i - 1) * sizeof(*slots));
  slots[*count - 1] = nullptr;
  --*count;
}

bool InLists(const TagRefList* list, const TagPicture* pic) {
  for (int32_t i = 0; i < list->uiShortRefs; ++i) {
    if (list->apShortRefs[i] == pic)
      return true;
  }
  for (int32_t i = 0; i < list->uiLongRefs; ++i) {
    if (list->apLongRefs[i] == pic)
      return true;
  }
  for (int32_t i = 0; i < list->uiRecentRefs; ++i) {
    if (list->apRecentRefs[i] == pic)
      return true;
  }
  return false;
}

void NoteAckedLtr(TagRefEnv* env, const TagPicture* pic) {
  *env->pLtrAcked = true;
  env->pList->iMaxAckedFrameId = std::max(env->pList->iMaxAckedFrameId,
                                          static_cast<int32_t>(pic->uiFrameId));
}

void AddMmco(TagRefPicMarking* m,
             int32_t type,
             int32_t diff,
             int32_t index,
             int32_t max_index) {
  if (m->uiMmcoCount >= kMaxMmcoCount)
    return;
  TagMmco& op = m->sMmcoRef[m->uiMmcoCount++];
  op.iMmcoType = type;
  op.iDiffOfPicNum = diff;
  op.iLongTermFrameIdx = index;
  op.iMaxLongTermFrameIdx = max_index;
}

// The head of the recent list becomes long-term (IDR or a pending
// marking); outside an IDR it moves to the long-term list.
void LTRMarkProcess(TagRefEnv* env, bool idr) {
  TagRefList* list = env->pList;
  TagLTRState* ltr = env->pLtr;
  if (list->uiRecentRefs > 0 && (idr || ltr->bLtrMarkPending)) {
    TagPicture* head = list->apRecentRefs[0];
    head->bLongTermRef = true;
    head->iLtrIndex = ltr->iNextLtrIndex;
    head->iLtrFrameNum = env->iFrameNum;
    if (head->uiAckState == 1)
      NoteAckedLtr(env, head);
  }
  if (idr)
    return;
  for (int32_t i = 0; i < list->uiRecentRefs; ++i) {
    TagPicture* pic = list->apRecentRefs[i];
    if (!pic->bLongTermRef)
      continue;
    int32_t replaced = -1;
    for (int32_t k = 0; k < list->uiLongRefs; ++k) {
      if (list->apLongRefs[k] != pic &&
          list->apLongRefs[k]->iLtrIndex == pic->iLtrIndex) {
        replaced = k;
        break;
      }
    }
    InsertHead(list->apLongRefs, &list->uiLongRefs, pic);
    if (replaced >= 0)
      ++replaced;  // shifted by the insertion
    const int32_t limit = std::max(1, env->pParam->iLTRRefNum);
    if (list->uiLongRefs > limit) {
      const int32_t victim = replaced >= 0 ? replaced : list->uiLongRefs - 1;
      TagPicture* gone = list->apLongRefs[victim];
      RemoveAt(list->apLongRefs, &list->uiLongRefs, victim);
      if (!InLists(list, gone))
        SetUnref(gone);
    }
    RemoveAt(list->apRecentRefs, &list->uiRecentRefs, i);
    break;
  }
}

void UnrefRecentFrom(TagRefList* list, int32_t keep) {
  while (list->uiRecentRefs > std::max(0, keep)) {
    TagPicture* pic = list->apRecentRefs[list->uiRecentRefs - 1];
    RemoveAt(list->apRecentRefs, &list->uiRecentRefs, list->uiRecentRefs - 1);
    if (!InLists(list, pic))
      SetUnref(pic);
  }
}

}  // namespace

void ResetLtrState(TagLTRState* state) {
  memset(state, 0, sizeof(*state));
  state->iStateHead[0] = 3;
  state->iStateHead[1] = -1;
  state->iNextLtrIndex = 0;
  state->iLastRecoverFrameNum = -1;
  state->iLastMarkFrameNum = -1;
}

TagRefEnv RefEnvOf(TagQvsEncCtx* ctx, int32_t layer) {
  TagRefEnv env = {};
  TagQvsSvcCodingParam* param = ctx->pSvcParam;
  if (!param || layer < 0 || layer >= param->iSpatialLayerNum)
    return env;
  env.pList = ctx->ppRefPicListExt ? ctx->ppRefPicListExt[layer] : nullptr;
  env.pLtr =
      ctx->pLtr
          ? reinterpret_cast<TagLTRState*>(ctx->pLtr + kLtrStateBytes * layer)
          : nullptr;
  env.pParam = param;
  env.pRefAckStarted = &ctx->bRefAckStarted;
  env.pLtrAcked = &ctx->bLtrAcked;
  env.pLog = &ctx->sLogCtx;
  env.iFrameNum = param->sDependencyLayers[layer].iFrameNum;
  env.iLog2MaxFrameNum = kLog2MaxFrameNum;
  return env;
}

void SetUnref(TagPicture* pic) {
  if (!pic)
    return;
  pic->iPicOrderCnt = -1;
  pic->uiFrameId = 0;
  pic->iFrameNum = -1;
  pic->uiSpatialId = 255;
  pic->uiAckState = 2;
  pic->uiTemporalId = 255;
  pic->iLtrFrameNum = -1;
  pic->bRefMarked = false;
  pic->bLongTermRef = false;
}

void QvsResetRefList(TagRefEnv* env) {
  TagRefList* list = env->pList;
  memset(list->bLtrIdxUsed, 0, sizeof(list->bLtrIdxUsed));
  list->bAllLtrIdxUsed = 0;
  memset(list->apShortRefs, 0, sizeof(list->apShortRefs));
  memset(list->apRecentRefs, 0, sizeof(list->apRecentRefs));
  const int32_t longs =
      std::clamp(env->pParam->iLTRRefNum + 1, 0, kRefListSlots);
  for (int32_t i = 0; i < longs; ++i)
    list->apLongRefs[i] = nullptr;
  for (int32_t i = 0; i < list->iCount; ++i)
    SetUnref(list->pRef[i]);
  list->uiShortRefs = list->uiLongRefs = list->uiRecentRefs = 0;
  list->iMaxAckedFrameId = 0;
  list->pReconTarget = list->iCount > 0 ? list->pRef[0] : nullptr;
}

bool CheckCurDpbBufFull(const TagRefEnv* env) {
  return env->pList->uiRecentRefs + env->pList->uiLongRefs >=
         env->pParam->iNumRefFrame;
}

bool CheckCurMarkFrameNumUsed(const TagRefEnv* env) {
  const TagRefList* list = env->pList;
  for (int32_t i = 0; i < list->uiLongRefs; ++i) {
    if (list->apLongRefs[i]->iLtrFrameNum == env->iFrameNum)
      return false;
  }
  return true;
}

void DeleteSTRFromShortList(TagRefList* list, int32_t i) {
  RemoveAt(list->apShortRefs, &list->uiShortRefs, i);
}

void DeleteSTRFromTmpList(TagRefList* list, int32_t i) {
  RemoveAt(list->apRecentRefs, &list->uiRecentRefs, i);
}

bool QvsBuildRefList(TagRefEnv* env,
                     int32_t slice_type,
                     int32_t tid,
                     TagPicture** refs,
                     int32_t* count) {
  *count = 0;
  TagRefList* list = env->pList;
  if (slice_type == I_SLICE) {
    QvsResetRefList(env);
    ResetLtrState(env->pLtr);
    return true;
  }
  const TagEncParamExt* param = env->pParam;
  if (param->bEnableLongTermReference && tid == 0 &&
      env->pLtr->bRecoveredLtrInUse) {
    if (list->uiShortRefs > 0) {
      refs[(*count)++] = list->apShortRefs[0];
      env->pLtr->iLastRecoverFrameNum = env->iFrameNum;
      Qv264Log(env->pLog, kQv264LogInfo,
               "pRef is int32_t !iLastRecoverFrameNum = %d, pRef iFrameNum = "
               "%d,LTR number = %d,",
               env->pLtr->iLastRecoverFrameNum, refs[0]->iFrameNum,
               list->uiLongRefs);
    }
  } else {
    for (int32_t i = 0; i < list->uiShortRefs; ++i) {
      TagPicture* pic = list->apShortRefs[i];
      if (pic->bRefMarked && pic->iPicOrderCnt >= 0 &&
          pic->uiTemporalId <= tid) {
        refs[(*count)++] = pic;
        Qv264Log(env->pLog, kQv264LogDetail,
                 "QvsBuildRefList pCtx->uiTemporalId = %d,pRef->iFrameNum = "
                 "%d,pRef->uiTemporalId = %d",
                 tid, pic->iFrameNum, pic->uiTemporalId);
      }
    }
  }
  *count = std::min(*count, std::max(1, param->iNumRefFrame));
  return *count > 0;
}

void QvsMarkPic(TagRefEnv* env,
                int32_t tid,
                int32_t poc,
                TagRefPicMarking* marking) {
  TagLTRState* ltr = env->pLtr;
  if (env->pParam->bEnableLongTermReference && tid == 0) {
    if (ltr->iLtrMarkCounter >=
            static_cast<int32_t>(env->pParam->iLtrMarkPeriod) &&
        CheckCurMarkFrameNumUsed(env)) {
      ltr->bLtrMarkPending = 1;
      ltr->iLtrMarkCounter = 0;
      for (int32_t& index : ltr->iLtrIndexOfLevel)
        index = ltr->iNextLtrIndex;
    } else {
      ltr->bLtrMarkPending = 0;
    }
  }
  QvsMarkMMCORefInfo(env, poc, marking);
}

void QvsMarkMMCORefInfo(TagRefEnv* env,
                        int32_t poc,
                        TagRefPicMarking* marking) {
  memset(marking->sMmcoRef, 0, sizeof(marking->sMmcoRef));
  marking->uiMmcoCount = 0;
  TagRefList* list = env->pList;
  TagLTRState* ltr = env->pLtr;
  const TagEncParamExt* param = env->pParam;
  if (!param->bEnableLongTermReference || !ltr->bLtrMarkPending)
    return;
  // The next index: with all nine taken, the oldest one's, unless the
  // oldest is the newest acknowledged picture (then the one before it).
  if (list->uiLongRefs >= kMaxLtrIndices) {
    const TagPicture* oldest = list->apLongRefs[kMaxLtrIndices - 1];
    const bool keep =
        *env->pLtrAcked &&
        static_cast<int32_t>(oldest->uiFrameId) == list->iMaxAckedFrameId;
    ltr->iNextLtrIndex =
        list->apLongRefs[keep ? kMaxLtrIndices - 2 : kMaxLtrIndices - 1]
            ->iLtrIndex;
  } else {
    // Indices stay within the maximum the marking allows (0..8): the
    // decoder replaces the picture holding a reused one, as the lists do.
    ltr->iNextLtrIndex = (ltr->iNextLtrIndex + 1) % kMaxLtrIndices;
  }
  // The short-term picture the full buffer drops.
  const int32_t wanted =
      param->iNumRefFrame - std::min<int32_t>(list->uiLongRefs, 9);
  const TagPicture* victim = nullptr;
  int32_t shorts = 0;
  for (int32_t i = 0; i < list->uiRecentRefs; ++i) {
    if (list->apRecentRefs[i]->bLongTermRef)
      continue;
    victim = list->apRecentRefs[i];
    if (++shorts >= wanted)
      break;
  }
  if (!list->bAllLtrIdxUsed) {
    for (int32_t i = 0; i < list->uiLongRefs; ++i) {
      const TagPicture* pic = list->apLongRefs[i];
      if (pic->uiAckState == 1 && pic->iLtrIndex >= 1 &&
          pic->iLtrIndex <= kMaxLtrIndices) {
        list->bLtrIdxUsed[pic->iLtrIndex - 1] = 1;
      }
    }
    list->bAllLtrIdxUsed = static_cast<uint8_t>(
        std::all_of(list->bLtrIdxUsed, list->bLtrIdxUsed + kMaxLtrIndices,
                    [](uint8_t used) { return used != 0; }));
  }
  // The decoder keeps what the marking leaves, so its buffer decides: full
  // when this picture, kept long-term under a new index, would not fit.
  // Its oldest short-term picture goes then (the one a sliding window
  // would drop).
  const bool new_index = !(list->uiDecLongIdx & (1u << ltr->iNextLtrIndex));
  const int32_t held = list->uiDecShorts + std::popcount(list->uiDecLongIdx);
  const bool full = new_index && list->uiDecShorts > 0 &&
                    held + 1 > env->pParam->iNumRefFrame;
  (void)victim;
  if (full) {
    // The victim is named by its picture number relative to this one.
    int32_t d =
        env->iFrameNum - list->aiDecShortFrameNum[list->uiDecShorts - 1];
    if (d < 0)
      d += 1 << env->iLog2MaxFrameNum;
    AddMmco(marking, 4, 0, 0, 8);
    AddMmco(marking, 1, d, 0, 0);
  } else {
    AddMmco(marking, 4, 0, 0, 8);
  }
  (void)poc;
  AddMmco(marking, 6, 0, ltr->iNextLtrIndex, 0);
}

namespace {

// The decoder no longer holds short-term picture `frame_num`: nothing may
// predict from it.
void ForgetShortTerm(TagRefList* list, int32_t frame_num) {
  auto drop = [&](TagPicture** slots, uint8_t* count) {
    for (int32_t i = *count - 1; i >= 0; --i) {
      TagPicture* pic = slots[i];
      if (pic->bLongTermRef || pic->iFrameNum != frame_num)
        continue;
      RemoveAt(slots, count, i);
      if (!InLists(list, pic))
        SetUnref(pic);
    }
  };
  drop(list->apShortRefs, &list->uiShortRefs);
  drop(list->apRecentRefs, &list->uiRecentRefs);
}

}  // namespace

void QvsNoteDecoderMarking(TagRefEnv* env,
                           bool idr,
                           const TagRefPicMarking* m) {
  TagRefList* list = env->pList;
  const int32_t max_frame_num = 1 << env->iLog2MaxFrameNum;
  auto push_short = [&] {
    const int32_t n = std::min<int32_t>(list->uiDecShorts, kRefListSlots - 1);
    memmove(list->aiDecShortFrameNum + 1, list->aiDecShortFrameNum,
            n * sizeof(int32_t));
    list->aiDecShortFrameNum[0] = env->iFrameNum;
    list->uiDecShorts = static_cast<uint8_t>(n + 1);
  };
  if (idr) {
    list->uiDecShorts = 0;
    list->uiDecLongIdx = 0;
    if (m->bLongTermRefFlag)
      list->uiDecLongIdx = 1;
    else
      push_short();
    return;
  }
  if (!m->bAdaptiveRefPicMarkingModeFlag) {
    if (list->uiDecShorts > 0 &&
        list->uiDecShorts + std::popcount(list->uiDecLongIdx) >=
            env->pParam->iNumRefFrame) {
      --list->uiDecShorts;
      ForgetShortTerm(list, list->aiDecShortFrameNum[list->uiDecShorts]);
    }
    push_short();
    return;
  }
  bool long_term = false;
  for (int32_t i = 0; i < m->uiMmcoCount; ++i) {
    const TagMmco& op = m->sMmcoRef[i];
    if (op.iMmcoType == 1) {
      const int32_t fn =
          (env->iFrameNum - op.iDiffOfPicNum + max_frame_num) % max_frame_num;
      for (int32_t k = 0; k < list->uiDecShorts; ++k) {
        if (list->aiDecShortFrameNum[k] != fn)
          continue;
        memmove(list->aiDecShortFrameNum + k, list->aiDecShortFrameNum + k + 1,
                (list->uiDecShorts - k - 1) * sizeof(int32_t));
        --list->uiDecShorts;
        ForgetShortTerm(list, fn);
        break;
      }
    } else if (op.iMmcoType == 4) {
      list->uiDecLongIdx &=
          static_cast<uint16_t>((1u << (op.iMaxLongTermFrameIdx + 1)) - 1);
    } else if (op.iMmcoType == 6) {
      list->uiDecLongIdx |= static_cast<uint16_t>(1u << op.iLongTermFrameIdx);
      long_term = true;
    }
  }
  if (!long_term)
    push_short();
}

void QvsRecordLtrOfLevel(TagRefEnv* env, int32_t tid, bool idr) {
  TagLTRState* ltr = env->pLtr;
  constexpr int32_t kLevels =
      sizeof(ltr->iLtrIndexOfLevel) / sizeof(ltr->iLtrIndexOfLevel[0]);
  if (!env->pParam->bEnableLongTermReference || tid < 0 || tid >= kLevels)
    return;
  // The pending flag is decided on level-0 pictures only.
  if (!idr && !(tid == 0 && ltr->bLtrMarkPending))
    return;
  ltr->iLtrIndexOfLevel[tid] = ltr->iNextLtrIndex;
  ltr->iLastMarkFrameNum = env->iFrameNum;
}

bool QvsUpdateRefList(TagRefEnv* env,
                      TagPicture* rec,
                      uint8_t tid,
                      uint8_t did,
                      int32_t poc,
                      uint32_t frame_id) {
  TagRefList* list = env->pList;
  if (!list || !rec || !list->pRef)
    return false;
  rec->uiTemporalId = tid;
  rec->uiSpatialId = did;
  rec->iFrameNum = env->iFrameNum;
  rec->iPicOrderCnt = poc;
  rec->uiFrameId = frame_id;
  rec->uiAckState = 0;
  rec->bRefMarked = true;
  rec->bLongTermRef = false;
  InsertHead(list->apRecentRefs, &list->uiRecentRefs, rec);
  list->iNewestFrameId =
      std::max(list->iNewestFrameId, static_cast<int64_t>(frame_id));
  return true;
}

bool MoveRefList(TagRefEnv* env) {
  TagRefList* list = env->pList;
  if (!list || !env->pLtr || !list->pRef)
    return false;
  const TagEncParamExt* param = env->pParam;
  const bool ltr_on = param->bEnableLongTermReference;
  TagLTRState* ltr = env->pLtr;
  if (list->uiRecentRefs == 0)
    return list->uiShortRefs > 0;
  TagPicture* head = list->apRecentRefs[0];
  const bool idr = head->bIdrPicture;
  const uint8_t tid = head->uiTemporalId;
  if (!param->bEnableRefCtrl)
    InsertHead(list->apShortRefs, &list->uiShortRefs, head);
  if (idr) {
    if (ltr_on) {
      LTRMarkProcess(env, true);
      ltr->iLtrMarkCounter = 1;
      ltr->iIdrSeen = 1;
    }
    if (param->bEnableRefCtrl &&
        (head->uiAckState == 1 || !param->bOnlyRefReceivedFrm)) {
      InsertHead(list->apShortRefs, &list->uiShortRefs, head);
    }
  } else if (tid == 0) {
    if (ltr_on) {
      LTRMarkProcess(env, false);
      ltr->bRecoveredLtrInUse = 0;
      ++ltr->iLtrMarkCounter;
    }
    if (param->bEnableRefCtrl) {
      UnrefRecentFrom(list, param->iNumRefFrame - 1 - list->uiLongRefs);
      memset(list->apShortRefs, 0, sizeof(list->apShortRefs));
      list->uiShortRefs = 0;
      int32_t skip = 0;
      if (ltr_on && CheckCurDpbBufFull(env)) {
        for (int32_t i = 0; i < list->uiLongRefs && i < list->uiRecentRefs;
             ++i) {
          const TagPicture* lt = list->apLongRefs[i];
          if (lt->uiAckState != 1 &&
              lt->uiFrameId > list->apRecentRefs[i]->uiFrameId) {
            ++skip;
          }
        }
        if (list->uiLongRefs >= kMaxLtrIndices && list->uiRecentRefs > 0 &&
            list->apRecentRefs[0]->uiFrameId < list->apLongRefs[0]->uiFrameId) {
          skip = std::max(skip, 1);
        }
      }
      TagPicture* chosen = nullptr;
      for (int32_t i = 0; i < list->uiRecentRefs - skip; ++i) {
        TagPicture* pic = list->apRecentRefs[i];
        if (pic->uiAckState == 1 || !param->bOnlyRefReceivedFrm) {
          chosen = pic;
          break;
        }
      }
      if (ltr_on) {
        TagPicture* lt = nullptr;
        for (int32_t i = 0; i < list->uiLongRefs; ++i) {
          TagPicture* pic = list->apLongRefs[i];
          if (pic->uiAckState == 1 &&
              (!chosen || pic->iPicOrderCnt > chosen->iPicOrderCnt)) {
            lt = pic;
            break;
          }
        }
        if (!chosen && !lt && list->uiLongRefs > 0)
          lt = list->apLongRefs[0];
        if (lt) {
          chosen = lt;
          ltr->bRecoveredLtrInUse = 1;
        }
      }
      if (chosen)
        InsertHead(list->apShortRefs, &list->uiShortRefs, chosen);
      if (chosen && chosen->uiTemporalId != 0) {
        DeleteSTRFromShortList(list, 0);
        if (!InLists(list, chosen))
          SetUnref(chosen);
      }
    } else {
      while (list->uiRecentRefs > 1) {
        TagPicture* pic = list->apRecentRefs[list->uiRecentRefs - 1];
        DeleteSTRFromTmpList(list, list->uiRecentRefs - 1);
        if (!InLists(list, pic))
          SetUnref(pic);
      }
      while (list->uiShortRefs > 1) {
        TagPicture* pic = list->apShortRefs[list->uiShortRefs - 1];
        DeleteSTRFromShortList(list, list->uiShortRefs - 1);
        if (!InLists(list, pic))
          SetUnref(pic);
      }
      if (list->uiShortRefs > 0 && list->apShortRefs[0]->uiTemporalId != 0)
        DeleteSTRFromShortList(list, 0);
    }
  }
  EndofUpdateRefList(env);
  return list->uiShortRefs > 0;
}

TagPicture* EndofUpdateRefList(TagRefEnv* env) {
  TagRefList* list = env->pList;
  for (int32_t i = 0; i < list->iCount; ++i) {
    TagPicture* pic = list->pRef[i];
    if (!pic->bRefMarked && !InLists(list, pic)) {
      list->pReconTarget = pic;
      return pic;
    }
  }
  if (list->uiShortRefs > 0) {
    TagPicture* pic = list->apShortRefs[list->uiShortRefs - 1];
    DeleteSTRFromShortList(list, list->uiShortRefs - 1);
    for (int32_t i = 0; i < list->uiRecentRefs; ++i) {
      if (list->apRecentRefs[i] == pic) {
        DeleteSTRFromTmpList(list, i);
        break;
      }
    }
    SetUnref(pic);
    list->pReconTarget = pic;
    return pic;
  }
  return nullptr;
}

bool SetRefFlag(TagRefEnv* env, uint32_t frame_id, bool received) {
  if (!env->pList)
    return false;
  TagRefList* list = env->pList;
  bool found = false;
  auto mark = [&](TagPicture* pic) {
    if (!pic->bRefMarked || pic->uiFrameId != frame_id)
      return false;
    pic->uiAckState = received ? 1 : 2;
    if (pic->bLongTermRef && received)
      NoteAckedLtr(env, pic);
    return true;
  };
  for (int32_t i = list->uiRecentRefs - 1; i >= 0; --i) {
    if (mark(list->apRecentRefs[i])) {
      found = true;
      break;
    }
  }
  for (int32_t i = list->uiLongRefs - 1; i >= 0; --i) {
    if (mark(list->apLongRefs[i])) {
      found = true;
      break;
    }
  }
  // Feedback on a frame never coded changes nothing, not even whether
  // acknowledgements have begun; one on a frame an IDR has since dropped
  // still tells that the receiver is there.
  if (!*env->pRefAckStarted &&
      static_cast<int64_t>(frame_id) >= env->pParam->iRefAckStartId &&
      static_cast<int64_t>(frame_id) <= list->iNewestFrameId) {
    *env->pRefAckStarted = true;
  }
  return found;
}

uint32_t AbsDiffPicNumMinus1(int32_t frame_num,
                             int32_t ref_frame_num,
                             int32_t log2_max_frame_num,
                             Qv264Common::TagLogContext* log) {
  int32_t diff = frame_num - ref_frame_num - 1;
  if (diff < 0) {
    Qv264Log(log, kQv264LogWarning,
             "QvsUpdateRefSyntax():::uiAbsDiffPicNumMinus1:%d", diff);
    diff += 1 << log2_max_frame_num;
    Qv264Log(log, kQv264LogWarning,
             "QvsUpdateRefSyntax():::uiAbsDiffPicNumMinus1< 0, update as:%d",
             diff);
  }
  return static_cast<uint32_t>(diff);
}

void QvsUpdateRefSyntax(const TagRefEnv* env,
                        TagPicture* const* refs,
                        int32_t count,
                        bool idr,
                        TagSliceHeader* h) {
  const TagEncParamExt* param = env->pParam;
  int32_t n = 0;
  if (count > 0) {
    const bool long_term =
        refs[0]->bLongTermRef && param->bEnableLongTermReference;
    if (long_term) {
      for (int32_t i = 0; i < count && n < kMaxRefReorderCount - 1; ++i) {
        h->sRefReordering[n].uiReorderingOfPicNumsIdc = 2;
        h->sRefReordering[n++].iLongTermPicNum =
            static_cast<uint16_t>(refs[i]->iLtrIndex);
      }
    } else {
      h->sRefReordering[n].uiReorderingOfPicNumsIdc = 0;
      h->sRefReordering[n++].uiAbsDiffPicNumMinus1 = AbsDiffPicNumMinus1(
          env->iFrameNum, refs[0]->iFrameNum, env->iLog2MaxFrameNum, env->pLog);
    }
  }
  h->sRefReordering[n].uiReorderingOfPicNumsIdc = 3;
  if (idr) {
    h->sRefMarking.bNoOutputOfPriorPicsFlag = false;
    h->sRefMarking.bLongTermRefFlag = param->bEnableLongTermReference;
  } else {
    h->sRefMarking.bAdaptiveRefPicMarkingModeFlag =
        param->bEnableLongTermReference && env->pLtr->bLtrMarkPending;
  }
}

}  // namespace Qv264Enc
