#include "video/decoder/video_decoder_decider.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace mavel {
namespace video {
namespace {

std::atomic<bool> g_hevc_software{false};

std::mutex& Mutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// Both live until the process ends.
std::shared_ptr<DecoderFactory>& FactoryLocked() {
  static auto* factory = new std::shared_ptr<DecoderFactory>;
  return *factory;
}

std::shared_ptr<const VideoDecoderDecider::DeviceDecoderAbility>&
AbilityLocked() {
  static auto* ability =
      new std::shared_ptr<const VideoDecoderDecider::DeviceDecoderAbility>;
  return *ability;
}

}  // namespace

// static
void VideoDecoderDecider::SetHEVCSoftwareDecoderSupported(bool supported) {
  g_hevc_software.store(supported);
}

// static
bool VideoDecoderDecider::IsHEVCSoftwareDecoderSupported() {
  return g_hevc_software.load();
}

// static
std::shared_ptr<const VideoDecoderDecider::DeviceDecoderAbility>
VideoDecoderDecider::GetDeviceDecoderAbility() {
  std::lock_guard<std::mutex> lock(Mutex());
  return AbilityLocked();
}

// static
void VideoDecoderFactory2::SetCustomDecoderFactory(
    std::shared_ptr<DecoderFactory> factory) {
  std::lock_guard<std::mutex> lock(Mutex());
  FactoryLocked() = std::move(factory);
}

// static
std::shared_ptr<DecoderFactory>
VideoDecoderFactory2::GetCustomDecoderFactory() {
  std::lock_guard<std::mutex> lock(Mutex());
  return FactoryLocked();
}

// static
void VideoDecoderControllerV2::SetExternalDecoderFactory(
    std::shared_ptr<DecoderFactory> factory) {
  VideoDecoderDecider::SetHEVCSoftwareDecoderSupported(factory != nullptr);
  VideoDecoderFactory2::SetCustomDecoderFactory(std::move(factory));
}

}  // namespace video
}  // namespace mavel
