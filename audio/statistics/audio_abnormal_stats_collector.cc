/*
 * Runs captured frames through a detector built for the current mode and passes the resulting bits
 * to the statistics. A change of mode or checks marks the detector as outdated through
 * initialized_, and the next UpdateStats builds the replacement, so detectors are made on the
 * thread that delivers frames. One lock covers these changes and the whole processing of a frame.
 */
#include "audio/statistics/audio_abnormal_stats_collector.h"

#include <utility>

#include "audio/device/ios/audio_device_model.h"
#include "base/logging.h"

namespace mavel {
namespace audio {

AudioAbnormalStatsCollector::AudioAbnormalStatsCollector(
    StatsCollector* stats_collector)
    : AudioAbnormalStatsCollector(stats_collector,
                                  IsLowPerformanceDevice(),
                                  &AudioAbnormalDetectorInterface::Create) {}

AudioAbnormalStatsCollector::AudioAbnormalStatsCollector(
    StatsCollector* stats_collector,
    bool low_performance_device,
    DetectorFactory factory)
    : stats_collector_(stats_collector),
      low_performance_device_(low_performance_device),
      factory_(std::move(factory)) {}

AudioAbnormalStatsCollector::~AudioAbnormalStatsCollector() = default;

void AudioAbnormalStatsCollector::SetServerConfig(
    const ServerAudioConfig& config) {
  const int32_t mode = config.common.enable_device_abnormal_detection;
  mav_base::AutoLock lock(lock_);
  // A repeated configuration does not restart the detector, and a sample-lost check already turned
  // off in mode 2 stays off.
  if (mode == mode_)
    return;
  mode_ = mode;
  initialized_ = false;
  sample_lost_check_enabled_ = mode != 0;
}

void AudioAbnormalStatsCollector::Reset() {
  mav_base::AutoLock lock(lock_);
  detector_.reset();
  initialized_ = false;
  sample_lost_check_enabled_ = false;
  mode_ = kModeNotConfigured;
}

void AudioAbnormalStatsCollector::DisableSampleLostCheck() {
  mav_base::AutoLock lock(lock_);
  if (!sample_lost_check_enabled_)
    return;
  sample_lost_check_enabled_ = false;
  // The checks are handed to the factory when a detector is made, so dropping one takes a new
  // detector.
  initialized_ = false;
}

uint32_t AudioAbnormalStatsCollector::UpdateStats(const AudioFrame* frame) {
  mav_base::AutoLock lock(lock_);
  if (!initialized_)
    RebuildDetector();
  if (!detector_ || !frame)
    return 0;
  // The detector only reads the bytes; its signature predates const.
  detector_->Process(const_cast<uint8_t*>(frame->GetData()),
                     static_cast<int>(frame->GetSize()), frame->GetSampleRate(),
                     frame->GetChannels());
  const uint32_t flags = detector_->GetCurrentCaptureDetectionState();
  // Called with lock_ held, and the statistics take their own lock inside, so they must not call
  // back into this class under that lock.
  if (stats_collector_)
    stats_collector_->UpdateAbnormalDetectStats(flags);
  return flags;
}

void AudioAbnormalStatsCollector::RebuildDetector() {
  // Set first, so a mode or device without a detector is settled once and not retried on every
  // frame; UpdateStats then returns 0.
  initialized_ = true;
  detector_.reset();
  if (low_performance_device_)
    return;
  switch (mode_) {
    case kModeNotConfigured:
      detector_ = factory_(true, true, false);
      break;
    case kModeSampleLostAlways:
      LOG(INFO) << "Reset abnormal detector with sample lost check always "
                   "enabled";
      detector_ = factory_(true, true, true);
      break;
    case kModeSampleLostSwitchable:
      LOG(INFO) << "Reset abnormal detector with sample lost check "
                << (sample_lost_check_enabled_ ? "enabled" : "disabled");
      detector_ = factory_(true, true, sample_lost_check_enabled_);
      break;
    default:
      break;
  }
}

}  // namespace audio
}  // namespace mavel
