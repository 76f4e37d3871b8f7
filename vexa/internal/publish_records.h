// The records of publishing a stream to CDN addresses or another room: where
// it goes, how it is encoded and how several users' streams are mixed into
// it, and one queued publishing task. Plain values.
#ifndef VEXA_INTERNAL_PUBLISH_RECORDS_H_
#define VEXA_INTERNAL_PUBLISH_RECORDS_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vexa/internal/internal_types.h"
#include "vexa/internal/stream_type.h"

namespace vexa {

enum PublishMode : uint32_t {
  // No mode chosen yet (a default target); every producer sets one.
  kPublishModeUnknown = 0,
  kPublishModeBigStreamToCdn = 1,
  kPublishModeSubStreamToCdn = 2,
  kPublishModeMixStreamToCdn = 3,
  kPublishModeMixStreamToRoom = 4,
};

struct PublishCdnUrl {
  PublishCdnUrl() = default;
  PublishCdnUrl(std::string url, bool is_internal_line)
      : url(std::move(url)), is_internal_line(is_internal_line) {}

  std::string url;
  bool is_internal_line = false;
};

struct VexaUser {
  std::string user_id;
  uint32_t int_room_id = 0;
  std::string str_room_id;
};

struct PublishTarget {
  PublishMode mode = kPublishModeUnknown;
  std::vector<PublishCdnUrl> cdn_urls;
  VexaUser mix_stream_identity;
};

struct StreamEncoderParam {
  uint32_t width = 640;
  uint32_t height = 368;
  uint32_t fps = 20;
  uint32_t gop = 3;
  uint32_t video_kbps = 600;
  uint32_t sample_rate = 48000;
  uint32_t channels = 1;
  uint32_t audio_kbps = 50;
  uint32_t audio_codec = 1;
};

struct MixCoordinate {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t layer = 0;
};

struct VideoLayout {
  MixCoordinate coordinate;
  uint32_t render_mode = 0;
  uint32_t background_color = 0;
  std::string background_url;
  VexaUser fixed_user;
  StreamType fixed_stream_type = kStreamTypeBigVideo;
};

struct WaterMark {
  std::string url;
  MixCoordinate coordinate;
};

struct StreamMixingConfig {
  uint32_t background_color = 0;
  std::string background_url;
  std::vector<VideoLayout> video_layouts;
  std::vector<VexaUser> audio_users;
  std::vector<WaterMark> watermarks;
};

namespace internal {

// One queued publishing task. Copies share the mixing configuration.
struct PublishMediaStreamParams {
  PublishMediaStreamType type = kPublishMediaStreamNone;
  // Set on the requests the publishing manager makes by itself.
  bool is_internal_request = false;
  PublishTarget target;
  StreamEncoderParam encoder_param;
  // May be null.
  std::shared_ptr<StreamMixingConfig> mixing_config;
};

}  // namespace internal
}  // namespace vexa

#endif  // VEXA_INTERNAL_PUBLISH_RECORDS_H_
