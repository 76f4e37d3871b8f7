// IIriselConfigService: the process-wide source of the remote configuration
// for the live player's jitter buffers, decoders and reporters. Each getter
// answers at once from the configuration held in memory (the last one
// fetched, kept in a file across restarts, or the built-in default) and, when
// the refresh time has come, posts a fetch. Getters may be called on any
// thread.
#ifndef SDK_COMMON_IRISEL_CONFIG_IIRISEL_CONFIG_SERVICE_H_
#define SDK_COMMON_IRISEL_CONFIG_IIRISEL_CONFIG_SERVICE_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/optional.h"

namespace mavel {

class IIriselConfigService {
 public:
  // Each key is served by one getter; the others give nothing for it.
  enum TopLevelKey : int {
    kBasicUpdateFrequency = 0,                         // GetUint32
    kDatareportEnable = 1,                             // GetBool
    kDatareportDnsWhitelist = 2,                       // GetStringInfoList
    kTarnAudioJitterbufferNormalAccelerateFactor = 3,  // GetDouble
    kTarnAudioJitterbufferFastAccelerateFactor = 4,    // GetDouble
    kTarnAudioJitterbufferMinCacheTime = 5,            // GetUint32
    kTarnAudioJitterbufferForceUpdateCacheTime = 6,    // GetBool
    kTarnAudioJitterbufferMaxCacheTime = 7,            // GetUint32
    kTarnAudioJitterbufferBlockThreshold = 8,          // GetUint32
    kTarnAudioJitterbufferMaxConsumeInterval = 9,      // GetUint32
    kQuorAudioJitterbufferMinCacheTime = 10,           // GetUint32
    kQuorAudioJitterbufferMaxCacheTime = 11,           // GetUint32
    kQuorAudioJitterbufferBlockThreshold = 12,         // GetUint32
    kLiveVideoMediaCodecReusing = 14,                  // GetUint32
    kLiveAudioHardwareDecoderPlayThreadCostThreshold = 15,  // GetUint32
  };

  // The process-wide service, made on first use and never destroyed.
  static IIriselConfigService* GetInstance();

  virtual ~IIriselConfigService() = default;
  // Empty for the process-wide instance, which no shared pointer owns.
  virtual std::shared_ptr<IIriselConfigService> QueryInterface() = 0;
  // Does nothing: the service starts when it is made.
  virtual void Initialize() = 0;
  virtual mav_base::Optional<bool> GetBool(TopLevelKey key) = 0;
  virtual mav_base::Optional<double> GetDouble(TopLevelKey key) = 0;
  virtual mav_base::Optional<uint32_t> GetUint32(TopLevelKey key) = 0;
  // Empty when absent.
  virtual std::vector<std::string> GetStringInfoList(TopLevelKey key) = 0;
};

}  // namespace mavel

#endif  // SDK_COMMON_IRISEL_CONFIG_IIRISEL_CONFIG_SERVICE_H_
