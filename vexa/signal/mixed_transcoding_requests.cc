/*
 * Translates a mixing configuration into the start request's body: one output message and one
 * input message per user, under a session id and a request time. The stop request repeats the time
 * and session id in the same fields and adds a flag. The room set by SetStringRoomId() is only
 * stored, and is read while the inputs are written, so a later call does not reach them.
 */
#include "vexa/signal/mixed_transcoding_requests.h"

#include <limits>

#include "vexa/signal/request_time.h"

namespace vexa {

namespace {

using mavel::pb::PbBase;

// True for empty text as well, so the callers test for emptiness first.
bool AllDigits(const std::string& text) {
  for (const char c : text) {
    if (c < '0' || c > '9')
      return false;
  }
  return true;
}

// The image as an image id: all digits within the 32-bit signed range.
// Longer digit strings go as text, like a URL.
bool ImageId(const std::string& image, int32_t* id) {
  if (image.empty() || !AllDigits(image))
    return false;
  int64_t value = 0;
  for (const char c : image) {
    value = value * 10 + (c - '0');
    // Checked after each digit, so value cannot overflow 64 bits however long the text is.
    // "2147483647" is accepted and "2147483648" refused, with *id left untouched.
    if (value > std::numeric_limits<int32_t>::max())
      return false;
  }
  *id = static_cast<int32_t>(value);
  return true;
}

// The server's input kind of a user.
uint32_t InputKind(const MixedUserConfig& user) {
  switch (user.input_type) {
    case 1:
      return 0;
    case 2:
      return 5;
    case 3:
      return 4;
    case 4:
      return 2;
    // is_pure_audio counts only here: a user with input type 1 gets kind 0 even when it is set.
    default:
      return user.is_pure_audio ? 4 : 0;
  }
}

void WriteOutput(PbBase* m, const MixedTranscodingConfig& c, bool is_new) {
  m->SetString(1, c.stream_id);
  m->SetUInt32(2, is_new ? 1 : 0);
  // Multiplied in 64 bits, because 65536 by 65536 would wrap to 0 in 32. With a zero side no video
  // field is written, but the audio fields below still are.
  if (uint64_t{c.width} * c.height != 0) {
    m->SetUInt32(3, c.width);
    m->SetUInt32(4, c.height);
    m->SetUInt32(5, c.framerate);
    m->SetUInt32(6, c.video_bitrate);
    m->SetUInt32(7, c.gop);
    m->SetUInt32(8, c.color);
    // Both fields hold text: "123" goes to field 9 and a URL to field 16.
    if (!c.background_image.empty())
      m->SetString(AllDigits(c.background_image) ? 9 : 16, c.background_image);
    m->SetUInt32(14, 2);
  }
  m->SetUInt32(10, c.sample_rate);
  m->SetUInt32(11, c.audio_bitrate);
  m->SetUInt32(12, c.channels);
  m->SetString(13, c.extra);
  m->SetUInt32(15, c.audio_codec);
}

void WriteInput(PbBase* m,
                const MixedUserConfig& user,
                const std::string& room_id) {
  const uint32_t kind = InputKind(user);
  m->SetString(1, user.room_id.empty() ? room_id : user.room_id);
  if (!user.user_id.empty())
    m->SetString(2, user.user_id);
  const bool rect = uint64_t{user.width} * user.height != 0;
  const bool image_kind = kind == 2 || kind == 4;
  if (rect) {
    if (!image_kind) {
      m->SetUInt32(14, user.render_mode);
    } else {
      int32_t id = 0;
      // "42" is sent as number 42 in field 15, and "2147483648" as text in field 16. "0" parses as
      // id 0 and sends neither.
      if (ImageId(user.image, &id)) {
        if (id != 0)
          m->SetUInt32(15, static_cast<uint32_t>(id));
      } else if (!user.image.empty()) {
        m->SetString(16, user.image);
      }
      if (kind == 2 || !user.image.empty())
        m->SetUInt32(14, 3);
    }
    // A kind 4 input without an image has nothing to draw, so its rectangle is left out even when
    // it has a size.
    if (!(kind == 4 && user.image.empty())) {
      m->SetUInt32(3, user.stream_type != 2 ? 1 : 0);
      m->SetUInt32(4, user.width);
      m->SetUInt32(5, user.height);
      m->SetUInt32(6, user.x);
      m->SetUInt32(7, user.y);
    }
  }
  m->SetUInt32(13, user.sound_level);
  m->SetUInt32(8, user.layer);
  m->SetUInt32(9, kind);
}

}  // namespace

using StartBuilder = StartMixedTranscodingRequest::Builder;

StartBuilder& StartBuilder::SetStringRoomId(const std::string& room_id) {
  room_id_ = room_id;
  return *this;
}

StartBuilder& StartBuilder::SetMixedTranscodingConfig(
    const MixedTranscodingConfig& config,
    const std::string& session_id,
    bool is_new) {
  payload()->SetUInt64(1, GetRequestTime());
  payload()->SetString(2, session_id);
  WriteOutput(payload()->SetMessage(3).get(), config, is_new);
  for (const MixedUserConfig& user : config.users)
    WriteInput(payload()->SetMessage(4).get(), user, room_id_);
  return *this;
}

StopMixedTranscodingRequest::Builder&
StopMixedTranscodingRequest::Builder::SetMixedTranscodingInfo(
    const std::string& session_id,
    bool flag) {
  payload()->SetUInt64(1, GetRequestTime());
  payload()->SetString(2, session_id);
  payload()->SetUInt32(3, flag ? 1 : 0);
  return *this;
}

}  // namespace vexa
