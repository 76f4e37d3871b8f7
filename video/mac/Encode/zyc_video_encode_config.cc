#include "video/mac/Encode/zyc_video_encode_config.h"

namespace mavel {

namespace {

// Stores `value` into `field`; true when it differed.
template <typename T, typename V>
bool Assign(T* field, const V& value) {
  const T next = static_cast<T>(value);
  if (*field == next)
    return false;
  *field = next;
  return true;
}

}  // namespace

ZyCVideoEncodeConfig::ZyCVideoEncodeConfig() = default;
ZyCVideoEncodeConfig::~ZyCVideoEncodeConfig() = default;

bool ZyCVideoEncodeConfig::enablesBFrame() const {
  mav_base::AutoLock hold(lock_);
  return enablesBFrame_;
}

void ZyCVideoEncodeConfig::setEnablesBFrame(bool value) {
  mav_base::AutoLock hold(lock_);
  enablesBFrame_ = value;
}

bool ZyCVideoEncodeConfig::realtime() const {
  mav_base::AutoLock hold(lock_);
  return realtime_;
}

void ZyCVideoEncodeConfig::setRealtime(bool value) {
  mav_base::AutoLock hold(lock_);
  realtime_ = value;
}

bool ZyCVideoEncodeConfig::isAnnexB() const {
  mav_base::AutoLock hold(lock_);
  return isAnnexB_;
}

void ZyCVideoEncodeConfig::setIsAnnexB(bool value) {
  mav_base::AutoLock hold(lock_);
  isAnnexB_ = value;
}

bool ZyCVideoEncodeConfig::unlimitedGop() const {
  mav_base::AutoLock hold(lock_);
  return unlimitedGop_;
}

void ZyCVideoEncodeConfig::setUnlimitedGop(bool value) {
  mav_base::AutoLock hold(lock_);
  unlimitedGop_ = value;
}

bool ZyCVideoEncodeConfig::enablesRps() const {
  mav_base::AutoLock hold(lock_);
  return enablesRps_;
}

void ZyCVideoEncodeConfig::setEnablesRps(bool value) {
  mav_base::AutoLock hold(lock_);
  enablesRps_ = value;
}

bool ZyCVideoEncodeConfig::enablesSvc() const {
  mav_base::AutoLock hold(lock_);
  return enablesSvc_;
}

void ZyCVideoEncodeConfig::setEnablesSvc(bool value) {
  mav_base::AutoLock hold(lock_);
  enablesSvc_ = value;
}

bool ZyCVideoEncodeConfig::enablesRoi() const {
  mav_base::AutoLock hold(lock_);
  return enablesRoi_;
}

void ZyCVideoEncodeConfig::setEnablesRoi(bool value) {
  mav_base::AutoLock hold(lock_);
  enablesRoi_ = value;
}

bool ZyCVideoEncodeConfig::enablesTranscoding() const {
  mav_base::AutoLock hold(lock_);
  return enablesTranscoding_;
}

void ZyCVideoEncodeConfig::setEnablesTranscoding(bool value) {
  mav_base::AutoLock hold(lock_);
  enablesTranscoding_ = value;
}

int32_t ZyCVideoEncodeConfig::strategy() const {
  mav_base::AutoLock hold(lock_);
  return strategy_;
}

void ZyCVideoEncodeConfig::setStrategy(int32_t value) {
  mav_base::AutoLock hold(lock_);
  strategy_ = value;
}

int32_t ZyCVideoEncodeConfig::rcMethod() const {
  mav_base::AutoLock hold(lock_);
  return rcMethod_;
}

void ZyCVideoEncodeConfig::setRcMethod(int32_t value) {
  mav_base::AutoLock hold(lock_);
  rcMethod_ = value;
}

int32_t ZyCVideoEncodeConfig::encodeUsage() const {
  mav_base::AutoLock hold(lock_);
  return encodeUsage_;
}

void ZyCVideoEncodeConfig::setEncodeUsage(int32_t value) {
  mav_base::AutoLock hold(lock_);
  encodeUsage_ = value;
}

int64_t ZyCVideoEncodeConfig::frameRate() const {
  mav_base::AutoLock hold(lock_);
  return frameRate_;
}

void ZyCVideoEncodeConfig::setFrameRate(int64_t value) {
  mav_base::AutoLock hold(lock_);
  frameRate_ = value;
}

int64_t ZyCVideoEncodeConfig::bitrate() const {
  mav_base::AutoLock hold(lock_);
  return bitrate_;
}

void ZyCVideoEncodeConfig::setBitrate(int64_t value) {
  mav_base::AutoLock hold(lock_);
  bitrate_ = value;
}

int64_t ZyCVideoEncodeConfig::gop() const {
  mav_base::AutoLock hold(lock_);
  return gop_;
}

void ZyCVideoEncodeConfig::setGop(int64_t value) {
  mav_base::AutoLock hold(lock_);
  gop_ = value;
}

int64_t ZyCVideoEncodeConfig::minQP() const {
  mav_base::AutoLock hold(lock_);
  return minQP_;
}

void ZyCVideoEncodeConfig::setMinQP(int64_t value) {
  mav_base::AutoLock hold(lock_);
  minQP_ = value;
}

int64_t ZyCVideoEncodeConfig::maxQP() const {
  mav_base::AutoLock hold(lock_);
  return maxQP_;
}

void ZyCVideoEncodeConfig::setMaxQP(int64_t value) {
  mav_base::AutoLock hold(lock_);
  maxQP_ = value;
}

int64_t ZyCVideoEncodeConfig::idrFrameRate() const {
  mav_base::AutoLock hold(lock_);
  return idrFrameRate_;
}

void ZyCVideoEncodeConfig::setIdrFrameRate(int64_t value) {
  mav_base::AutoLock hold(lock_);
  idrFrameRate_ = value;
}

int64_t ZyCVideoEncodeConfig::baseFrameIndex() const {
  mav_base::AutoLock hold(lock_);
  return baseFrameIndex_;
}

void ZyCVideoEncodeConfig::setBaseFrameIndex(int64_t value) {
  mav_base::AutoLock hold(lock_);
  baseFrameIndex_ = value;
}

int64_t ZyCVideoEncodeConfig::baseGopIndex() const {
  mav_base::AutoLock hold(lock_);
  return baseGopIndex_;
}

void ZyCVideoEncodeConfig::setBaseGopIndex(int64_t value) {
  mav_base::AutoLock hold(lock_);
  baseGopIndex_ = value;
}

ZyCSize ZyCVideoEncodeConfig::resolution() const {
  mav_base::AutoLock hold(lock_);
  return resolution_;
}

void ZyCVideoEncodeConfig::setResolution(ZyCSize value) {
  mav_base::AutoLock hold(lock_);
  resolution_ = value;
}

bool ZyCVideoEncodeConfig::updateRestartNeededParams(
    const video::EncodeParams& params) {
  mav_base::AutoLock hold(lock_);
  bool changed = false;
  if (params.width.has_value() && params.height.has_value()) {
    changed |= Assign(&resolution_,
                      ZyCSize{static_cast<double>(params.width.value()),
                              static_cast<double>(params.height.value())});
  }
  if (params.rc_method.has_value())
    changed |= Assign(&rcMethod_, params.rc_method.value());
  if (params.enables_b_frame.has_value())
    changed |= Assign(&enablesBFrame_, params.enables_b_frame.value());
  if (params.realtime.has_value())
    changed |= Assign(&realtime_, params.realtime.value());
  if (params.annexb.has_value())
    changed |= Assign(&isAnnexB_, params.annexb.value());
  if (params.gop.has_value())
    changed |= Assign(&gop_, params.gop.value());
  if (params.min_qp.has_value())
    changed |= Assign(&minQP_, params.min_qp.value());
  if (params.max_qp.has_value())
    changed |= Assign(&maxQP_, params.max_qp.value());
  if (params.base_frame_index.has_value())
    changed |= Assign(&baseFrameIndex_, params.base_frame_index.value());
  if (params.base_gop_index.has_value())
    changed |= Assign(&baseGopIndex_, params.base_gop_index.value());
  if (params.reference_strategy.has_value()) {
    const int32_t strategy = params.reference_strategy.value();
    changed |= Assign(&enablesRps_, strategy == video::kReferenceStrategyRps);
    changed |= Assign(&unlimitedGop_,
                      strategy == video::kReferenceStrategyUnlimitedGop);
    changed |= Assign(&enablesSvc_, strategy == video::kReferenceStrategySvc);
  }
  return changed;
}

video::VideoEncodeParams ZyCVideoEncodeConfig::buildEncodeParams() const {
  mav_base::AutoLock hold(lock_);
  video::VideoEncodeParams params;
  params.width = static_cast<int32_t>(resolution_.width);
  params.height = static_cast<int32_t>(resolution_.height);
  params.fps = static_cast<uint32_t>(frameRate_);
  params.bitrate = static_cast<uint32_t>(bitrate_);
  params.unlimited_gop = unlimitedGop_;
  // The record keeps its own key-frame interval otherwise.
  if (unlimitedGop_)
    params.gop = 0x7fffffff;
  params.min_qp = static_cast<uint32_t>(minQP_);
  params.max_qp = static_cast<uint32_t>(maxQP_);
  params.enables_rps = enablesRps_;
  params.base_gop_index = static_cast<uint32_t>(baseGopIndex_);
  params.base_frame_index = static_cast<uint32_t>(baseFrameIndex_);
  params.annexb = isAnnexB_;
  params.encode_usage = encodeUsage_;
  params.enables_roi = enablesRoi_;
  params.enables_svc = enablesSvc_;
  params.enables_b_frame = enablesBFrame_;
  return params;
}

}  // namespace mavel
