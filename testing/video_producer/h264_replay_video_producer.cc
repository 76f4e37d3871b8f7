#include "testing/video_producer/h264_replay_video_producer.h"

#include <stdio.h>

#include <chrono>
#include <utility>

#include "mavel_base/core/pts.h"
#include "vexa/video/h264_sps_parser.h"

namespace mavel {
namespace video {

// static
std::vector<H264ReplayVideoProducer::Unit>
H264ReplayVideoProducer::SplitAccessUnits(const std::string& data) {
  // NAL units by their start codes (three or four bytes).
  std::vector<std::pair<size_t, size_t>> nals;  // start code, header
  for (size_t i = 0; i + 3 <= data.size();) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      nals.emplace_back(i > 0 && data[i - 1] == 0 ? i - 1 : i, i + 3);
      i += 3;
    } else {
      ++i;
    }
  }
  // A unit begins at a delimiter, at parameter sets or SEI after a slice,
  // or at a slice starting its picture (first_mb_in_slice 0) after one.
  std::vector<Unit> units;
  Unit current;
  bool has_slice = false;
  for (size_t n = 0; n < nals.size(); ++n) {
    const size_t end = n + 1 < nals.size() ? nals[n + 1].first : data.size();
    const size_t header = nals[n].second;
    if (header >= end)
      continue;
    const int type = static_cast<uint8_t>(data[header]) & 0x1f;
    const bool slice = type == 1 || type == 5;
    const bool picture_start =
        slice && header + 1 < end &&
        (static_cast<uint8_t>(data[header + 1]) & 0x80) != 0;
    const bool begins = type == 9 ||
                        (has_slice && (type == 6 || type == 7 || type == 8)) ||
                        (has_slice && picture_start);
    if (begins && has_slice) {
      units.push_back(std::move(current));
      current = Unit();
      has_slice = false;
    }
    current.bytes.append(data, nals[n].first, end - nals[n].first);
    current.idr = current.idr || type == 5;
    has_slice = has_slice || slice;
  }
  if (has_slice)
    units.push_back(std::move(current));
  return units;
}

// static
std::shared_ptr<const H264ReplayVideoProducer::Stream>
H264ReplayVideoProducer::Load(const std::string& path, int fps) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file)
    return nullptr;
  std::string data;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
    data.append(buffer, n);
  fclose(file);
  auto stream = std::make_shared<Stream>();
  stream->units = SplitAccessUnits(data);
  stream->fps = fps > 0 ? fps : 15;
  for (const Unit& unit : stream->units) {
    if (!unit.idr)
      continue;
    // The SPS leads the first IDR unit, after any delimiter.
    size_t at = unit.bytes.find(std::string("\0\0\1", 3));
    while (at != std::string::npos && at + 3 < unit.bytes.size() &&
           (static_cast<uint8_t>(unit.bytes[at + 3]) & 0x1f) != 7) {
      at = unit.bytes.find(std::string("\0\0\1", 3), at + 3);
    }
    if (at == std::string::npos)
      break;
    ::vexa::H264SpsParser parser;
    const std::string rest = unit.bytes.substr(at);
    if (parser.Parse(reinterpret_cast<const unsigned char*>(rest.data()),
                     static_cast<unsigned>(rest.size()))) {
      stream->width = parser.GetWidth();
      stream->height = parser.GetHeight();
    }
    break;
  }
  if (stream->units.empty())
    return nullptr;
  return stream;
}

// static
void H264ReplayVideoProducer::Install(std::shared_ptr<const Stream> stream,
                                      Observer observer) {
  ScopedVideoProducer::SetFactoryForTesting(
      [stream, observer](
          std::shared_ptr<Client> client,
          const ProducerExtraParams&) -> scoped_refptr<ScopedVideoProducer> {
        auto producer = mav_base::MakeRefCounted<H264ReplayVideoProducer>(
            std::move(client), stream);
        if (observer)
          observer(producer);
        return producer;
      });
}

H264ReplayVideoProducer::H264ReplayVideoProducer(
    std::shared_ptr<Client> client,
    std::shared_ptr<const Stream> stream)
    : RecordingVideoProducer(std::move(client)), stream_(std::move(stream)) {}

H264ReplayVideoProducer::~H264ReplayVideoProducer() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    quit_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable())
    thread_.join();
}

void H264ReplayVideoProducer::EnsureThread() {
  if (!thread_.joinable())
    thread_ = std::thread([this] { Run(); });
}

