/*
 * Receives audio packets from the ReplayKit app object, wraps the usable ones in a frame and
 * delivers them to a recorder it does not own, then writes the same frame to the audio dump.
 * Packets arrive between start and stop, which add and remove this object under its key. One lock
 * guards the recorder pointer and is held through each delivery.
 */
#include "audio/device/ios/zyc_ios_system_loopback_recorder.h"

#include <stdint.h>

#include "audio/common/audio_dump.h"
#include "audio/device/ios/system_loopback_recorder.h"
#include "base/logging.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {

namespace {

// Whether the extension's packet can be read as 16-bit PCM: a rate and a
// channel count above 0 and whole frames. An empty payload is a frame
// without data.
bool IsUsable(const replayKit::AudioPacket& packet) {
  if (!packet.header)
    return false;
  const replayKit::AudioTypeHeader& header = *packet.header;
  if (header.sample_rate <= 0 || header.channels <= 0)
    return false;
  // Two bytes per sample and channel: stereo gives 4, so 960 bytes pass while 962 leave a
  // remainder of 2 and are refused. The channel check above keeps the divisor from being 0.
  const size_t frame_bytes = static_cast<size_t>(header.channels) * 2;
  return packet.payload.size() % frame_bytes == 0;
}

}  // namespace

// The object's address makes the key differ between instances alive at the same time, so one's
// stop does not remove another.
ZyCIOSSystemLoopBackRecorder::ZyCIOSSystemLoopBackRecorder(
    audio::SystemLoopbackRecorder* recorder,
    const mav_base::TickClock* clock)
    : key_("iOSAudioSystemLoopback-" +
           std::to_string(reinterpret_cast<uintptr_t>(this))),
      recorder_(recorder),
      bad_packet_warning_(kBadPacketWarningIntervalMs, clock) {}

ZyCIOSSystemLoopBackRecorder::~ZyCIOSSystemLoopBackRecorder() = default;

audio::SystemLoopbackRecorder* ZyCIOSSystemLoopBackRecorder::recorder() {
  mav_base::AutoLock lock(lock_);
  return recorder_;
}

void ZyCIOSSystemLoopBackRecorder::setRecorder(
    audio::SystemLoopbackRecorder* recorder) {
  // Waits for a delivery in progress, so once this returns the old recorder gets no more calls
  // from here. The recorder must not call this from inside OnAudioFrame or Clear, as the lock is
  // already held there.
  mav_base::AutoLock lock(lock_);
  recorder_ = recorder;
}

void ZyCIOSSystemLoopBackRecorder::start() {
  // shared_from_this needs an object already owned by a std::shared_ptr, so this cannot be called
  // from the constructor.
  ZyReplayKitApp::sharedInstance()->addDelegateWithKey(key_,
                                                       shared_from_this());
}

void ZyCIOSSystemLoopBackRecorder::stop() {
  ZyReplayKitApp::sharedInstance()->removeDelegateWithKey(key_);
}

void ZyCIOSSystemLoopBackRecorder::onReceiveAudioPacket(
    const replayKit::AudioPacket* packet) {
  if (!packet)
    return;
  audio::AudioFrame frame;
  {
    // Held while the recorder delivers, so that it cannot go meanwhile.
    mav_base::AutoLock lock(lock_);
    // Checked before the packet itself, so a detached recorder causes neither warnings nor dump
    // output.
    if (!recorder_)
      return;
    if (!IsUsable(*packet)) {
      // Rate-limited, as a bad stream could otherwise log for each packet. A missing header is
      // logged as rate 0 and channels 0.
      if (bad_packet_warning_.ShouldGo()) {
        LOG(WARNING) << "Loopback packet dropped: rate="
                     << (packet->header ? packet->header->sample_rate : 0)
                     << " channels="
                     << (packet->header ? packet->header->channels : 0)
                     << " bytes=" << packet->payload.size();
      }
      return;
    }
    frame.SetSampleRate(packet->header->sample_rate);
    frame.SetChannels(packet->header->channels);
    frame.SetTimestampInMs(0);
    // An empty payload still reaches the recorder, as a frame with rate and channels only.
    if (!packet->payload.empty())
      frame.SetData(packet->payload.data(), packet->payload.size());
    recorder_->OnAudioFrame(&frame);
  }
  // Runs after the lock is released, so dumping does not hold up setRecorder.
  audio::AudioDump::Get()->Write(audio::AudioDumpPoint::kLoopbackRawCapture,
                                 &frame);
}

void ZyCIOSSystemLoopBackRecorder::onBroadcastExtStarted() {}

void ZyCIOSSystemLoopBackRecorder::onBroadcastExtPaused() {}

void ZyCIOSSystemLoopBackRecorder::onBroadcastExtResumed() {}

void ZyCIOSSystemLoopBackRecorder::onBroadcastExtFinished() {
  // Observers of this broadcast are added again for the next one.
  mav_base::AutoLock lock(lock_);
  // The pointer is kept, so the next broadcast can deliver without another setRecorder.
  if (recorder_)
    recorder_->Clear();
}

}  // namespace mavel
