#include "codec/h264_encoder/rec_dump_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "codec/h264_encoder/frame_driver.h"

namespace Qv264Enc {

CQvsRecDumpWriter::~CQvsRecDumpWriter() {
  End();
}

bool CQvsRecDumpWriter::Begin(const TagPicture* pic,
                              const char* file_name,
                              int32_t layer,
                              bool append,
                              const TagQvsSPS* sps) {
  End();
  if (layer > 3 || !pic || !file_name)
    return false;
  char name[kMaxDumpFileName + 16];
  if (file_name[0] == '\0')
    snprintf(name, sizeof(name), "rec%d.yuv", layer);
  else
    snprintf(name, sizeof(name), "%s", file_name);
  fd_ = open(name, O_WRONLY | O_CREAT | (append ? 0 : O_TRUNC), 0666);
  if (fd_ < 0)
    return false;
  base_ = lseek(fd_, 0, SEEK_END);
  if (base_ < 0) {
    End();
    return false;
  }
  pic_ = pic;
  left_ = 0;
  top_ = 0;
  width_ = pic->iWidthInPixel;
  height_ = pic->iHeightInPixel;
  if (sps && sps->bFrameCroppingFlag) {
    left_ = 2 * sps->iFrameCropLeft;
    top_ = 2 * sps->iFrameCropTop;
    width_ -= 2 * (sps->iFrameCropLeft + sps->iFrameCropRight);
    height_ -= 2 * (sps->iFrameCropTop + sps->iFrameCropBottom);
  }
  return true;
}

void CQvsRecDumpWriter::WriteRows(int32_t first_row, int32_t end_row) {
  if (fd_ < 0 || end_row <= first_row)
    return;
  for (int32_t p = 0; p < 3; ++p)
    WritePlaneRows(p, first_row, end_row);
}

void CQvsRecDumpWriter::WritePlaneRows(int32_t plane,
                                       int32_t first_row,
                                       int32_t end_row) {
  const int32_t shift = plane ? 1 : 0;
  const int32_t mb_size = 16 >> shift;
  const int32_t top = top_ >> shift, height = height_ >> shift;
  const int32_t width = width_ >> shift;
  // The band's sample rows inside the dumped area, from its top.
  const int32_t from = std::max(first_row * mb_size - top, 0);
  const int32_t to = std::min(end_row * mb_size - top, height);
  if (to <= from || width <= 0)
    return;
  const size_t luma = static_cast<size_t>(width_) * height_;
  const size_t chroma = static_cast<size_t>(width_ >> 1) * (height_ >> 1);
  const size_t plane_start = plane == 0 ? 0 : luma + (plane - 1) * chroma;
  const size_t bytes = static_cast<size_t>(to - from) * width;
  if (band_.size() < bytes)
    band_.resize(bytes);
  const int32_t stride = pic_->iLineSize[plane];
  const uint8_t* src =
      pic_->pData[plane] + (top + from) * stride + (left_ >> shift);
  for (int32_t y = 0; y < to - from; ++y)
    memcpy(&band_[static_cast<size_t>(y) * width], src + y * stride, width);
  off_t at = base_ + static_cast<off_t>(plane_start +
                                        static_cast<size_t>(from) * width);
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = pwrite(fd_, band_.data() + done, bytes - done, at);
    if (n <= 0)
      return;
    done += static_cast<size_t>(n);
    at += n;
  }
}

void CQvsRecDumpWriter::End() {
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
  pic_ = nullptr;
}

}  // namespace Qv264Enc
