// LocalCustomStream: publishes the app's custom data as a stream of its own
// in the room (the custom-data stream type). The room engine sees it as a
// video source and gives it a local channel; each piece of data becomes one
// frame on that channel, and publishing is that channel's enable switch.
//
// Made and owned by the local video manager; its control calls and sends
// come from the pipeline's runner. The engine calls its source operations
// on the channel's threads; the lock guards only the channel reference.
#ifndef SDK_VEXA_MEDIA_LOCAL_CUSTOM_STREAM_H_
#define SDK_VEXA_MEDIA_LOCAL_CUSTOM_STREAM_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "vexa/channel/local_channel.h"
#include "vexa/engine/engine.h"
#include "vexa/video/video_source_interface.h"

namespace mavel {
class OnlineLogger;
class PlatformDispatcher;

namespace vexa {

class LocalCustomStream
    : public ::vexa::VideoSourceInterface,
      public std::enable_shared_from_this<LocalCustomStream> {
 public:
  static std::shared_ptr<LocalCustomStream> Create(
      scoped_refptr<OnlineLogger> logger,
      scoped_refptr<PlatformDispatcher> dispatcher,
      scoped_refptr<mav_base::SequencedTaskRunner> runner);
  LocalCustomStream(scoped_refptr<OnlineLogger> logger,
                    scoped_refptr<PlatformDispatcher> dispatcher,
                    scoped_refptr<mav_base::SequencedTaskRunner> runner);
  LocalCustomStream(const LocalCustomStream&) = delete;
  LocalCustomStream& operator=(const LocalCustomStream&) = delete;
  ~LocalCustomStream() override;

  // Asks the engine, which must be alive, for the custom-data channel.
  void SetNetworkEngine(mav_base::WeakPtr<::vexa::Engine> engine);
  void EnablePublish(bool enable);
  void Mute(bool mute);
  // One frame per call; dropped while there is no channel. Whether it
  // leaves the device is the channel's enable switch.
  void SendCustomData(const CopyOnWriteBuffer& data);
  std::string ToString() const;

  // ::vexa::VideoSourceInterface: a data stream has no encoder.
  void RequestKeyFrame(::vexa::StreamType type) override {}
  void SetQosEncodeParams(::vexa::StreamType type,
                          const QosEncodeParams& params) override {}
  mav_base::Optional<EncodeParams> GetEncodeParams(
      ::vexa::StreamType type) override;
  ::vexa::VideoSourceStats GetStats(::vexa::StreamType type) override;
  void DispatchRpsAck(::vexa::StreamType type,
                      const ::vexa::RpsAck& ack) override {}
  void RestartCaptureEncoder(::vexa::StreamType type,
                             const EncodeParams& params) override {}
  void SetCaptureEncoderStrategy(::vexa::StreamType type,
                                 int strategy) override {}

 private:
  void UpdateState();
  void Publish(bool publish);
  scoped_refptr<::vexa::LocalChannel> channel() const;

  mav_base::WeakPtr<::vexa::Engine> engine_;
  mutable mav_base::Lock lock_;
  scoped_refptr<::vexa::LocalChannel> channel_;  // Guarded by lock_.
  scoped_refptr<OnlineLogger> logger_;
  scoped_refptr<PlatformDispatcher> dispatcher_;
  scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  bool publish_enabled_ = false;
  bool muted_ = true;
  bool published_ = false;
  uint32_t next_frame_index_ = 0;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_LOCAL_CUSTOM_STREAM_H_
