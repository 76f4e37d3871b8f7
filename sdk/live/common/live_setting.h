// LiveSetting: the process-wide live settings, the application id and the
// user id that the app sets for live playback. The user id starts as the
// device identifier, so one exists before the app sets its own.
//
// Made on first use by GetInstance and never destroyed. Any thread: the
// values are copied in and out under `lock_`.
#ifndef SDK_LIVE_COMMON_LIVE_SETTING_H_
#define SDK_LIVE_COMMON_LIVE_SETTING_H_

#include <string>

#include "base/synchronization/lock.h"

namespace mavel {
namespace live {

class LiveSetting {
 public:
  static LiveSetting* GetInstance();

  LiveSetting();
  LiveSetting(const LiveSetting&) = delete;
  LiveSetting& operator=(const LiveSetting&) = delete;
  ~LiveSetting();

  void SetUserId(const std::string& user_id);
  void SetAppId(const std::string& app_id);
  std::string GetUserId() const;
  std::string GetAppId() const;
  // RTMP play URLs that begin with this prefix name a mock host that no
  // connection is made for; empty (the default) matches none.
  void SetRtmpMockHostPrefix(const std::string& prefix);
  std::string GetRtmpMockHostPrefix() const;
  // HTTP-FLV URLs that begin with this prefix (ASCII case ignored) play a
  // local FLV file named by their "path" query key; empty (the default)
  // matches none.
  void SetFlvLocalTestPrefix(const std::string& prefix);
  std::string GetFlvLocalTestPrefix() const;
  // The accelerated-address service: HTTPS base URLs of its IPv4 and IPv6
  // endpoints for pushing ("/queryip") and playing ("/getpulladdr").
  // Empty (the default): no query is made and the stream URL is used as
  // it is.
  struct AccEndpoints {
    std::string push_v4;
    std::string push_v6;
    std::string play_v4;
    std::string play_v6;
  };
  void SetAccEndpoints(const AccEndpoints& endpoints);
  AccEndpoints GetAccEndpoints() const;

 private:
  mutable mav_base::Lock lock_;
  std::string user_id_;
  std::string app_id_;
  std::string rtmp_mock_host_prefix_;
  std::string flv_local_test_prefix_;
  AccEndpoints acc_endpoints_;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_LIVE_SETTING_H_
