// sig-msg: the room signalling messages from the command line.
//   list: one line per message class (name, command, body tag, kind).
//   build NAME: applies a JSON array of [SETTER, VALUE] pairs read from
//     standard input to the class's builder, in order, and writes the frame,
//     its head or its body (--text: as pb-decode prints them).
//   read NAME: reads a body (a head for the head readers) from standard
//     input and prints init=1|0 and one GETTER=VALUE line per getter (the
//     message's ToDebugString).
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/json/json_reader.h"
#include "base/values.h"
#include "tools/kora-probe/base/pb_text.h"
#include "tools/kora-probe/room_signal/publish_probe_util.h"
#include "tools/kora-probe/room_signal/room_signal_commands.h"
#include "vexa/signal/ability_options.h"
#include "vexa/signal/access_header_message.h"
#include "vexa/signal/change_role_request.h"
#include "vexa/signal/control_requests.h"
#include "vexa/signal/custom_message_request.h"
#include "vexa/signal/enter_room_request.h"
#include "vexa/signal/enter_room_response.h"
#include "vexa/signal/heartbeat_request.h"
#include "vexa/signal/mixed_transcoding_requests.h"
#include "vexa/signal/publish_cdn_requests.h"
#include "vexa/signal/publish_cdn_stream_requests.h"
#include "vexa/signal/query_access_request.h"
#include "vexa/signal/query_access_response.h"
#include "vexa/signal/query_config_request.h"
#include "vexa/signal/query_config_response.h"
#include "vexa/signal/s2c_response_header.h"
#include "vexa/signal/server_arq_response.h"
#include "vexa/signal/server_requests.h"
#include "vexa/signal/session_requests.h"
#include "vexa/signal/sig_msg_debug_string.h"
#include "vexa/signal/signal_header_message.h"
#include "vexa/signal/stats_report_request.h"

