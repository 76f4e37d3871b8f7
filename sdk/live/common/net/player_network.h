// PlayerNetwork: fetches one live stream and hands its audio and video to
// the player core, behind one interface for every kind of stream
// (HTTP-FLV, RTMP and the inert network of kinds this SDK does not play).
// PlayerNetwork::Create picks the network for a stream type.
//
// A network is reference-counted across threads. It lives on the player's
// sequenced task runner and calls its client there; GetAudioFrame is pulled
// on the playout thread. The client is held raw: the player core stops the
// network before it releases it.
#ifndef SDK_LIVE_COMMON_NET_PLAYER_NETWORK_H_
#define SDK_LIVE_COMMON_NET_PLAYER_NETWORK_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/values.h"
#include "common_audio/codec/audio_encoder.h"
#include "mavel_base/core/audio_packet.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "sdk/live/common/live_defines.h"
#include "sdk/live/common/live_state.h"
#include "sdk/live/common/video/video_sync_time_source.h"
#include "sdk/live/player/player.h"
#include "sdk/live/player/player_stats.h"
#include "video/common/video_frame.h"

namespace mavel {
namespace live {

class AudioJitterBufferControllerFactoryInterface;

// The kind of stream a play address leads to.
enum Type : int32_t {
  kTypeFlv = 0,  // Also every address that matches nothing else.
  kTypeRtmp = 1,
  kTypeQuor = 2,
  kTypeVexa = 3,
  kTypeRoom = 4,
  kTypeHls = 5,
};

enum SwitchResult : int32_t {
  kSwitchSeamless = 0,
  kSwitchForced = 1,    // Restarted on the new URL.
  kSwitchTimeout = 2,   // Abandoned after the time-out.
  kSwitchNextLost = 3,  // The next stream was disconnected.
  kSwitchRefused = 4,   // Invalid URL, wrong state or the URL played.
};

// Where demultiplexed video frames go (the player video stream).
class VideoSinkInterface {
 public:
  virtual void OnFrame(std::unique_ptr<video::VideoFrame> frame) = 0;
  virtual ~VideoSinkInterface() = default;
};

class PlayerNetwork : public mav_base::RefCountedThreadSafe<PlayerNetwork> {
 public:
  class Client {
   public:
    virtual void OnBlockBegin(scoped_refptr<PlayerNetwork> network) = 0;
    virtual void OnBlockEnd(scoped_refptr<PlayerNetwork> network) = 0;
    virtual void OnState(scoped_refptr<PlayerNetwork> network,
                         State state,
                         mav_base::DictionaryValue&& details) = 0;
    virtual void OnSwitchFinish(scoped_refptr<PlayerNetwork> network,
                                SwitchResult result) = 0;
    virtual void OnSEIMessage(scoped_refptr<PlayerNetwork> network,
                              int payload_type,
                              std::unique_ptr<CopyOnWriteBuffer> payload) = 0;
    virtual void OnFLVSessionId(scoped_refptr<PlayerNetwork> network,
                                const std::string& session_id) = 0;
    virtual void OnStreamListUpdate(scoped_refptr<PlayerNetwork> network,
                                    const std::vector<StreamInfo>& list) {}
    virtual void OnAudioDecoderTypeChanged(scoped_refptr<PlayerNetwork> network,
                                           audio::AudioCodecType type) = 0;
    virtual void OnError(scoped_refptr<PlayerNetwork> network, int code) = 0;
    virtual void OnMetaData(
        scoped_refptr<PlayerNetwork> network,
        std::unique_ptr<std::map<std::string, std::string>> metadata) = 0;
    virtual ~Client() = default;
  };

  // Type 1 the RTMP network; 2 and 5 the inert network; 0, 3, 4 and any
  // other value the HTTP-FLV network (3 and 4 with a warning).
  static scoped_refptr<PlayerNetwork> Create(
      Type type,
      Client* client,
      scoped_refptr<mav_base::SequencedTaskRunner> runner);
  static scoped_refptr<PlayerNetwork> CreateFLVNetwork(
      Client* client,
      scoped_refptr<mav_base::SequencedTaskRunner> runner);
  static scoped_refptr<PlayerNetwork> CreateQuorNetwork(
      Client* client,
      scoped_refptr<mav_base::SequencedTaskRunner> runner);
  static scoped_refptr<PlayerNetwork> CreateHLSNetwork(
      Client* client,
      scoped_refptr<mav_base::SequencedTaskRunner> runner);

  virtual void SetCacheParams(const CacheParams& params) = 0;
  virtual void SetVideoSink(VideoSinkInterface* sink) = 0;
  virtual void SetVideoSyncTimeSource(VideoSyncTimeSourceInterface* source) = 0;
  // Fills the next decoded audio; false when there is none.
  virtual bool GetAudioFrame(audio::AudioPacket* packet) = 0;
  virtual void EnableSEIMessage(bool enable, int payload_type) = 0;
  virtual void Start(const Config& config) = 0;
  // No event follows.
  virtual void Stop() = 0;
  // The outcome comes through OnSwitchFinish.
  virtual void Switch(const std::string& url) = 0;
  virtual PlayerNetworkStats GetStats() = 0;
  virtual void SetAESCodecParams(const AESCodecParams& params) = 0;
  virtual void SetAudioJitterBufferControllerFactory(
      AudioJitterBufferControllerFactoryInterface* factory) = 0;

 protected:
  friend class mav_base::RefCountedThreadSafe<PlayerNetwork>;
  virtual ~PlayerNetwork() = default;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_PLAYER_NETWORK_H_
