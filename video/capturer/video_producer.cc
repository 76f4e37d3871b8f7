#include "video/capturer/video_producer.h"

#include <mutex>
#include <utility>

#include "base/memory/scoped_refptr.h"
#include "video/common/video_producer_impl.h"
#include "video/mac/Capture/zyc_video_producer.h"

namespace mavel {
namespace video {

namespace {

std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}

ScopedVideoProducer::Factory& FactorySlot() {
  static ScopedVideoProducer::Factory factory;
  return factory;
}

}  // namespace

// static
uint32_t VideoProducer::GetEncodeAbility() {
  return ZyCVideoProducer::encodeAbility();
}

void VideoProducer::Snapshot(SnapshotSourceType source,
                             std::function<void(ImageHandle)> callback) {
  if (callback)
    callback(nullptr);
}

// static
scoped_refptr<ScopedVideoProducer> ScopedVideoProducer::Create(
    std::shared_ptr<Client> client,
    ProducerExtraParams* extra) {
  Factory factory;
  {
    std::lock_guard<std::mutex> hold(FactoryLock());
    factory = FactorySlot();
  }
  if (factory)
    return factory(std::move(client), extra ? *extra : ProducerExtraParams());
  return mav_base::MakeRefCounted<VideoProducerImpl>(std::move(client));
}

// static
void ScopedVideoProducer::SetFactoryForTesting(Factory factory) {
  std::lock_guard<std::mutex> hold(FactoryLock());
  FactorySlot() = std::move(factory);
}

}  // namespace video
}  // namespace mavel