namespace kora_probe {

namespace {

using mav_base::Value;

// ---- JSON values ----

bool GetU64(const Value& v, uint64_t* out) {
  if (v.is_int() || v.is_int64()) {
    const int64_t x = v.is_int() ? v.GetInt() : v.GetInt64();
    // Negative numbers keep their bits, as a setter's cast would.
    *out = static_cast<uint64_t>(x);
    return true;
  }
  if (v.is_uint32()) {
    *out = v.GetUint32();
    return true;
  }
  if (v.is_uint64()) {
    *out = v.GetUint64();
    return true;
  }
  if (v.is_bool()) {
    *out = v.GetBool() ? 1 : 0;
    return true;
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool GetStr(const Value& v, std::string* out) {
  if (v.is_string()) {
    *out = v.GetString();
    return true;
  }
  if (!v.is_dict())
    return false;
  const std::string* hex = v.FindStringKey("hex");
  if (!hex || hex->size() % 2)
    return false;
  out->clear();
  for (size_t i = 0; i < hex->size(); i += 2) {
    const int hi = HexDigit((*hex)[i]), lo = HexDigit((*hex)[i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// A record field, its default when absent; false when mistyped.
bool FieldU64(const Value& obj, const char* name, uint64_t* out) {
  const Value* v = obj.is_dict() ? obj.FindKey(name) : nullptr;
  return !v || GetU64(*v, out);
}
template <typename T>
bool FieldU(const Value& obj, const char* name, T* out) {
  uint64_t x = static_cast<uint64_t>(*out);
  if (!FieldU64(obj, name, &x))
    return false;
  *out = static_cast<T>(x);
  return true;
}
bool FieldS(const Value& obj, const char* name, std::string* out) {
  const Value* v = obj.is_dict() ? obj.FindKey(name) : nullptr;
  return !v || GetStr(*v, out);
}
// A list of numbers into `out`, at most `max` of them.
bool NumberList(const Value& v, uint32_t* out, size_t max) {
  if (!v.is_list() || v.GetList().size() > max)
    return false;
  size_t i = 0;
  for (const Value& x : v.GetList()) {
    uint64_t n;
    if (!GetU64(x, &n))
      return false;
    out[i++] = static_cast<uint32_t>(n);
  }
  return true;
}

using Setter = std::function<bool(const Value&)>;
using Setters = std::map<std::string, Setter>;

template <typename F>
Setter U32(F f) {
  return [f](const Value& v) {
    uint64_t x;
    if (!GetU64(v, &x))
      return false;
    f(static_cast<uint32_t>(x));
    return true;
  };
}
template <typename F>
Setter U64(F f) {
  return [f](const Value& v) {
    uint64_t x;
    if (!GetU64(v, &x))
      return false;
    f(x);
    return true;
  };
}
template <typename F>
Setter I32(F f) {
  return [f](const Value& v) {
    uint64_t x;
    if (!GetU64(v, &x))
      return false;
    f(static_cast<int32_t>(x));
    return true;
  };
}
template <typename F>
Setter Str(F f) {
  return [f](const Value& v) {
    std::string s;
    if (!GetStr(v, &s))
      return false;
    f(s);
    return true;
  };
}
template <typename F>
Setter Bool(F f) {
  return [f](const Value& v) {
    uint64_t x;
    if (!GetU64(v, &x))
      return false;
    f(x != 0);
    return true;
  };
}
// A number or a string picks the overload.
template <typename F, typename G>
Setter NumOrStr(F f, G g) {
  return [f, g](const Value& v) {
    uint64_t x;
    if (GetU64(v, &x)) {
      f(static_cast<uint32_t>(x));
      return true;
    }
    std::string s;
    if (!GetStr(v, &s))
      return false;
    g(s);
    return true;
  };
}

// ---- records ----

bool ReadPlatform(const Value& o, vexa::internal::PlatformSettings* p) {
  p->sdk_version = 0;
  return o.is_dict() && FieldU(o, "platform_type", &p->platform_type) &&
         FieldU(o, "sdk_type", &p->sdk_type) &&
         FieldU(o, "sdk_version", &p->sdk_version) &&
         FieldS(o, "platform_name", &p->platform_name) &&
         FieldS(o, "system_version", &p->system_version) &&
         FieldU(o, "network_type", &p->network_type) &&
         FieldU(o, "value_1", &p->value_1) && FieldU(o, "value_2", &p->value_2);
}

bool ReadAbility(const Value& o, vexa::internal::AbilityOptionsSettings* s) {
  if (!o.is_dict())
    return false;
  bool ok = FieldU(o, "rps", &s->rps) && FieldU(o, "enc", &s->enc) &&
            FieldU(o, "adjust_res", &s->adjust_res) &&
            FieldU(o, "support_codec", &s->support_codec) &&
            FieldU(o, "expect_codec", &s->expect_codec) &&
            FieldU(o, "svc_enc", &s->svc_enc) &&
            FieldU(o, "svc_dec", &s->svc_dec) &&
            FieldU(o, "qos_preference", &s->qos_preference) &&
            FieldU(o, "qos_app_scene", &s->qos_app_scene) &&
            FieldU(o, "audio_codec", &s->audio_codec) &&
            FieldU(o, "audio_sample_rate", &s->audio_sample_rate) &&
            FieldU(o, "audio_frame_interval", &s->audio_frame_interval) &&
            FieldU(o, "audio_bitrate", &s->audio_bitrate) &&
            FieldU(o, "audio_channels", &s->audio_channels) &&
            FieldU(o, "extra_fec_ratio", &s->extra_fec_ratio);
  if (const Value* list = o.FindListKey("audio_limits")) {
    for (const Value& a : list->GetList()) {
      vexa::internal::AudioLimits l;
      ok = ok && FieldU(a, "codec", &l.codec) &&
           FieldU(a, "sample_rate", &l.sample_rate) &&
           FieldU(a, "frame_interval", &l.frame_interval) &&
           FieldU(a, "encode_bitrate", &l.encode_bitrate) &&
           FieldU(a, "channels", &l.channels);
      s->audio_limits.push_back(l);
    }
  }
  if (const Value* list = o.FindListKey("video_settings")) {
    for (const Value& a : list->GetList()) {
      vexa::internal::VideoSettings v;
      ok = ok && FieldU(a, "stream_type", &v.stream_type) &&
           FieldU(a, "encode_bitrate", &v.encode_bitrate) &&
           FieldU(a, "min_bitrate", &v.min_bitrate) &&
           FieldU(a, "frame_rate", &v.frame_rate) &&
           FieldU(a, "width", &v.width) && FieldU(a, "height", &v.height);
      s->video_settings.push_back(v);
    }
  }
  return ok;
}

bool ReadS2CHeader(const Value& o, vexa::S2CResponseHeader::Builder* b) {
  uint32_t seq = 0, cmd = 0, index = 0, location = 0;
  uint64_t tinyid = 0;
  if (!o.is_dict() || !FieldU(o, "seq", &seq) || !FieldU(o, "cmd", &cmd) ||
      !FieldU(o, "tinyid", &tinyid) || !FieldU(o, "room_index", &index) ||
      !FieldU(o, "location_id", &location)) {
    return false;
  }
  b->SetSeq(seq)
      .SetCmd(cmd)
      .SetTinyId(tinyid)
      .SetRoomIndex(index)
      .SetLocationId(location);
  return true;
}

bool ReadArqResponses(const Value& v,
                      std::vector<vexa::internal::ArqResponseData>* out) {
  if (!v.is_list())
    return false;
  for (const Value& e : v.GetList()) {
    vexa::internal::ArqResponseData d;
    if (!FieldU(e, "tinyid", &d.tinyid) ||
        !FieldU(e, "stream_type", &d.stream_type)) {
      return false;
    }
    if (const Value* states = e.FindListKey("states")) {
      for (const Value& s : states->GetList()) {
        vexa::internal::ArqPacketState st;
        if (!FieldU(s, "seq", &st.seq) || !FieldU(s, "state", &st.state))
          return false;
        d.states.push_back(st);
      }
    }
    out->push_back(std::move(d));
  }
  return true;
}

// ---- builders ----

template <typename B>
void AddHeaderSetters(Setters* s, B* b) {
  (*s)["SetSeq"] = U32([b](uint32_t v) { b->SetSeq(v); });
  (*s)["SetTinyId"] = U64([b](uint64_t v) { b->SetTinyId(v); });
  (*s)["SetRoomId"] = U32([b](uint32_t v) { b->SetRoomId(v); });
  (*s)["SetRoomIndex"] = U32([b](uint32_t v) { b->SetRoomIndex(v); });
  (*s)["SetLocationId"] = U32([b](uint32_t v) { b->SetLocationId(v); });
  (*s)["SetSdkAppId"] = U32([b](uint32_t v) { b->sdk_app_id = v; });
}

Setter AbilitySetter(
    std::function<void(scoped_refptr<mavel::pb::PbEncoder>)> f) {
  return [f](const Value& v) {
    vexa::internal::AbilityOptionsSettings settings;
    if (!ReadAbility(v, &settings))
      return false;
    f(vexa::AbilityOptions::FromSettings(settings).GetMessage());
    return true;
  };
}

struct BuildContext {
  bool alt = false;
  Setters setters;
  std::function<mavel::Buffer()> build;
};

// ---- mixing, publishing, statistics and control ----

// An optional member: absent or null leaves it unset.
template <typename T>
bool FieldOpt(const Value& obj, const char* name, mav_base::Optional<T>* out) {
  const Value* v = obj.is_dict() ? obj.FindKey(name) : nullptr;
  if (!v || v->is_none())
    return true;
  uint64_t x;
  if (!GetU64(*v, &x))
    return false;
  *out = static_cast<T>(x);
  return true;
}

// The arguments of a setter with several: a JSON array of `n`.
const Value* Args(const Value& v, size_t n) {
  return v.is_list() && v.GetList().size() == n ? &v : nullptr;
}

bool ReadMixedUser(const Value& o, vexa::MixedUserConfig* u) {
  return o.is_dict() && FieldS(o, "room_id", &u->room_id) &&
         FieldS(o, "user_id", &u->user_id) &&
         FieldU(o, "user_type", &u->user_type) &&
         FieldU(o, "layer", &u->layer) &&
         FieldU(o, "is_pure_audio", &u->is_pure_audio) &&
         FieldU(o, "input_type", &u->input_type) &&
         FieldU(o, "stream_type", &u->stream_type) && FieldU(o, "x", &u->x) &&
         FieldU(o, "y", &u->y) && FieldU(o, "width", &u->width) &&
         FieldU(o, "height", &u->height) &&
         FieldS(o, "input_stream", &u->input_stream) &&
         FieldU(o, "render_mode", &u->render_mode) &&
         FieldU(o, "sound_level", &u->sound_level) &&
         FieldS(o, "image", &u->image);
}

bool ReadMixedConfig(const Value& o, vexa::MixedTranscodingConfig* c) {
  if (!o.is_dict() || !FieldU(o, "mixed_mode", &c->mixed_mode) ||
      !FieldU(o, "app_id", &c->app_id) || !FieldU(o, "biz_id", &c->biz_id) ||
      !FieldU(o, "width", &c->width) || !FieldU(o, "height", &c->height) ||
      !FieldU(o, "video_bitrate", &c->video_bitrate) ||
      !FieldU(o, "framerate", &c->framerate) || !FieldU(o, "gop", &c->gop) ||
      !FieldU(o, "color", &c->color) ||
      !FieldS(o, "background_image", &c->background_image) ||
      !FieldU(o, "sample_rate", &c->sample_rate) ||
      !FieldU(o, "audio_bitrate", &c->audio_bitrate) ||
      !FieldU(o, "channels", &c->channels) ||
      !FieldU(o, "audio_codec", &c->audio_codec) ||
      !FieldS(o, "stream_id", &c->stream_id) ||
      !FieldS(o, "background_url", &c->background_url) ||
      !FieldS(o, "extra", &c->extra)) {
    return false;
  }
  if (const Value* users = o.FindKey("users")) {
    if (!users->is_list())
      return false;
    for (const Value& e : users->GetList()) {
      vexa::MixedUserConfig u;
      if (!ReadMixedUser(e, &u))
        return false;
      c->users.push_back(std::move(u));
    }
  }
  return true;
}

bool ReadVexaUser(const Value& o, vexa::VexaUser* u) {
  return o.is_dict() && FieldS(o, "user_id", &u->user_id) &&
         FieldU(o, "int_room_id", &u->int_room_id) &&
         FieldS(o, "str_room_id", &u->str_room_id);
}

bool ReadCoordinate(const Value& o, vexa::MixCoordinate* c) {
  return FieldU(o, "x", &c->x) && FieldU(o, "y", &c->y) &&
         FieldU(o, "width", &c->width) && FieldU(o, "height", &c->height) &&
         FieldU(o, "layer", &c->layer);
}

// A JSON array, each element read into `out` by `read`.
template <typename T, typename F>
bool ReadEach(const Value& v, std::vector<T>* out, F read) {
  if (!v.is_list())
    return false;
  for (const Value& e : v.GetList()) {
    T item;
    if (!read(e, &item))
      return false;
    out->push_back(std::move(item));
  }
  return true;
}
// The array at `name`, if there is one.
template <typename T, typename F>
bool ReadList(const Value& o, const char* name, std::vector<T>* out, F read) {
  const Value* v = o.is_dict() ? o.FindKey(name) : nullptr;
  return !v || ReadEach(*v, out, read);
}

}  // namespace

// The publish records of publish_probe_util.h.
bool ReadPublishTarget(const Value& o, vexa::PublishTarget* t) {
  if (!o.is_dict() || !FieldU(o, "mode", &t->mode))
    return false;
  if (const Value* identity = o.FindKey("mix_stream_identity")) {
    if (!ReadVexaUser(*identity, &t->mix_stream_identity))
      return false;
  }
  return ReadList(o, "cdn_urls", &t->cdn_urls,
                  [](const Value& e, vexa::PublishCdnUrl* u) {
                    return e.is_dict() && FieldS(e, "url", &u->url) &&
                           FieldU(e, "is_internal_line", &u->is_internal_line);
                  });
}

bool ReadStreamEncoderParam(const Value& o, vexa::StreamEncoderParam* p) {
  return o.is_dict() && FieldU(o, "width", &p->width) &&
         FieldU(o, "height", &p->height) && FieldU(o, "fps", &p->fps) &&
         FieldU(o, "gop", &p->gop) && FieldU(o, "video_kbps", &p->video_kbps) &&
         FieldU(o, "sample_rate", &p->sample_rate) &&
         FieldU(o, "channels", &p->channels) &&
         FieldU(o, "audio_kbps", &p->audio_kbps) &&
         FieldU(o, "audio_codec", &p->audio_codec);
}

bool ReadStreamMixingConfig(const Value& o,
                            std::shared_ptr<vexa::StreamMixingConfig>* out) {
  if (o.is_none())
    return true;
  auto c = std::make_shared<vexa::StreamMixingConfig>();
  if (!o.is_dict() || !FieldU(o, "background_color", &c->background_color) ||
      !FieldS(o, "background_url", &c->background_url) ||
      !ReadList(o, "audio_users", &c->audio_users, ReadVexaUser) ||
      !ReadList(o, "watermarks", &c->watermarks,
                [](const Value& e, vexa::WaterMark* w) {
                  return e.is_dict() && FieldS(e, "url", &w->url) &&
                         ReadCoordinate(e, &w->coordinate);
                }) ||
      !ReadList(o, "video_layouts", &c->video_layouts,
                [](const Value& e, vexa::VideoLayout* l) {
                  if (!e.is_dict() || !ReadCoordinate(e, &l->coordinate) ||
                      !FieldU(e, "render_mode", &l->render_mode) ||
                      !FieldU(e, "background_color", &l->background_color) ||
                      !FieldS(e, "background_url", &l->background_url) ||
                      !FieldU(e, "fixed_stream_type", &l->fixed_stream_type)) {
                    return false;
                  }
                  const Value* fixed = e.FindKey("fixed_user");
                  return !fixed || ReadVexaUser(*fixed, &l->fixed_user);
                })) {
    return false;
  }
  *out = std::move(c);
  return true;
}

namespace {

// SetPublishCdnStreamConfig's five arguments.
struct PublishArgs {
  vexa::MixStreamSeiMode sei_mode = vexa::kMixStreamSeiModeNo;
  std::string id;
  vexa::PublishTarget target;
  vexa::StreamEncoderParam encoder;
  std::shared_ptr<vexa::StreamMixingConfig> mixing;
};
bool ReadPublishArgs(const Value& v, PublishArgs* a) {
  const Value* args = Args(v, 5);
  if (!args)
    return false;
  const auto& l = args->GetList();
  uint64_t sei;
  if (!GetU64(l[0], &sei) || !GetStr(l[1], &a->id) ||
      !ReadPublishTarget(l[2], &a->target) ||
      !ReadStreamEncoderParam(l[3], &a->encoder) ||
      !ReadStreamMixingConfig(l[4], &a->mixing)) {
    return false;
  }
  a->sei_mode = static_cast<vexa::MixStreamSeiMode>(sei);
  return true;
}

// The plain members of a record, read by FieldU.
template <typename R, size_t N>
bool FieldsU(const Value& o,
             const std::pair<const char*, uint32_t R::*> (&fields)[N],
             R* r) {
  if (!o.is_dict())
    return false;
  for (const auto& f : fields) {
    if (!FieldU(o, f.first, &(r->*f.second)))
      return false;
  }
  return true;
}

// Statistics records: objects keyed by field number.
#define MAV_FIELD(record, n) \
  { #n, &record::field_##n }
bool ReadAudioReport(const Value& o, vexa::AudioStatsReport* a) {
  using R = vexa::AudioStatsReport;
  static const std::pair<const char*, uint32_t R::*> kPlain[] = {
      MAV_FIELD(R, 1),  MAV_FIELD(R, 2),  MAV_FIELD(R, 3),  MAV_FIELD(R, 4),
      MAV_FIELD(R, 5),  MAV_FIELD(R, 6),  MAV_FIELD(R, 7),  MAV_FIELD(R, 9),
      MAV_FIELD(R, 10), MAV_FIELD(R, 11), MAV_FIELD(R, 12), MAV_FIELD(R, 13),
      MAV_FIELD(R, 30), MAV_FIELD(R, 33)};
  return FieldsU(o, kPlain, a) && FieldOpt(o, "32", &a->field_32) &&
         FieldOpt(o, "35", &a->field_35) && FieldOpt(o, "36", &a->field_36);
}
bool ReadVideoReport(const Value& o, vexa::VideoStatsReport* v) {
  using R = vexa::VideoStatsReport;
  static const std::pair<const char*, uint32_t R::*> kPlain[] = {
      MAV_FIELD(R, 1),  MAV_FIELD(R, 2),  MAV_FIELD(R, 3),  MAV_FIELD(R, 4),
      MAV_FIELD(R, 5),  MAV_FIELD(R, 6),  MAV_FIELD(R, 10), MAV_FIELD(R, 11),
      MAV_FIELD(R, 12), MAV_FIELD(R, 13), MAV_FIELD(R, 14), MAV_FIELD(R, 16),
      MAV_FIELD(R, 17), MAV_FIELD(R, 18), MAV_FIELD(R, 19), MAV_FIELD(R, 20),
      MAV_FIELD(R, 21), MAV_FIELD(R, 22), MAV_FIELD(R, 24), MAV_FIELD(R, 25),
      MAV_FIELD(R, 29), MAV_FIELD(R, 30)};
  return FieldsU(o, kPlain, v) && FieldOpt(o, "33", &v->field_33) &&
         FieldOpt(o, "34", &v->field_34) && FieldOpt(o, "36", &v->field_36);
}
bool ReadRemoteNetwork(const Value& o, vexa::RemoteNetworkStatsReport* n) {
  using R = vexa::RemoteNetworkStatsReport;
  static const std::pair<const char*, uint32_t R::*> kPlain[] = {
      MAV_FIELD(R, 3),  MAV_FIELD(R, 4),  MAV_FIELD(R, 6),  MAV_FIELD(R, 7),
      MAV_FIELD(R, 9),  MAV_FIELD(R, 10), MAV_FIELD(R, 11), MAV_FIELD(R, 12),
      MAV_FIELD(R, 13), MAV_FIELD(R, 14), MAV_FIELD(R, 22), MAV_FIELD(R, 25),
      MAV_FIELD(R, 26), MAV_FIELD(R, 31)};
  return FieldsU(o, kPlain, n);
}
#undef MAV_FIELD

bool ReadOptAudio(const Value& o,
                  mav_base::Optional<vexa::AudioStatsReport>* out) {
  const Value* a = o.FindKey("audio");
  if (!a || a->is_none())
    return true;
  vexa::AudioStatsReport report;
  if (!ReadAudioReport(*a, &report))
    return false;
  *out = report;
  return true;
}

bool ReadLocalReport(const Value& o, vexa::LocalChannelStatsReport* r) {
  if (!o.is_dict() || !ReadOptAudio(o, &r->audio) ||
      !ReadList(o, "video", &r->video, ReadVideoReport) ||
      !ReadList(o, "qos", &r->qos, [](const Value& e, vexa::QosStatsReport* q) {
        return e.is_dict() && FieldU(e, "5", &q->field_5) &&
               FieldU(e, "6", &q->field_6) && FieldU(e, "8", &q->field_8) &&
               FieldU(e, "9", &q->field_9) && FieldU(e, "10", &q->field_10);
      })) {
    return false;
  }
  const Value* net = o.FindKey("network");
  if (!net)
    return true;
  return net->is_dict() && FieldU(*net, "1", &r->network_field_1) &&
         FieldU(*net, "2", &r->network_field_2) &&
         FieldU(*net, "3", &r->network_field_3) &&
         FieldU(*net, "5", &r->network_field_5) &&
         FieldU(*net, "7", &r->network_field_7);
}

bool ReadRemoteReport(const Value& o, vexa::RemoteChannelStatsReport* r) {
  if (!o.is_dict() || !FieldS(o, "user_id", &r->user_id) ||
      !FieldU(o, "tinyid", &r->tinyid) || !ReadOptAudio(o, &r->audio) ||
      !ReadList(o, "video", &r->video, ReadVideoReport)) {
    return false;
  }
  const Value* net = o.FindKey("network");
  return !net || ReadRemoteNetwork(*net, &r->network);
}

bool ReadDeviceInfo(const Value& o, vexa::internal::DeviceInfoReport* d) {
  return o.is_dict() && FieldU(o, "platform_type", &d->platform_type) &&
         FieldS(o, "device_name", &d->device_name) &&
         FieldS(o, "system_version", &d->system_version) &&
         FieldU(o, "network_type", &d->network_type) &&
         FieldU(o, "app_cpu", &d->app_cpu) &&
         FieldU(o, "system_cpu", &d->system_cpu) &&
         FieldU(o, "app_memory", &d->app_memory) &&
         FieldU(o, "background_state", &d->background_state) &&
         FieldU(o, "task_cost_ms", &d->task_cost_ms) &&
         FieldU(o, "audio_value", &d->audio_value) &&
         FieldU(o, "remote_value", &d->remote_value) &&
         FieldU(o, "task_delay_us", &d->task_delay_us);
}

bool ReadEventReport(const Value& o, vexa::EventReport* e) {
  if (!o.is_dict() || !FieldU(o, "event_id", &e->event_id) ||
      !FieldU(o, "time_ms", &e->time_ms) ||
      !FieldS(o, "message", &e->message) || !FieldU(o, "value", &e->value) ||
      !FieldOpt(o, "param1", &e->param1) ||
      !FieldOpt(o, "param2", &e->param2)) {
    return false;
  }
  const Value* extra = o.FindKey("extra");
  if (extra && !extra->is_none()) {
    std::string text;
    if (!GetStr(*extra, &text))
      return false;
    e->extra = text;
  }
  return true;
}

// The builders of this group; false for another name.
bool MakeMediaBuilder(const std::string& name, BuildContext* ctx) {
  Setters& s = ctx->setters;
  if (name == "StartMixedTranscodingRequest") {
    auto b = std::make_shared<vexa::StartMixedTranscodingRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetStringRoomId"] =
        Str([p](const std::string& v) { p->SetStringRoomId(v); });
    s["SetMixedTranscodingConfig"] = [p](const Value& v) {
      const Value* args = Args(v, 3);
      vexa::MixedTranscodingConfig config;
      std::string session;
      uint64_t is_new;
      if (!args || !ReadMixedConfig(args->GetList()[0], &config) ||
          !GetStr(args->GetList()[1], &session) ||
          !GetU64(args->GetList()[2], &is_new)) {
        return false;
      }
      p->SetMixedTranscodingConfig(config, session, is_new != 0);
      return true;
    };
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "StopMixedTranscodingRequest") {
    auto b = std::make_shared<vexa::StopMixedTranscodingRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetMixedTranscodingInfo"] = [p](const Value& v) {
      const Value* args = Args(v, 2);
      std::string session;
      uint64_t flag;
      if (!args || !GetStr(args->GetList()[0], &session) ||
          !GetU64(args->GetList()[1], &flag)) {
        return false;
      }
      p->SetMixedTranscodingInfo(session, flag != 0);
      return true;
    };
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "StartPublishCdnRequest") {
    auto b = std::make_shared<vexa::StartPublishCdnRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetStreamId"] = Str([p](const std::string& v) { p->SetStreamId(v); });
    s["SetStreamType"] = U32([p](uint32_t v) { p->SetStreamType(v); });
    s["SetUserId"] = Str([p](const std::string& v) { p->SetUserId(v); });
    s["SetStringRoomId"] =
        Str([p](const std::string& v) { p->SetStringRoomId(v); });
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "StopPublishCdnRequest") {
    auto b = std::make_shared<vexa::StopPublishCdnRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetStreamType"] = U32([p](uint32_t v) { p->SetStreamType(v); });
    s["SetUserId"] = Str([p](const std::string& v) { p->SetUserId(v); });
    s["SetStringRoomId"] =
        Str([p](const std::string& v) { p->SetStringRoomId(v); });
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "StartPublishThirdPartyCdnRequest" ||
             name == "StopPublishThirdPartyCdnRequest") {
    auto add = [&s](auto* p) {
      AddHeaderSetters(&s, p);
      s["SetAppId"] = U32([p](uint32_t v) { p->SetAppId(v); });
      s["SetBizid"] = U32([p](uint32_t v) { p->SetBizid(v); });
      s["SetUrl"] = Str([p](const std::string& v) { p->SetUrl(v); });
      s["SetStreamType"] = U32([p](uint32_t v) { p->SetStreamType(v); });
    };
    if (name == "StartPublishThirdPartyCdnRequest") {
      auto b =
          std::make_shared<vexa::StartPublishThirdPartyCdnRequest::Builder>();
      auto* p = b.get();
      add(p);
      s["SetStreamId"] = Str([p](const std::string& v) { p->SetStreamId(v); });
      ctx->build = [b] { return b->Build().TakeBuffer(); };
    } else {
      auto b =
          std::make_shared<vexa::StopPublishThirdPartyCdnRequest::Builder>();
      add(b.get());
      ctx->build = [b] { return b->Build().TakeBuffer(); };
    }
  } else if (name == "StatsReportRequest") {
    auto b = std::make_shared<vexa::StatsReportRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetSdkVersion"] =
        Str([p](const std::string& v) { p->SetSdkVersion(v); });
    s["SetSamplingTime"] = U64([p](uint64_t v) { p->SetSamplingTime(v); });
    s["SetAccessServerIp"] =
        Str([p](const std::string& v) { p->SetAccessServerIp(v); });
    s["SetClientIp"] = Str([p](const std::string& v) { p->SetClientIp(v); });
    s["SetStrRoomId"] = Str([p](const std::string& v) { p->SetStrRoomId(v); });
    s["SetUserId"] = Str([p](const std::string& v) { p->SetUserId(v); });
    s["SetLocalChannelStats"] = [p](const Value& v) {
      mav_base::Optional<vexa::LocalChannelStatsReport> report;
      if (!v.is_none()) {
        report.emplace();
        if (!ReadLocalReport(v, &*report))
          return false;
      }
      p->SetLocalChannelStats(report);
      return true;
    };
    s["SetRemoteChannelStats"] = [p](const Value& v) {
      std::vector<vexa::RemoteChannelStatsReport> reports;
      if (!ReadEach(v, &reports, ReadRemoteReport))
        return false;
      p->SetRemoteChannelStats(reports);
      return true;
    };
    s["SetDeviceInfo"] = [p](const Value& v) {
      vexa::internal::DeviceInfoReport device;
      if (!ReadDeviceInfo(v, &device))
        return false;
      p->SetDeviceInfo(device);
      return true;
    };
    s["SetEventMessage"] = [p](const Value& v) {
      std::vector<vexa::EventReport> events;
      if (!ReadEach(v, &events, ReadEventReport))
        return false;
      p->SetEventMessage(events);
      return true;
    };
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "SubscribeRequest") {
    auto b = std::make_shared<vexa::SubscribeRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetSubscription"] = [p](const Value& v) {
      if (!v.is_list())
        return false;
      std::set<vexa::UserInfo> users;
      for (const Value& e : v.GetList()) {
        vexa::UserInfo u;
        if (!e.is_dict() || !FieldU(e, "tinyid", &u.tinyid) ||
            !FieldU(e, "media_state", &u.media_state)) {
          return false;
        }
        users.insert(u);
      }
      p->SetSubscription(users);
      return true;
    };
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "VideoControlRequest") {
    auto b = std::make_shared<vexa::VideoControlRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetKeyFrameRequest"] = [p](const Value& v) {
      std::vector<vexa::internal::StreamSource> sources;
      if (!v.is_list())
        return false;
      for (const Value& e : v.GetList()) {
        vexa::internal::StreamSource source;
        if (!e.is_dict() || !FieldU(e, "tinyid", &source.tinyid) ||
            !FieldU(e, "stream_type", &source.stream_type)) {
          return false;
        }
        sources.push_back(source);
      }
      p->SetKeyFrameRequest(sources);
      return true;
    };
    s["SetRpsAck"] = [p](const Value& v) {
      std::vector<vexa::internal::RpsAck> acks;
      if (!v.is_list())
        return false;
      for (const Value& e : v.GetList()) {
        vexa::internal::RpsAck ack;
        const Value* values = e.is_dict() ? e.FindKey("values") : nullptr;
        if (!e.is_dict() || !FieldU(e, "value", &ack.value) ||
            !FieldU(e, "stream_type", &ack.stream_type) ||
            !FieldU(e, "value_16", &ack.value_16) ||
            (values && !NumberList(*values, ack.values, 3))) {
          return false;
        }
        acks.push_back(ack);
      }
      p->SetRpsAck(acks);
      return true;
    };
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "SubPacketResponse") {
    auto header = std::make_shared<vexa::S2CResponseHeader::Builder>();
    auto built =
        std::make_shared<mav_base::Optional<vexa::S2CResponseHeader>>();
    s["SetHeader"] = [header, built](const Value& v) {
      if (!ReadS2CHeader(v, header.get()))
        return false;
      built->emplace(header->Build());
      return true;
    };
    auto b = std::make_shared<vexa::SubPacketResponse::Builder>();
    auto* p = b.get();
    s["SetSdkAppId"] = U32([p](uint32_t v) { p->SetSdkAppId(v); });
    s["SetPacketGroupId"] = U32([p](uint32_t v) { p->SetPacketGroupId(v); });
    s["SetPacketIndex"] = U32([p](uint32_t v) { p->SetPacketIndex(v); });
    ctx->build = [b, built] {
      if (*built)
        b->SetHeader(&**built);
      return b->Build().TakeBuffer();
    };
  } else if (name == "StartPublishCdnStreamRequest") {
    auto b = std::make_shared<vexa::StartPublishCdnStreamRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetUserInfo"] = [p](const Value& v) {
      const Value* args = Args(v, 3);
      std::string user, room;
      uint64_t numeric;
      if (!args || !GetStr(args->GetList()[0], &user) ||
          !GetStr(args->GetList()[1], &room) ||
          !GetU64(args->GetList()[2], &numeric)) {
        return false;
      }
      p->SetUserInfo(user, room, numeric != 0);
      return true;
    };
    s["SetEnableNtpSync"] = Bool([p](bool v) { p->SetEnableNtpSync(v); });
    s["SetSequenceNumber"] = U64([p](uint64_t v) { p->SetSequenceNumber(v); });
    s["SetPublishCdnStreamConfig"] = [p](const Value& v) {
      PublishArgs a;
      if (!ReadPublishArgs(v, &a))
        return false;
      p->SetPublishCdnStreamConfig(a.sei_mode, a.id, a.target, a.encoder,
                                   a.mixing);
      return true;
    };
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "UpdatePublishCdnStreamRequest") {
    auto b = std::make_shared<vexa::UpdatePublishCdnStreamRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetUserInfo"] = Str([p](const std::string& v) { p->SetUserInfo(v); });
    s["SetEnableNtpSync"] = Bool([p](bool v) { p->SetEnableNtpSync(v); });
    s["SetSequenceNumber"] = U64([p](uint64_t v) { p->SetSequenceNumber(v); });
    s["SetPublishCdnStreamConfig"] = [p](const Value& v) {
      PublishArgs a;
      if (!ReadPublishArgs(v, &a))
        return false;
      p->SetPublishCdnStreamConfig(a.sei_mode, a.id, a.target, a.encoder,
                                   a.mixing);
      return true;
    };
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "StopPublishCdnStreamRequest") {
    auto b = std::make_shared<vexa::StopPublishCdnStreamRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetTaskId"] = Str([p](const std::string& v) { p->SetTaskId(v); });
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else {
    return false;
  }
  return true;
}

// Fills `ctx` for class `name`; false for a name without builder.
bool MakeBuilder(const std::string& name, BuildContext* ctx) {
  Setters& s = ctx->setters;
  if (name == "QueryAccessRequest") {
    auto b = std::make_shared<vexa::QueryAccessRequest::Builder>();
    auto* p = b.get();
    s["SetSeq"] = U32([p](uint32_t v) { p->SetSeq(v); });
    s["SetToken"] = Str([p](const std::string& v) { p->SetToken(v); });
    s["SetTinyId"] = U64([p](uint64_t v) { p->SetTinyId(v); });
    s["SetEcdhKey"] = Str([p](const std::string& v) { p->SetEcdhKey(v); });
    s["SetSdkAppId"] = U32([p](uint32_t v) { p->SetSdkAppId(v); });
    s["SetRoomId"] = NumOrStr([p](uint32_t v) { p->SetRoomId(v); },
                              [p](const std::string& v) { p->SetRoomId(v); });
    s["SetPrivMap"] = U32([p](uint32_t v) { p->SetPrivMap(v); });
    s["SetPrivMapKey"] =
        Str([p](const std::string& v) { p->SetPrivMapKey(v); });
    s["SetPlatformType"] = U32([p](uint32_t v) { p->SetPlatformType(v); });
    s["SetSdkType"] = U32([p](uint32_t v) { p->SetSdkType(v); });
    s["SetSdkVersion"] = U32([p](uint32_t v) { p->SetSdkVersion(v); });
    s["SetModeAndRole"] = [p](const Value& v) {
      uint32_t mr[2];
      if (!v.is_list() || v.GetList().size() != 2 || !NumberList(v, mr, 2))
        return false;
      p->SetModeAndRole(mr[0], mr[1]);
      return true;
    };
    s["SetUserId"] = Str([p](const std::string& v) { p->SetUserId(v); });
    s["SetUserSig"] = Str([p](const std::string& v) { p->SetUserSig(v); });
    s["SetQosAppScene"] = U32([p](uint32_t v) { p->SetQosAppScene(v); });
    s["SetDeviceName"] =
        Str([p](const std::string& v) { p->SetDeviceName(v); });
    s["SetSdkAbility"] = U32([p](uint32_t v) { p->SetSdkAbility(v); });
    s["SetClientIp"] = U32([p](uint32_t v) { p->SetClientIp(v); });
    s["SetRedirectFlag"] = U32([p](uint32_t v) { p->SetRedirectFlag(v); });
    s["SetUseCommonProxy"] = U32([p](uint32_t v) { p->SetUseCommonProxy(v); });
    s["SetLocalIPStackInfoIfNeeded"] =
        U32([p](uint32_t v) { p->SetLocalIPStackInfoIfNeeded(v); });
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "QueryConfigRequest") {
    auto b = std::make_shared<vexa::QueryConfigRequest::Builder>();
    auto* p = b.get();
    s["SetSeq"] = U32([p](uint32_t v) { p->SetSeq(v); });
    s["SetToken"] = Str([p](const std::string& v) { p->SetToken(v); });
    s["SetTinyId"] = U64([p](uint64_t v) { p->SetTinyId(v); });
    s["SetSdkAppId"] = U32([p](uint32_t v) { p->SetSdkAppId(v); });
    s["SetRoomId"] = U32([p](uint32_t v) { p->SetRoomId(v); });
    s["SetUserId"] = Str([p](const std::string& v) { p->SetUserId(v); });
    s["SetPlatformType"] = U32([p](uint32_t v) { p->SetPlatformType(v); });
    s["SetSdkVersion"] = U32([p](uint32_t v) { p->SetSdkVersion(v); });
    s["SetMode"] = U32([p](uint32_t v) { p->SetMode(v); });
    s["SetRole"] = U32([p](uint32_t v) { p->SetRole(v); });
    s["SetCallMode"] = U32([p](uint32_t v) { p->SetCallMode(v); });
    s["SetDeviceName"] =
        Str([p](const std::string& v) { p->SetDeviceName(v); });
    s["SetSystemVersion"] =
        Str([p](const std::string& v) { p->SetSystemVersion(v); });
    s["SetManufacturer"] =
        Str([p](const std::string& v) { p->SetManufacturer(v); });
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "EnterRoomRequest") {
    auto b = std::make_shared<vexa::EnterRoomRequest::Builder>();
    auto* p = b.get();
    s["SetSdkAppId"] = U32([p](uint32_t v) { p->SetSdkAppId(v); });
    s["SetSeq"] = U32([p](uint32_t v) { p->SetSeq(v); });
    s["SetToken"] = Str([p](const std::string& v) { p->SetToken(v); });
    s["SetKey"] = Str([p](const std::string& v) { p->SetKey(v); });
    s["SetTinyId"] = U64([p](uint64_t v) { p->SetTinyId(v); });
    s["SetRoomId"] = NumOrStr([p](uint32_t v) { p->SetRoomId(v); },
                              [p](const std::string& v) { p->SetRoomId(v); });
    s["SetUserId"] = Str([p](const std::string& v) { p->SetUserId(v); });
    s["SetPlatformSettings"] = [p](const Value& v) {
      vexa::internal::PlatformSettings platform;
      if (!ReadPlatform(v, &platform))
        return false;
      p->SetPlatformSettings(platform);
      return true;
    };
    s["SetVideoRecvMode"] = I32([p](int32_t v) { p->SetVideoRecvMode(v); });
    s["SetAuxRecvMode"] = I32([p](int32_t v) { p->SetAuxRecvMode(v); });
    s["SetBussinessInfo"] =
        Str([p](const std::string& v) { p->SetBussinessInfo(v); });
    s["SetAbilityOptions"] =
        AbilitySetter([p](scoped_refptr<mavel::pb::PbEncoder> e) {
          p->SetAbilityOptions(e);
        });
    s["SetRpsEnabled"] = U32([p](uint32_t v) { p->SetRpsEnabled(v); });
    s["SetUnlimitedGop"] = U32([p](uint32_t v) { p->SetUnlimitedGop(v); });
    s["SetCdnPublishingSettings"] = [p](const Value& v) {
      vexa::ThirdPartyCdnConfig cdn;
      if (!v.is_dict() || !FieldU(v, "app_id", &cdn.app_id) ||
          !FieldU(v, "biz_id", &cdn.biz_id) ||
          !FieldU(v, "stream_type", &cdn.stream_type) ||
          !FieldS(v, "url", &cdn.url) ||
          !FieldS(v, "stream_id", &cdn.stream_id)) {
        return false;
      }
      p->SetCdnPublishingSettings(cdn);
      return true;
    };
    s["SetInvisibility"] = U32([p](uint32_t v) { p->SetInvisibility(v); });
    s["SetRoomType"] = U32([p](uint32_t v) { p->SetRoomType(v); });
    s["SetReason"] = I32([p](int32_t v) { p->SetReason(v); });
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "HeartbeatRequest") {
    auto b = std::make_shared<vexa::HeartbeatRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetAudioStats"] = [p](const Value& v) {
      if (v.is_none()) {
        p->SetAudioStats(mav_base::nullopt);
        return true;
      }
      vexa::AudioStats stats;
      if (!NumberList(v, stats.values, 5))
        return false;
      p->SetAudioStats(stats);
      return true;
    };
    s["SetVideoStats"] = [p](const Value& v) {
      if (!v.is_list())
        return false;
      std::vector<vexa::VideoStats> all;
      for (const Value& e : v.GetList()) {
        vexa::VideoStats stats;
        if (!NumberList(e, stats.values, 8))
          return false;
        all.push_back(stats);
      }
      p->SetVideoStats(all);
      return true;
    };
    s["SetNetStats"] = [p](const Value& v) {
      vexa::NetStats n;
      if (!v.is_dict() || !FieldU(v, "send_bps", &n.send_bps) ||
          !FieldU(v, "rtt_ms", &n.rtt_ms) ||
          !FieldU(v, "remote_counter_1", &n.remote_counter_1) ||
          !FieldU(v, "remote_counter_2", &n.remote_counter_2) ||
          !FieldU(v, "recv_bps", &n.recv_bps)) {
        return false;
      }
      p->SetNetStats(n);
      return true;
    };
    s["SetBandwidthStats"] = [p](const Value& v) {
      vexa::BandwidthStats n;
      if (!v.is_dict() || !FieldU(v, "bandwidth", &n.bandwidth))
        return false;
      p->SetBandwidthStats(n);
      return true;
    };
    s["SetSysLoadStats"] = [p](const Value& v) {
      vexa::SysLoadStats n;
      if (!v.is_dict() || !FieldU(v, "cpu_load", &n.cpu_load))
        return false;
      p->SetSysLoadStats(n);
      return true;
    };
    s["SetRttRequest"] = [p](const Value& v) {
      vexa::internal::RttRequest r;
      if (!v.is_dict() || !FieldU(v, "server_time", &r.server_time) ||
          !FieldU(v, "since_response_ms", &r.since_response_ms) ||
          !FieldU(v, "send_time_ms", &r.send_time_ms)) {
        return false;
      }
      p->SetRttRequest(r);
      return true;
    };
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "AuxVideoRequest") {
    auto b = std::make_shared<vexa::AuxVideoRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetAuxVideoRequestType"] =
        I32([p](int32_t v) { p->SetAuxVideoRequestType(v); });
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "ChangeAbilityRequest") {
    auto b = std::make_shared<vexa::ChangeAbilityRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetAbilityOptions"] =
        AbilitySetter([p](scoped_refptr<mavel::pb::PbEncoder> e) {
          p->SetAbilityOptions(e);
        });
    s["SetNetType"] = U32([p](uint32_t v) { p->SetNetType(v); });
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "AllowSubVideoRequest") {
    auto b = std::make_shared<vexa::AllowSubVideoRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetAllowed"] = Bool([p](bool v) { p->SetAllowed(v); });
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "QuitRoomRequest") {
    auto b = std::make_shared<vexa::QuitRoomRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetReason"] = I32([p](int32_t v) { p->SetReason(v); });
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "ArqRequest") {
    auto b = std::make_shared<vexa::ArqRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetArq"] = [p](const Value& v) {
      vexa::internal::ArqRequestData d;
      if (!v.is_dict() || !FieldU(v, "tinyid", &d.tinyid) ||
          !FieldU(v, "stream_type", &d.stream_type)) {
        return false;
      }
      if (const Value* seqs = v.FindListKey("seqs")) {
        for (const Value& x : seqs->GetList()) {
          uint64_t n;
          if (!GetU64(x, &n))
            return false;
          d.seqs.push_back(static_cast<uint32_t>(n));
        }
      }
      p->SetArq(d);
      return true;
    };
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "JoinOtherRoomRequest") {
    auto b = std::make_shared<vexa::JoinOtherRoomRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetDestinationRoomId"] =
        Str([p](const std::string& v) { p->SetDestinationRoomId(v); });
    s["SetDestinationUserId"] =
        Str([p](const std::string& v) { p->SetDestinationUserId(v); });
    s["SetSignature"] = Str([p](const std::string& v) { p->SetSignature(v); });
    s["SetLinkType"] = U32([p](uint32_t v) { p->SetLinkType(v); });
    s["SetOriginRoomId"] =
        Str([p](const std::string& v) { p->SetOriginRoomId(v); });
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "QuitOtherRoomRequest") {
    auto b = std::make_shared<vexa::QuitOtherRoomRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetDestinationRoomId"] =
        Str([p](const std::string& v) { p->SetDestinationRoomId(v); });
    s["SetOriginRoomId"] =
        Str([p](const std::string& v) { p->SetOriginRoomId(v); });
    s["SetSignature"] = Str([p](const std::string& v) { p->SetSignature(v); });
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "AbstractCmdRequest") {
    auto b = std::make_shared<vexa::AbstractCmdRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetCmd"] = Str([p](const std::string& v) { p->SetCmd(v); });
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "ChangeRoleRequest") {
    const bool alt = ctx->alt;
    auto b = std::make_shared<vexa::ChangeRoleRequest::Builder>(alt);
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetRole"] = I32([p](int32_t v) { p->SetRole(v); });
    s["SetPrivMap"] = U32([p](uint32_t v) { p->SetPrivMap(v); });
    s["SetPrivMapKey"] =
        Str([p](const std::string& v) { p->SetPrivMapKey(v); });
    ctx->build = [b, alt] { return b->Build(alt).TakeBuffer(); };
  } else if (name == "FullSyncRequest") {
    auto b = std::make_shared<vexa::FullSyncRequest::Builder>();
    auto* p = b.get();
    AddHeaderSetters(&s, p);
    s["SetSyncSeq"] = U32([p](uint32_t v) { p->SetSyncSeq(v); });
    ctx->build = [b] { return b->Build().TakeBuffer(); };
  } else if (name == "CustomMessageRequest" ||
             name == "CustomMessagePushResponse") {
    auto add_channel = [&s](auto* p) {
      s["SetStreamId"] = U32([p](uint32_t v) { p->SetStreamId(v); });
      s["SetSeq"] = U32([p](uint32_t v) { p->SetSeq(v); });
      s["SetTinyId"] = U64([p](uint64_t v) { p->SetTinyId(v); });
      s["SetRoomId"] = U32([p](uint32_t v) { p->SetRoomId(v); });
      s["SetRoomIndex"] = U32([p](uint32_t v) { p->SetRoomIndex(v); });
      s["SetLocationId"] = U32([p](uint32_t v) { p->SetLocationId(v); });
      s["SetReliable"] = Bool([p](bool v) { p->SetReliable(v); });
      s["SetOrdered"] = Bool([p](bool v) { p->SetOrdered(v); });
      s["SetStreamSeq"] = U32([p](uint32_t v) { p->SetStreamSeq(v); });
      s["SetSdkAppId"] = U32([p](uint32_t v) { p->SetSdkAppId(v); });
    };
    if (name == "CustomMessageRequest") {
      auto b = std::make_shared<vexa::CustomMessageRequest::Builder>();
      auto* p = b.get();
      add_channel(p);
      s["SetMessage"] = Str([p](const std::string& v) { p->SetMessage(v); });
      ctx->build = [b] { return b->Build().TakeBuffer(); };
    } else {
      auto b = std::make_shared<vexa::CustomMessagePushResponse::Builder>();
      auto* p = b.get();
      add_channel(p);
      s["SetReturnCode"] = I32([p](int32_t v) { p->SetReturnCode(v); });
      s["SetReturnMsg"] =
          Str([p](const std::string& v) { p->SetReturnMsg(v); });
      s["SetBodyTinyId"] = U64([p](uint64_t v) { p->SetBodyTinyId(v); });
      s["SetBodyStreamId"] = U32([p](uint32_t v) { p->SetBodyStreamId(v); });
      s["SetBodyStreamSeq"] = U32([p](uint32_t v) { p->SetBodyStreamSeq(v); });
      ctx->build = [b] { return b->Build().TakeBuffer(); };
    }
  } else if (name == "EmptyResponse" || name == "ServerArqResponse") {
    auto header = std::make_shared<vexa::S2CResponseHeader::Builder>();
    auto built =
        std::make_shared<mav_base::Optional<vexa::S2CResponseHeader>>();
    auto set_header = [header, built](const Value& v) {
      if (!ReadS2CHeader(v, header.get()))
        return false;
      built->emplace(header->Build());
      return true;
    };
    s["SetHeader"] = set_header;
    if (name == "EmptyResponse") {
      auto b = std::make_shared<vexa::EmptyResponse::Builder>();
      auto* p = b.get();
      s["SetSdkAppId"] = U32([p](uint32_t v) { p->SetSdkAppId(v); });
      ctx->build = [b, built] {
        if (*built)
          b->SetHeader(&**built);
        return b->Build().TakeBuffer();
      };
    } else {
      auto b = std::make_shared<vexa::ServerArqResponse::Builder>();
      auto* p = b.get();
      s["SetSdkAppId"] = U32([p](uint32_t v) { p->SetSdkAppId(v); });
      s["SetArqResponse"] = [p](const Value& v) {
        std::vector<vexa::internal::ArqResponseData> responses;
        if (!ReadArqResponses(v, &responses))
          return false;
        p->SetArqResponse(responses);
        return true;
      };
      ctx->build = [b, built] {
        if (*built)
          b->SetHeader(&**built);
        return b->Build().TakeBuffer();
      };
    }
  } else if (!MakeMediaBuilder(name, ctx)) {
    return false;
  }
  return true;
}

// ---- readers ----

// Reads `bytes` as a message of the reader's class; `text` gets init=1|0
// and the message's debug string. The result of Init.
using Reader = bool (*)(const std::string& bytes,
                        uint64_t own_tinyid,
                        std::string* text);

std::string InitLine(bool init) {
  return "init=" + std::to_string(init) + "\n";
}

// A head: Init reads the bytes themselves.
template <typename Message>
bool ReadHead(const std::string& bytes, uint64_t, std::string* text) {
  Message m;
  const bool init = m.Init(bytes.data(), bytes.size());
  *text = InitLine(init) + vexa::ToDebugString(m);
  return init;
}

template <typename Message>
bool ReadBody(const std::string& bytes, uint64_t, std::string* text) {
  Message m;
  const bool init = m.Init(mavel::CopyOnWriteBuffer(bytes));
  *text = InitLine(init) + vexa::ToDebugString(m);
  return init;
}

// A body whose user lists leave out or pick the reader's own user.
template <typename Message>
bool ReadBodyOwn(const std::string& bytes, uint64_t own, std::string* text) {
  Message m;
  const bool init = m.Init(mavel::CopyOnWriteBuffer(bytes));
  *text = InitLine(init) + vexa::ToDebugString(m, own);
  return init;
}

struct ReaderEntry {
  const char* name;
  Reader read;
};

constexpr ReaderEntry kReaders[] = {
    {"AccessHeaderMessage", ReadHead<vexa::AccessHeaderMessage>},
    {"SignalHeaderMessage", ReadHead<vexa::SignalHeaderMessage>},
    {"QueryAccessResponse", ReadBody<vexa::QueryAccessResponse>},
    {"QueryConfigResponse", ReadBody<vexa::QueryConfigResponse>},
    {"EnterRoomResponse", ReadBodyOwn<vexa::EnterRoomResponse>},
    {"HeartbeatResponse", ReadBody<vexa::HeartbeatResponse>},
    {"ArqResponse", ReadBody<vexa::ArqResponse>},
    {"ServerArqRequest", ReadBody<vexa::ServerArqRequest>},
    {"ServerVideoControlRequest", ReadBody<vexa::ServerVideoControlRequest>},
    {"CustomMessagePushRequest", ReadBody<vexa::CustomMessagePushRequest>},
    {"FullSyncResponse", ReadBodyOwn<vexa::FullSyncResponse>},
    {"IncSyncRequest", ReadBody<vexa::IncSyncRequest>},
    {"HostPushRequest", ReadBodyOwn<vexa::HostPushRequest>},
    {"KickOutRequest", ReadBody<vexa::KickOutRequest>},
    {"RoomRedirectRequest", ReadBody<vexa::RoomRedirectRequest>},
    {"StatsReportResponse", ReadBody<vexa::StatsReportResponse>},
    {"StreamingControlRequest", ReadBody<vexa::StreamingControlRequest>},
    {"SubPacketRequest", ReadBody<vexa::SubPacketRequest>},
    {"StartPublishCdnStreamResponse",
     ReadBody<vexa::StartPublishCdnStreamResponse>},
    {"PublishCdnStreamStateRequest",
     ReadBody<vexa::PublishCdnStreamStateRequest>},
};

struct ClassInfo {
  const char* name;
  int cmd;       // 0: none
  int body_tag;  // 0: bare, -1: none
  const char* kind;
};

constexpr ClassInfo kClasses[] = {
    {"QueryAccessRequest", 0x3001, 0, "build"},
    {"QueryAccessResponse", 0x3002, 0, "read"},
    {"QueryConfigRequest", 0x3003, 0, "build"},
    {"QueryConfigResponse", 0x3004, 0, "read"},
    {"SignalHeaderMessage", 0, -1, "head"},
    {"AccessHeaderMessage", 0, -1, "head"},
    {"EnterRoomRequest", 0x2001, 2, "build"},
    {"EnterRoomResponse", 0x2002, 2, "read"},
    {"HeartbeatRequest", 0x2003, 3, "build"},
    {"HeartbeatResponse", 0x2004, 3, "read"},
    {"AuxVideoRequest", 0x2005, 4, "build"},
    {"ChangeAbilityRequest", 0x2007, 5, "build"},
    {"AllowSubVideoRequest", 0x2009, 6, "build"},
    {"QuitRoomRequest", 0x200D, 8, "build"},
    {"ArqRequest", 0x200F, 14, "build"},
    {"ArqResponse", 0x2010, 14, "read"},
    {"JoinOtherRoomRequest", 0x2017, 21, "build"},
    {"QuitOtherRoomRequest", 0x2019, 22, "build"},
    {"AbstractCmdRequest", 0x201B, 23, "build"},
    {"ChangeRoleRequest", 0x201D, 24, "build"},
    {"FullSyncRequest", 0x210C, 30, "build"},
    {"FullSyncResponse", 0x210D, 30, "read"},
    {"HostPushRequest", 0x2102, 10, "read"},
    {"ServerVideoControlRequest", 0x2104, 11, "read"},
    {"ServerArqRequest", 0x2106, 15, "read"},
    {"ServerArqResponse", 0x2107, 15, "build"},
    {"IncSyncRequest", 0x2108, 20, "read"},
    {"KickOutRequest", 0x210A, 26, "read"},
    {"RoomRedirectRequest", 0x2112, 46, "read"},
    {"CustomMessageRequest", 0x2401, 17, "build"},
    {"CustomMessagePushRequest", 0x2403, 17, "read"},
    {"CustomMessagePushResponse", 0x2404, 17, "build"},
    {"EmptyResponse", 0, -1, "build"},
    {"VideoControlRequest", 0x200B, 7, "build"},
    {"StatsReportRequest", 0x2011, 16, "build"},
    {"StatsReportResponse", 0x2012, 16, "read"},
    {"SubscribeRequest", 0x2015, 19, "build"},
    {"StartPublishThirdPartyCdnRequest", 0x2021, 28, "build"},
    {"StopPublishThirdPartyCdnRequest", 0x2023, 29, "build"},
    {"StartMixedTranscodingRequest", 0x2025, 32, "build"},
    {"StopMixedTranscodingRequest", 0x2027, 33, "build"},
    {"StartPublishCdnRequest", 0x2029, 34, "build"},
    {"StopPublishCdnRequest", 0x202B, 35, "build"},
    {"StartPublishCdnStreamRequest", 0x2033, 47, "build"},
    {"StartPublishCdnStreamResponse", 0x2034, 45, "read"},
    {"UpdatePublishCdnStreamRequest", 0x2035, 48, "build"},
    {"StopPublishCdnStreamRequest", 0x2037, 49, "build"},
    {"PublishCdnStreamStateRequest", 0x2039, 50, "read"},
    {"StreamingControlRequest", 0x2100, 9, "read"},
    {"SubPacketRequest", 0x2300, 13, "read"},
    {"SubPacketResponse", 0x2301, 13, "build"},
};

int List() {
  for (const ClassInfo& c : kClasses) {
    char cmd[16] = "none";
    if (c.cmd)
      snprintf(cmd, sizeof(cmd), "0x%04X", c.cmd);
    const std::string tag = c.body_tag == 0  ? "bare"
                            : c.body_tag < 0 ? "none"
                                             : std::to_string(c.body_tag);
    printf("name=%s cmd=%s body_tag=%s kind=%s\n", c.name, cmd, tag.c_str(),
           c.kind);
  }
  return 0;
}

void Write(const std::string& bytes) {
  fwrite(bytes.data(), 1, bytes.size(), stdout);
  fflush(stdout);
}

int Build(const std::vector<std::string>& args) {
  if (args.size() < 2)
    return UsageError("sig-msg");
  BuildContext ctx;
  std::string part = "frame";
  bool text = false;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--alt") {
      ctx.alt = true;
    } else if (args[i] == "--text") {
      text = true;
    } else if (args[i] == "--part" && i + 1 < args.size()) {
      part = args[++i];
      if (part != "frame" && part != "head" && part != "body")
        return UsageError("sig-msg");
    } else {
      return UsageError("sig-msg");
    }
  }
  if (!MakeBuilder(args[1], &ctx)) {
    fprintf(stderr, "kora-probe: sig-msg: no builder named %s\n",
            args[1].c_str());
    return 2;
  }
  const std::string input = ReadStdin();
  mav_base::Optional<Value> setters =
      input.find_first_not_of(" \t\r\n") == std::string::npos
          ? Value(Value::Type::LIST)
          : mav_base::JSONReader::Read(input);
  if (!setters || !setters->is_list()) {
    fprintf(stderr, "kora-probe: sig-msg: setters are not a JSON array\n");
    return 2;
  }
  for (const Value& pair : setters->GetList()) {
    if (!pair.is_list() || pair.GetList().size() != 2 ||
        !pair.GetList()[0].is_string()) {
      fprintf(stderr, "kora-probe: sig-msg: a setter is not [NAME, VALUE]\n");
      return 2;
    }
    const std::string& setter = pair.GetList()[0].GetString();
    auto it = ctx.setters.find(setter);
    if (it == ctx.setters.end()) {
      fprintf(stderr, "kora-probe: sig-msg: %s has no setter %s\n",
              args[1].c_str(), setter.c_str());
      return 2;
    }
    if (!it->second(pair.GetList()[1])) {
      fprintf(stderr, "kora-probe: sig-msg: bad value for %s\n",
              setter.c_str());
      return 2;
    }
  }
  const mavel::Buffer frame = ctx.build();
  const std::string bytes(reinterpret_cast<const char*>(frame.data()),
                          frame.size());
  const uint32_t head_size = (uint32_t{frame.data()[1]} << 24) |
                             (uint32_t{frame.data()[2]} << 16) |
                             (uint32_t{frame.data()[3]} << 8) | frame.data()[4];
  const std::string head = bytes.substr(9, head_size);
  const std::string body =
      bytes.substr(9 + size_t{head_size}, bytes.size() - 10 - head_size);
  if (!text) {
    Write(part == "head" ? head : part == "body" ? body : bytes);
  } else if (part == "head") {
    Write(PbDecodeText(head));
  } else if (part == "body") {
    Write(PbDecodeText(body));
  } else {
    Write("head {\n" + PbDecodeText(head) + "}\nbody {\n" + PbDecodeText(body) +
          "}\n");
  }
  return 0;
}

int Read(const std::vector<std::string>& args) {
  if (args.size() < 2)
    return UsageError("sig-msg");
  uint64_t own = 0;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--own-tinyid" && i + 1 < args.size()) {
      char* end = nullptr;
      own = strtoull(args[++i].c_str(), &end, 10);
      if (*end || args[i].empty())
        return UsageError("sig-msg");
    } else {
      return UsageError("sig-msg");
    }
  }
  const std::string bytes = ReadStdin();
  for (const ReaderEntry& reader : kReaders) {
    if (args[1] != reader.name)
      continue;
    std::string text;
    const bool init = reader.read(bytes, own, &text);
    Write(text);
    return init ? 0 : 1;
  }
  fprintf(stderr, "kora-probe: sig-msg: no reader named %s\n", args[1].c_str());
  return 2;
}

}  // namespace

int RunSigMsg(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("sig-msg");
  if (args[0] == "list" && args.size() == 1)
    return List();
  if (args[0] == "build")
    return Build(args);
  if (args[0] == "read")
    return Read(args);
  return UsageError("sig-msg");
}

}  // namespace kora_probe
