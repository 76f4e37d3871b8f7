#include "codec/h264_encoder/slice_settings.h"

namespace Qv264Enc {

namespace {

// Rows of one rate-control group: 2 up to 30 macroblocks wide, else 4.
int32_t GomRows(int32_t mb_width) {
  return mb_width <= 30 ? 2 : 4;
}

}  // namespace

bool CheckFixedSliceNumMultiSliceSetting(int32_t mb_num,
                                         SSliceArgument* argument) {
  if (!argument)
    return false;
  const uint32_t n = argument->uiSliceNum;
  if (n == 0 || n > static_cast<uint32_t>(kMaxSlicesNum) || mb_num <= 0)
    return false;
  const int32_t each = mb_num / static_cast<int32_t>(n);
  const int32_t last = mb_num - each * static_cast<int32_t>(n - 1);
  for (uint32_t i = 0; i + 1 < n; ++i)
    argument->uiSliceMbNum[i] = static_cast<uint32_t>(each);
  argument->uiSliceMbNum[n - 1] = static_cast<uint32_t>(last);
  return each > 0 && last > 0;
}

bool CheckRowMbMultiSliceSetting(int32_t mb_width, SSliceArgument* argument) {
  if (!argument || mb_width <= 0)
    return false;
  const uint32_t n = argument->uiSliceNum;
  if (n == 0 || n > static_cast<uint32_t>(kMaxSlicesNum))
    return false;
  for (uint32_t i = 0; i < n; ++i)
    argument->uiSliceMbNum[i] = static_cast<uint32_t>(mb_width);
  return true;
}

bool CheckRasterMultiSliceSetting(int32_t mb_num, SSliceArgument* argument) {
  if (!argument || mb_num <= 0)
    return false;
  int64_t sum = 0;
  int used = 0;
  while (used < kMaxSlicesNum && argument->uiSliceMbNum[used] > 0 &&
         sum < mb_num) {
    sum += argument->uiSliceMbNum[used];
    ++used;
  }
  if (sum > mb_num) {
    argument->uiSliceMbNum[used - 1] -= static_cast<uint32_t>(sum - mb_num);
  } else if (sum < mb_num) {
    if (used >= kMaxSlicesNum)
      return false;
    argument->uiSliceMbNum[used] = static_cast<uint32_t>(mb_num - sum);
    ++used;
  }
  argument->uiSliceNum = static_cast<uint32_t>(used);
  return true;
}

bool GomValidCheckSliceNum(int32_t mb_width,
                           int32_t mb_height,
                           uint32_t* slice_num) {
  if (!slice_num)
    return false;
  const uint32_t start = *slice_num;
  const int64_t gom = GomRows(mb_width);
  uint32_t n = start;
  while (n > 1 && static_cast<int64_t>(n) * gom > mb_height) {
    if (n <= 2)
      n = 1;
    else
      n = (n % 2) ? n - 1 : n - 2;
  }
  *slice_num = n;
  return n == start;
}

bool GomValidCheckSliceMbNum(int32_t mb_width,
                             int32_t mb_height,
                             SSliceArgument* argument) {
  if (!argument || mb_width <= 0 || mb_height <= 0)
    return false;
  const uint32_t n = argument->uiSliceNum;
  if (n == 0 || n > static_cast<uint32_t>(kMaxSlicesNum))
    return false;
  const int64_t total = static_cast<int64_t>(mb_width) * mb_height;
  const int64_t gom_mbs = static_cast<int64_t>(GomRows(mb_width)) * mb_width;
  const int64_t average = total / n;
  int64_t left = total;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    int64_t size = (average + gom_mbs / 2) / gom_mbs * gom_mbs;
    if (size < gom_mbs)
      size = gom_mbs;
    const int64_t most =
        (left - gom_mbs * static_cast<int64_t>(n - 1 - i)) / gom_mbs * gom_mbs;
    if (size > most)
      size = most;
    if (size <= 0 || size >= left)
      return false;
    argument->uiSliceMbNum[i] = static_cast<uint32_t>(size);
    left -= size;
  }
  if (left < gom_mbs)
    return false;
  argument->uiSliceMbNum[n - 1] = static_cast<uint32_t>(left);
  return true;
}

}  // namespace Qv264Enc
