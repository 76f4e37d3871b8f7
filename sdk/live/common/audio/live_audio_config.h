// The remote-configuration keys that tune the live audio buffers and the
// live audio decoder controller, with the readers that apply them. A key
// the service does not hold leaves the value already set. Plain
// functions: any thread, as the service's getters are.
#ifndef SDK_LIVE_COMMON_AUDIO_LIVE_AUDIO_CONFIG_H_
#define SDK_LIVE_COMMON_AUDIO_LIVE_AUDIO_CONFIG_H_

#include <stdint.h>

#include <string>

#include "sdk/common/irisel_config/iirisel_config_service.h"

namespace mavel {
namespace live {

constexpr char kTarnNormalAccelerateFactorKey[] =
    "tarn.audio.jitterbuffer.normal_accelerate_factor";
constexpr char kTarnFastAccelerateFactorKey[] =
    "tarn.audio.jitterbuffer.fast_accelerate_factor";
constexpr char kTarnForceUpdateCacheTimeKey[] =
    "tarn.audio.jitterbuffer.force_update_cache_time";
constexpr char kTarnMinCacheTimeKey[] =
    "tarn.audio.jitterbuffer.min_cache_time";
constexpr char kTarnMaxCacheTimeKey[] =
    "tarn.audio.jitterbuffer.max_cache_time";
constexpr char kTarnBlockThresholdKey[] =
    "tarn.audio.jitterbuffer.block_threshold";
constexpr char kTarnMaxConsumeIntervalKey[] =
    "tarn.audio.jitterbuffer.max_consume_interval";
constexpr char kQuorMinCacheTimeKey[] =
    "quor.audio.jitterbuffer.min_cache_time";
constexpr char kQuorMaxCacheTimeKey[] =
    "quor.audio.jitterbuffer.max_cache_time";
constexpr char kQuorBlockThresholdKey[] =
    "quor.audio.jitterbuffer.block_threshold";
constexpr char kPlayThreadCostThresholdKey[] =
    "live.audio.hardware_decoder.play_thread_cost_threshold";

// The service's key for one of the names above; false for another name.
bool LookupLiveAudioConfigKey(const std::string& name,
                              IIriselConfigService::TopLevelKey* key);

// What the remote configuration may change in the normal buffer.
struct NormalBufferTuning {
  int32_t min_cache_ms = 1000;
  int32_t max_cache_ms = 5000;
  int32_t block_threshold_ms = 800;
  int32_t max_consume_interval_ms = 500;
  float fast_speed_rate = 1.1f;
  float normal_speed_rate = 1.02f;
};

// The longest pause between reads is kept within [200, 5000] ms; the
// cache limits change only when the force-update key is present and true.
void ApplyNormalBufferConfig(IIriselConfigService* config,
                             NormalBufferTuning* tuning);

// What the remote configuration may change in the low-latency buffer.
struct LowLatencyBufferTuning {
  int32_t min_cache_ms = 500;
  int32_t max_cache_ms = 1500;
  int32_t block_threshold_ms = 50;
};

void ApplyLowLatencyBufferConfig(IIriselConfigService* config,
                                 LowLatencyBufferTuning* tuning);

// The playout-thread cost (ms) from which the hardware decoder counts as
// too slow; 1700 when the key is absent.
int32_t ReadPlayThreadCostThreshold(IIriselConfigService* config);

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_AUDIO_LIVE_AUDIO_CONFIG_H_
