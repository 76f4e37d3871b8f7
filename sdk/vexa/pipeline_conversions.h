// Conversions between the room API's values, the room engine's, the video
// frame model's, the audio engine's and the log settings', each a fixed
// table with a default for every value outside it; and the builder of the
// monitor events the pipeline and its media streams report. Pure functions
// (CreateEventReport reads the clocks); any thread.
#ifndef SDK_VEXA_PIPELINE_CONVERSIONS_H_
#define SDK_VEXA_PIPELINE_CONVERSIONS_H_

#include <stdint.h>

#include <string>

#include "base/optional.h"
#include "common_audio/base/audio_value_texts.h"
#include "mavel_base/core/encode_params.h"
#include "mavel_base/log/log_setting.h"
#include "sdk/vexa/internal/vexa_api_types.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stream_output_status.h"
#include "vexa/internal/stream_type.h"

namespace mavel {
namespace vexa {

// Small video 1, custom data custom, sub video sub; else the main stream.
video::VideoStreamType ToVideoStreamType(::vexa::StreamType type);
// Small 1 and sub 2 keep their numbers; else the main stream.
video::VideoStreamType ToVideoStreamType(internal::VexaVideoStreamType type);
// Small 1 and sub 2 keep their numbers; else the big stream.
internal::VexaVideoStreamType ToVexaStreamType(video::VideoStreamType type);
// Small video small, custom data custom, sub video sub; else big.
internal::VexaVideoStreamType ToVexaStreamType(::vexa::StreamType type);
// Big, small, sub and custom to the engine's stream types; else 0.
::vexa::StreamType TransferVexaVideoStreamType(
    internal::VexaVideoStreamType type);
// Speech, default and music keep their numbers; else unknown.
audio::AudioQuality VexaAudioQualityToAudioQuality(
    internal::VexaAudioQuality quality);
// Live, audio call and voice chat room keep their numbers; else video call.
audio::AppScene VexaAppSceneToAppScene(internal::VexaAppScene scene);
// The API's seven levels onto the engine's six; else info.
LogSetting::LogLevel TransferVexaLogLevel(internal::VexaLogLevel level);
// Clear stays clear; anything else is smooth.
::vexa::internal::VideoQosPreference TransferVexaVideoQosPreference(
    internal::VexaVideoQosPreference preference);
// Loading and playing swap their numbers; else stopped.
internal::VexaAVStatusType ToVexaAVStatusType(
    ::vexa::StreamOutputStatus::Status status);
// The API's reason for a remote stream's change to `status`.
internal::VexaAVStatusChangeReason ToVexaAVStatusChangeReason(
    ::vexa::StreamOutputStatus::Status status,
    ::vexa::StreamOutputStatus::StatusChangeReason reason);

// The room engine's name of a stream type in API lines.
const char* EngineStreamTypeName(::vexa::StreamType type);

// A monitor event stamped with the network time in ms since 1970, or with
// the wall clock while the time service has none; the stream type goes in
// the report's value.
::vexa::EventReport CreateEventReport(uint32_t id,
                                      const std::string& text,
                                      mav_base::Optional<uint32_t> first,
                                      mav_base::Optional<uint32_t> second,
                                      ::vexa::StreamType stream_type);

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_PIPELINE_CONVERSIONS_H_
