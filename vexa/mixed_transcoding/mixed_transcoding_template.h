// MixedTranscodingTemplate: builds the user list of the automatic mixing
// modes (pure audio, preset, screen share) from the local user's media
// state and the room's remote users. A plain value owned by the mixing
// manager, used on its sequence.
#ifndef VEXA_MIXED_TRANSCODING_MIXED_TRANSCODING_TEMPLATE_H_
#define VEXA_MIXED_TRANSCODING_MIXED_TRANSCODING_TEMPLATE_H_

#include <string>
#include <vector>

#include "vexa/internal/stream_type.h"
#include "vexa/internal/user_info.h"
#include "vexa/mixed_transcoding/mixed_transcoding_config.h"

namespace vexa {

class MixedTranscodingTemplate {
 public:
  static constexpr char kLocalMainPlaceholder[] = "$PLACE_HOLDER_LOCAL_MAIN$";
  static constexpr char kLocalSubPlaceholder[] = "$PLACE_HOLDER_LOCAL_SUB$";
  static constexpr char kRemotePlaceholder[] = "$PLACE_HOLDER_REMOTE$";

  void SetUserInfo(const MixedTranscodingUserInfo& info) { user_info_ = info; }
  void SetRemoteUserInfo(const std::vector<UserInfo>& users) {
    remote_users_ = users;
  }
  void SetLocalMediaState(MediaState state) { local_media_state_ = state; }

  // The config to send for `config`.
  MixedTranscodingConfig TrimMixedTranscodingConfig(
      const MixedTranscodingConfig& config) const;

 private:
  void AddAudioConfig(const std::string& user_id,
                      std::vector<MixedUserConfig>* users) const;
  void AddVideoConfig(const std::string& user_id,
                      uint32_t stream_type,
                      uint32_t input_type,
                      uint32_t x,
                      uint32_t y,
                      uint32_t w,
                      uint32_t h,
                      std::vector<MixedUserConfig>* users) const;
  void TrimPureAudioConfig(MixedTranscodingConfig* config) const;
  void TrimScreenSharingConfig(MixedTranscodingConfig* config) const;
  void TrimPresetConfig(MixedTranscodingConfig* config) const;

  MixedTranscodingUserInfo user_info_;
  MediaState local_media_state_ = 0;
  std::vector<UserInfo> remote_users_;
};

}  // namespace vexa

#endif  // VEXA_MIXED_TRANSCODING_MIXED_TRANSCODING_TEMPLATE_H_
