#include "sdk/vexa/beauty_interface.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "sdk/vexa/pipeline_api_line.h"

namespace mavel {
namespace vexa {

PipelineBeauty::PipelineBeauty(
    scoped_refptr<mav_base::SequencedTaskRunner> runner,
    ProducerGetter producer)
    : runner_(std::move(runner)), producer_(std::move(producer)) {}

PipelineBeauty::~PipelineBeauty() = default;

void PipelineBeauty::OnProducer(
    std::function<void(video::ScopedVideoProducer* producer)> call) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](ProducerGetter producer,
             std::function<void(video::ScopedVideoProducer*)> call) {
            if (scoped_refptr<video::ScopedVideoProducer> p = producer())
              call(p.get());
          },
          producer_, std::move(call)));
}

void PipelineBeauty::SetBeautyStyle(video::BeautyStyle style) {
  OnProducer(
      [style](video::ScopedVideoProducer* p) { p->SetBeautyStyle(style); });
}

void PipelineBeauty::SetBeautyLevel(float level) {
  OnProducer(
      [level](video::ScopedVideoProducer* p) { p->SetBeautyLevel(level); });
}

void PipelineBeauty::SetWhitenessLevel(float level) {
  OnProducer(
      [level](video::ScopedVideoProducer* p) { p->SetWhitenessLevel(level); });
}

void PipelineBeauty::EnableSharpnessEnhancement(bool enable) {
  OnProducer([enable](video::ScopedVideoProducer* p) {
    p->EnableSharpnessEnhancement(enable);
  });
}

void PipelineBeauty::SetRuddyLevel(float level) {
  OnProducer(
      [level](video::ScopedVideoProducer* p) { p->SetRuddyLevel(level); });
}

void PipelineBeauty::SetLUTColorFilter(ImageHandle image) {
  OnProducer(
      [image](video::ScopedVideoProducer* p) { p->SetLUTColorFilter(image); });
}

void PipelineBeauty::SetLUTColorFilterStrength(float strength) {
  OnProducer([strength](video::ScopedVideoProducer* p) {
    p->SetLUTColorFilterStrength(strength);
  });
}

void PipelineBeauty::SetLUTColorFilter2(ImageHandle left,
                                        float left_strength,
                                        ImageHandle right,
                                        float right_strength,
                                        float left_ratio) {
  OnProducer([=](video::ScopedVideoProducer* p) {
    p->SetLUTColorFilter(left, left_strength, right, right_strength,
                         left_ratio);
  });
}

void PipelineBeauty::SetGreenScreenFile(const std::string& path) {
  OnProducer(
      [path](video::ScopedVideoProducer* p) { p->SetGreenScreenFile(path); });
}

}  // namespace vexa
}  // namespace mavel
