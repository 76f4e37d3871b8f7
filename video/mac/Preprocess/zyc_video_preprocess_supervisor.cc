#include "video/mac/Preprocess/zyc_video_preprocess_supervisor.h"

#include "shims/corevideo/cv_pixel_buffer.h"

namespace mavel {

namespace {

bool SameSize(zy_shim::CGSize a, zy_shim::CGSize b) {
  return a.width == b.width && a.height == b.height;
}

bool SameRect(zy_shim::CGRect a, zy_shim::CGRect b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y &&
         SameSize(a.size, b.size);
}

}  // namespace

ZyCVideoPreprocessSupervisor::ZyCVideoPreprocessSupervisor()
    : frameCoords_(std::make_shared<ZyCVideoFrameCoords>()) {}

ZyCVideoPreprocessSupervisor::~ZyCVideoPreprocessSupervisor() = default;

void ZyCVideoPreprocessSupervisor::setBeautyFilterEnabled(bool v) {
  Change(&beautyFilterEnabled_, v);
}
void ZyCVideoPreprocessSupervisor::setLutFilterEnabled(bool v) {
  Change(&lutFilterEnabled_, v);
}
void ZyCVideoPreprocessSupervisor::setCustomFilterEnabled(bool v) {
  Change(&customFilterEnabled_, v);
}
void ZyCVideoPreprocessSupervisor::setRoiRegionTransformFilterEnabled(bool v) {
  Change(&roiRegionTransformFilterEnabled_, v);
}
void ZyCVideoPreprocessSupervisor::setWatermarkFilterEnabled(bool v) {
  Change(&watermarkFilterEnabled_, v);
}
void ZyCVideoPreprocessSupervisor::setInputFormat(uint32_t v) {
  Change(&inputFormat_, v);
}
void ZyCVideoPreprocessSupervisor::setEncoderFeatures(uint64_t v) {
  Change(&encoderFeatures_, v);
}

const std::shared_ptr<ZyCVideoFrameCoords>&
ZyCVideoPreprocessSupervisor::frameCoords() {
  if (!frameCoords_)
    frameCoords_ = std::make_shared<ZyCVideoFrameCoords>();
  return frameCoords_;
}

template <typename Read, typename Set>
void ZyCVideoPreprocessSupervisor::ChangeCoords(Read read, Set set) {
  ZyCVideoFrameCoords* coords = frameCoords().get();
  const auto before = read(*coords);
  set(coords);
  if (!(read(*coords) == before))
    updateStrategy();
}

void ZyCVideoPreprocessSupervisor::setOrientation(uint32_t orientation) {
  ChangeCoords([](const ZyCVideoFrameCoords& c) { return c.orientation(); },
               [&](ZyCVideoFrameCoords* c) { c->setOrientation(orientation); });
}

void ZyCVideoPreprocessSupervisor::setMirrorMode(uint64_t mirrorMode) {
  ChangeCoords([](const ZyCVideoFrameCoords& c) { return c.mirrorMode(); },
               [&](ZyCVideoFrameCoords* c) { c->setMirrorMode(mirrorMode); });
}

void ZyCVideoPreprocessSupervisor::setRotation(uint64_t rotation) {
  ChangeCoords([](const ZyCVideoFrameCoords& c) { return c.rotation(); },
               [&](ZyCVideoFrameCoords* c) { c->setRotation(rotation); });
}

void ZyCVideoPreprocessSupervisor::setFillMode(uint64_t fillMode) {
  ChangeCoords([](const ZyCVideoFrameCoords& c) { return c.fillMode(); },
               [&](ZyCVideoFrameCoords* c) { c->setFillMode(fillMode); });
}

void ZyCVideoPreprocessSupervisor::setViewInLandscape(bool v) {
  ChangeCoords([](const ZyCVideoFrameCoords& c) { return c.viewInLandscape(); },
               [&](ZyCVideoFrameCoords* c) { c->setViewInLandscape(v); });
}

void ZyCVideoPreprocessSupervisor::setCropRect(zy_shim::CGRect cropRect) {
  ZyCVideoFrameCoords* coords = frameCoords().get();
  const zy_shim::CGRect before = coords->cropRect();
  coords->setCropRect(cropRect);
  if (!SameRect(coords->cropRect(), before))
    updateStrategy();
}

void ZyCVideoPreprocessSupervisor::setInputSize(zy_shim::CGSize inputSize) {
  ZyCVideoFrameCoords* coords = frameCoords().get();
  const zy_shim::CGSize before = coords->inputSize();
  coords->setInputSize(inputSize);
  if (!SameSize(coords->inputSize(), before))
    updateStrategy();
}

void ZyCVideoPreprocessSupervisor::setOutputSize(zy_shim::CGSize outputSize) {
  ZyCVideoFrameCoords* coords = frameCoords().get();
  const zy_shim::CGSize before = coords->outputSize();
  coords->setOutputSize(outputSize);
  if (!SameSize(coords->outputSize(), before))
    updateStrategy();
}

bool ZyCVideoPreprocessSupervisor::imageProcessingEnabled() const {
  return beautyFilterEnabled_ || lutFilterEnabled_ || customFilterEnabled_ ||
         roiRegionTransformFilterEnabled_ || watermarkFilterEnabled_;
}

bool ZyCVideoPreprocessSupervisor::canSkipPreprocess() {
  if (swapColorChannels_ || imageProcessingEnabled())
    return false;
  if (inputFormat_ != zy_shim::kCVPixelFormatType_420YpCbCr8Planar)
    return false;
  if (!(encoderFeatures_ & kFeatureTakesPixelBuffer))
    return false;
  ZyCVideoFrameCoords* coords = frameCoords().get();
  if (coords->isIdentical())
    return true;
  return coords->isTrimScaling() && (encoderFeatures_ & kFeatureCropsAndScales);
}

void ZyCVideoPreprocessSupervisor::updateStrategy() {
  const bool skip = canSkipPreprocess();
  if (skip == skipPreprocess_)
    return;
  skipPreprocess_ = skip;
  if (std::shared_ptr<ZyCVideoPreprocessSupervisorDelegate> delegate =
          delegate_.lock()) {
    delegate->preprocessSupervisorDidUpdateStrategy();
  }
}

}  // namespace mavel
