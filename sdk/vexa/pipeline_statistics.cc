// Pipeline: statistics, network quality and the audio device's statistics
// handed to the engine.
#include "sdk/vexa/vexa_pipeline.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <span>
#include <utility>

#include "audio/audio_callback_interface.h"
#include "audio/audio_engine.h"
#include "audio/dsp_processing/audio_dsp_config_manager.h"
#include "audio/dsp_processing/audio_spatial_effector_interface.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/location.h"
#include "common_audio/data_callback/pcm_format.h"
#include "mavel_base/cdn_config/cdn_config_dec_key.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/thread_manager.h"
#include "mavel_base/dump/dump_writer.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/log/log_setting.h"
#include "mavel_base/system/system_info.h"
#include "sdk/common/manager/audio_effect_manager.h"
#include "sdk/vexa/experimental_api_invoker.h"
#include "sdk/vexa/media/audio_custom_track.h"
#include "sdk/vexa/media/audio_quality_manager.h"
#include "sdk/vexa/media/local_audio_manager.h"
#include "sdk/vexa/media/local_video_manager.h"
#include "sdk/vexa/media/remote_audio_manager.h"
#include "sdk/vexa/media/remote_video_manager.h"
#include "sdk/vexa/pipeline_api_line.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "sdk/vexa/pipeline_local_video.h"
#include "sdk/vexa/pipeline_notification_receiver.h"
#include "sdk/vexa/pipeline_remote_video.h"
#include "sdk/vexa/vexa_dashboard_manager.h"
#include "sdk/vexa/vexa_server_config_storage_helper.h"
#include "vexa/internal/publish_records.h"
#include "vexa/internal/vexa_conversions.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/mixed_transcoding/mixed_transcoding_config.h"
#include "vexa/stats/channel_stats.h"

