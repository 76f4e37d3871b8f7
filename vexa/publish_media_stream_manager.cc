#include "vexa/publish_media_stream_manager.h"

#include <utility>

namespace vexa {

PublishMediaStreamManager::PublishMediaStreamManager(
    Delegate* delegate,
    scoped_refptr<mavel::OnlineLogger> logger)
    : delegate_(delegate), logger_(std::move(logger)) {}

PublishMediaStreamManager::~PublishMediaStreamManager() = default;

void PublishMediaStreamManager::SetUserInfo(uint32_t sdk_app_id,
                                            const std::string& room_id,
                                            const std::string& user_id) {
  sdk_app_id_ = sdk_app_id;
  room_id_ = room_id;
  user_id_ = user_id;
  calls_.push_back("SetUserInfo(" + std::to_string(sdk_app_id) + "," + room_id +
                   "," + user_id + ")");
}

void PublishMediaStreamManager::TriggerPublishMediaStream() {
  calls_.push_back("TriggerPublishMediaStream()");
}

void PublishMediaStreamManager::Reset() {
  calls_.push_back("Reset()");
}

}  // namespace vexa
