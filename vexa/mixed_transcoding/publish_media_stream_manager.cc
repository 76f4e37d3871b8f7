#include "vexa/mixed_transcoding/publish_media_stream_manager.h"

#include <math.h>

#include <algorithm>
#include <set>
#include <utility>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/md5.h"
#include "url/url_parse.h"

namespace vexa {

namespace {

constexpr char kTaskIdsKeyPrefix[] = "PublishMediaStreamTaskIds";
constexpr char kTmpSuffix[] = "_tmp";

// The identity room id of a mix into a room: the numeric id when set.
std::string IdentityRoomId(const VexaUser& user) {
  return user.int_room_id != 0 ? std::to_string(user.int_room_id)
                               : user.str_room_id;
}

// Host and path of a standard URL; the whole text otherwise. Port, query
// and credentials do not name another stream.
std::string UrlKey(const std::string& url) {
  mavel_url::Parsed parsed;
  mavel_url::ParseStandardURL(url.data(), static_cast<int>(url.size()),
                              &parsed);
  if (!parsed.host.is_nonempty() || !parsed.path.is_nonempty())
    return url;
  return url.substr(static_cast<size_t>(parsed.host.begin),
                    static_cast<size_t>(parsed.host.len)) +
         url.substr(static_cast<size_t>(parsed.path.begin),
                    static_cast<size_t>(parsed.path.len));
}

}  // namespace

constexpr char PublishMediaStreamManager::kInvalidParamMessage[];
constexpr char PublishMediaStreamManager::kUseUpdateMessage[];

PublishMediaStreamManager::Session::Session() = default;
PublishMediaStreamManager::Session::Session(const Session&) = default;
PublishMediaStreamManager::Session&
PublishMediaStreamManager::Session::operator=(const Session&) = default;
PublishMediaStreamManager::Session::~Session() = default;

PublishMediaStreamManager::PublishMediaStreamManager(
    Delegate* delegate,
    scoped_refptr<mavel::OnlineLogger> logger)
    : delegate_(delegate), logger_(std::move(logger)) {}

PublishMediaStreamManager::~PublishMediaStreamManager() = default;

std::string PublishMediaStreamManager::ToString() const {
  return std::string("[local-vexa]") + (logger_ ? logger_->ToString() : "");
}

void PublishMediaStreamManager::SetUserInfo(uint32_t sdk_app_id,
                                            const std::string& room_id,
                                            const std::string& user_id) {
  if (sdk_app_id == sdk_app_id_ && room_id == room_id_ && user_id == user_id_)
    return;
  sdk_app_id_ = sdk_app_id;
  room_id_ = room_id;
  user_id_ = user_id;
  RecoverTaskIdFromStorage();
}

std::string PublishMediaStreamManager::TaskIdsKey() const {
  return std::string(kTaskIdsKeyPrefix) + "_" + std::to_string(sdk_app_id_) +
         "_" + room_id_ + "_" + user_id_;
}

std::string PublishMediaStreamManager::GetSessionId(
    const PublishTarget& target) const {
  std::string text = std::to_string(sdk_app_id_) + "_" + room_id_ + "_" +
                     user_id_ + "_" + std::to_string(target.mode);
  if (target.cdn_urls.empty()) {
    const std::string room = IdentityRoomId(target.mix_stream_identity);
    const std::string& user = target.mix_stream_identity.user_id;
    if (!room.empty() && !user.empty())
      text += "_" + room + "_" + user;
  } else {
    std::set<std::string> keys;
    for (const PublishCdnUrl& url : target.cdn_urls)
      keys.insert(UrlKey(url.url));
    for (const std::string& key : keys)
      text += "_" + key;
  }
  return mav_base::MD5String(text);
}

// static
bool PublishMediaStreamManager::IsInvalidParam(
    const PublishTarget& target,
    const StreamMixingConfig* mixing_config) {
  switch (target.mode) {
    case kPublishModeUnknown:
      return true;
    case kPublishMixStreamToCdn:
      return target.cdn_urls.empty() || !mixing_config;
    case kPublishMixStreamToRoom:
      return IdentityRoomId(target.mix_stream_identity).empty() ||
             target.mix_stream_identity.user_id.empty() || !mixing_config;
    default:
      return target.cdn_urls.empty();
  }
}

// static
StreamEncoderParam PublishMediaStreamManager::GetStreamEncoderParam(
    uint32_t mode,
    const StreamEncoderParam* user,
    const StreamMixingConfig* mixing_config,
    const StreamEncoderParam& defaults) {
  StreamEncoderParam p = user ? *user : defaults;
  auto take_video = [&] {
    p.width = defaults.width;
    p.height = defaults.height;
    p.fps = defaults.fps;
    p.gop = defaults.gop;
    p.video_kbps = defaults.video_kbps;
  };
  auto fill_audio = [&] {
    if (p.sample_rate == 0)
      p.sample_rate = defaults.sample_rate;
    if (p.channels == 0)
      p.channels = defaults.channels;
    if (p.audio_kbps == 0)
      p.audio_kbps = defaults.audio_kbps;
  };
  // 64 bits: two large sides must not wrap to a zero area.
  auto area = [&] {
    return static_cast<uint64_t>(p.width) * static_cast<uint64_t>(p.height);
  };
  if (mode == kPublishBigStreamToCdn || mode == kPublishSubStreamToCdn) {
    if (area() == 0)
      take_video();
    fill_audio();
  } else if (mixing_config) {
    if (!mixing_config->video_layouts.empty() && area() == 0)
      take_video();
    if (!mixing_config->audio_users.empty())
      fill_audio();
  }
  if (p.video_kbps == 0 && area() != 0) {
    p.video_kbps =
        static_cast<uint32_t>(1.7 * sqrt(static_cast<double>(area())));
  }
  return p;
}

void PublishMediaStreamManager::Notify(internal::PublishMediaStreamType type,
                                       const std::string& task_id,
                                       int32_t code,
                                       const std::string& message) {
  delegate_->NotifyPublishMediaStreamResult(type, task_id, code, message,
                                            ExtraInfoJson(task_id));
}

std::string PublishMediaStreamManager::ExtraInfoJson(
    const std::string& task_id) const {
  auto it = extra_info_.find(task_id);
  if (task_id.empty() || it == extra_info_.end())
    return std::string();
  std::string json;
  if (!mav_base::JSONWriter::Write(it->second, &json))
    return std::string();
  return json;
}

void PublishMediaStreamManager::StartPublishMediaStream(
    const PublishTarget& target,
    const std::shared_ptr<StreamEncoderParam>& encoder_param,
    const std::shared_ptr<StreamMixingConfig>& mixing_config,
    const StreamEncoderParam& defaults) {
  if (IsInvalidParam(target, mixing_config.get())) {
    delegate_->NotifyPublishMediaStreamResult(
        internal::kPublishMediaStreamStart, "", -2, kInvalidParamMessage, "");
    return;
  }
  const std::string session_id = GetSessionId(target);
  auto known = session_to_task_.find(session_id);
  if (known != session_to_task_.end()) {
    auto session = sessions_.find(known->second);
    if (session != sessions_.end() && session->second.started) {
      Notify(internal::kPublishMediaStreamStart, known->second, -4,
             kUseUpdateMessage);
      return;
    }
  }
  Task task;
  task.type = internal::kPublishMediaStreamStart;
  task.params.type = task.type;
  task.params.target = target;
  task.params.mixing_config = mixing_config;
  task.params.encoder_param = GetStreamEncoderParam(
      target.mode, encoder_param.get(), mixing_config.get(), defaults);
  const std::string key = session_id + kTmpSuffix;
  Session& session = sessions_[key];
  session.session_id = session_id;
  session.tasks.push_back(std::move(task));
  TriggerTaskExecute(key);
}

void PublishMediaStreamManager::UpdatePublishMediaStream(
    const std::string& task_id,
    const PublishTarget& target,
    const std::shared_ptr<StreamEncoderParam>& encoder_param,
    const std::shared_ptr<StreamMixingConfig>& mixing_config,
    const StreamEncoderParam& defaults) {
  if (task_id.empty() || IsInvalidParam(target, mixing_config.get())) {
    Notify(internal::kPublishMediaStreamUpdate, task_id, -2,
           kInvalidParamMessage);
    return;
  }
  Session& session = sessions_[task_id];
  if (GivesWayToQueuedStop(&session, task_id))
    return;
  Task task;
  task.type = internal::kPublishMediaStreamUpdate;
  task.params.type = task.type;
  task.params.target = target;
  task.params.mixing_config = mixing_config;
  task.params.encoder_param = GetStreamEncoderParam(
      target.mode, encoder_param.get(), mixing_config.get(), defaults);
  session.tasks.push_back(std::move(task));
  TriggerTaskExecute(task_id);
}

void PublishMediaStreamManager::StopPublishMediaStream(
    const std::string& task_id) {
  if (!task_id.empty()) {
    StopOne(task_id);
    return;
  }
  std::vector<std::string> started;
  for (const auto& [key, session] : sessions_) {
    if (session.started)
      started.push_back(key);
  }
  for (const std::string& key : started)
    StopOne(key);
}

bool PublishMediaStreamManager::GivesWayToQueuedStop(
    Session* session,
    const std::string& task_id) {
  if (session->tasks.empty())
    return false;
  const internal::PublishMediaStreamType last = session->tasks.back().type;
  if (last == internal::kPublishMediaStreamUpdate) {
    session->tasks.pop_back();
    return false;
  }
  if (last != internal::kPublishMediaStreamStop)
    return false;
  TriggerTaskExecute(task_id);
  return true;
}

void PublishMediaStreamManager::StopOne(const std::string& task_id) {
  Session& session = sessions_[task_id];
  if (GivesWayToQueuedStop(&session, task_id))
    return;
  Task task;
  task.type = internal::kPublishMediaStreamStop;
  task.params.type = task.type;
  session.tasks.push_back(std::move(task));
  TriggerTaskExecute(task_id);
}

void PublishMediaStreamManager::TriggerPublishMediaStream() {
  std::vector<std::string> keys;
  keys.reserve(sessions_.size());
  for (const auto& entry : sessions_)
    keys.push_back(entry.first);
  for (const std::string& key : keys)
    TriggerTaskExecute(key);
}

void PublishMediaStreamManager::TriggerTaskExecute(const std::string& key) {
  if (delegate_->GetRoomState() != internal::kRoomStateJoinedRoom)
    return;
  auto it = sessions_.find(key);
  if (it == sessions_.end() || it->second.in_flight)
    return;
  Session& session = it->second;
  while (!session.tasks.empty()) {
    Task task = std::move(session.tasks.front());
    session.tasks.pop_front();
    switch (task.type) {
      case internal::kPublishMediaStreamStart: {
        if (session.started) {
          Notify(internal::kPublishMediaStreamStart, key, -4,
                 kUseUpdateMessage);
          continue;
        }
        session.in_flight = true;
        session.sent_task_id.clear();
        session.sent = task;
        const uint64_t seq = delegate_->SendPublishMediaStreamSignal(
            "", session.session_id, task.type, task.params);
        LOG(INFO) << ToString()
                  << "Send signal<StartPublishMediaStream> sequence_num:"
                  << seq;
        return;
      }
      case internal::kPublishMediaStreamUpdate:
      case internal::kPublishMediaStreamStop: {
        session.in_flight = true;
        session.sent_task_id = key;
        session.sent = task;
        // Copies: the delegate may come back into the manager.
        const std::string session_id = session.session_id;
        const uint64_t seq = delegate_->SendPublishMediaStreamSignal(
            key, session_id, task.type, task.params);
        if (task.type == internal::kPublishMediaStreamUpdate) {
          LOG(INFO) << ToString() << "Send signal<"
                    << internal::PublishMediaStreamTypeToString(task.type)
                    << "> sequence_num:" << seq << " task_id:" << key;
        } else {
          LOG(INFO) << ToString() << "Send signal<"
                    << internal::PublishMediaStreamTypeToString(task.type)
                    << "> task_id:" << key;
        }
        return;
      }
      default:
        break;
    }
  }
}

void PublishMediaStreamManager::OnSignalsDropped() {
  struct Dropped {
    std::string task_id;
    std::string session_id;
    Task task;
  };
  std::vector<Dropped> dropped;
  for (const auto& [key, session] : sessions_) {
    if (session.in_flight)
      dropped.push_back(
          {session.sent_task_id, session.session_id, session.sent});
  }
  for (const Dropped& d : dropped) {
    ProcessPublishMediaStreamResponse(d.task_id, d.session_id, d.task.type,
                                      d.task.params, -6, "Request Timeout.");
  }
}

std::string PublishMediaStreamManager::StartSenderKey(
    const std::string& session_id) const {
  const std::string tmp = session_id + kTmpSuffix;
  if (sessions_.count(tmp))
    return tmp;
  for (const auto& [key, session] : sessions_) {
    if (session.session_id == session_id && session.in_flight &&
        !session.started) {
      return key;
    }
  }
  return std::string();
}

void PublishMediaStreamManager::ProcessPublishMediaStreamResponse(
    const std::string& task_id,
    const std::string& session_id,
    internal::PublishMediaStreamType type,
    const internal::PublishMediaStreamParams& params,
    int32_t code,
    const std::string& message) {
  const bool is_start = type == internal::kPublishMediaStreamStart;
  // Where the next task waits.
  std::string next_key = task_id;
  bool report = true;
  if (is_start && !session_id.empty() && !task_id.empty()) {
    AddTaskId(task_id);
    session_to_task_[session_id] = task_id;
    // The sender's queue moves to the task's session: a second start of
    // the same target made before this answer is answered from there.
    const std::string sender = StartSenderKey(session_id);
    std::deque<Task> waiting;
    if (!sender.empty() && sender != task_id) {
      waiting = std::move(sessions_[sender].tasks);
      sessions_.erase(sender);
    }
    Session& session = sessions_[task_id];
    session.session_id = session_id;
    session.started = true;
    for (Task& t : waiting)
      session.tasks.push_back(std::move(t));
    mav_base::Value urls(mav_base::Value::Type::LIST);
    for (const PublishCdnUrl& url : params.target.cdn_urls)
      urls.Append(mav_base::Value(url.url));
    mav_base::Value extra(mav_base::Value::Type::DICTIONARY);
    extra.SetKey("cdn_url_list", std::move(urls));
    extra_info_[task_id] = std::move(extra);
    if (code != 0 && !params.internal_request) {
      Task start;
      start.type = internal::kPublishMediaStreamStart;
      start.params = params;
      start.params.internal_request = true;
      Task stop;
      stop.type = internal::kPublishMediaStreamStop;
      stop.params.type = stop.type;
      stop.params.internal_request = true;
      session.tasks.push_front(std::move(start));
      session.tasks.push_front(std::move(stop));
      LOG(INFO) << ToString()
                << "task conflict, attempt to stop and start again!";
      report = false;
    }
  } else if (type == internal::kPublishMediaStreamStop) {
    report = !params.internal_request;
    if (code == 0 && !task_id.empty()) {
      RemoveTaskId(task_id);
      auto it = sessions_.find(task_id);
      if (it != sessions_.end())
        it->second.started = false;
    }
  }
  if (is_start && task_id.empty())
    next_key = StartSenderKey(session_id);
  if (report) {
    LOG(INFO) << ToString() << "OnResponse<"
              << internal::PublishMediaStreamTypeToString(type) << ">"
              << " task id:" << task_id << ",code:" << code
              << ",msg:" << message;
    Notify(type, task_id, code, message);
  }
  if (type == internal::kPublishMediaStreamStop && code == 0)
    extra_info_.erase(task_id);
  auto next = sessions_.find(next_key);
  if (next_key.empty() || next == sessions_.end())
    return;
  next->second.in_flight = false;
  TriggerTaskExecute(next_key);
}

void PublishMediaStreamManager::Reset() {
  if (delegate_->GetRoomState() == internal::kRoomStateJoinedRoom) {
    std::vector<std::pair<std::string, std::string>> started;
    for (const auto& [key, session] : sessions_) {
      if (session.started)
        started.emplace_back(key, session.session_id);
    }
    for (const auto& [key, session_id] : started) {
      internal::PublishMediaStreamParams params;
      params.type = internal::kPublishMediaStreamStop;
      params.internal_request = true;
      delegate_->SendPublishMediaStreamSignal(
          key, session_id, internal::kPublishMediaStreamStop, params);
      LOG(INFO) << ToString()
                << "Send signal<StopPublishMediaStream> task_id:" << key;
    }
  }
  sessions_.clear();
  session_to_task_.clear();
  extra_info_.clear();
  task_ids_.clear();
  delegate_->ClearStringInStorage(TaskIdsKey());
}

void PublishMediaStreamManager::RecoverTaskIdFromStorage() {
  task_ids_.clear();
  const mav_base::Optional<std::string> stored =
      delegate_->GetStringFromStorage(TaskIdsKey());
  if (!stored)
    return;
  const mav_base::Optional<mav_base::Value> list =
      mav_base::JSONReader::Read(*stored);
  if (!list || !list->is_list())
    return;
  for (const mav_base::Value& entry : list->GetList()) {
    if (!entry.is_string() || entry.GetString().empty())
      continue;
    const std::string& id = entry.GetString();
    if (std::find(task_ids_.begin(), task_ids_.end(), id) == task_ids_.end())
      task_ids_.push_back(id);
    sessions_[id].started = true;
    LOG(INFO) << ToString() << "RecoverTaskIdFromStorage: " << id;
  }
}

void PublishMediaStreamManager::PersistTaskIds() {
  if (task_ids_.empty()) {
    delegate_->ClearStringInStorage(TaskIdsKey());
    return;
  }
  mav_base::Value list(mav_base::Value::Type::LIST);
  for (const std::string& id : task_ids_)
    list.Append(mav_base::Value(id));
  std::string json;
  if (mav_base::JSONWriter::Write(list, &json))
    delegate_->PutStringToStorage(TaskIdsKey(), json);
}

void PublishMediaStreamManager::AddTaskId(const std::string& task_id) {
  if (task_id.empty() || std::find(task_ids_.begin(), task_ids_.end(),
                                   task_id) != task_ids_.end()) {
    return;
  }
  task_ids_.push_back(task_id);
  PersistTaskIds();
}

void PublishMediaStreamManager::RemoveTaskId(const std::string& task_id) {
  auto it = std::find(task_ids_.begin(), task_ids_.end(), task_id);
  if (it == task_ids_.end())
    return;
  task_ids_.erase(it);
  PersistTaskIds();
}

const PublishMediaStreamManager::Session*
PublishMediaStreamManager::session_for_testing(const std::string& key) const {
  auto it = sessions_.find(key);
  return it == sessions_.end() ? nullptr : &it->second;
}

}  // namespace vexa
