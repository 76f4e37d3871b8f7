// StaticConfigService: a configuration service that answers only from the
// values set on it and never fetches. For tools and tests that run the
// live buffers without the remote configuration. Set values before
// handing it out; the getters then only read.
#ifndef SDK_LIVE_COMMON_AUDIO_STATIC_CONFIG_SERVICE_H_
#define SDK_LIVE_COMMON_AUDIO_STATIC_CONFIG_SERVICE_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/common/irisel_config/iirisel_config_service.h"

namespace mavel {
namespace live {

class StaticConfigService : public IIriselConfigService {
 public:
  StaticConfigService();
  ~StaticConfigService() override;

  void SetBool(TopLevelKey key, bool value) { bools_[key] = value; }
  void SetDouble(TopLevelKey key, double value) { doubles_[key] = value; }
  void SetUint32(TopLevelKey key, uint32_t value) { uints_[key] = value; }
  // "name=value" for a live audio key: true/false, a number; false for an
  // unknown name or a value that does not parse.
  bool SetFromText(const std::string& assignment);

  // IIriselConfigService:
  std::shared_ptr<IIriselConfigService> QueryInterface() override;
  void Initialize() override;
  mav_base::Optional<bool> GetBool(TopLevelKey key) override;
  mav_base::Optional<double> GetDouble(TopLevelKey key) override;
  mav_base::Optional<uint32_t> GetUint32(TopLevelKey key) override;
  std::vector<std::string> GetStringInfoList(TopLevelKey key) override;

 private:
  std::map<int, bool> bools_;
  std::map<int, double> doubles_;
  std::map<int, uint32_t> uints_;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_AUDIO_STATIC_CONFIG_SERVICE_H_
