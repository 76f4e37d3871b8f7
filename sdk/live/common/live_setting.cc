#include "sdk/live/common/live_setting.h"

#include "mavel_base/system/system_info.h"

namespace mavel {
namespace live {

// static
LiveSetting* LiveSetting::GetInstance() {
  static LiveSetting* instance = new LiveSetting;
  return instance;
}

LiveSetting::LiveSetting() : user_id_(SystemInfo::GetDeviceUuid()) {}

LiveSetting::~LiveSetting() = default;

void LiveSetting::SetUserId(const std::string& user_id) {
  mav_base::AutoLock hold(lock_);
  user_id_ = user_id;
}

void LiveSetting::SetAppId(const std::string& app_id) {
  mav_base::AutoLock hold(lock_);
  app_id_ = app_id;
}

std::string LiveSetting::GetUserId() const {
  mav_base::AutoLock hold(lock_);
  return user_id_;
}

std::string LiveSetting::GetAppId() const {
  mav_base::AutoLock hold(lock_);
  return app_id_;
}

void LiveSetting::SetRtmpMockHostPrefix(const std::string& prefix) {
  mav_base::AutoLock hold(lock_);
  rtmp_mock_host_prefix_ = prefix;
}

std::string LiveSetting::GetRtmpMockHostPrefix() const {
  mav_base::AutoLock hold(lock_);
  return rtmp_mock_host_prefix_;
}

void LiveSetting::SetFlvLocalTestPrefix(const std::string& prefix) {
  mav_base::AutoLock hold(lock_);
  flv_local_test_prefix_ = prefix;
}

std::string LiveSetting::GetFlvLocalTestPrefix() const {
  mav_base::AutoLock hold(lock_);
  return flv_local_test_prefix_;
}

void LiveSetting::SetAccEndpoints(const AccEndpoints& endpoints) {
  mav_base::AutoLock hold(lock_);
  acc_endpoints_ = endpoints;
}

LiveSetting::AccEndpoints LiveSetting::GetAccEndpoints() const {
  mav_base::AutoLock hold(lock_);
  return acc_endpoints_;
}

}  // namespace live
}  // namespace mavel
