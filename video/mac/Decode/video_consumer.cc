#include "video/mac/Decode/video_consumer.h"

#include <mutex>
#include <utility>

namespace mavel {
namespace video {
namespace {

// Accepts everything and renders nothing; a snapshot answers at once with
// no image.
class DefaultVideoConsumer : public VideoConsumer {
 public:
  void Start() override {}
  void Pause() override {}
  void Resume() override {}
  void Stop(bool clear_last_frame) override {}
  void SetDecoderStrategy(DecoderStrategy strategy) override {}
  void EnableBackgroundDecoding(bool enable) override {}
  void DeliverFrame(std::unique_ptr<VideoFrame> frame) override {}
  void SetDisplayView(ViewHandle view) override {}
  void EnableCustomRender(bool enable,
                          PixelFormat format,
                          BufferType buffer) override {}
  void SetRenderParams(const RenderParams& params) override {}
  uint64_t GetCurrentRenderTimestamp() override { return 0; }
  RangedStats GetStats() override { return RangedStats(); }
  WritableState GetWritableState() override { return kWritableStateUnknown; }
  void SetRenderFreezeThreshold(uint32_t ms) override {}
  void Snapshot(SnapshotSourceType source,
                mav_base::OnceCallback<void(ImageHandle)> callback) override {
    std::move(callback).Run(
        std::make_shared<ObjcWrapper<zy_shim::UIImage>>(nullptr, false));
  }
  void SetScene(ConsumerScene scene) override {}
  void SetServerConfig(const ServerVideoConfig& config) override {}
  void SetHWDecoderDeviceRelatedParams(const std::string& params) override {}

 private:
  ~DefaultVideoConsumer() override = default;
};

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
  // No HEVC decoder on this platform yet.
  DecodeAbility ability;
  ability.rps = 1;
  ability.svc = 1;
  return ability;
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
    consumer = mav_base::MakeRefCounted<DefaultVideoConsumer>();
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
