// IriselConfigParser: typed reads of one configuration text, a JSON object
// whose keys are whole names ("tarn.audio.jitterbuffer.min_cache_time": the
// dots belong to the name). Every getter gives nothing without a parsed
// text or for a member of another type. Used under its owner's lock.
#ifndef SDK_COMMON_IRISEL_CONFIG_IRISEL_CONFIG_PARSER_H_
#define SDK_COMMON_IRISEL_CONFIG_IRISEL_CONFIG_PARSER_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/optional.h"
#include "base/values.h"

namespace mavel {

class IriselConfigParser {
 public:
  static constexpr char kBasicUpdateFrequency[] = "basic.update_frequency";
  static constexpr char kDatareportEnable[] = "datareport.enable";
  static constexpr char kDatareportDnsWhitelist[] = "datareport.dns.whitelist";
  static constexpr char kTarnAudioJitterbufferNormalAccelerateFactor[] =
      "tarn.audio.jitterbuffer.normal_accelerate_factor";
  static constexpr char kTarnAudioJitterbufferFastAccelerateFactor[] =
      "tarn.audio.jitterbuffer.fast_accelerate_factor";
  static constexpr char kTarnAudioJitterbufferMinCacheTime[] =
      "tarn.audio.jitterbuffer.min_cache_time";
  static constexpr char kTarnAudioJitterbufferForceUpdateCacheTime[] =
      "tarn.audio.jitterbuffer.force_update_cache_time";
  static constexpr char kTarnAudioJitterbufferMaxCacheTime[] =
      "tarn.audio.jitterbuffer.max_cache_time";
  static constexpr char kTarnAudioJitterbufferBlockThreshold[] =
      "tarn.audio.jitterbuffer.block_threshold";
  static constexpr char kTarnAudioJitterbufferMaxConsumeInterval[] =
      "tarn.audio.jitterbuffer.max_consume_interval";
  static constexpr char kQuorAudioJitterbufferMinCacheTime[] =
      "quor.audio.jitterbuffer.min_cache_time";
  static constexpr char kQuorAudioJitterbufferMaxCacheTime[] =
      "quor.audio.jitterbuffer.max_cache_time";
  static constexpr char kQuorAudioJitterbufferBlockThreshold[] =
      "quor.audio.jitterbuffer.block_threshold";
  static constexpr char kLiveVideoMediaCodecReusing[] =
      "live.video.mediacodec.reusing";
  static constexpr char kLiveAudioHardwareDecoderPlayThreadCostThreshold[] =
      "live.audio.hardware_decoder.play_thread_cost_threshold";

  // The built-in configuration with the given white-list keywords.
  static std::string DefaultConfig(const std::vector<std::string>& whitelist);

  // True when `text` is a JSON object; otherwise nothing is held.
  bool Parser(const std::string& text);
  mav_base::Optional<uint32_t> GetUint32(const std::string& key) const;
  // A boolean, or the integer 0 or 1.
  mav_base::Optional<bool> GetBool(const std::string& key) const;
  mav_base::Optional<double> GetDouble(const std::string& key) const;
  // The string elements of a list, in order.
  mav_base::Optional<std::vector<std::string>> GetStringInfolist(
      const std::string& key) const;

 private:
  const mav_base::Value* Find(const std::string& key) const;

  mav_base::Optional<mav_base::Value> value_;
};

}  // namespace mavel

#endif  // SDK_COMMON_IRISEL_CONFIG_IRISEL_CONFIG_PARSER_H_
