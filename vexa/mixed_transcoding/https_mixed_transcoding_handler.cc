/*
 * Asks a web service to mix several users' streams into one output stream, and to stop doing so,
 * by signed JSON posts. The public methods only post tasks to one private thread, where the user
 * data, configuration, pending requests and retries are handled in order without locks. A start is
 * checked and normalised, stored as the current configuration, turned into a body and sent; the
 * answer returns to the same thread and is retried or reported to the client. A successful start
 * leaves its output stream id behind, and a later stop names that stream. User data and CDN ids
 * therefore have to be set before the start that uses them.
 */
#include "vexa/mixed_transcoding/https_mixed_transcoding_handler.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/md5.h"
#include "base/rand_util.h"
#include "vexa/internal/error_to_string.h"
#include "vexa/internal/stream_type.h"

namespace vexa {

namespace {

// Appears both in the request path and in the body's "interface" field, so one constant keeps the
// two equal.
constexpr char kInterfaceName[] = "set_live_mix_transcoding";
// Multiples of settings_.retry_unit, indexed by the number of retries already made. The entries
// add up to 29 units, which is the waiting time of a request that uses all of them.
constexpr int kHttpPostRetryDelaySeconds[HttpsMixedTranscodingHandler::
                                             kMaxRetryCount] = {
    1, 1, 1, 2, 2, 2, 5, 5, 5, 5};
constexpr size_t kMaxMixedUsers = 15;
// Limits the layer as the caller gives it; the check renumbers the layers afterwards.
constexpr uint32_t kMaxLayer = 16;
constexpr uint32_t kMinCanvasSide = 16;

const char* Kind(bool is_start) {
  return is_start ? "Start" : "Stop";
}

// Counts from the null tick value, so the result is not a calendar time, and setting the system
// clock does not move it.
int64_t MonotonicSeconds() {
  return (mav_base::TimeTicks::Now() - mav_base::TimeTicks()).InSeconds();
}

// Estimates an output bitrate from the canvas area. Width becomes a double before the
// multiplication, so large sides cannot overflow 32 bits. Both casts cut the fraction: 640x480 has
// a root of 554.26, taken as 554, and 554 * 1.7 = 941.8 gives 941.
uint32_t Bitrate(uint32_t width, uint32_t height) {
  return static_cast<uint32_t>(
      static_cast<uint32_t>(sqrt(static_cast<double>(width) * height)) * 1.7);
}

}  // namespace

HttpsMixedTranscodingHandler::HttpsMixedTranscodingHandler(
    Client* client,
    scoped_refptr<mavel::OnlineLogger> logger,
    const Settings& settings)
    : client_(client),
      logger_(std::move(logger)),
      settings_(settings),
      thread_("Vexa_HttpsMixingThread") {
  thread_.Start();
  task_runner_ = thread_.task_runner();
  // Posted before the constructor returns, so Init comes ahead of every task the public methods
  // post, and the HTTP client is created on the thread that uses it.
  task_runner_->PostTask(FROM_HERE,
                         mav_base::BindOnce(&HttpsMixedTranscodingHandler::Init,
                                            mav_base::Unretained(this)));
}

// Clean is posted first so that the HTTP client is cancelled and released on its own thread. Stop
// must then end the thread before the members go away, because the posted tasks hold plain
// unretained pointers to this object.
HttpsMixedTranscodingHandler::~HttpsMixedTranscodingHandler() {
  task_runner_->PostTask(FROM_HERE,
                         mav_base::BindOnce(&HttpsMixedTranscodingHandler::Clean,
                                            mav_base::Unretained(this)));
  thread_.Stop();
}

std::string HttpsMixedTranscodingHandler::ToString() const {
  return std::string("[local-vexa]") + (logger_ ? logger_->ToString() : "");
}

void HttpsMixedTranscodingHandler::Init() {
  http_client_ = mavel::HttpClientFactory::Create(settings_.http_config);
}

// With pending_ emptied, a response task that still runs after this finds no entry and does
// nothing.
void HttpsMixedTranscodingHandler::Clean() {
  if (http_client_) {
    http_client_->CancelAll();
    http_client_.reset();
  }
  pending_.clear();
}

// The info is bound by value into the task, so the caller may change or drop its own copy at once.
// Tasks run in posting order: a start posted after this call sees the new user.
void HttpsMixedTranscodingHandler::SetUserInfo(
    const MixedTranscodingUserInfo& info) {
  task_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&HttpsMixedTranscodingHandler::DoSetUserInfo,
                                    mav_base::Unretained(this), info));
}

