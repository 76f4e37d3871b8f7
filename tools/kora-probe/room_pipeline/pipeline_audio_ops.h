// The audio ops of `kora-probe pipeline` (local and remote audio, volumes,
// volume reports, audio data, devices) and the lines of the audio
// callbacks; see pipeline_audio_ops.cc. Used on the driver's thread.
#ifndef TOOLS_KORA_PROBE_ROOM_PIPELINE_PIPELINE_AUDIO_OPS_H_
#define TOOLS_KORA_PROBE_ROOM_PIPELINE_PIPELINE_AUDIO_OPS_H_

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "sdk/vexa/internal/vexa_api_types.h"

namespace mavel {
namespace vexa {
class Pipeline;
}  // namespace vexa
}  // namespace mavel

namespace kora_probe {

// Serves the main dispatch queue for the given milliseconds.
using PipelineAudioPump = std::function<void(int ms)>;

// Runs the audio op `name` with its ":"-separated arguments on `pipeline`
// (null while only checking); false when the arguments do not read.
bool RunPipelineAudioOp(const std::string& name,
                        const std::vector<std::string>& args,
                        bool check_only,
                        mavel::vexa::Pipeline* pipeline,
                        const PipelineAudioPump& pump);

// "data POINT frames=N rate=R channels=C" of each data point seen.
std::vector<std::string> PipelineAudioDataLines();

// The callback lines of the audio reports, without their prefix.
std::string VoiceVolumeLine(
    const std::vector<mavel::vexa::internal::VexaVolumeInfo>& volumes,
    uint32_t total);
std::string StatsLine(const mavel::vexa::internal::VexaStatistics& stats);
std::string QualityLine(
    const mavel::vexa::internal::VexaQualityInfo& local,
    const std::vector<mavel::vexa::internal::VexaQualityInfo>& remote);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_PIPELINE_PIPELINE_AUDIO_OPS_H_
