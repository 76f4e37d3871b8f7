#include "sdk/live/common/audio/live_audio_config.h"

#include <string.h>

#include <algorithm>

namespace mavel {
namespace live {

namespace {

using Key = IIriselConfigService::TopLevelKey;

struct NamedKey {
  const char* name;
  Key key;
};

constexpr NamedKey kKeys[] = {
    {kTarnNormalAccelerateFactorKey,
     IIriselConfigService::kTarnAudioJitterbufferNormalAccelerateFactor},
    {kTarnFastAccelerateFactorKey,
     IIriselConfigService::kTarnAudioJitterbufferFastAccelerateFactor},
    {kTarnForceUpdateCacheTimeKey,
     IIriselConfigService::kTarnAudioJitterbufferForceUpdateCacheTime},
    {kTarnMinCacheTimeKey,
     IIriselConfigService::kTarnAudioJitterbufferMinCacheTime},
    {kTarnMaxCacheTimeKey,
     IIriselConfigService::kTarnAudioJitterbufferMaxCacheTime},
    {kTarnBlockThresholdKey,
     IIriselConfigService::kTarnAudioJitterbufferBlockThreshold},
    {kTarnMaxConsumeIntervalKey,
     IIriselConfigService::kTarnAudioJitterbufferMaxConsumeInterval},
    {kQuorMinCacheTimeKey,
     IIriselConfigService::kQuorAudioJitterbufferMinCacheTime},
    {kQuorMaxCacheTimeKey,
     IIriselConfigService::kQuorAudioJitterbufferMaxCacheTime},
    {kQuorBlockThresholdKey,
     IIriselConfigService::kQuorAudioJitterbufferBlockThreshold},
    {kPlayThreadCostThresholdKey,
     IIriselConfigService::kLiveAudioHardwareDecoderPlayThreadCostThreshold},
};

// Values above int32 range are cut rather than wrapped negative.
void ReadInt(IIriselConfigService* config, Key key, int32_t* value) {
  const mav_base::Optional<uint32_t> v = config->GetUint32(key);
  if (v.has_value())
    *value = static_cast<int32_t>(std::min<uint32_t>(*v, INT32_MAX));
}

void ReadFloat(IIriselConfigService* config, Key key, float* value) {
  const mav_base::Optional<double> v = config->GetDouble(key);
  if (v.has_value())
    *value = static_cast<float>(*v);
}

}  // namespace

bool LookupLiveAudioConfigKey(const std::string& name, Key* key) {
  for (const NamedKey& k : kKeys) {
    if (name == k.name) {
      *key = k.key;
      return true;
    }
  }
  return false;
}

void ApplyNormalBufferConfig(IIriselConfigService* config,
                             NormalBufferTuning* tuning) {
  if (!config)
    return;
  ReadInt(config, IIriselConfigService::kTarnAudioJitterbufferBlockThreshold,
          &tuning->block_threshold_ms);
  ReadInt(config,
          IIriselConfigService::kTarnAudioJitterbufferMaxConsumeInterval,
          &tuning->max_consume_interval_ms);
  tuning->max_consume_interval_ms =
      std::clamp(tuning->max_consume_interval_ms, 200, 5000);
  ReadFloat(config,
            IIriselConfigService::kTarnAudioJitterbufferFastAccelerateFactor,
            &tuning->fast_speed_rate);
  ReadFloat(config,
            IIriselConfigService::kTarnAudioJitterbufferNormalAccelerateFactor,
            &tuning->normal_speed_rate);
  const mav_base::Optional<bool> force = config->GetBool(
      IIriselConfigService::kTarnAudioJitterbufferForceUpdateCacheTime);
  if (force.has_value() && *force) {
    ReadInt(config, IIriselConfigService::kTarnAudioJitterbufferMinCacheTime,
            &tuning->min_cache_ms);
    ReadInt(config, IIriselConfigService::kTarnAudioJitterbufferMaxCacheTime,
            &tuning->max_cache_ms);
  }
}

void ApplyLowLatencyBufferConfig(IIriselConfigService* config,
                                 LowLatencyBufferTuning* tuning) {
  if (!config)
    return;
  ReadInt(config, IIriselConfigService::kQuorAudioJitterbufferBlockThreshold,
          &tuning->block_threshold_ms);
  ReadInt(config, IIriselConfigService::kQuorAudioJitterbufferMinCacheTime,
          &tuning->min_cache_ms);
  ReadInt(config, IIriselConfigService::kQuorAudioJitterbufferMaxCacheTime,
          &tuning->max_cache_ms);
}

int32_t ReadPlayThreadCostThreshold(IIriselConfigService* config) {
  int32_t threshold = 1700;
  if (config) {
    ReadInt(
        config,
        IIriselConfigService::kLiveAudioHardwareDecoderPlayThreadCostThreshold,
        &threshold);
  }
  return threshold;
}

}  // namespace live
}  // namespace mavel