void HttpsMixedTranscodingHandler::SetHighVideoCdnStreamId(
    const std::string& id) {
  task_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&HttpsMixedTranscodingHandler::DoSetCdnId,
                                    mav_base::Unretained(this), true, id));
}

void HttpsMixedTranscodingHandler::SetAuxVideoCdnStreamId(
    const std::string& id) {
  task_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&HttpsMixedTranscodingHandler::DoSetCdnId,
                                    mav_base::Unretained(this), false, id));
}

// Returns at once; even invalid parameters are reported later, through the client and on the
// private thread.
void HttpsMixedTranscodingHandler::StartMixedTranscoding(
    const MixedTranscodingConfig& config,
    const std::string& session_id) {
  task_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&HttpsMixedTranscodingHandler::DoStartMixedTranscoding,
                         mav_base::Unretained(this), config, session_id));
}

void HttpsMixedTranscodingHandler::StopMixedTranscoding() {
  task_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&HttpsMixedTranscodingHandler::DoStopMixedTranscoding,
                         mav_base::Unretained(this)));
}

void HttpsMixedTranscodingHandler::DoSetUserInfo(
    const MixedTranscodingUserInfo& info) {
  user_info_ = info;
}

// Setting an empty id clears the override, and GetStreamIdFromUser then falls back to its other
// sources.
void HttpsMixedTranscodingHandler::DoSetCdnId(bool main,
                                              const std::string& id) {
  (main ? main_cdn_id_ : sub_cdn_id_) = id;
}

