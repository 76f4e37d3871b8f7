#include "sdk/live/common/net/flv/flv_connection_mock.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/task/post_task.h"
#include "base/time/time.h"

#define MOCK_LOG(severity) LOG(severity) << ToString() << " "

namespace mavel {
namespace live {
namespace {

std::atomic<int64_t> g_next_request_id{0};

// The text after the first "?", split at "&" and "=" (a later key wins).
std::map<std::string, std::string> QueryOf(const std::string& url) {
  std::map<std::string, std::string> out;
  const size_t q = url.find('?');
  if (q == std::string::npos)
    return out;
  const std::string query = url.substr(q + 1);
  size_t at = 0;
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos)
      end = query.size();
    const std::string part = query.substr(at, end - at);
    const size_t eq = part.find('=');
    if (eq != std::string::npos)
      out[part.substr(0, eq)] = part.substr(eq + 1);
    else if (!part.empty())
      out[part] = "";
    at = end + 1;
  }
  return out;
}

// A positive decimal count, or 0 when the text is none.
int64_t PositiveNumber(const std::string& text) {
  if (text.empty())
    return 0;
  char* end = nullptr;
  const long long v = strtoll(text.c_str(), &end, 10);
  return end && *end == '\0' && v > 0 ? v : 0;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

// One pass of the read loop, owned by the file sequence's tasks.
struct FLVConnectionMock::Reader {
  int64_t request_id = -1;
  FILE* file = nullptr;
  std::string path;
  timespec modified = {};
  int64_t length = 0;
  int64_t offset = 0;
  int64_t per_tick = 0;
  ~Reader() {
    if (file)
      fclose(file);
  }
};

FLVConnectionMock::FLVConnectionMock(
    FLVConnection::Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner,
    scoped_refptr<mav_base::SequencedTaskRunner> file_runner)
    : client_(client),
      runner_(std::move(runner)),
      file_runner_(file_runner
                       ? std::move(file_runner)
                       : mav_base::CreateSequencedTaskRunner(
                             {mav_base::ThreadPool(), mav_base::MayBlock()})),
      demuxer_(std::make_unique<FLVDemuxer>(this)) {}

FLVConnectionMock::~FLVConnectionMock() = default;

bool FLVConnectionMock::IsCurrent(int64_t request_id) const {
  mav_base::AutoLock hold(lock_);
  return request_id_ != -1 && request_id_ == request_id;
}

void FLVConnectionMock::Start(const Config& config) {
  mav_base::AutoLock hold(lock_);
  if (request_id_ != -1) {
    MOCK_LOG(WARNING) << "Start failed, already started.";
    return;
  }
  if (!file_runner_) {
    MOCK_LOG(WARNING) << "No worker sequence to read the file on.";
    return;
  }
  request_id_ = ++g_next_request_id;
  file_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&FLVConnectionMock::DoReadFile,
                                    scoped_refptr<FLVConnectionMock>(this),
                                    request_id_, config.url));
  MOCK_LOG(INFO) << "Start.";
}

void FLVConnectionMock::Stop() {
  MOCK_LOG(INFO) << "Stop.";
  mav_base::AutoLock hold(lock_);
  if (request_id_ == -1)
    return;
  request_id_ = -1;
  demuxer_->Reset();
}

bool FLVConnectionMock::IsRecvAVFrame() {
  mav_base::AutoLock hold(lock_);
  return first_audio_ms_ != 0 || first_video_ms_ != 0;
}

int64_t FLVConnectionMock::cycles() const {
  mav_base::AutoLock hold(lock_);
  return cycles_;
}

PlayerNetworkStats FLVConnectionMock::GetStats() {
  mav_base::AutoLock hold(lock_);
  PlayerNetworkStats stats;
  stats.net_speed = static_cast<uint32_t>(bytes_per_tick_);
  stats.bytes = static_cast<uint32_t>(bytes_read_);
  stats.av_recv_interval_ms =
      last_audio_ts_ != 0 && last_video_dts_ != 0
          ? static_cast<int32_t>(static_cast<int64_t>(last_audio_ts_) -
                                 last_video_dts_)
          : 0;
  stats.first_audio_packet_ms = first_audio_ms_;
  stats.first_video_frame_ms = first_video_ms_;
  stats.Update(demuxer_->GetStats());
  return stats;
}

