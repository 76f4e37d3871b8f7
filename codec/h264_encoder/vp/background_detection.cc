#include "codec/h264_encoder/vp/background_detection.h"

#include <stdlib.h>

#include <algorithm>
#include <new>

namespace Qv264VP {

namespace {

enum { kLeft, kRight, kTop, kBottom };

}  // namespace

CBackgroundDetection::CBackgroundDetection(uint32_t cpu_flags)
    : IStrategy(METHOD_BACKGROUND_DETECTION, cpu_flags) {}

EResult CBackgroundDetection::Set(int32_t /*method*/, void* in) {
  if (!in)
    return RET_INVALIDPARAM;
  param_ = *static_cast<const SBGDInterface*>(in);
  return RET_SUCCESS;
}

void CBackgroundDetection::GetOUParameters(int32_t units) {
  const SVAACalcResult& res = *param_.pCalcRes;
  for (int32_t i = 0; i < units; ++i) {
    Unit& u = units_[i];
    u.sad = 0;
    int32_t sd = 0, mad = 0, min_mad = 255;
    int32_t sd_max = res.pSumOfDiff8x8[i][0], sd_min = sd_max;
    for (int32_t b = 0; b < 4; ++b) {
      u.sad += res.pSad8x8[i][b];
      sd += res.pSumOfDiff8x8[i][b];
      sd_max = std::max(sd_max, res.pSumOfDiff8x8[i][b]);
      sd_min = std::min(sd_min, res.pSumOfDiff8x8[i][b]);
      mad = std::max<int32_t>(mad, res.pMad8x8[i][b]);
      min_mad = std::min<int32_t>(min_mad, res.pMad8x8[i][b]);
    }
    u.sd = abs(sd);
    u.mad = mad;
    u.min_mad = min_mad;
    u.spread = sd_max - sd_min;
  }
}

void CBackgroundDetection::ForegroundBackgroundDivision(int32_t units) {
  for (int32_t i = 0; i < units; ++i) {
    Unit& u = units_[i];
    u.background = false;
    if (u.mad < 64 && u.sad <= 1023 &&
        (u.spread < 129 || u.sad / 8 >= u.spread)) {
      if (u.sad <= 128)
        u.background = true;
      else if (u.sad < 512)
        u.background = u.sd < 3 * u.sad / 4;
      else
        u.background = 2 * u.sd < u.sad;
    }
  }
}

bool CBackgroundDetection::LumaSaysForeground(const Unit& u,
                                              const Unit* const n[4]) const {
  if (2 * u.min_mad >= u.mad)
    return false;
  int32_t fg_max = 0, bg_max = 0;
  for (int k = 0; k < 4; ++k) {
    if (n[k]->background)
      bg_max = std::max(bg_max, n[k]->mad);
    else
      fg_max = std::max(fg_max, n[k]->mad);
  }
  if (4 * u.min_mad < fg_max)
    return true;
  return 2 * bg_max < u.mad && 3 * fg_max / 2 >= u.mad;
}

bool CBackgroundDetection::ChromaSaysForeground(const SPixMap& cur,
                                                const SPixMap& ref,
                                                int32_t ux,
                                                int32_t uy,
                                                const Unit* const n[4]) const {
  for (int k = kLeft; k <= kBottom; ++k) {
    if (n[k]->background)
      continue;
    for (int plane : {2, 1}) {
      const auto* c = static_cast<const uint8_t*>(cur.pPixel[plane]);
      const auto* r = static_cast<const uint8_t*>(ref.pPixel[plane]);
      const int32_t cs = cur.iStride[plane], rs = ref.iStride[plane];
      int32_t x = 8 * ux, y = 8 * uy, dx = 0, dy = 0;
      switch (k) {
        case kLeft:
          dy = 1;
          break;
        case kRight:
          x += 7, dy = 1;
          break;
        case kTop:
          dx = 1;
          break;
        default:
          y += 7, dx = 1;
          break;
      }
      int32_t sum = 0;
      for (int32_t i = 0; i < 8; ++i) {
        const int32_t px = x + i * dx, py = y + i * dy;
        sum += c[py * cs + px] - r[py * rs + px];
      }
      if (abs(sum) > 32)
        return true;
    }
  }
  return false;
}

void CBackgroundDetection::Dilate(const SPixMap& cur,
                                  const SPixMap& ref,
                                  int32_t mb_w,
                                  int32_t mb_h) {
  int8_t* flags = param_.pBackgroundMbFlag;
  auto neighbours = [&](int32_t x, int32_t y, const Unit* n[4]) {
    const Unit* self = &units_[y * mb_w + x];
    n[kLeft] = x > 0 ? self - 1 : self;
    n[kRight] = x < mb_w - 1 ? self + 1 : self;
    n[kTop] = y > 0 ? self - mb_w : self;
    n[kBottom] = y < mb_h - 1 ? self + mb_w : self;
  };
  for (int32_t y = 0; y < mb_h; ++y) {
    for (int32_t x = 0; x < mb_w; ++x) {
      Unit& u = units_[y * mb_w + x];
      const Unit* n[4];
      neighbours(x, y, n);
      int32_t bg_count = 0, bg_sad = 0;
      for (int k = 0; k < 4; ++k) {
        if (n[k]->background) {
          ++bg_count;
          bg_sad += n[k]->sad;
        }
      }
      if (u.background) {
        if (u.sad > 128) {
          if (bg_count < 2)
            u.background = false;
          else if (bg_count < 4)
            u.background = !(LumaSaysForeground(u, n) ||
                             ChromaSaysForeground(cur, ref, x, y, n));
        }
      } else if (u.spread <= 128 && bg_sad * 3 / 2 >= bg_count * u.sad) {
        if (bg_count == 4) {
          u.background = true;
        } else if ((n[kLeft]->background && n[kRight]->background) ||
                   (n[kTop]->background && n[kBottom]->background)) {
          u.background = !LumaSaysForeground(u, n);
        }
      }
      flags[y * mb_w + x] = u.background ? 1 : 0;
      // A lone background unit above, once its row below is settled,
      // is taken back.
      if (y >= 2 && x > 0 && x < mb_w - 1) {
        Unit& above = units_[(y - 1) * mb_w + x];
        const Unit* an[4];
        neighbours(x, y - 1, an);
        int32_t above_bg = 0;
        for (int k = 0; k < 4; ++k)
          above_bg += an[k]->background ? 1 : 0;
        if (above.background && above.sad > 128 && above_bg <= 1) {
          above.background = false;
          flags[(y - 1) * mb_w + x] = 0;
        }
      }
    }
  }
}

EResult CBackgroundDetection::Process(int32_t /*method*/,
                                      SPixMap* source,
                                      SPixMap* destination,
                                      SProcessParam /*param*/) {
  if (!source || !destination || !param_.pBackgroundMbFlag ||
      !param_.pCalcRes || !param_.pCalcRes->pSad8x8 ||
      !param_.pCalcRes->pSumOfDiff8x8 || !param_.pCalcRes->pMad8x8) {
    return RET_INVALIDPARAM;
  }
  for (int i = 1; i < 3; ++i) {
    if (!source->pPixel[i] || !destination->pPixel[i])
      return RET_INVALIDPARAM;
  }
  const int32_t mb_w = source->sRect.iRectWidth >> 4;
  const int32_t mb_h = source->sRect.iRectHeight >> 4;
  const int32_t units = mb_w * mb_h;
  if (units <= 0)
    return RET_SUCCESS;
  if (static_cast<size_t>(units) > units_.size()) {
    std::vector<Unit> grown;
    // The work array only grows; a failed growth is a failed call.
    try {
      grown.resize(units);
    } catch (const std::bad_alloc&) {
      return RET_INVALIDPARAM;
    }
    units_.swap(grown);
  }
  GetOUParameters(units);
  ForegroundBackgroundDivision(units);
  Dilate(*source, *destination, mb_w, mb_h);
  return RET_SUCCESS;
}

}  // namespace Qv264VP
