// RTMPConnection: one RTMP pull. The blocking channel runs on a reading
// thread of its own ("RtmpPull_" + the connection's address in hex); every
// media message goes to the owner's sequence, where the FLV tag parsers
// turn it into video frames and audio packets for the client, metadata is
// decoded and byte rates are kept.
//
// Reference-counted; created, used and released on the client's sequence.
// The client outlives the connection. Tasks to the client carry weak
// pointers, so a released connection drops what is still queued.
#ifndef SDK_LIVE_COMMON_NET_RTMP_RTMP_CONNECTION_H_
#define SDK_LIVE_COMMON_NET_RTMP_RTMP_CONNECTION_H_

#include <map>
#include <memory>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "mavel_base/core/audio_packet.h"
#include "sdk/live/common/live_defines.h"
#include "sdk/live/common/live_state.h"
#include "sdk/live/common/net/rtmp/rtmp_channel.h"
#include "sdk/live/player/player_stats.h"
#include "video/common/video_frame.h"

namespace mavel {
namespace live {

class RTMPConnection : public Loggable,
                       public mav_base::RefCountedThreadSafe<RTMPConnection> {
 public:
  class Client {
   public:
    virtual void OnVideoFrame(std::unique_ptr<video::VideoFrame> frame) = 0;
    virtual void OnAudioPacket(std::unique_ptr<audio::AudioPacket> packet) = 0;
    virtual void OnMetaData(
        std::unique_ptr<std::map<std::string, std::string>> metadata) = 0;
    virtual void OnState(State state, RTMPChannel::ErrorCode error) = 0;
    virtual ~Client() = default;
  };

  // Null for a URL on the mock host (LiveSetting's prefix, when set).
  static scoped_refptr<RTMPConnection> Create(
      const std::string& url,
      Client* client,
      scoped_refptr<mav_base::SequencedTaskRunner> runner);

  virtual void Start(const RTMPChannel::Config& config) = 0;
  // Whether it was started.
  virtual bool Stop() = 0;
  virtual bool IsRecvAVFrame() = 0;
  virtual PlayerNetworkStats GetStats() = 0;
  virtual void SetAESCodecParams(const AESCodecParams& params) = 0;
  virtual void EnableSEIMessage(bool enable, int payload_type) = 0;
  virtual void EnableMetaData(bool enable) = 0;

 protected:
  friend class mav_base::RefCountedThreadSafe<RTMPConnection>;
  ~RTMPConnection() override = default;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_RTMP_RTMP_CONNECTION_H_
