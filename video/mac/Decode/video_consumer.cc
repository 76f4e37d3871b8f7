#include "video/mac/Decode/video_consumer.h"

#include <mutex>
#include <utility>

#include "video/common/video_consumer_impl.h"
#include "video/decoder/video_decoder_decider.h"
#include "video/mac/Decode/zyc_video_decoder_supervisor.h"

namespace mavel {
namespace video {
namespace {

std::mutex& FactoryMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

ScopedVideoConsumer::Factory& FactoryLocked() {
  static ScopedVideoConsumer::Factory* factory =
      new ScopedVideoConsumer::Factory;
  return *factory;
}

}  // namespace

// static
DecodeAbility VideoConsumer::GetDecodeAbility() {
  DecodeAbility ability;
  ability.rps = 1;
  ability.hevc = (ZyCVideoDecoderSupervisor::supportsHevc() ||
                  VideoConsumerImpl::ExternalDecoderFactory())
                     ? 1
                     : 0;
  ability.svc = 1;
  return ability;
}

// static
void VideoConsumer::SetCustomDecoderFactory(
    std::unique_ptr<DecoderFactory> factory) {
  std::shared_ptr<DecoderFactory> shared(std::move(factory));
  VideoConsumerImpl::SetExternalDecoderFactory(shared);
  VideoDecoderControllerV2::SetExternalDecoderFactory(shared);
}

// static
scoped_refptr<ScopedVideoConsumer> ScopedVideoConsumer::Create(
    std::shared_ptr<VideoConsumer::Client> client,
    ConsumerExtraParams* params) {
  Factory factory;
  {
    std::lock_guard<std::mutex> lock(FactoryMutex());
    factory = FactoryLocked();
  }
  scoped_refptr<VideoConsumer> consumer;
  if (factory)
    consumer = factory(std::move(client), params);
  if (!consumer)
    consumer =
        mav_base::MakeRefCounted<VideoConsumerImpl>(std::move(client), params);
  return mav_base::MakeRefCounted<ScopedVideoConsumer>(std::move(consumer));
}

// static
void ScopedVideoConsumer::SetFactoryForTesting(Factory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  FactoryLocked() = std::move(factory);
}

ScopedVideoConsumer::ScopedVideoConsumer(scoped_refptr<VideoConsumer> consumer)
    : consumer_(std::move(consumer)) {}

ScopedVideoConsumer::~ScopedVideoConsumer() = default;

}  // namespace video
}  // namespace mavel
