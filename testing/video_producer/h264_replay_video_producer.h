// H264ReplayVideoProducer: a recording producer (every call noted) that
// stands in for a camera and its encoders: while a capture runs and an
// encoder of a stream type is started, it hands the access units of an
// Annex B H.264 file, looped, to its client's OnEncodedFrame at the file's
// rate, each with the picture size of the file's SPS. A started capture
// first raises OnCaptureFirstFrame and, for the camera, OnCameraStarted;
// each StartEncode or SetEncodeParams is answered with OnDecidedEncodeParams
// of what it carried.
//
// Frames come from a thread of the producer's own (its "encoder queue"),
// joined when the producer ends. Any thread may call it.
#ifndef TESTING_VIDEO_PRODUCER_H264_REPLAY_VIDEO_PRODUCER_H_
#define TESTING_VIDEO_PRODUCER_H264_REPLAY_VIDEO_PRODUCER_H_

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/video_producer/recording_video_producer.h"

namespace mavel {
namespace video {

class H264ReplayVideoProducer : public RecordingVideoProducer {
 public:
  struct Unit {
    std::string bytes;  // Start codes included.
    bool idr = false;
  };
  // A file cut into access units, shared by the producers of a run.
  struct Stream {
    std::vector<Unit> units;
    int width = 0;
    int height = 0;
    int fps = 15;
  };

  // Null when the file cannot be read or holds no access unit.
  static std::shared_ptr<const Stream> Load(const std::string& path, int fps);
  static std::vector<Unit> SplitAccessUnits(const std::string& data);
  // Every later ScopedVideoProducer::Create makes one replaying `stream`.
  static void Install(std::shared_ptr<const Stream> stream, Observer observer);

  H264ReplayVideoProducer(std::shared_ptr<Client> client,
                          std::shared_ptr<const Stream> stream);

  void StartCapture(const VideoCaptureParams& params) override;
  void StopCapture() override;
  void StartEncode(VideoStreamType type, const EncodeParams& params) override;
  void StopEncode(VideoStreamType type) override;
  void SetEncodeParams(VideoStreamType type,
                       const EncodeParams& params) override;
  void RequestKeyFrame(VideoStreamType type) override;

 protected:
  ~H264ReplayVideoProducer() override;

 private:
  void Run();
  void EnsureThread();

  const std::shared_ptr<const Stream> stream_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool capturing_ = false;      // Guarded by lock_.
  int capture_source_ = 0;      // Guarded by lock_.
  bool announce_ = false;       // Guarded by lock_.
  bool quit_ = false;           // Guarded by lock_.
  bool key_wanted_ = false;     // Guarded by lock_.
  std::set<int32_t> encoding_;  // Guarded by lock_.
  std::thread thread_;
};

}  // namespace video
}  // namespace mavel

#endif  // TESTING_VIDEO_PRODUCER_H264_REPLAY_VIDEO_PRODUCER_H_