void H264ReplayVideoProducer::StartCapture(const VideoCaptureParams& params) {
  RecordingVideoProducer::StartCapture(params);
  {
    std::lock_guard<std::mutex> hold(lock_);
    capturing_ = true;
    capture_source_ = params.source;
    announce_ = true;
    EnsureThread();
  }
  wake_.notify_all();
}

void H264ReplayVideoProducer::StopCapture() {
  RecordingVideoProducer::StopCapture();
  std::lock_guard<std::mutex> hold(lock_);
  capturing_ = false;
}

void H264ReplayVideoProducer::StartEncode(VideoStreamType type,
                                          const EncodeParams& params) {
  RecordingVideoProducer::StartEncode(type, params);
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (encoding_.insert(type).second)
      key_wanted_ = true;
  }
  if (std::shared_ptr<Client> c = client())
    c->OnDecidedEncodeParams(this, type, params);
}

void H264ReplayVideoProducer::StopEncode(VideoStreamType type) {
  RecordingVideoProducer::StopEncode(type);
  std::lock_guard<std::mutex> hold(lock_);
  encoding_.erase(type);
}

void H264ReplayVideoProducer::SetEncodeParams(VideoStreamType type,
                                              const EncodeParams& params) {
  RecordingVideoProducer::SetEncodeParams(type, params);
  if (std::shared_ptr<Client> c = client())
    c->OnDecidedEncodeParams(this, type, params);
}

void H264ReplayVideoProducer::RequestKeyFrame(VideoStreamType type) {
  RecordingVideoProducer::RequestKeyFrame(type);
  std::lock_guard<std::mutex> hold(lock_);
  key_wanted_ = true;
}

void H264ReplayVideoProducer::Run() {
  const auto period = std::chrono::microseconds(1000000 / stream_->fps);
  auto next = std::chrono::steady_clock::now();
  size_t unit = 0;
  uint64_t frame_index = 0;
  uint64_t gop_index = 0;
  std::unique_lock<std::mutex> hold(lock_);
  while (!quit_) {
    if (!capturing_) {
      wake_.wait(hold, [this] { return quit_ || capturing_; });
      next = std::chrono::steady_clock::now();
      continue;
    }
    if (announce_) {
      announce_ = false;
      const bool camera = capture_source_ == kVideoSourceTypeCamera;
      hold.unlock();
      if (std::shared_ptr<Client> c = client()) {
        c->OnCaptureFirstFrame(this, EventMsg("first frame"));
        if (camera)
          c->OnCameraStarted(this, EventMsg("camera started"));
      }
      hold.lock();
      continue;
    }
    if (wake_.wait_until(hold, next, [this] { return quit_; }))
      break;
    next += period;
    if (!capturing_ || encoding_.empty())
      continue;
    if (key_wanted_) {
      // Jump to the next IDR so that a new encoder starts decodable.
      key_wanted_ = false;
      for (size_t i = 0; i < stream_->units.size(); ++i) {
        const size_t at = (unit + i) % stream_->units.size();
        if (stream_->units[at].idr) {
          unit = at;
          break;
        }
      }
    }
    const Unit& u = stream_->units[unit];
    unit = (unit + 1) % stream_->units.size();
    if (u.idr)
      ++gop_index;
    const std::set<int32_t> types = encoding_;
    hold.unlock();
    std::shared_ptr<Client> c = client();
    for (int32_t type : types) {
      if (!c)
        break;
      auto frame = std::make_unique<VideoFrame>();
      frame->data = CopyOnWriteBuffer(
          reinterpret_cast<const uint8_t*>(u.bytes.data()), u.bytes.size());
      frame->pts = PTS::NowMs();
      frame->dts = frame->pts;
      frame->frame_type = u.idr ? kVideoFrameTypeIDR : kVideoFrameTypeP;
      frame->codec = kVideoCodecH264;
      frame->width = static_cast<uint32_t>(stream_->width);
      frame->height = static_cast<uint32_t>(stream_->height);
      frame->gop_index = gop_index;
      frame->frame_index = frame_index;
      frame->reference_frame_index = u.idr ? frame_index : frame_index - 1;
      c->OnEncodedFrame(this, static_cast<VideoStreamType>(type),
                        std::move(frame));
    }
    ++frame_index;
    hold.lock();
  }
}

}  // namespace video
}  // namespace mavel
