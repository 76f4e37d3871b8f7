// ZyCVideoRoiConfigInfo: one region of interest as the application gives
// it: a rectangle in pixels of the picture and the strength of its QP
// offset. A rectangle of zero width or height means no region (a mapped
// region that fell outside the encoded picture keeps its place that way).
//
// A plain value; any thread.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_VIDEO_ROI_CONFIG_INFO_H_
#define VIDEO_MAC_PREPROCESS_ZYC_VIDEO_ROI_CONFIG_INFO_H_

#include <stdint.h>

#include "shims/uikit/cg_geometry.h"
#include "video/common/video_defines.h"

namespace mavel {

struct ZyCVideoRoiConfigInfo {
  int32_t roiStrength = 0;
  zy_shim::CGRect roiRect;

  bool isEmpty() const {
    return !(roiRect.size.width > 0) || !(roiRect.size.height > 0);
  }
  // The encoder's form: the rectangle truncated to whole pixels and held
  // to the field ranges (a negative origin becomes 0, shrinking the
  // region), the strength held to 0..255; empty stays empty.
  video::RoiConfigInfo ToEncoderEntry() const;
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_VIDEO_ROI_CONFIG_INFO_H_
