/*
 * Builds the requests that start, update and stop a publishing task, and reads the related
 * answers. Start and update share Utils::SetPublishCdnStreamConfig(), which writes the same
 * messages at tags shifted by a constant, so a change there affects both. That call uses the
 * stored user id and sdk_app_id as they are at that moment, so both must be set before it.
 */
#include "vexa/signal/publish_cdn_stream_requests.h"

#include "vexa/internal/stream_type.h"
#include "vexa/signal/field_read.h"

namespace vexa {

namespace {

using mavel::pb::PbBase;
using Utils = PublishCdnStreamRequestUtils;

// The user's room as the server names it: 1 room id text and 2 the string
// room flag, both only when there is a room id; 3 the user id.
void WriteUser(PbBase* m, const VexaUser& user) {
  const std::string room = Utils::GetRoomId(user);
  if (!room.empty()) {
    m->SetString(1, room);
    // Numeric room 100 gives "100" with flag 0; no number and the text "lobby" give "lobby" with
    // flag 1.
    m->SetUInt32(2, user.int_room_id == 0 ? 1 : 0);
  }
  m->SetString(3, user.user_id);
}

// Uses tags 2 to 6 and leaves tag 1 to the caller: a layout puts its fixed user there, a watermark
// image its URL.
void WriteCoordinate(PbBase* m, const MixCoordinate& c) {
  m->SetUInt32(2, c.width);
  m->SetUInt32(3, c.height);
  m->SetUInt32(4, c.x);
  m->SetUInt32(5, c.y);
  m->SetUInt32(6, static_cast<uint32_t>(c.layer));
}

// Decided for each layout: in the only-self mode just the layouts fixed to the given user keep
// their SEI, and an unlisted mode keeps none.
bool KeepSei(MixStreamSeiMode mode,
             const std::string& user_id,
             const VideoLayout& layout) {
  switch (mode) {
    case kMixStreamSeiModeKeepOnlySelf:
      return layout.fixed_user.user_id == user_id;
    case kMixStreamSeiModeKeepAll:
      return true;
    default:
      return false;
  }
}

}  // namespace

// static
std::string Utils::GetRoomId(const VexaUser& user) {
  // A numeric id of 0 means there is none. The number wins when both are set, and the result is
  // empty when neither is, which the callers test for.
  return user.int_room_id != 0 ? std::to_string(user.int_room_id)
                               : user.str_room_id;
}

// static
bool Utils::IsNeedTranscodingMode(uint32_t mode) {
  // True for the two modes that mix several streams. It also decides whether the mixing
  // configuration is written at all.
  return mode == kPublishMixStreamToCdn || mode == kPublishMixStreamToRoom;
}

// static
void Utils::SetAudioParam(PbBase* encoder,
                          int32_t tag,
                          const PublishTarget& target,
                          const StreamEncoderParam& p,
                          const StreamMixingConfig* mixing_config) {
  // One zero among the three drops the whole audio message, the list of mixed users included.
  if (p.sample_rate == 0 || p.channels == 0 || p.audio_kbps == 0)
    return;
  scoped_refptr<PbBase> audio = encoder->SetMessage(tag);
  scoped_refptr<PbBase> codec = audio->SetMessage(1);
  codec->SetUInt32(1, p.audio_codec);
  codec->SetUInt32(2, p.sample_rate);
  codec->SetUInt32(3, p.channels);
  codec->SetUInt32(4, p.audio_kbps);
  // Without mixing, or with a null configuration, the message ends after the encoder settings.
  if (!IsNeedTranscodingMode(target.mode) || !mixing_config)
    return;
  for (const VexaUser& user : mixing_config->audio_users) {
    if (!user.user_id.empty())
      WriteUser(audio->SetMessage(2).get(), user);
  }
}

// static
void Utils::SetVideoParam(PbBase* encoder,
                          int32_t tag,
                          MixStreamSeiMode sei_mode,
                          const std::string& user_id,
                          const PublishTarget& target,
                          const StreamEncoderParam& p,
                          const StreamMixingConfig* mixing_config) {
  // The product is taken in 64 bits so that large sides cannot wrap to 0. A zero side drops the
  // whole video message, with layouts, watermarks and background.
  if (uint64_t{p.width} * p.height == 0)
    return;
  scoped_refptr<PbBase> video = encoder->SetMessage(tag);
  scoped_refptr<PbBase> codec = video->SetMessage(1);
  codec->SetUInt32(2, p.width);
  codec->SetUInt32(3, p.height);
  codec->SetUInt32(4, p.fps);
  codec->SetUInt32(5, p.gop);
  codec->SetUInt32(6, p.video_kbps);
  if (!IsNeedTranscodingMode(target.mode) || !mixing_config)
    return;
  for (const VideoLayout& layout : mixing_config->video_layouts) {
    scoped_refptr<PbBase> m = video->SetMessage(2);
    WriteCoordinate(m.get(), layout.coordinate);
    m->SetUInt32(7, layout.render_mode);
    m->SetUInt32(8, layout.background_color);
    if (!layout.background_url.empty())
      m->SetString(9, layout.background_url);
    m->SetBool(10, KeepSei(sei_mode, user_id, layout));
    // A layout without a fixed user is still sent with its position and colours; only its field 1
    // is missing.
    if (!layout.fixed_user.user_id.empty()) {
      scoped_refptr<PbBase> fixed = m->SetMessage(1);
      fixed->SetUInt32(2,
                       layout.fixed_stream_type == kStreamTypeSubVideo ? 1 : 0);
      WriteUser(fixed->SetMessage(1).get(), layout.fixed_user);
    }
  }
  for (const WaterMark& mark : mixing_config->watermarks) {
    // Tested before SetMessage(3), so that a mark without a URL leaves no empty entry behind.
    if (mark.url.empty())
      continue;
    scoped_refptr<PbBase> m = video->SetMessage(3);
    m->SetUInt32(1, 1);
    scoped_refptr<PbBase> image = m->SetMessage(2);
    image->SetString(1, mark.url);
    WriteCoordinate(image.get(), mark.coordinate);
  }
  // A colour of 0 is not sent and so looks the same as none, unlike a layout's own colour, which
  // is written even when 0.
  if (mixing_config->background_color != 0)
    video->SetUInt32(4, mixing_config->background_color);
  if (!mixing_config->background_url.empty())
    video->SetString(5, mixing_config->background_url);
}

// static
void Utils::SetPublishCdnStreamConfig(
    bool is_update,
    PbBase* encoder,
    MixStreamSeiMode sei_mode,
    const std::string& user_id,
    const PublishTarget& target,
    const StreamEncoderParam& encoder_param,
    const std::shared_ptr<StreamMixingConfig>& mixing_config) {
  // The start body has three more fields in front of the shared ones, so audio is tag 4 in an
  // update and 7 in a start. The last shared tag, 8, becomes 11, just below the start's own 12 and
  // 13; a new shared tag would collide with those.
  const int32_t offset = is_update ? 0 : 3;
  SetAudioParam(encoder, 4 + offset, target, encoder_param,
                mixing_config.get());
  SetVideoParam(encoder, 5 + offset, sei_mode, user_id, target, encoder_param,
                mixing_config.get());
  // A single stream is named by its user id alone, in the field WriteUser() uses for it, and only
  // when there is a CDN list.
  if (target.mode == kPublishBigStreamToCdn ||
      target.mode == kPublishSubStreamToCdn) {
    if (!target.cdn_urls.empty()) {
      scoped_refptr<PbBase> m = encoder->SetMessage(6 + offset);
      m->SetUInt32(2, target.mode == kPublishSubStreamToCdn ? 1 : 0);
      m->SetMessage(1)->SetString(3, user_id);
    }
  } else if (target.mode == kPublishMixStreamToRoom) {
    const VexaUser& identity = target.mix_stream_identity;
    const std::string room = GetRoomId(identity);
    // Needs both room and user; with either one empty the identity is left out.
    if (!room.empty() && !identity.user_id.empty()) {
      scoped_refptr<PbBase> m = encoder->SetMessage(8 + offset);
      m->SetString(1, room);
      m->SetUInt32(2, identity.int_room_id == 0 ? 1 : 0);
      m->SetString(3, identity.user_id);
    }
  }
  // Runs for every mode, so addresses given with a mix-to-room target are sent too. Entries with
  // an empty URL are skipped.
  for (const PublishCdnUrl& url : target.cdn_urls) {
    if (url.url.empty())
      continue;
    scoped_refptr<PbBase> m = encoder->SetMessage(7 + offset);
    m->SetBool(1, url.is_internal_line);
    m->SetString(2, url.url);
  }
}

using StartBuilder = StartPublishCdnStreamRequest::Builder;

// The user id is only stored here and is written by SetPublishCdnStreamConfig(), so this call must
// come first. Field 3 is inverted: a numeric room gives 0, a text room 1, as in WriteUser().
StartBuilder& StartBuilder::SetUserInfo(const std::string& user_id,
                                        const std::string& room_id_text,
                                        bool numeric_room_id) {
  user_id_ = user_id;
  payload()->SetString(2, room_id_text);
  payload()->SetUInt32(3, numeric_room_id ? 0 : 1);
  return *this;
}
StartBuilder& StartBuilder::SetEnableNtpSync(bool enable) {
  payload()->SetBool(12, enable);
  return *this;
}
StartBuilder& StartBuilder::SetSequenceNumber(uint64_t sequence_number) {
  payload()->SetUInt64(13, sequence_number);
  return *this;
}
// Fields 1 and 4 to 6 are the start's own; the shared call then fills 7 to 11. The user id goes
// into field 6 for every mode.
StartBuilder& StartBuilder::SetPublishCdnStreamConfig(
    MixStreamSeiMode sei_mode,
    const std::string& session_id,
    const PublishTarget& target,
    const StreamEncoderParam& encoder_param,
    const std::shared_ptr<StreamMixingConfig>& mixing_config) {
  payload()->SetUInt32(1, sdk_app_id);
  payload()->SetBool(4, Utils::IsNeedTranscodingMode(target.mode));
  payload()->SetString(5, session_id);
  payload()->SetMessage(6)->SetString(2, user_id_);
  Utils::SetPublishCdnStreamConfig(false, payload(), sei_mode, user_id_, target,
                                   encoder_param, mixing_config);
  return *this;
}

using UpdateBuilder = UpdatePublishCdnStreamRequest::Builder;

// An update has no user field of its own. The id serves to choose whose SEI is kept and to name a
// single published stream, so it must be set before the configuration.
UpdateBuilder& UpdateBuilder::SetUserInfo(const std::string& user_id) {
  user_id_ = user_id;
  return *this;
}
UpdateBuilder& UpdateBuilder::SetEnableNtpSync(bool enable) {
  payload()->SetBool(9, enable);
  return *this;
}
UpdateBuilder& UpdateBuilder::SetSequenceNumber(uint64_t sequence_number) {
  payload()->SetUInt64(10, sequence_number);
  return *this;
}
// The task id takes the place of the start's room and session fields, which is why the shared tags
// begin at 4 here.
UpdateBuilder& UpdateBuilder::SetPublishCdnStreamConfig(
    MixStreamSeiMode sei_mode,
    const std::string& task_id,
    const PublishTarget& target,
    const StreamEncoderParam& encoder_param,
    const std::shared_ptr<StreamMixingConfig>& mixing_config) {
  payload()->SetUInt32(1, sdk_app_id);
  payload()->SetString(2, task_id);
  payload()->SetBool(3, Utils::IsNeedTranscodingMode(target.mode));
  Utils::SetPublishCdnStreamConfig(true, payload(), sei_mode, user_id_, target,
                                   encoder_param, mixing_config);
  return *this;
}

// Application id and task id use the same fields as in the update request.
StopPublishCdnStreamRequest::Builder&
StopPublishCdnStreamRequest::Builder::SetTaskId(const std::string& task_id) {
  payload()->SetUInt32(1, sdk_app_id);
  payload()->SetString(2, task_id);
  return *this;
}

std::string StartPublishCdnStreamResponse::GetTaskId() const {
  return signal_internal::ReadString(payload(), 1);
}

// This request is read, not built. With a null body the texts come back empty and the state as 0.
std::string PublishCdnStreamStateRequest::GetPublishUrl() const {
  return signal_internal::ReadString(payload(), 2);
}
int32_t PublishCdnStreamStateRequest::GetPublishCdnStreamState() const {
  return signal_internal::ReadInt32(payload(), 4);
}
std::string PublishCdnStreamStateRequest::GetErrorMsg() const {
  return signal_internal::ReadString(payload(), 6);
}

}  // namespace vexa