// static
std::string HttpsMixedTranscodingHandler::PercentEncode(
    const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and index
  // outside kHex. Each byte is encoded by itself, so "a&b" becomes "a%26b" and a two-byte UTF-8
  // character becomes two escapes.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// static
bool HttpsMixedTranscodingHandler::CheckAndReviseMixedConfig(
    MixedTranscodingConfig* config,
    std::string* error) {
  // Watermark entries are dropped before anything is counted, so they neither use up the limit of
  // 15 users nor make an otherwise empty list valid.
  auto& users = config->users;
  users.erase(std::remove_if(users.begin(), users.end(),
                             [](const MixedUserConfig& u) {
                               return u.input_type == kMixedInputTypeWaterMark;
                             }),
              users.end());
  if (config->app_id == 0 || config->biz_id == 0) {
    *error = "Params invalid";
    return false;
  }
  bool users_ok = !users.empty() && users.size() <= kMaxMixedUsers;
  std::vector<uint32_t> seen_layers;
  for (const MixedUserConfig& u : users) {
    if (!users_ok)
      break;
    // Audio-only users have no place in the picture, so their user id and layer are not checked;
    // they still count towards the limit.
    if (u.is_pure_audio)
      continue;
    // Two video users on one layer would have no defined stacking order, so a repeated layer fails
    // the whole configuration.
    if (u.user_id.empty() || u.layer > kMaxLayer ||
        std::find(seen_layers.begin(), seen_layers.end(), u.layer) !=
            seen_layers.end()) {
      users_ok = false;
    }
    seen_layers.push_back(u.layer);
  }
  if (!users_ok) {
    *error = "MixedUsersArray invalid";
    return false;
  }
  // Closes the gaps between layers while keeping the stacking order: users on layers 5, 2 and 9
  // end up as 2, 1 and 3. The sort is stable because audio-only users may share a layer with
  // others, and ties then keep the caller's order.
  std::stable_sort(users.begin(), users.end(),
                   [](const MixedUserConfig& a, const MixedUserConfig& b) {
                     return a.layer < b.layer;
                   });
  for (size_t i = 0; i < users.size(); ++i)
    users[i].layer = static_cast<uint32_t>(i + 1);
  // Both sides 0 means no canvas and stays so. If either is set, both are raised to at least 16:
  // 0x360 becomes 16x360. After this a canvas has either both sides or none.
  if (config->width != 0 || config->height != 0) {
    config->width = std::max(config->width, kMinCanvasSide);
    config->height = std::max(config->height, kMinCanvasSide);
  }
  return true;
}

// static
std::string HttpsMixedTranscodingHandler::GetDefaultStreamId(
    uint32_t biz_id,
    const std::string& room_id,
    const std::string& user_id,
    uint32_t stream_type) {
  // The suffix has two forms, so every type other than the big video, the small one included, gets
  // "_aux". Room "r1" and user "bob" with the big video hash the text "r1_bob_main".
  std::string text = room_id + "_" + user_id +
                     (stream_type == kStreamTypeBigVideo ? "_main" : "_aux");
  // The id is printed as a signed number here, and the same cast is used for the comparison in
  // GenerateStartMixingPostContent; the two must agree or the main stream is not recognised there.
  return std::to_string(static_cast<int32_t>(biz_id)) + "_" +
         mav_base::MD5String(text);
}

// static
uint32_t HttpsMixedTranscodingHandler::GetMixedUserInputType(
    const MixedUserConfig& user) {
  // An explicit input type wins. Otherwise the kind is derived from the user: audio only gives 4,
  // a sub video stream 5 and the rest 0.
  switch (user.input_type) {
    case kMixedInputTypeAudioVideo:
      return 0;
    case kMixedInputTypePureVideo:
      return 5;
    case kMixedInputTypePureAudio:
      return 4;
    default:
      if (user.is_pure_audio)
        return 4;
      return user.stream_type == kStreamTypeSubVideo ? 5 : 0;
  }
}

// Sources in order of precedence: the CDN id set for the local user's big or sub video, the stream
// named in the configuration, then the id derived from room, user and stream type. A user without
// a room is taken to be in the local user's room.
std::string HttpsMixedTranscodingHandler::GetStreamIdFromUser(
    uint32_t biz_id,
    const std::string& room_id,
    const std::string& user_id,
    uint32_t stream_type,
    const std::string& input_stream) const {
  if (user_id == user_info_.user_id) {
    if (stream_type == kStreamTypeBigVideo && !main_cdn_id_.empty())
      return main_cdn_id_;
    if (stream_type == kStreamTypeSubVideo && !sub_cdn_id_.empty())
      return sub_cdn_id_;
  }
  if (!input_stream.empty())
    return input_stream;
  return GetDefaultStreamId(biz_id, room_id.empty() ? user_info_.room_id
                                                    : room_id,
                            user_id, stream_type);
}

// Zero marks an unseeded counter. The first id is the wall clock in seconds plus 10 and later ones
// add 1, so ids rise strictly within one handler even when several requests fall in the same
// second. Seeding from the clock keeps a new handler from starting over at a low number.
int64_t HttpsMixedTranscodingHandler::GetNextEventId() {
  if (event_id_ == 0) {
    event_id_ =
        mav_base::Time::Now().ToDeltaSinceWindowsEpoch().InSeconds() + 10;
  } else {
    ++event_id_;
  }
  return event_id_;
}

std::string HttpsMixedTranscodingHandler::GetServerPath() const {
  // The signature and the key may hold '&', '#' or '%': encoded, the service
  // still receives them unchanged.
  char random[16];
  snprintf(random, sizeof(random), "%d", mav_base::RandInt(0, 10000));
  return std::string("/v3/liveinterface/") + kInterfaceName +
         "?sdkappid=" + std::to_string(static_cast<int32_t>(user_info_.app_id)) +
         "&random=" + random + "&usersig=" + PercentEncode(user_info_.user_sig) +
         "&parivMapKey=" + PercentEncode(user_info_.private_map_key);
}

// Adds the fields that start and stop have in common and serialises the body. Each call uses up an
// event id, so it is called once per request; a retry resends the finished text with the same
// event id and sequence. The app and domain come from config_, which a stop therefore takes from
// the last start that passed the check.
std::string HttpsMixedTranscodingHandler::GetOutputContent(
    mav_base::Value* body,
    const std::string& stream_id,
    bool is_start) {
  body->SetStringKey("interface", kInterfaceName);
  body->SetInt64Key("timestamp", MonotonicSeconds());
  body->SetInt64Key("event_id", GetNextEventId());
  body->SetInt64Key("appid", config_.app_id);
  body->SetStringKey("path", "live");
  body->SetStringKey("domain",
                     std::to_string(static_cast<int32_t>(config_.biz_id)) +
                         "." + settings_.domain_suffix);
  body->SetStringKey("session_id", stream_id);
  if (is_start) {
    // The SEI is itself JSON text and goes in as a string, so the writer escapes it inside the
    // outer JSON.
    body->SetStringKey("mix_sei", GetMixSei());
    body->SetIntKey("use_mix_crop_center", 1);
  }
  body->SetStringKey("sequence", std::to_string(mav_base::TimeTicks::NowMs()));
  std::string json;
  mav_base::JSONWriter::Write(*body, &json);
  return json;
}

// Describes the layout for the output stream's viewers: the canvas size if there is one and a
// region per user. It reads the normalised config_, so zorder runs from 1 in stacking order.
std::string HttpsMixedTranscodingHandler::GetMixSei() const {
  mav_base::Value sei(mav_base::Value::Type::DICTIONARY);
  sei.SetStringKey("ver", "1.0.0");
  sei.SetInt64Key("ts", MonotonicSeconds());
  if (config_.width != 0 || config_.height != 0) {
    mav_base::Value canvas(mav_base::Value::Type::DICTIONARY);
    canvas.SetInt64Key("w", config_.width);
    canvas.SetInt64Key("h", config_.height);
    sei.SetKey("canvas", std::move(canvas));
  }
  mav_base::Value regions(mav_base::Value::Type::LIST);
  for (const MixedUserConfig& u : config_.users) {
    mav_base::Value r(mav_base::Value::Type::DICTIONARY);
    r.SetStringKey("uid", u.user_id);
    r.SetInt64Key("zorder", u.layer);
    r.SetIntKey("volume", 0);
    // Audio-only users stay in the list with their id but carry no rectangle.
    if (!u.is_pure_audio) {
      r.SetInt64Key("x", u.x);
      r.SetInt64Key("y", u.y);
      r.SetInt64Key("w", u.width);
      r.SetInt64Key("h", u.height);
    }
    regions.Append(std::move(r));
  }
  sei.SetKey("regions", std::move(regions));
  std::string json;
  mav_base::JSONWriter::Write(sei, &json);
  return json;
}

// Builds the body of a start from config_, which must already be checked and stored. The id chosen
// for the output is also handed back, so that the caller can keep it for a later stop.
std::string HttpsMixedTranscodingHandler::GenerateStartMixingPostContent(
    const std::string& session_id,
    std::string* output_stream_id) {
  const MixedTranscodingConfig& c = config_;
  const bool has_canvas = c.width != 0 || c.height != 0;
  const bool full_canvas = c.width != 0 && c.height != 0;
  mav_base::Value output(mav_base::Value::Type::DICTIONARY);
  std::string stream_id;
  // A stream id in the configuration names a separate output stream, type 1. Without one the mix
  // goes out under the local user's own stream id, type 0.
  if (!c.stream_id.empty()) {
    output.SetIntKey("output_stream_type", 1);
    stream_id = c.stream_id;
  } else {
    output.SetIntKey("output_stream_type", 0);
    std::string local_input;
    for (const MixedUserConfig& u : c.users) {
      if (u.user_id == user_info_.user_id)
        local_input = u.input_stream;
    }
    const std::string biz = std::to_string(static_cast<int32_t>(c.biz_id));
    // The session id tells which of the user's own streams carries the mix. If the biz id, an
    // underscore and the session id form the default id of the big video, that stream is used,
    // otherwise the sub video.
    uint32_t type =
        biz + "_" + session_id ==
                GetDefaultStreamId(c.biz_id, user_info_.room_id,
                                   user_info_.user_id, kStreamTypeBigVideo)
            ? kStreamTypeBigVideo
            : kStreamTypeSubVideo;
    stream_id = GetStreamIdFromUser(c.biz_id, user_info_.room_id,
                                    user_info_.user_id, type, local_input);
  }
  output.SetStringKey("output_stream_id", stream_id);
  // A configured bitrate wins, a canvas without one gets the estimate from its area, and with
  // neither the key is left out.
  if (c.video_bitrate != 0)
    output.SetInt64Key("output_stream_bitrate", c.video_bitrate);
  else if (full_canvas)
    output.SetInt64Key("output_stream_bitrate", Bitrate(c.width, c.height));
  if (full_canvas) {
    output.SetInt64Key("output_stream_gop", c.gop);
    output.SetInt64Key("output_stream_frame_rate", c.framerate);
  }
  output.SetInt64Key("output_audio_sample_rate", c.sample_rate);
  output.SetInt64Key("output_audio_bitrate", c.audio_bitrate);
  output.SetInt64Key("output_audio_channels", c.channels);
  if (!c.extra.empty())
    output.SetStringKey("output_sei", c.extra);

  mav_base::Value inputs(mav_base::Value::Type::LIST);
  // Layers are handed out by counting, which relies on the users being sorted already. The canvas
  // takes layer 1 when present: two users then get image layers 2 and 3, while their zorder in the
  // SEI stays 1 and 2.
  int64_t layer = 1;
  if (has_canvas) {
    mav_base::Value params(mav_base::Value::Type::DICTIONARY);
    params.SetIntKey("image_layer", 1);
    params.SetInt64Key("image_width", c.width);
    params.SetInt64Key("image_height", c.height);
    params.SetIntKey("location_x", 0);
    params.SetIntKey("location_y", 0);
    if (!c.background_url.empty())
      params.SetStringKey("picture_url", c.background_url);
    // The canvas is sent as an input of its own: type 2 with a background picture, type 3 with
    // only the colour.
    params.SetIntKey("input_type", c.background_url.empty() ? 3 : 2);
    char color[16];
    // Takes three bytes from high to low and ignores bits 24-31, so 0xFF102030 is written as
    // "0x102030".
    snprintf(color, sizeof(color), "0x%02X%02X%02X", (c.color >> 16) & 0xFF,
             (c.color >> 8) & 0xFF, c.color & 0xFF);
    params.SetStringKey("color", color);
    mav_base::Value entry(mav_base::Value::Type::DICTIONARY);
    entry.SetStringKey("input_stream_id", "canvas1");
    entry.SetKey("layout_params", std::move(params));
    inputs.Append(std::move(entry));
    layer = 2;
  }
  for (const MixedUserConfig& u : c.users) {
    mav_base::Value params(mav_base::Value::Type::DICTIONARY);
    params.SetInt64Key("image_layer", layer++);
    params.SetInt64Key("input_type", GetMixedUserInputType(u));
    if (!u.is_pure_audio) {
      params.SetInt64Key("image_width", u.width);
      params.SetInt64Key("image_height", u.height);
      params.SetInt64Key("location_x", u.x);
      params.SetInt64Key("location_y", u.y);
    }
    mav_base::Value entry(mav_base::Value::Type::DICTIONARY);
    entry.SetStringKey("input_stream_id",
                       GetStreamIdFromUser(c.biz_id, u.room_id, u.user_id,
                                           u.stream_type, u.input_stream));
    entry.SetKey("layout_params", std::move(params));
    inputs.Append(std::move(entry));
  }
  mav_base::Value body(mav_base::Value::Type::DICTIONARY);
  body.SetKey("output_param", std::move(output));
  body.SetKey("input_stream_list", std::move(inputs));
  *output_stream_id = stream_id;
  return GetOutputContent(&body, stream_id, true);
}

void HttpsMixedTranscodingHandler::DoStartMixedTranscoding(
    const MixedTranscodingConfig& config,
    const std::string& session_id) {
  // Works on a copy, so a rejected configuration leaves config_ as it was and a later stop still
  // uses the previous values.
  MixedTranscodingConfig revised = config;
  std::string error;
  if (!CheckAndReviseMixedConfig(&revised, &error)) {
    LOG(WARNING) << ToString() << "Start mixed transcoding failed. " << error;
    Report(RequestInfo(), kMixedTranscodingInvalidParams, error);
    return;
  }
  // Has to precede the body, since GenerateStartMixingPostContent, GetMixSei and GetOutputContent
  // all read config_.
  config_ = revised;
  RequestInfo info;
  info.base_address = settings_.base_address;
  info.path = GetServerPath();
  info.body = GenerateStartMixingPostContent(session_id, &info.output_stream_id);
  info.is_start = true;
  // True for one user without a canvas. HandleResponse uses it to decide whether some error codes
  // are worth another try.
  info.is_single_input =
      !(config_.width != 0 && config_.height != 0) && config_.users.size() < 2;
  // The path is left out of the log line because its query carries the user's signature and key.
  LOG(INFO) << ToString() << "Start https mixed transcoding, host:"
            << info.base_address << " stream:" << info.output_stream_id
            << " body:" << info.body;
  SendRequest(std::move(info));
}

// Names the mixed stream as both the output and the only input, on layer 1. The id is the one
// stored by the last start that the service answered with code 0.
void HttpsMixedTranscodingHandler::DoStopMixedTranscoding() {
  const std::string& s = output_stream_id_;
  mav_base::Value output(mav_base::Value::Type::DICTIONARY);
  output.SetStringKey("output_stream_id", s);
  mav_base::Value params(mav_base::Value::Type::DICTIONARY);
  params.SetIntKey("image_layer", 1);
  mav_base::Value entry(mav_base::Value::Type::DICTIONARY);
  entry.SetStringKey("input_stream_id", s);
  entry.SetKey("layout_params", std::move(params));
  mav_base::Value inputs(mav_base::Value::Type::LIST);
  inputs.Append(std::move(entry));
  mav_base::Value body(mav_base::Value::Type::DICTIONARY);
  body.SetKey("output_param", std::move(output));
  body.SetKey("input_stream_list", std::move(inputs));

  RequestInfo info;
  info.base_address = settings_.base_address;
  info.path = GetServerPath();
  info.body = GetOutputContent(&body, s, false);
  info.is_start = false;
  info.is_single_input = false;
  info.output_stream_id = s;
  LOG(INFO) << ToString() << "Stop https mixed transcoding, host:"
            << info.base_address << " stream:" << s << " body:" << info.body;
  SendRequest(std::move(info));
}

// Used for first sends and for delayed retries alike. The rfind call with position 0 is a prefix
// test and is case-sensitive. A refused request is reported at once and not retried.
void HttpsMixedTranscodingHandler::SendRequest(RequestInfo info) {
  // Only https:// to a configured service: the query carries the user's
  // signature.
  if (!http_client_ || info.base_address.rfind("https://", 0) != 0) {
    LOG(WARNING) << ToString() << Kind(info.is_start)
                 << " https mixed transcoding server error.";
    Report(info, kMixedTranscodingServerError,
           "Https mixed transcoding server error");
    return;
  }
  mavel::HttpClient::Request request;
  request.url = info.base_address + info.path;
  request.method = "POST";
  request.body = mavel::CopyOnWriteBuffer(info.body);
  int64_t id = http_client_->Send(
      request, mavel::HttpClient::OnceCallback(mav_base::BindOnce(
                   &HttpsMixedTranscodingHandler::OnResponse,
                   mav_base::Unretained(this))));
  // The record is stored only after Send has returned the id. A response cannot overtake it,
  // because OnResponse posts its work to this same thread and that task runs after the current one
  // ends.
  if (id > 0)
    pending_[id] = std::move(info);
}

// Copies the status and the body out of the response and moves on to the private thread, so
// pending_ is not touched from the HTTP callback. A missing response is passed on as status 0 with
// an empty body.
void HttpsMixedTranscodingHandler::OnResponse(
    mavel::HttpClient::State state,
    const mavel::HttpClient::Request& request,
    std::unique_ptr<mavel::HttpClient::Response> response) {
  int32_t status = response ? response->code : 0;
  std::string body;
  if (response && response->body.size() > 0)
    body.assign(response->body.data<char>(), response->body.size());
  task_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&HttpsMixedTranscodingHandler::HandleResponse,
                         mav_base::Unretained(this), state, request.request_id,
                         status, std::move(body)));
}

