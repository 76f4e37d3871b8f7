// ZyEVideoFormat: the pixel-format code of platform frames, pools and
// filters. The values are stored and exchanged; keep them.
#ifndef VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_VIDEO_FORMAT_H_
#define VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_VIDEO_FORMAT_H_

namespace mavel {

enum ZyEVideoFormat : int {
  ZyEVideoFormatUnknown = 0,
  ZyEVideoFormatNV12FullRange = 1,
  ZyEVideoFormatNV12VideoRange = 2,
  ZyEVideoFormatI420FullRange = 3,
  ZyEVideoFormatI420VideoRange = 4,
  ZyEVideoFormatBGRA = 5,
  ZyEVideoFormatRGBA = 6,
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_VIDEO_FORMAT_H_
