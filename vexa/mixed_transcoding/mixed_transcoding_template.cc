#include "vexa/mixed_transcoding/mixed_transcoding_template.h"

#include <math.h>

namespace vexa {

MixedTranscodingConfig MixedTranscodingTemplate::TrimMixedTranscodingConfig(
    const MixedTranscodingConfig& config) const {
  MixedTranscodingConfig out = config;
  switch (config.mixed_mode) {
    case kMixedModePureAudio:
      TrimPureAudioConfig(&out);
      break;
    case kMixedModePreset:
      TrimPresetConfig(&out);
      break;
    case kMixedModeScreenShare:
      TrimScreenSharingConfig(&out);
      break;
    default:
      break;
  }
  if (out.video_bitrate == 0 && out.mixed_mode != kMixedModePureAudio) {
    out.video_bitrate = static_cast<uint32_t>(
        static_cast<uint32_t>(sqrt(static_cast<double>(out.height) *
                                   out.width)) *
        1.7);
  }
  return out;
}

void MixedTranscodingTemplate::AddAudioConfig(
    const std::string& user_id,
    std::vector<MixedUserConfig>* users) const {
  MixedUserConfig u;
  u.room_id = user_info_.room_id;
  u.user_id = user_id;
  u.user_type =
      user_id == user_info_.user_id ? kUserTypeLocal : kUserTypeRemote;
  u.input_type = kMixedInputTypePureAudio;
  u.stream_type = kStreamTypeBigVideo;
  users->push_back(u);
  users->back().layer = static_cast<uint32_t>(users->size());
}

void MixedTranscodingTemplate::AddVideoConfig(
    const std::string& user_id,
    uint32_t stream_type,
    uint32_t input_type,
    uint32_t x,
    uint32_t y,
    uint32_t w,
    uint32_t h,
    std::vector<MixedUserConfig>* users) const {
  MixedUserConfig u;
  u.room_id = user_info_.room_id;
  u.user_id = user_id;
  u.user_type =
      user_id == user_info_.user_id ? kUserTypeLocal : kUserTypeRemote;
  u.stream_type = stream_type;
  u.input_type = input_type;
  u.x = x;
  u.y = y;
  u.width = w;
  u.height = h;
  users->push_back(u);
  users->back().layer = static_cast<uint32_t>(users->size());
}

void MixedTranscodingTemplate::TrimPureAudioConfig(
    MixedTranscodingConfig* config) const {
  config->users.clear();
  if (!user_info_.user_id.empty() && (local_media_state_ & kMediaStateAudio))
    AddAudioConfig(user_info_.user_id, &config->users);
  for (const UserInfo& r : remote_users_) {
    if (r.media_state & kMediaStateAudio)
      AddAudioConfig(r.user_id, &config->users);
  }
}

void MixedTranscodingTemplate::TrimScreenSharingConfig(
    MixedTranscodingConfig* config) const {
  config->users.clear();
  if (!user_info_.user_id.empty()) {
    const bool audio = local_media_state_ & kMediaStateAudio;
    const uint32_t input =
        audio ? kMixedInputTypeAudioVideo : kMixedInputTypePureVideo;
    if (local_media_state_ & kMediaStateSubVideo) {
      AddVideoConfig(user_info_.user_id, kStreamTypeSubVideo, input, 0, 0,
                     config->width, config->height, &config->users);
      if (audio)
        AddAudioConfig(user_info_.user_id, &config->users);
    } else if (local_media_state_ & kMediaStateMainVideo) {
      AddVideoConfig(user_info_.user_id, kStreamTypeBigVideo, input, 0, 0,
                     config->width, config->height, &config->users);
    } else if (audio) {
      AddAudioConfig(user_info_.user_id, &config->users);
    }
  }
  for (const UserInfo& r : remote_users_) {
    if (r.media_state & kMediaStateAudio)
      AddAudioConfig(r.user_id, &config->users);
  }
}

void MixedTranscodingTemplate::TrimPresetConfig(
    MixedTranscodingConfig* config) const {
  const std::vector<MixedUserConfig> layout = config->users;
  std::vector<MixedUserConfig>& users = config->users;
  users.clear();
  uint32_t layer = 0;
  auto place = [&](const MixedUserConfig& entry, const std::string& user_id,
                   uint32_t user_type, uint32_t stream_type,
                   uint32_t input_type) {
    MixedUserConfig u;
    u.user_id = user_id;
    u.user_type = user_type;
    u.layer = layer++;
    u.x = entry.x;
    u.y = entry.y;
    u.width = entry.width;
    u.height = entry.height;
    u.sound_level = entry.sound_level;
    u.stream_type = stream_type;
    u.input_type = input_type;
    return u;
  };
  const bool main_video = local_media_state_ & kMediaStateMainVideo;
  for (const MixedUserConfig& entry : layout) {
    if (entry.user_id == kLocalMainPlaceholder &&
        (main_video || (local_media_state_ & kMediaStateAudio))) {
      uint32_t input = entry.input_type != 0
                           ? entry.input_type
                           : (main_video ? kMixedInputTypeAudioVideo
                                         : kMixedInputTypePureAudio);
      users.push_back(place(entry, user_info_.user_id, kUserTypeLocal,
                            kStreamTypeBigVideo, input));
      users.back().input_stream = entry.input_stream;
    } else if (entry.user_id == kLocalSubPlaceholder &&
               (local_media_state_ & kMediaStateSubVideo)) {
      uint32_t input =
          entry.input_type != 0 ? entry.input_type : kMixedInputTypeAudioVideo;
      users.push_back(place(entry, user_info_.user_id, kUserTypeLocal,
                            kStreamTypeSubVideo, input));
      users.back().input_stream = entry.input_stream;
    }
  }
  if (users.size() >= 2) {
    for (MixedUserConfig& u : users) {
      if (u.stream_type == kStreamTypeSubVideo &&
          u.input_type == kMixedInputTypeAudioVideo) {
        u.input_type = kMixedInputTypePureVideo;
      }
    }
  }
  size_t next_remote = 0;
  for (const MixedUserConfig& entry : layout) {
    if (entry.user_id != kRemotePlaceholder ||
        next_remote >= remote_users_.size()) {
      continue;
    }
    const UserInfo& r = remote_users_[next_remote++];
    users.push_back(place(entry, r.user_id, kUserTypeRemote,
                          kStreamTypeBigVideo,
                          (r.media_state & kMediaStateMainVideo)
                              ? kMixedInputTypeAudioVideo
                              : kMixedInputTypePureAudio));
  }
  for (const MixedUserConfig& entry : layout) {
    if (entry.input_type != kMixedInputTypeWaterMark)
      continue;
    MixedUserConfig u;
    u.layer = layer++;
    u.x = entry.x;
    u.y = entry.y;
    u.width = entry.width;
    u.height = entry.height;
    u.image = entry.image;
    u.input_type = kMixedInputTypeWaterMark;
    users.push_back(u);
  }
}

}  // namespace vexa