void HttpsMixedTranscodingHandler::HandleResponse(
    mavel::HttpClient::State state,
    int64_t request_id,
    int32_t status,
    std::string body) {
  auto it = pending_.find(request_id);
  if (it == pending_.end())
    return;
  // The entry is removed before the answer is judged, so an id is handled once; a retry is sent as
  // a new request and gets an entry of its own.
  RequestInfo info = std::move(it->second);
  pending_.erase(it);
  // A transport failure or another HTTP status ends the request here; the retries below are for
  // answers that did arrive with an OK status.
  if (state != mavel::HttpClient::kFinished ||
      status != mavel::HttpClient::kOk) {
    LOG(WARNING) << ToString() << Kind(info.is_start)
                 << " https mixed transcoding server error.";
    Report(info, kMixedTranscodingServerError,
           "Https mixed transcoding server error");
    return;
  }
  mav_base::Optional<mav_base::Value> answer;
  if (!body.empty()) {
    answer = mav_base::JSONReader::Read(body, mav_base::JSON_PARSE_RFC, 200);
    if (answer && answer->is_dict()) {
      // The service's answer may carry its result under either of two names; "code" is preferred.
      mav_base::Optional<int> code = answer->FindIntKey("code");
      if (!code)
        code = answer->FindIntKey("ErrorCode");
      bool retry = false;
      // Result codes lead to a retry for a start only. A stop that gets a JSON object back is
      // finished, whatever its code.
      if (code && info.is_start) {
        switch (*code) {
          case -10017:
          case -507:
          case -505:
          case -41:
          case -28:
            retry = true;
            break;
          case -5:
          case -4:
          case -3:
            // These three codes are retried only for a single input without a canvas; with more
            // inputs they are final.
            retry = info.is_single_input;
            break;
          default:
            break;
        }
      }
      if (!retry) {
        HandleResult(answer, false, info);
        return;
      }
    }
  }
  // Reached by a code worth retrying and also, for start and stop, by an empty body or one that is
  // not a JSON object. The limit equals the size of the delay table, so the index below stays in
  // range.
  if (info.retry_count < kMaxRetryCount) {
    // The delay is read before the count goes up: the first retry waits 1 unit, the fourth 2 and
    // the seventh 5.
    mav_base::TimeDelta delay =
        settings_.retry_unit * kHttpPostRetryDelaySeconds[info.retry_count];
    ++info.retry_count;
    task_runner_->PostDelayedTask(
        FROM_HERE,
        mav_base::BindOnce(&HttpsMixedTranscodingHandler::SendRequest,
                           mav_base::Unretained(this), std::move(info)),
        delay);
    return;
  }
  LOG(WARNING) << ToString() << Kind(info.is_start)
               << " https mixed transcoding reach to max retry count.";
  // The last answer is passed on, so the client gets its error code and message if it had one.
  HandleResult(answer, body.empty(), info);
}

