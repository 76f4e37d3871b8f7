/*
 * Looks up or makes a user's video stream in one of three maps chosen by stream type, and passes
 * channels and settings on to it. Added and switched channels, and requests for a consumer, all go
 * through EnsureStreamCreated, so whichever comes first makes the stream and the others find it.
 * The room-wide setters store their value for later streams and then walk the existing ones.
 * Losing a channel does not remove a stream from its map; only clearing all of them does.
 */
#include "sdk/vexa/media/remote_video_manager.h"

#include <utility>

#include "mavel_base/core/platform_dispatcher.h"
#include "mavel_base/log/online_logger.h"
#include "sdk/vexa/media/remote_video_stream.h"
#include "sdk/vexa/pipeline_client_wrapper.h"
#include "sdk/vexa/vexa_dashboard_manager.h"
#include "vexa/internal/stream_type.h"

namespace mavel {
namespace vexa {

RemoteVideoManager::RemoteVideoManager(
    std::shared_ptr<PipelineClientWrapper> clients,
    scoped_refptr<PlatformDispatcher> dispatcher,
    scoped_refptr<OnlineLogger> logger,
    mav_base::WeakPtr<::vexa::Engine> engine,
    scoped_refptr<dashboard::VexaDashboardLogManager> dashboard,
    bool use_new_consumer)
    : dispatcher_(std::move(dispatcher)),
      clients_(std::move(clients)),
      logger_(std::move(logger)),
      engine_(std::move(engine)),
      dashboard_(std::move(dashboard)),
      use_new_consumer_(use_new_consumer) {}

// Defined here because the header only forward-declares the dispatcher, logger and dashboard
// types, and releasing references to them needs their full definitions.
RemoteVideoManager::~RemoteVideoManager() = default;

// Every type other than custom data and sub video falls through to the main map. A user's big and
// small channels therefore reach one stream, while the same user's screen sharing has its own.
RemoteVideoManager::StreamMap& RemoteVideoManager::MapOf(uint32_t type) {
  if (type == ::vexa::kStreamTypeCustomData)
    return custom_data_streams_;
  if (type == ::vexa::kStreamTypeSubVideo)
    return sub_streams_;
  return main_streams_;
}

const RemoteVideoManager::StreamMap& RemoteVideoManager::MapOf(
    uint32_t type) const {
  // Keeps the choice of map in one place. The cast is sound because the other overload changes
  // nothing, and the result is const again on return.
  return const_cast<RemoteVideoManager*>(this)->MapOf(type);
}

void RemoteVideoManager::AddNetworkChannel(
    scoped_refptr<::vexa::RemoteChannel> channel) {
  if (!channel)
    return;
  // The object expression is evaluated before the argument (C++17), so the id is read before
  // `channel` is moved from. SwitchNetworkChannel relies on the same order.
  EnsureStreamCreated(channel->GetId())->AddNetworkChannel(std::move(channel));
}

void RemoteVideoManager::RemoveNetworkChannel(const ChannelId& id,
                                              ::vexa::RemoveReason reason) {
  // The stream keeps its place in the map, so a later channel with the same user and kind finds it
  // again with its consumer.
  if (std::shared_ptr<RemoteVideoStream> stream = FindStream(id))
    stream->RemoveNetworkChannel(id, reason);
}

void RemoteVideoManager::SwitchNetworkChannel(
    scoped_refptr<::vexa::RemoteChannel> channel) {
  if (!channel)
    return;
  EnsureStreamCreated(channel->GetId())
      ->SwitchNetworkChannel(std::move(channel));
}

bool RemoteVideoManager::HasConsumer(const ChannelId& id) const {
  return FindStream(id) != nullptr;
}

video::VideoConsumer* RemoteVideoManager::GetConsumer(const ChannelId& id) {
  // The pointer is not an owning one: after RemoveAllConsumers it is valid only if someone else
  // still holds the stream.
  return EnsureStreamCreated(id)->GetVideoConsumer()->get();
}

std::shared_ptr<RemoteVideoStream> RemoteVideoManager::FindStream(
    const ChannelId& id) const {
  const StreamMap& map = MapOf(id.stream_type);
  auto found = map.find(id.user_id);
  return found == map.end() ? nullptr : found->second;
}

std::shared_ptr<RemoteVideoStream> RemoteVideoManager::EnsureStreamCreated(
    const ChannelId& id) {
  if (std::shared_ptr<RemoteVideoStream> stream = FindStream(id))
    return stream;
  std::shared_ptr<RemoteVideoStream> stream =
      RemoteVideoStream::Create(id, logger_, dispatcher_, clients_, engine_,
                                dashboard_, use_new_consumer_);
  // These members have a value from the start, so they are applied unconditionally. A mute made
  // through MuteChannel is not stored; a new stream gets only the room-wide flag.
  stream->SetVideoDataClient(video_data_client_);
  stream->Mute(mute_all_);
  stream->EnableCustomDecode(custom_decode_);
  stream->EnableConsumerClearLastImage(clear_last_image_);
  video::VideoConsumer* consumer = stream->GetVideoConsumer()->get();
  // An Optional that was never set is skipped, leaving the consumer's own default in force.
  if (server_config_)
    consumer->SetServerConfig(*server_config_);
  if (decoder_strategy_)
    consumer->SetDecoderStrategy(*decoder_strategy_);
  if (background_decoding_)
    consumer->EnableBackgroundDecoding(*background_decoding_);
  consumer->SetHWDecoderDeviceRelatedParams(hw_decoder_params_);
  if (background_color_) {
    video::RenderParams params;
    params.background_color = static_cast<int32_t>(*background_color_);
    consumer->SetRenderParams(params);
  }
  // Added last, so the maps hold only streams that have been through the setup above.
  AddStream(id, stream);
  return stream;
}

void RemoteVideoManager::AddStream(const ChannelId& id,
                                   std::shared_ptr<RemoteVideoStream> stream) {
  // Assignment would replace a stream already under this key; the only caller has just checked
  // that there is none.
  MapOf(id.stream_type)[id.user_id] = std::move(stream);
}

std::vector<std::shared_ptr<RemoteVideoStream>>
RemoteVideoManager::GetAllStreams() const {
  // Holds shared references, so the streams stay alive while a caller walks the list, even if the
  // maps change. A user with both main and screen video appears twice, and the order of users
  // within a map is unspecified.
  std::vector<std::shared_ptr<RemoteVideoStream>> all;
  for (const StreamMap* map :
       {&main_streams_, &sub_streams_, &custom_data_streams_}) {
    for (const auto& entry : *map)
      all.push_back(entry.second);
  }
  return all;
}

void RemoteVideoManager::MuteChannel(const ChannelId& id, bool mute) {
  if (std::shared_ptr<RemoteVideoStream> stream = FindStream(id))
    stream->Mute(mute);
}

void RemoteVideoManager::MuteAllChannel(bool mute) {
  // Stored for later streams, then sent to every existing one, including those set singly through
  // MuteChannel.
  mute_all_ = mute;
  for (const auto& stream : GetAllStreams())
    stream->Mute(mute);
}

void RemoteVideoManager::SetVideoDataClient(
    std::weak_ptr<VideoDataClient> client) {
  // Only a weak reference is kept, so the manager does not prolong the client's life.
  video_data_client_ = client;
  for (const auto& stream : GetAllStreams())
    stream->SetVideoDataClient(client);
}

void RemoteVideoManager::SetServerConfig(const ServerVideoConfig& config) {
  server_config_ = config;
  for (const auto& stream : GetAllStreams()) {
    video::VideoConsumer* consumer = stream->GetVideoConsumer()->get();
    consumer->SetServerConfig(config);
    consumer->SetRenderFreezeThreshold(
        static_cast<uint32_t>(config.freeze_delimit));
  }
}

void RemoteVideoManager::SetDecoderStrategy(video::DecoderStrategy strategy) {
  decoder_strategy_ = strategy;
  for (const auto& stream : GetAllStreams())
    stream->GetVideoConsumer()->get()->SetDecoderStrategy(strategy);
}

void RemoteVideoManager::EnableBackgroundDecoding(bool enable) {
  // Storing false differs from never calling this: a later stream is then told false explicitly
  // instead of keeping its consumer's default.
  background_decoding_ = enable;
  for (const auto& stream : GetAllStreams())
    stream->GetVideoConsumer()->get()->EnableBackgroundDecoding(enable);
}

void RemoteVideoManager::SetHWDecoderDeviceRelatedParams(
    const std::string& params) {
  hw_decoder_params_ = params;
  for (const auto& stream : GetAllStreams())
    stream->GetVideoConsumer()->get()->SetHWDecoderDeviceRelatedParams(params);
}

void RemoteVideoManager::SetBackgroundColor(uint32_t color) {
  background_color_ = color;
  video::RenderParams params;
  // The cast keeps the bit pattern, so a color with the top bit set becomes negative: 0xFF000000
  // turns into -16777216.
  params.background_color = static_cast<int32_t>(color);
  for (const auto& stream : GetAllStreams())
    stream->GetVideoConsumer()->get()->SetRenderParams(params);
}

void RemoteVideoManager::SetCustomRenderMode(
    const video::CustomRenderMode& mode) {
  // Only the value 2 turns custom decoding on; 0, 1 or 3 turns it off, also for streams that had
  // it on.
  custom_decode_ = mode.value == 2;
  for (const auto& stream : GetAllStreams())
    stream->EnableCustomDecode(custom_decode_);
}

void RemoteVideoManager::RemoveAllConsumers() {
  ClearAllStreams();
}

// Drops the manager's references only; a stream still held by another thread lives until that
// reference goes. Stored settings are kept and applied to streams made afterwards.
void RemoteVideoManager::ClearAllStreams() {
  main_streams_.clear();
  sub_streams_.clear();
  custom_data_streams_.clear();
}

}  // namespace vexa
}  // namespace mavel
