#include "codec/h264_encoder/vp/scroll_detection.h"

#include <string.h>

#include <algorithm>

namespace Qv264VP {

namespace {

constexpr int32_t kMaxSearchRows = 512;
constexpr int32_t kCheckRows = 25;
constexpr int32_t kQuickCompareBytes = 12;

// A line worth testing has detail: more than three values, or two or
// three values that change more than three times along it.
bool HasDetail(const uint8_t* line, int32_t width) {
  bool seen[256] = {};
  int32_t values = 0, changes = 0;
  for (int32_t x = 0; x < width; ++x) {
    if (!seen[line[x]]) {
      seen[line[x]] = true;
      ++values;
    }
    if (x && line[x] != line[x - 1])
      ++changes;
  }
  return values > 3 || (values >= 2 && changes > 3);
}

bool SameLine(const uint8_t* a, const uint8_t* b, int32_t width) {
  const int32_t quick = std::min(width, kQuickCompareBytes);
  return memcmp(a, b, quick) == 0 &&
         memcmp(a + quick, b + quick, width - quick) == 0;
}

}  // namespace

CScrollDetection::CScrollDetection(uint32_t cpu_flags)
    : IStrategy(METHOD_SCROLL_DETECTION, cpu_flags) {}

EResult CScrollDetection::Get(int32_t /*method*/, void* out) {
  if (!out)
    return RET_INVALIDPARAM;
  *static_cast<SScrollDetectionParam*>(out) = param_;
  return RET_SUCCESS;
}

EResult CScrollDetection::Set(int32_t /*method*/, void* in) {
  if (!in)
    return RET_INVALIDPARAM;
  param_ = *static_cast<const SScrollDetectionParam*>(in);
  return RET_SUCCESS;
}

bool CScrollDetection::DetectInRegion(const SPixMap& cur,
                                      const SPixMap& ref,
                                      int32_t top,
                                      int32_t left,
                                      int32_t width,
                                      int32_t height) {
  const int32_t pic_w = cur.sRect.iRectWidth;
  const int32_t pic_h = cur.sRect.iRectHeight;
  const int32_t bottom = std::min(pic_h, top + height);
  top = std::max(0, top);
  left = std::max(0, left);
  width = std::min(width, pic_w - left);
  if (width <= 0 || bottom - top <= 0)
    return false;
  const auto* c = static_cast<const uint8_t*>(cur.pPixel[0]) + left;
  const auto* r = static_cast<const uint8_t*>(ref.pPixel[0]) + left;
  const int32_t cs = cur.iStride[0], rs = ref.iStride[0];
  // The test line: the region's middle row, or the nearest with detail.
  const int32_t mid = (top + bottom) / 2;
  int32_t test = -1;
  for (int32_t d = 0; test < 0 && (mid - d >= top || mid + d < bottom); ++d) {
    if (mid + d < bottom && HasDetail(c + (mid + d) * cs, width))
      test = mid + d;
    else if (d && mid - d >= top && HasDetail(c + (mid - d) * cs, width))
      test = mid - d;
  }
  if (test < 0)
    return false;
  for (int32_t d = 1; d <= kMaxSearchRows; ++d) {
    for (int32_t row : {test - d, test + d}) {
      if (row < 0 || row >= pic_h ||
          !SameLine(c + test * cs, r + row * rs, width)) {
        continue;
      }
      bool confirmed = true;
      for (int32_t k = -kCheckRows; confirmed && k <= kCheckRows; ++k) {
        const int32_t cy = test + k, ry = row + k;
        if (!k || cy < top || cy >= bottom || ry < 0 || ry >= pic_h)
          continue;
        confirmed = SameLine(c + cy * cs, r + ry * rs, width);
      }
      if (confirmed) {
        param_.iScrollMvX = 0;
        param_.iScrollMvY = row - test;
        param_.bScrollDetectFlag = 1;
        return true;
      }
    }
  }
  return false;
}

EResult CScrollDetection::Process(int32_t /*method*/,
                                  SPixMap* source,
                                  SPixMap* destination,
                                  SProcessParam /*param*/) {
  if (!source || !destination || !source->pPixel[0] ||
      !destination->pPixel[0]) {
    return RET_INVALIDPARAM;
  }
  const int32_t w = source->sRect.iRectWidth;
  const int32_t h = source->sRect.iRectHeight;
  if (destination->sRect.iRectWidth != w ||
      destination->sRect.iRectHeight != h) {
    return RET_INVALIDPARAM;
  }
  param_.bScrollDetectFlag = 0;
  param_.iScrollMvX = 0;
  param_.iScrollMvY = 0;
  if (param_.bMaskInfoAvailable) {
    const int32_t left = param_.iMaskLeft + param_.iMaskWidth / 4;
    if (param_.iMaskHeight > 50 && param_.iMaskWidth >= 102 && left >= 0) {
      DetectInRegion(*source, *destination, param_.iMaskTop, left,
                     param_.iMaskWidth / 2, param_.iMaskHeight);
    }
    return RET_SUCCESS;
  }
  const int32_t border = h / 16;
  const int32_t c = w - 2 * border;
  const int32_t region_w = c / 6;
  const int32_t region_h = 7 * h / 8;
  for (int32_t row = 0; row < 3; ++row) {
    for (int32_t col = 0; col < 3; ++col) {
      const int32_t x = border + c / 12 + (c / 3) * col;
      const int32_t y = -7 * h / 48 + (5 * h / 24) * row;
      if (DetectInRegion(*source, *destination, y, x, region_w, region_h))
        return RET_SUCCESS;
    }
  }
  return RET_SUCCESS;
}

}  // namespace Qv264VP
