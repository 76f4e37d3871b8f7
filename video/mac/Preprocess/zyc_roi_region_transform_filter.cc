#include "video/mac/Preprocess/zyc_roi_region_transform_filter.h"

#include <math.h>

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

namespace mavel {

namespace {

// A double truncated toward zero and held to [lo, hi]; NaN gives lo.
int64_t TruncClamp(double v, int64_t lo, int64_t hi) {
  if (!(v > static_cast<double>(lo)))
    return lo;
  if (!(v < static_cast<double>(hi)))
    return hi;
  return static_cast<int64_t>(v);
}

// Rounded to single precision, as the encoder side scales.
double SingleScale(double to, double from) {
  return static_cast<float>(to / from);
}

}  // namespace

video::RoiConfigInfo ZyCVideoRoiConfigInfo::ToEncoderEntry() const {
  video::RoiConfigInfo out;
  out.strength = static_cast<uint8_t>(std::clamp(roiStrength, 0, 255));
  if (isEmpty())
    return out;
  constexpr int64_t kMaxSide = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMaxOrigin = std::numeric_limits<uint32_t>::max();
  const int64_t x0 = TruncClamp(roiRect.origin.x, -kMaxSide, kMaxOrigin);
  const int64_t y0 = TruncClamp(roiRect.origin.y, -kMaxSide, kMaxOrigin);
  int64_t w = TruncClamp(roiRect.size.width, 0, kMaxSide);
  int64_t h = TruncClamp(roiRect.size.height, 0, kMaxSide);
  // A region reaching left of or above the picture keeps its inside part.
  if (x0 < 0)
    w = std::max<int64_t>(0, w + x0);
  if (y0 < 0)
    h = std::max<int64_t>(0, h + y0);
  if (w == 0 || h == 0)
    return out;
  out.x = static_cast<uint32_t>(std::max<int64_t>(0, x0));
  out.y = static_cast<uint32_t>(std::max<int64_t>(0, y0));
  out.width = static_cast<int32_t>(w);
  out.height = static_cast<int32_t>(h);
  return out;
}

ZyCRoiRegionTransformFilter::ZyCRoiRegionTransformFilter(
    std::shared_ptr<ZyCDispatchQueue> queue)
    : frameCoords_(std::make_shared<ZyCVideoFrameCoords>()),
      queue_(std::move(queue)) {}

ZyCRoiRegionTransformFilter::~ZyCRoiRegionTransformFilter() = default;

void ZyCRoiRegionTransformFilter::setRoiConfig(
    std::vector<ZyCVideoRoiConfigInfo> roiConfigArray) {
  std::weak_ptr<ZyIVideoBindable> weak = weak_from_this();
  if (!queue_ || weak.expired()) {
    // Not yet shared (or no queue): nobody else can see the list.
    roiConfigArray_ = std::move(roiConfigArray);
    return;
  }
  auto store = [weak, list = std::move(roiConfigArray)]() mutable {
    if (std::shared_ptr<ZyIVideoBindable> self = weak.lock()) {
      static_cast<ZyCRoiRegionTransformFilter*>(self.get())->roiConfigArray_ =
          std::move(list);
    }
  };
  queue_->runOnQueueOrAsync(std::move(store));
}

ZyCVideoRoiConfigInfo ZyCRoiRegionTransformFilter::calculateRoiRegion(
    const ZyCVideoRoiConfigInfo& entry) {
  ZyCVideoRoiConfigInfo out;
  out.roiStrength = entry.roiStrength;
  const ZyCSize in = inputSize_.value_or(ZyCSize{});
  const ZyCSize to = outputSize_.value_or(in);
  if (!(in.width > 0 && in.height > 0 && to.width > 0 && to.height > 0))
    return out;
  const uint64_t q = frameCoords_ ? frameCoords_->rotation() % 4 : 0;
  const bool mirrored = frameCoords_ && frameCoords_->mirrorMode() == 1;
  const bool quarterTurn = q == 1 || q == 3;

  // The part of the input the encoded picture shows: of the output's
  // ratio, or of the turned output's for a quarter turn.
  const zy_shim::CGRect v =
      ZyCAspectFitRect(quarterTurn ? zy_shim::CGSize{to.height, to.width}
                                   : zy_shim::CGSize{to.width, to.height},
                       zy_shim::CGRectMake(0, 0, in.width, in.height));
  const zy_shim::CGRect& r = entry.roiRect;
  const double left = std::max(r.origin.x, v.origin.x);
  const double top = std::max(r.origin.y, v.origin.y);
  const double right =
      std::min(r.origin.x + r.size.width, v.origin.x + v.size.width);
  const double bottom =
      std::min(r.origin.y + r.size.height, v.origin.y + v.size.height);
  if (!(right > left) || !(bottom > top))
    return out;

  double x = left - v.origin.x;
  double y = top - v.origin.y;
  double w = right - left;
  double h = bottom - top;
  const double vw = v.size.width;
  const double vh = v.size.height;
  if (mirrored)
    x = vw - (x + w);
  switch (q) {
    case 1:
      std::tie(x, y, w, h) = std::make_tuple(vh - (y + h), x, h, w);
      break;
    case 2:
      x = vw - (x + w);
      y = vh - (y + h);
      break;
    case 3:
      std::tie(x, y, w, h) = std::make_tuple(y, vw - (x + w), h, w);
      break;
    default:
      break;
  }
  // The turned part has the output's ratio; it is scaled to the output
  // whatever the sizes, since its sides are the input's exchanged.
  double sx = 1;
  double sy = 1;
  if (quarterTurn) {
    sx = SingleScale(to.width, vh);
    sy = SingleScale(to.height, vw);
  } else if (in.width != to.width || in.height != to.height) {
    sx = SingleScale(to.width, vw);
    sy = SingleScale(to.height, vh);
  }
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 2;
  const int64_t ox = TruncClamp(x * sx, 0, kMax);
  const int64_t oy = TruncClamp(y * sy, 0, kMax);
  const int64_t ow = TruncClamp(w * sx, 0, kMax);
  const int64_t oh = TruncClamp(h * sy, 0, kMax);
  out.roiRect =
      zy_shim::CGRectMake(static_cast<double>(ox), static_cast<double>(oy),
                          static_cast<double>(ow), static_cast<double>(oh));
  return out;
}

std::vector<ZyCVideoRoiConfigInfo>
ZyCRoiRegionTransformFilter::transformRoiConfigArray() {
  if (roiConfigArray_.empty() || shouldSkipRoiRegionTransform_)
    return roiConfigArray_;
  std::vector<ZyCVideoRoiConfigInfo> mapped;
  mapped.reserve(roiConfigArray_.size());
  for (const ZyCVideoRoiConfigInfo& entry : roiConfigArray_)
    mapped.push_back(calculateRoiRegion(entry));
  return mapped;
}

void ZyCRoiRegionTransformFilter::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  if (!frame)
    return;
  inputSize_ = ZyCSize{static_cast<double>(frame->width()),
                       static_cast<double>(frame->height())};
  std::vector<video::RoiConfigInfo> entries;
  for (const ZyCVideoRoiConfigInfo& entry : transformRoiConfigArray())
    entries.push_back(entry.ToEncoderEntry());

  std::shared_ptr<ZyCVideoFrame> output;
  const std::shared_ptr<ZyCVideoTextureFrame>& texture = frame->textureData();
  if (frame->type() == ZyEVideoFrameTypeTexture && texture &&
      texture->frameBuffer()) {
    output = ZyCVideoFrame::initWithFrameBuffer(texture->frameBuffer(),
                                                frame->pts());
  } else if (frame->pixelBuffer()) {
    output =
        ZyCVideoFrame::initWithPixelBuffer(frame->pixelBuffer(), frame->pts());
  }
  if (!output) {
    // Nothing to wrap a new frame around: the list goes on this one.
    frame->setRoiConfigArray(std::move(entries));
    if (onComplete)
      onComplete(frame, nullptr);
    return;
  }
  output->setOrientation(frame->orientation());
  output->setMetaData(frame->metaData());
  output->setRoiConfigArray(std::move(entries));
  if (onComplete)
    onComplete(output, nullptr);
}

}  // namespace mavel