void FLVConnectionMock::SetAESCodecParams(const AESCodecParams& params) {
  demuxer_->SetAESCodecParams(params);
}

void FLVConnectionMock::EnableSEIMessage(bool enable, int payload_type) {
  demuxer_->EnableSEIMessage(enable, payload_type);
}

void FLVConnectionMock::SetStreamId(const std::string& stream_id) {
  Loggable::SetStreamId(stream_id);
  demuxer_->SetStreamId(stream_id);
}

void FLVConnectionMock::DoReadFile(int64_t request_id, std::string url) {
  auto query = QueryOf(url);
  auto reader = std::make_shared<Reader>();
  reader->request_id = request_id;
  reader->path = query["path"];
  const size_t slash = reader->path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : reader->path.substr(0, slash + 1);
  struct stat st = {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    MOCK_LOG(WARNING) << "Can't open file because directory [" << dir
                      << "] does not exist!";
    PostState(request_id, kStateDisconnected);
    return;
  }
  // Without a pace the file would never be read through: refused like the
  // other failures.
  reader->per_tick = PositiveNumber(query["bitrate"]);
  if (reader->per_tick == 0) {
    MOCK_LOG(WARNING) << "No numeric bitrate in the url: " << url;
    PostState(request_id, kStateDisconnected);
    return;
  }
  reader->file = fopen(reader->path.c_str(), "rb");
  if (!reader->file || fstat(fileno(reader->file), &st) != 0) {
    MOCK_LOG(WARNING) << "Failed to open file: " << reader->path;
    PostState(request_id, kStateDisconnected);
    return;
  }
  reader->modified = st.st_mtim;
  reader->length = st.st_size;
  PostState(request_id, kStateConnected);
  {
    mav_base::AutoLock hold(lock_);
    bytes_per_tick_ = reader->per_tick;
  }
  MOCK_LOG(INFO) << "Start read file. file path: " << reader->path;
  ReadTick(std::move(reader));
}

