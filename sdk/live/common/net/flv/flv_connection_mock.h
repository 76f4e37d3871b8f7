// FLVConnectionMock: the FLV connection of local-test URLs (the configured
// prefix, with the file in the "path" query key and the bytes read per
// 8 ms tick in "bitrate"). It reads the file at that pace into its own
// demuxer and loops it endlessly with timestamps that keep rising, so the
// whole player can be driven by a recorded stream.
//
// The file is read on a worker sequence; the demuxer and the client run on
// the runner given at construction. The lock guards the counters both
// touch; the client is called outside it.
#ifndef SDK_LIVE_COMMON_NET_FLV_FLV_CONNECTION_MOCK_H_
#define SDK_LIVE_COMMON_NET_FLV_FLV_CONNECTION_MOCK_H_

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <string>

#include "base/synchronization/lock.h"
#include "sdk/live/common/net/flv/flv_connection.h"

namespace mavel {
namespace live {

class FLVConnectionMock : public FLVConnection, public FLVDemuxer::Client {
 public:
  static constexpr int kTickMs = 8;

  // A null `file_runner` is a sequence of the worker pool.
  FLVConnectionMock(
      FLVConnection::Client* client,
      scoped_refptr<mav_base::SequencedTaskRunner> runner,
      scoped_refptr<mav_base::SequencedTaskRunner> file_runner = nullptr);

  // FLVConnection:
  void Start(const Config& config) override;
  void Stop() override;
  bool IsRecvAVFrame() override;
  PlayerNetworkStats GetStats() override;
  void SetAESCodecParams(const AESCodecParams& params) override;
  void EnableSEIMessage(bool enable, int payload_type) override;
  void SetStreamId(const std::string& stream_id) override;

  // FLVDemuxer::Client:
  void OnVideoFrame(std::unique_ptr<video::VideoFrame> frame) override;
  void OnAudioPacket(std::unique_ptr<audio::AudioPacket> packet) override;
  void OnMetaData(
      std::unique_ptr<std::map<std::string, std::string>> metadata) override;

  // For tests: read ticks so far and completed passes over the file.
  int64_t ticks() const { return ticks_; }
  int64_t cycles() const;

 private:
  ~FLVConnectionMock() override;

  struct Reader;
  void DoReadFile(int64_t request_id, std::string url);
  void ReadTick(std::shared_ptr<Reader> reader);
  void FinishRead(std::shared_ptr<Reader> reader);
  void PostState(int64_t request_id, State state);
  void PostStop(int64_t request_id);
  void HandleState(int64_t request_id, State state);
  void HandleData(int64_t request_id, std::unique_ptr<CopyOnWriteBuffer> data);
  void HandleDemuxerReset(int64_t request_id);
  bool IsCurrent(int64_t request_id) const;
  uint64_t Raise(uint64_t ts);

  FLVConnection::Client* const client_;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  const scoped_refptr<mav_base::SequencedTaskRunner> file_runner_;
  std::unique_ptr<FLVDemuxer> demuxer_;
  mutable mav_base::Lock lock_;
  int64_t request_id_ = -1;  // Guarded by lock_.
  int64_t bytes_per_tick_ = 0;
  int64_t bytes_read_ = 0;
  int64_t first_audio_ms_ = 0;
  int64_t first_video_ms_ = 0;
  uint32_t last_audio_ts_ = 0;
  int64_t last_video_dts_ = 0;
  int64_t last_video_pts_ = -1;  // Raw decode time of the previous frame.
  uint64_t largest_pts_ = 0;
  int64_t cycles_ = 0;
  std::atomic<int64_t> ticks_{0};
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_FLV_FLV_CONNECTION_MOCK_H_
