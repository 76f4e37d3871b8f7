// RemoteVideoManager: the room's remote video streams, one per user for the
// main video (big and small share it), one per user for screen sharing and
// one per user for custom data. It makes a stream when the engine announces
// a channel or when the pipeline needs a user's consumer first (a view, a
// snapshot, render parameters), forwards channel changes to the stream, and
// keeps the settings that later streams must also get.
//
// Owned by the pipeline; made and used on the pipeline's queue, no lock.
// Streams are shared with the threads that call them (shared_ptr).
#ifndef SDK_VEXA_MEDIA_REMOTE_VIDEO_MANAGER_H_
#define SDK_VEXA_MEDIA_REMOTE_VIDEO_MANAGER_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/optional.h"
#include "mavel_base/core/server_config.h"
#include "vexa/channel/remote_channel.h"
#include "vexa/engine/engine.h"
#include "video/mac/Decode/video_consumer.h"

namespace mavel {
class OnlineLogger;
class PlatformDispatcher;
namespace dashboard {
class VexaDashboardLogManager;
}  // namespace dashboard

namespace vexa {

class PipelineClientWrapper;
class RemoteVideoStream;
class VideoDataClient;

class RemoteVideoManager {
 public:
  using ChannelId = ::vexa::internal::InnerChannelId;

  RemoteVideoManager(
      std::shared_ptr<PipelineClientWrapper> clients,
      scoped_refptr<PlatformDispatcher> dispatcher,
      scoped_refptr<OnlineLogger> logger,
      mav_base::WeakPtr<::vexa::Engine> engine,
      scoped_refptr<dashboard::VexaDashboardLogManager> dashboard,
      bool use_new_consumer);
  RemoteVideoManager(const RemoteVideoManager&) = delete;
  RemoteVideoManager& operator=(const RemoteVideoManager&) = delete;
  ~RemoteVideoManager();

  // Binds the channel to the stream of its id, made when needed.
  void AddNetworkChannel(scoped_refptr<::vexa::RemoteChannel> channel);
  // Acts only when a stream of that id exists; the stream stays.
  void RemoveNetworkChannel(const ChannelId& id, ::vexa::RemoveReason reason);
  void SwitchNetworkChannel(scoped_refptr<::vexa::RemoteChannel> channel);
  bool HasConsumer(const ChannelId& id) const;
  // The consumer of the id's stream, made when missing. Valid while the
  // stream is kept; use it at once, on the pipeline's queue.
  video::VideoConsumer* GetConsumer(const ChannelId& id);
  std::shared_ptr<RemoteVideoStream> FindStream(const ChannelId& id) const;
  // Every stream: main, then sub, then custom data.
  std::vector<std::shared_ptr<RemoteVideoStream>> GetAllStreams() const;

  // Marks an existing stream only.
  void MuteChannel(const ChannelId& id, bool mute);
  // Also for streams made later.
  void MuteAllChannel(bool mute);
  void SetVideoDataClient(std::weak_ptr<VideoDataClient> client);
  void SetServerConfig(const ServerVideoConfig& config);
  void SetDecoderStrategy(video::DecoderStrategy strategy);
  void EnableBackgroundDecoding(bool enable);
  void SetHWDecoderDeviceRelatedParams(const std::string& params);
  void SetBackgroundColor(uint32_t color);
  void SetCustomRenderMode(const video::CustomRenderMode& mode);
  // Drops every stream.
  void RemoveAllConsumers();

 private:
  using StreamMap =
      std::unordered_map<std::string, std::shared_ptr<RemoteVideoStream>>;

  StreamMap& MapOf(uint32_t stream_type);
  const StreamMap& MapOf(uint32_t stream_type) const;
  std::shared_ptr<RemoteVideoStream> EnsureStreamCreated(const ChannelId& id);
  void AddStream(const ChannelId& id,
                 std::shared_ptr<RemoteVideoStream> stream);
  void ClearAllStreams();

  StreamMap main_streams_;
  StreamMap sub_streams_;
  StreamMap custom_data_streams_;
  const scoped_refptr<PlatformDispatcher> dispatcher_;
  const std::shared_ptr<PipelineClientWrapper> clients_;
  std::weak_ptr<VideoDataClient> video_data_client_;
  const scoped_refptr<OnlineLogger> logger_;
  const mav_base::WeakPtr<::vexa::Engine> engine_;
  bool mute_all_ = false;
  const bool clear_last_image_ = true;
  bool custom_decode_ = false;
  std::string hw_decoder_params_;
  mav_base::Optional<ServerVideoConfig> server_config_;
  mav_base::Optional<video::DecoderStrategy> decoder_strategy_;
  mav_base::Optional<bool> background_decoding_;
  mav_base::Optional<uint32_t> background_color_;
  const scoped_refptr<dashboard::VexaDashboardLogManager> dashboard_;
  const bool use_new_consumer_;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_REMOTE_VIDEO_MANAGER_H_