namespace mavel {
namespace vexa {

// static
internal::VexaStatistics Pipeline::ToVexaStatistics(
    const ::vexa::VexaStats& stats) {
  // The two records keep their scalars in different orders: copied by
  // meaning, never by position.
  internal::VexaStatistics out;
  // The loss, CPU and round-trip figures apply to the whole connection; the per-stream figures
  // follow in the two loops below. A field added to the engine's record stays out of the client's
  // record until a line for it is added here.
  out.up_loss = stats.up_loss;
  out.down_loss = stats.down_loss;
  out.app_cpu = stats.app_cpu;
  out.system_cpu = stats.system_cpu;
  out.rtt = stats.rtt;
  out.gateway_rtt = stats.gateway_rtt;
  out.received_bytes = stats.received_bytes;
  out.sent_bytes = stats.sent_bytes;
  for (const ::vexa::VexaRemoteStats& in : stats.remote_stats) {
    internal::VexaRemoteStatistics r;
    r.user_id = in.user_id;
    r.audio_packet_loss = in.audio_packet_loss;
    r.video_packet_loss = in.video_packet_loss;
    r.width = in.width;
    r.height = in.height;
    r.frame_rate = in.frame_rate;
    r.video_bitrate = in.video_bitrate;
    r.audio_sample_rate = in.audio_sample_rate;
    r.audio_bitrate = in.audio_bitrate;
    r.jitter_buffer_delay = in.jitter_buffer_delay;
    // This is the one pair in the remote copy whose two names differ, so a search for either name
    // alone misses the other side.
    r.point2point_delay = in.point_to_point_delay;
    r.audio_total_block_time = in.audio_total_block_time;
    r.audio_block_rate = in.audio_block_rate;
    r.video_total_block_time = in.video_total_block_time;
    r.video_block_rate = in.video_block_rate;
    r.remote_network_uplink_loss = in.remote_network_uplink_loss;
    r.remote_network_rtt = in.remote_network_rtt;
    // ToVexaStreamType takes the engine's enum, so the stored value is cast to that enum first.
    // The cast checks no range; a number outside the enum reaches the conversion as it is.
    r.stream_type =
        ToVexaStreamType(static_cast<::vexa::StreamType>(in.stream_type));
    out.remote_statistics.push_back(std::move(r));
  }
  for (const ::vexa::VexaLocalStats& in : stats.local_stats) {
    internal::VexaLocalStatistics l;
    l.width = in.width;
    l.height = in.height;
    l.frame_rate = in.frame_rate;
    l.video_bitrate = in.video_bitrate;
    l.audio_sample_rate = in.audio_sample_rate;
    l.audio_bitrate = in.audio_bitrate;
    l.stream_type =
        ToVexaStreamType(static_cast<::vexa::StreamType>(in.stream_type));
    // The lowest flagged fault wins.
    const uint32_t flags = in.audio_capture_flags;
    // The bits are tested from the lowest up and the result is a small code, not the bit's own
    // value. Flags 6 (bits 2 and 4) give 2, flags 4 give 3, and 0 or only higher bits such as 8
    // give 0.
    l.audio_capture_state = (flags & 1)   ? 1
                            : (flags & 2) ? 2
                            : (flags & 4) ? 3
                                          : 0;
    out.local_statistics.push_back(l);
  }
  return out;
}

// static
::vexa::AudioDeviceStats Pipeline::ToAudioDeviceStats(
    const audio::AudioStats& stats) {
  // The test asks whether a value is present, not whether it is nonzero, so a measured 0 is still
  // passed on as a value. Only a missing one becomes the default OptU32. A negative number would
  // wrap in the cast: -1 turns into 4294967295.
  auto optional = [](const std::optional<int32_t>& value) {
    return value ? ::vexa::OptU32(static_cast<uint32_t>(*value))
                 : ::vexa::OptU32();
  };
  ::vexa::AudioDeviceStats out;
  // The slots have no names, so the index is the whole agreement with the engine: swapping two
  // lines would still compile and would report one figure as another. Slots 0 to 4 are filled on
  // every call, while 5 to 7 depend on what the audio engine supplied.
  out.values[0] = static_cast<uint32_t>(stats.capture_energy);
  out.values[1] = static_cast<uint32_t>(stats.playout_energy);
  out.values[2] = static_cast<uint32_t>(stats.capture_health_ms);
  out.values[3] = static_cast<uint32_t>(stats.playout_health_ms);
  out.values[4] = static_cast<uint32_t>(stats.playout_buffer_ms);
  out.values[5] = optional(stats.abnormal_detect_flags);
  out.values[6] = optional(stats.echo_leak_count);
  out.values[7] = optional(stats.dsp_reset_count);
  return out;
}

// The conversion runs here, while the arguments of BindOnce are evaluated, so the queued task owns
// a finished record and never reads the engine's stats after this method has returned.
void Pipeline::OnStatsCollected(const ::vexa::VexaStats& stats) {
  PostToClients(mav_base::BindOnce(
      [](internal::VexaStatistics statistics, PipelineClientWrapper* w) {
        w->OnStatsCollected(statistics);
      },
      ToVexaStatistics(stats)));
  // The dashboard takes the engine's own record, not the converted one, and is called directly on
  // this thread. The clients are served from their queue, so neither can count on having seen a
  // report before the other.
  dashboard_manager_->SetStatus(stats);
}

::vexa::AudioDeviceStats Pipeline::GetAudioDeviceStats() {
  // Taking the snapshot starts the engine's next measuring period.
  return ToAudioDeviceStats(audio_engine_->GetStats());
}

// The list goes on undivided and in the engine's own type. Clients receive a local entry and a
// remote list, and that split is not made here.
void Pipeline::OnNetworkQuality(
    const std::vector<::vexa::VexaQualityInfo>& quality) {
  // The argument is bound by value because the caller's list is only borrowed for the length of
  // this call, and the task runs later.
  PostToClients(mav_base::BindOnce(
      [](std::vector<::vexa::VexaQualityInfo> quality,
         PipelineClientWrapper* w) { w->OnNetworkQuality(quality); },
      quality));
}

}  // namespace vexa
}  // namespace mavel