void FLVConnectionMock::ReadTick(std::shared_ptr<Reader> reader) {
  if (!IsCurrent(reader->request_id)) {
    FinishRead(std::move(reader));
    return;
  }
  struct stat st = {};
  if (fstat(fileno(reader->file), &st) != 0 ||
      stat(reader->path.c_str(), &st) != 0 ||
      !SameTime(st.st_mtim, reader->modified)) {
    MOCK_LOG(WARNING) << "File is invalid or has been modified.";
    PostState(reader->request_id, kStateDisconnected);
    PostStop(reader->request_id);
    FinishRead(std::move(reader));
    return;
  }
  const int64_t n = std::min(reader->per_tick, reader->length - reader->offset);
  std::unique_ptr<CopyOnWriteBuffer> data;
  if (n > 0) {
    std::string bytes(static_cast<size_t>(n), '\0');
    if (fseeko(reader->file, reader->offset, SEEK_SET) != 0 ||
        fread(bytes.data(), 1, bytes.size(), reader->file) != bytes.size()) {
      MOCK_LOG(WARNING) << "Failed to read file.";
      PostState(reader->request_id, kStateDisconnected);
      PostStop(reader->request_id);
      FinishRead(std::move(reader));
      return;
    }
    data = std::make_unique<CopyOnWriteBuffer>(
        reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  ++ticks_;
  if (data) {
    {
      mav_base::AutoLock hold(lock_);
      bytes_read_ += n;
    }
    runner_->PostTask(FROM_HERE,
                      mav_base::BindOnce(&FLVConnectionMock::HandleData,
                                         scoped_refptr<FLVConnectionMock>(this),
                                         reader->request_id, std::move(data)));
  }
  reader->offset += reader->per_tick;
  if (reader->offset >= reader->length) {
    reader->offset = 0;
    runner_->PostTask(FROM_HERE,
                      mav_base::BindOnce(&FLVConnectionMock::HandleDemuxerReset,
                                         scoped_refptr<FLVConnectionMock>(this),
                                         reader->request_id));
  }
  file_runner_->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(&FLVConnectionMock::ReadTick,
                         scoped_refptr<FLVConnectionMock>(this),
                         std::move(reader)),
      mav_base::TimeDelta::FromMilliseconds(kTickMs));
}

void FLVConnectionMock::FinishRead(std::shared_ptr<Reader> reader) {
  reader.reset();
  mav_base::AutoLock hold(lock_);
  bytes_per_tick_ = 0;
  bytes_read_ = 0;
  first_audio_ms_ = 0;
  first_video_ms_ = 0;
  last_audio_ts_ = 0;
  last_video_dts_ = 0;
  last_video_pts_ = -1;
  largest_pts_ = 0;
  cycles_ = 0;
}

void FLVConnectionMock::PostState(int64_t request_id, State state) {
  runner_->PostTask(FROM_HERE,
                    mav_base::BindOnce(&FLVConnectionMock::HandleState,
                                       scoped_refptr<FLVConnectionMock>(this),
                                       request_id, state));
}

void FLVConnectionMock::PostStop(int64_t request_id) {
  runner_->PostTask(FROM_HERE,
                    mav_base::BindOnce(
                        [](scoped_refptr<FLVConnectionMock> self, int64_t id) {
                          if (self->IsCurrent(id))
                            self->Stop();
                        },
                        scoped_refptr<FLVConnectionMock>(this), request_id));
}

void FLVConnectionMock::HandleState(int64_t request_id, State state) {
  if (IsCurrent(request_id))
    client_->OnState(this, state, mav_base::DictionaryValue());
}

void FLVConnectionMock::HandleData(int64_t request_id,
                                   std::unique_ptr<CopyOnWriteBuffer> data) {
  if (IsCurrent(request_id))
    demuxer_->DeliverBuffer(std::move(data));
}

void FLVConnectionMock::HandleDemuxerReset(int64_t request_id) {
  if (IsCurrent(request_id))
    demuxer_->Reset();
}

uint64_t FLVConnectionMock::Raise(uint64_t ts) {
  if (ts > largest_pts_) {
    largest_pts_ = ts;
    return ts;
  }
  return ts + largest_pts_ * static_cast<uint64_t>(cycles_);
}

void FLVConnectionMock::OnVideoFrame(std::unique_ptr<video::VideoFrame> frame) {
  bool started;
  {
    mav_base::AutoLock hold(lock_);
    // A new pass shows as decode time going back; presentation time also
    // goes back at every reordered (B) frame within a pass.
    const int64_t raw = frame->pts;
    if (last_video_pts_ >= 0 && frame->dts < last_video_pts_) {
      ++cycles_;
      MOCK_LOG(INFO) << "Cycles count: " << cycles_
                     << ", pts: " << largest_pts_ * cycles_ + raw
                     << ", data size: " << bytes_read_;
    }
    last_video_pts_ = frame->dts;
    const int64_t offset = static_cast<int64_t>(Raise(raw)) - raw;
    frame->pts += offset;
    frame->dts += offset;
    if (first_video_ms_ == 0)
      first_video_ms_ = mav_base::TimeTicks::NowMs();
    last_video_dts_ = frame->dts;
    started = request_id_ != -1;
  }
  // Outside the lock: the client may stop the connection from here.
  if (started)
    client_->OnVideoFrame(this, std::move(frame));
}

void FLVConnectionMock::OnAudioPacket(
    std::unique_ptr<audio::AudioPacket> packet) {
  bool started;
  {
    mav_base::AutoLock hold(lock_);
    packet->timestamp = static_cast<uint32_t>(Raise(packet->timestamp));
    if (first_audio_ms_ == 0)
      first_audio_ms_ = mav_base::TimeTicks::NowMs();
    last_audio_ts_ = packet->timestamp;
    started = request_id_ != -1;
  }
  if (started)
    client_->OnAudioPacket(this, std::move(packet));
}

void FLVConnectionMock::OnMetaData(
    std::unique_ptr<std::map<std::string, std::string>> metadata) {
  client_->OnMetaData(this, std::move(metadata));
}

}  // namespace live
}  // namespace mavel
