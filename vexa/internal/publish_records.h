// The publish-media-stream records: where a stream goes (CDN addresses or
// a room), how the server encodes it and how it mixes several users into
// it, with their log texts. Plain copyable values; the mixing configuration
// is shared between copies of one publishing request.
#ifndef VEXA_INTERNAL_PUBLISH_RECORDS_H_
#define VEXA_INTERNAL_PUBLISH_RECORDS_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "vexa/internal/internal_types.h"
#include "vexa/internal/stream_type.h"

namespace vexa {

enum PublishMode : uint32_t {
  kPublishModeUnknown = 0,
  kPublishBigStreamToCdn = 1,
  kPublishSubStreamToCdn = 2,
  kPublishMixStreamToCdn = 3,
  kPublishMixStreamToRoom = 4,
};
// "PublishBigStreamToCdn" ... "PublishMixStreamToRoom"; else "Unknown".
std::string PublishModeToString(uint32_t mode);

enum MixStreamSeiMode : uint32_t {
  kMixStreamSeiModeNo = 0,
  kMixStreamSeiModeKeepOnlySelf = 1,
  kMixStreamSeiModeKeepAll = 2,
};
// "No", "KeepOnlySelf", "KeepAll"; else "Unknown".
std::string MixStreamSeiModeToString(uint32_t mode);

struct PublishCdnUrl {
  PublishCdnUrl() = default;
  PublishCdnUrl(std::string url, bool is_internal_line)
      : url(std::move(url)), is_internal_line(is_internal_line) {}

  std::string ToString() const;

  std::string url;
  bool is_internal_line = false;
};

struct VexaUser {
  std::string ToString() const;

  std::string user_id;
  uint32_t int_room_id = 0;
  std::string str_room_id;
};

struct PublishTarget {
  std::string ToString() const;

  // Every producer sets it.
  uint32_t mode = kPublishModeUnknown;
  std::vector<PublishCdnUrl> cdn_urls;
  VexaUser mix_stream_identity;
};

struct StreamEncoderParam {
  std::string ToString() const;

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
  std::string ToString() const;

  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t layer = 0;
};

struct VideoLayout {
  std::string ToString() const;

  MixCoordinate coordinate;
  uint32_t render_mode = 0;
  uint32_t background_color = 0;
  std::string background_url;
  VexaUser fixed_user;
  uint32_t fixed_stream_type = kStreamTypeBigVideo;
};

struct WaterMark {
  std::string ToString() const;

  std::string url;
  MixCoordinate coordinate;
};

struct StreamMixingConfig {
  std::string ToString() const;

  uint32_t background_color = 0;
  std::string background_url;
  std::vector<VideoLayout> video_layouts;
  std::vector<VexaUser> audio_users;
  std::vector<WaterMark> watermarks;
};

namespace internal {

// One publish-media-stream request (one queued publishing task).
struct PublishMediaStreamParams {
  PublishMediaStreamType type = kPublishMediaStreamNone;
  // Set on the requests the publish manager makes by itself.
  bool internal_request = false;
  PublishTarget target;
  StreamEncoderParam encoder_param;
  // May be null; copies share it.
  std::shared_ptr<StreamMixingConfig> mixing_config;
};

}  // namespace internal
}  // namespace vexa

#endif  // VEXA_INTERNAL_PUBLISH_RECORDS_H_