// Turns the final answer into one report. Code 0 is success; a missing or unreadable answer and
// any other code are all reported as a server error, with the text giving the difference.
void HttpsMixedTranscodingHandler::HandleResult(
    const mav_base::Optional<mav_base::Value>& answer,
    bool body_missing,
    const RequestInfo& info) {
  std::string text;
  if (body_missing) {
    text = "Response is null.";
  } else if (!answer || !answer->is_dict()) {
    text = "Response json format is incorrect.";
  } else {
    const mav_base::Value* code = answer->FindKey("code");
    // The message key goes with the code key that was found: "message" with "code", "ErrorInfo"
    // with "ErrorCode".
    const char* message_key = "message";
    if (!code) {
      code = answer->FindKey("ErrorCode");
      message_key = "ErrorInfo";
    }
    if (!code || !code->is_int()) {
      text = "No result code";
    } else if (code->GetInt() == 0) {
      // Only an accepted start changes the stored id, so a failed start leaves the stream of the
      // previous mix available for a stop.
      if (info.is_start)
        output_stream_id_ = info.output_stream_id;
      Report(info, kMixedTranscodingOk, "OK.");
      return;
    } else {
      const std::string* message = answer->FindStringKey(message_key);
      text = ErrorToString(code->GetInt(), message ? *message : "null");
    }
  }
  LOG(WARNING) << ToString() << Kind(info.is_start)
               << " mixed transcoding failed. " << text;
  Report(info, kMixedTranscodingServerError, text);
}

// Runs on the private thread in all cases, so the client must be ready to be called there. Without
// a client the result is dropped.
void HttpsMixedTranscodingHandler::Report(const RequestInfo& info,
                                          MixedTranscodingErrorCode code,
                                          const std::string& message) {
  if (client_)
    client_->OnHttpsMixedTranscodingResponse(info, code, message);
}

}  // namespace vexa
