// BeautyInterface: the pipeline's part that the beauty manager facade
// drives. PipelineBeauty, the pipeline's implementation, hands each call to
// the big stream's producer on the pipeline's runner (at once when called
// there); calls arriving after the pipeline is gone are dropped. Any thread.
#ifndef SDK_VEXA_BEAUTY_INTERFACE_H_
#define SDK_VEXA_BEAUTY_INTERFACE_H_

#include <functional>
#include <memory>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "video/capturer/video_producer.h"

namespace mavel {
namespace vexa {

class BeautyInterface {
 public:
  using ImageHandle = video::VideoProducer::ImageHandle;

  virtual ~BeautyInterface() = default;
  virtual void SetBeautyStyle(video::BeautyStyle style) = 0;
  // Levels 0 to 9.
  virtual void SetBeautyLevel(float level) = 0;
  virtual void SetWhitenessLevel(float level) = 0;
  virtual void EnableSharpnessEnhancement(bool enable) = 0;
  virtual void SetRuddyLevel(float level) = 0;
  virtual void SetLUTColorFilter(ImageHandle image) = 0;
  virtual void SetLUTColorFilterStrength(float strength) = 0;
  virtual void SetLUTColorFilter2(ImageHandle left,
                                  float left_strength,
                                  ImageHandle right,
                                  float right_strength,
                                  float left_ratio) = 0;
  virtual void SetGreenScreenFile(const std::string& path) = 0;
};

class PipelineBeauty : public BeautyInterface {
 public:
  // `producer` gives the big stream's producer, or null once the pipeline
  // is gone; called on `runner` only.
  using ProducerGetter =
      std::function<scoped_refptr<video::ScopedVideoProducer>()>;

  PipelineBeauty(scoped_refptr<mav_base::SequencedTaskRunner> runner,
                 ProducerGetter producer);
  ~PipelineBeauty() override;

  void SetBeautyStyle(video::BeautyStyle style) override;
  void SetBeautyLevel(float level) override;
  void SetWhitenessLevel(float level) override;
  void EnableSharpnessEnhancement(bool enable) override;
  void SetRuddyLevel(float level) override;
  void SetLUTColorFilter(ImageHandle image) override;
  void SetLUTColorFilterStrength(float strength) override;
  void SetLUTColorFilter2(ImageHandle left,
                          float left_strength,
                          ImageHandle right,
                          float right_strength,
                          float left_ratio) override;
  void SetGreenScreenFile(const std::string& path) override;

 private:
  void OnProducer(
      std::function<void(video::ScopedVideoProducer* producer)> call);

  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  const ProducerGetter producer_;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_BEAUTY_INTERFACE_H_
