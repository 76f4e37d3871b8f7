// FLVConnection: pulls one HTTP-FLV stream and turns it into video frames,
// audio packets and metadata for the HTTP-FLV player network, reporting
// connection states with their details, the FLV session id from a response
// header, kept response headers and errors.
//
// Reference-counted; lives on the runner it is created with, where it calls
// its client. FLVConnectionImpl joins the HTTP client and the demuxer.
#ifndef SDK_LIVE_COMMON_NET_FLV_FLV_CONNECTION_H_
#define SDK_LIVE_COMMON_NET_FLV_FLV_CONNECTION_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/task/sequenced_task_runner.h"
#include "base/values.h"
#include "mavel_base/core/audio_packet.h"
#include "mavel_base/http/http_client.h"
#include "sdk/live/common/demuxer/flv_demuxer.h"
#include "sdk/live/common/live_defines.h"
#include "sdk/live/common/live_state.h"
#include "sdk/live/common/net/flv/flv_http_client.h"
#include "sdk/live/player/player.h"
#include "sdk/live/player/player_stats.h"
#include "video/common/video_frame.h"

namespace mavel {
namespace live {

class FLVConnection : public Loggable,
                      public mav_base::RefCountedThreadSafe<FLVConnection> {
 public:
  class Client {
   public:
    virtual void OnVideoFrame(scoped_refptr<FLVConnection> connection,
                              std::unique_ptr<video::VideoFrame> frame) = 0;
    virtual void OnAudioPacket(scoped_refptr<FLVConnection> connection,
                               std::unique_ptr<audio::AudioPacket> packet) = 0;
    virtual void OnMetaData(
        scoped_refptr<FLVConnection> connection,
        std::unique_ptr<std::map<std::string, std::string>> metadata) = 0;
    virtual void OnState(scoped_refptr<FLVConnection> connection,
                         State state,
                         mav_base::DictionaryValue&& info) = 0;
    virtual void OnFLVSessionId(scoped_refptr<FLVConnection> connection,
                                const std::string& session_id) = 0;
    virtual void OnError(scoped_refptr<FLVConnection> connection,
                         HttpClient::Code code) = 0;
    virtual ~Client() = default;
  };

  static scoped_refptr<FLVConnection> Create(
      const std::string& url,
      Client* client,
      scoped_refptr<mav_base::SequencedTaskRunner> runner);

  virtual void Start(const Config& config) = 0;
  virtual void Stop() = 0;
  virtual bool IsRecvAVFrame() = 0;
  virtual PlayerNetworkStats GetStats() = 0;
  virtual void SetAESCodecParams(const AESCodecParams& params) = 0;
  virtual void EnableSEIMessage(bool enable, int payload_type) = 0;

 protected:
  friend class mav_base::RefCountedThreadSafe<FLVConnection>;
  ~FLVConnection() override = default;
};

class FLVConnectionImpl : public FLVConnection,
                          public FLVHttpClient::Client,
                          public FLVDemuxer::Client {
 public:
  FLVConnectionImpl(FLVConnection::Client* client,
                    scoped_refptr<mav_base::SequencedTaskRunner> runner);
  // Tests: with their own HTTP client environment.
  FLVConnectionImpl(FLVConnection::Client* client,
                    scoped_refptr<mav_base::SequencedTaskRunner> runner,
                    FLVHttpClient::Environment env);

  // FLVConnection:
  void Start(const Config& config) override;
  void Stop() override;
  bool IsRecvAVFrame() override;
  PlayerNetworkStats GetStats() override;
  void SetAESCodecParams(const AESCodecParams& params) override;
  void EnableSEIMessage(bool enable, int payload_type) override;
  void SetStreamId(const std::string& stream_id) override;

  // FLVHttpClient::Client:
  void OnRecvData(std::unique_ptr<CopyOnWriteBuffer> data) override;
  void OnState(State state, mav_base::DictionaryValue&& info) override;
  void OnRecvResponseHeaders(
      const std::map<std::string, std::string>& headers) override;
  void OnError(HttpClient::Code code) override;

  // FLVDemuxer::Client:
  void OnVideoFrame(std::unique_ptr<video::VideoFrame> frame) override;
  void OnAudioPacket(std::unique_ptr<audio::AudioPacket> packet) override;
  void OnMetaData(
      std::unique_ptr<std::map<std::string, std::string>> metadata) override;

  FLVHttpClient* http_client() { return http_.get(); }

 private:
  ~FLVConnectionImpl() override;

  FLVConnection::Client* const client_;
  std::unique_ptr<FLVHttpClient> http_;
  std::unique_ptr<FLVDemuxer> demuxer_;
  bool started_ = false;
  std::string session_key_;
  int64_t last_video_dts_ = 0;
  uint32_t last_audio_ts_ = 0;
  int64_t first_audio_ms_ = 0;
  int64_t first_video_ms_ = 0;
  std::set<std::string> header_keys_;
  std::string kept_headers_;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_FLV_FLV_CONNECTION_H_
