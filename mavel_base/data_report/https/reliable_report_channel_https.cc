/*
 * Queues report messages, posts them one at a time over HTTP and mirrors the small persistent ones
 * in a memory-mapped file. Public calls check the state, then post to the channel's task runner,
 * where the queue, the timer and the file are handled. A message waits in send_cache_, moves to
 * sending_map_ while its request is under way, and after the answer is either gone or back at the
 * front of the queue. Failures stretch the timer when no interval is configured. Initialize has to
 * come first; calls made before it or after Terminate are dropped.
 */
#include "mavel_base/data_report/https/reliable_report_channel_https.h"

#include <string.h>
#include <sys/file.h>
#include <zlib.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/base_paths.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/threading/thread.h"

namespace mavel {

namespace {

constexpr char kCacheSubdirectory[] = "mavel";
constexpr char kCacheExtension[] = ".mmap";

// Each byte is widened before its shift, because a byte of 128 or more shifted by 24 would
// overflow a signed int. The bytes 0, 0, 1, 2 give 258 on any host.
uint32_t ReadBigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) |
         (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void WriteBigEndian32(uint32_t value, uint8_t* p) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

// What goes into the cache file: persist messages of 1 to 4096 bytes. A
// zero-length record would end the reading of every record after it.
bool IsCached(const ReliableReportChannelHttps::CachedMessage& message) {
  // The size tested is that of the stored data, so after compression when the channel compresses.
  // Messages that fail the test are still queued and sent, but live in memory only.
  return message.persist && message.data.size() > 0 &&
         message.data.size() <= ReliableReportChannelHttps::kMaxRecordSize;
}

// Takes one off a counter when it goes out of scope.
class ScopedDecrement {
 public:
  explicit ScopedDecrement(std::atomic<size_t>* count) : count_(count) {}
  ScopedDecrement(const ScopedDecrement&) = delete;
  ScopedDecrement& operator=(const ScopedDecrement&) = delete;
  ~ScopedDecrement() { count_->fetch_sub(1, std::memory_order_acq_rel); }

 private:
  std::atomic<size_t>* const count_;
};

}  // namespace

ReliableReportChannelHttps::Options::Options() = default;
ReliableReportChannelHttps::Options::Options(const Options&) = default;
ReliableReportChannelHttps::Options::~Options() = default;

ReliableReportChannelHttps::ReliableReportChannelHttps(
    const std::string& name,
    const std::string& server_domain,
    int port,
    bool keep_alive,
    bool compress,
    Delegate* delegate,
    const Options& options)
    : name_(name),
      server_domain_(server_domain),
      keep_alive_(keep_alive),
      compress_(compress),
      delegate_(delegate),
      options_(options),
      timer_(options.tick_clock),
      warn_throttle_(10000, options.tick_clock) {}

// Posted tasks hold a bare pointer to this object, so the thread has to end before the members go.
// With a runner from options there is no thread to stop here, and the owner has to see that no
// posted task outlives the channel.
ReliableReportChannelHttps::~ReliableReportChannelHttps() {
  if (thread_)
    thread_->Stop();
}

// One throttle serves all warnings of the channel, so a warning may be held back because of an
// unrelated one. The lock is needed because callers come from any thread as well as from the
// channel's own.
bool ReliableReportChannelHttps::ShouldWarn() {
  mav_base::AutoLock hold(warn_lock_);
  return warn_throttle_.ShouldGo();
}

bool ReliableReportChannelHttps::CheckRunning(const char* operation) {
  // Pairs with the release store at the end of Initialize: a caller that sees kRunning also sees
  // runner_ set. Calls made while the state is still kStarting are refused.
  if (state_.load(std::memory_order_acquire) == kRunning)
    return true;
  if (ShouldWarn())
    LOG(WARNING) << operation << ", channel is not initialized";
  return false;
}

void ReliableReportChannelHttps::PostToChannel(mav_base::OnceClosure task) {
  runner_->PostTask(FROM_HERE, std::move(task));
}

void ReliableReportChannelHttps::Initialize() {
  uint32_t expected = kStopped;
  // Only one caller can move the state on from kStopped, so concurrent or repeated calls build a
  // single thread. Terminate ends in kStopped, which allows another start.
  if (!state_.compare_exchange_strong(expected, kStarting,
                                      std::memory_order_acq_rel)) {
    return;
  }
  if (!curl_global_)
    curl_global_ = std::make_unique<ScopedCurlGlobal>();
  if (options_.task_runner) {
    runner_ = options_.task_runner;
  } else {
    thread_ = std::make_unique<mav_base::Thread>(name_);
    thread_->Start();
    runner_ = thread_->task_runner();
  }
  // What the cache file holds counts as pending until it is read.
  posted_count_.fetch_add(1, std::memory_order_acq_rel);
  // Posted before the state becomes kRunning, so DoInit is in the queue ahead of a packet from any
  // caller that passes CheckRunning.
  PostToChannel(mav_base::BindOnce(&ReliableReportChannelHttps::DoInit,
                                   mav_base::Unretained(this)));
  state_.store(kRunning, std::memory_order_release);
}

void ReliableReportChannelHttps::Terminate() {
  uint32_t expected = kRunning;
  // Leaving kRunning first makes CheckRunning and OnResponse turn away new work before the closing
  // task is posted.
  if (!state_.compare_exchange_strong(expected, kStopping,
                                      std::memory_order_acq_rel)) {
    return;
  }
  PostToChannel(mav_base::BindOnce(&ReliableReportChannelHttps::DoClose,
                                   mav_base::Unretained(this)));
  // Waits for the channel's thread to end, so Terminate must not be called on that thread, for
  // instance from the delegate's HandleResponse.
  if (thread_)
    thread_->Stop();
  state_.store(kStopped, std::memory_order_release);
}

void ReliableReportChannelHttps::SendPacket(const char* data,
                                            size_t length,
                                            bool persist,
                                            bool send_now) {
  if (!CheckRunning("SendPacket"))
    return;
  // Counted on the caller's thread before the post, so GetPendingCount includes the packet as soon
  // as SendPacket returns; UpdateCacheAndSend takes it off again.
  posted_count_.fetch_add(1, std::memory_order_acq_rel);
  PostToChannel(
      mav_base::BindOnce(&ReliableReportChannelHttps::UpdateCacheAndSend,
                         mav_base::Unretained(this),
                         CopyOnWriteBuffer(data, length), persist, send_now));
}

void ReliableReportChannelHttps::SendPacketWithDelay(
    const char* data,
    size_t length,
    bool persist,
    mav_base::TimeDelta delay) {
  if (!CheckRunning("SendPacketWithDelay"))
    return;
  // The packet counts as pending during the whole delay. It joins the back of the queue when the
  // delay is over, which is why send_now is false below.
  posted_count_.fetch_add(1, std::memory_order_acq_rel);
  runner_->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(&ReliableReportChannelHttps::UpdateCacheAndSend,
                         mav_base::Unretained(this),
                         CopyOnWriteBuffer(data, length), persist, false),
      delay);
}

void ReliableReportChannelHttps::FlushPacket() {
  if (!CheckRunning("FlushPacket"))
    return;
  PostToChannel(
      mav_base::BindOnce(&ReliableReportChannelHttps::EnsureStartTimer,
                         mav_base::Unretained(this)));
}

// The three setters compare with the current value on the channel thread,
// which owns it.
void ReliableReportChannelHttps::SetResendInterval(uint32_t ms) {
  if (!CheckRunning("SetResendInterval"))
    return;
  PostToChannel(
      mav_base::BindOnce(&ReliableReportChannelHttps::DoSetResendInterval,
                         mav_base::Unretained(this), ms));
}

void ReliableReportChannelHttps::SetMaxResendCount(uint32_t count) {
  if (!CheckRunning("SetMaxResendCount"))
    return;
  PostToChannel(
      mav_base::BindOnce(&ReliableReportChannelHttps::DoSetMaxResendCount,
                         mav_base::Unretained(this), count));
}

void ReliableReportChannelHttps::SetServerDomain(const std::string& url) {
  if (!CheckRunning("SetServerDomain"))
    return;
  PostToChannel(
      mav_base::BindOnce(&ReliableReportChannelHttps::DoSetServerDomain,
                         mav_base::Unretained(this), url));
}

size_t ReliableReportChannelHttps::GetPendingCount() const {
  // Sums packets still on their way to the channel thread and those already taken in. For a moment
  // a packet may be in both numbers, because the second goes up before the first goes down.
  return posted_count_.load(std::memory_order_acquire) +
         pending_count_.load(std::memory_order_acquire);
}

void ReliableReportChannelHttps::DoSetResendInterval(uint32_t ms) {
  if (ms == configured_interval_ms_)
    return;
  configured_interval_ms_ = ms;
  // A back-off may already have brought the timer to this value: at a current 2000, setting 2000
  // only records it as configured and leaves the timer's rhythm alone. A change to 0 restarts the
  // timer at the minimum interval.
  if (current_interval_ms_ != ms) {
    current_interval_ms_ = ms;
    ResetTimer(ms);
  }
}

void ReliableReportChannelHttps::DoSetMaxResendCount(uint32_t count) {
  // Read when an attempt fails, so the new limit also holds for messages already queued or in
  // flight.
  max_resend_count_ = count;
}

void ReliableReportChannelHttps::DoSetServerDomain(const std::string& url) {
  // Used from the next DoSend on; requests already handed to the client keep the URL they were
  // given.
  server_domain_ = url;
}

void ReliableReportChannelHttps::DoInit() {
  const ScopedDecrement taken_in(&posted_count_);
  if (http_client_)
    return;
  // Goes back to the default at each start, so a limit set during an earlier run has to be set
  // again.
  max_resend_count_ = kDefaultMaxResendCount;
  timer_.SetTaskRunner(runner_);
  HttpClient::Config config;
  config.is_keep_alive = keep_alive_;
  // The proxy setting as it stands now; later changes reach the next run.
  UseSocks5ProxySetting(&config);
  http_client_ = options_.http_client_maker
                     ? options_.http_client_maker.Run(config)
                     : HttpClientFactory::Create(config);
  LoadSendCacheMmap();
  // Has to be true before EnsureStartTimer, which does nothing on a channel that is not running.
  running_ = true;
  // Messages kept from the last run go out without waiting for a new one.
  if (!send_cache_.empty())
    EnsureStartTimer();
  UpdatePendingCount();
}

void ReliableReportChannelHttps::DoClose() {
  // Cleared first, so that tasks still in the queue behind this one stop at their own check.
  running_ = false;
  timer_.Stop();
  http_client_.reset();
  // The mapping goes before the lock, so another process that gets the lock never maps the file
  // while this one still has it mapped.
  cache_mmap_file_.reset();
  if (cache_locked_) {
    flock(cache_lock_file_.GetPlatformFile(), LOCK_UN);
    cache_locked_ = false;
  }
  cache_lock_file_ = mav_base::File();
}

void ReliableReportChannelHttps::UpdatePendingCount() {
  // The two containers belong to the channel thread; this atomic copy of their sizes is what other
  // threads read. It has to be refreshed after each change to either.
  pending_count_.store(send_cache_.size() + sending_map_.size(),
                       std::memory_order_release);
}

// static
int ReliableReportChannelHttps::Compress(const uint8_t* input,
                                         size_t length,
                                         uint8_t* output,
                                         size_t* output_length) {
  // The value at output_length is the room on entry and the bytes produced on success; a failure
  // leaves it alone. Missing or empty arguments give -5, a zlib failure or too little room -1.
  if (!input || !length || !output || !output_length || !*output_length)
    return -5;
  z_stream stream{};
  // Negative window bits select raw deflate, without zlib header or checksum, so the receiver has
  // to inflate it as raw data.
  if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return -1;
  }
  stream.next_in = const_cast<Bytef*>(input);
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = output;
  stream.avail_out = static_cast<uInt>(*output_length);
  int result = Z_OK;
  // Takes in all the input first; the second loop then asks zlib to finish, repeating until the
  // end of the stream or of the room.
  while (result == Z_OK && stream.avail_in > 0 && stream.avail_out > 0)
    result = deflate(&stream, Z_NO_FLUSH);
  while (result == Z_OK && stream.avail_out > 0)
    result = deflate(&stream, Z_FINISH);
  const size_t produced = stream.total_out;
  deflateEnd(&stream);
  // Only Z_STREAM_END means a complete stream. When the output fills up first, result is still
  // Z_OK and the partial data is refused.
  if (result != Z_STREAM_END)
    return -1;
  *output_length = produced;
  return 0;
}

void ReliableReportChannelHttps::UpdateCacheAndSend(CopyOnWriteBuffer data,
                                                    bool persist,
                                                    bool send_now) {
  // Counted out after the queue has counted it in, so that a waiter never
  // sees it in neither.
  const ScopedDecrement taken_in(&posted_count_);
  if (!running_) {
    if (ShouldWarn())
      LOG(WARNING) << "UpdateCacheAndSend, channel is not running";
    return;
  }
  if (send_cache_.size() >= kMaxSendCache) {
    // Drops from the front down to kDropTarget in one go, which leaves room for further packets
    // before the limit is met again. The front may hold messages waiting for a retry; those in
    // flight are not touched.
    while (send_cache_.size() > kDropTarget) {
      if (ShouldWarn()) {
        LOG(WARNING) << "send_cache_.size()[" << send_cache_.size()
                     << "]> kMaxSendCache * 3 / 4[" << kDropTarget
                     << "], drop cache";
      }
      send_cache_.pop_front();
    }
  }
  CachedMessage message;
  message.persist = persist;
  if (compress_) {
    // Raw deflate enlarges what does not compress: the buffer is sized for
    // the worst case, so no message is lost for want of room.
    z_stream bound_stream{};
    size_t capacity = 0;
    // The bound depends on the deflate settings, so these have to stay the same as in Compress.
    if (deflateInit2(&bound_stream, 9, Z_DEFLATED, -15, 9,
                     Z_DEFAULT_STRATEGY) == Z_OK) {
      capacity = deflateBound(&bound_stream, data.size());
      deflateEnd(&bound_stream);
    }
    // If no bound could be had, capacity is 0 and the one byte keeps out.data() usable; Compress
    // then fails for want of room and the packet is dropped.
    std::vector<uint8_t> out(std::max<size_t>(capacity, 1));
    size_t out_length = out.size();
    // An empty packet ends here as well, since Compress refuses a length of 0. Without compression
    // it would be queued but not cached.
    if (Compress(data.cdata<uint8_t>(), data.size(), out.data(), &out_length) !=
        0) {
      return;
    }
    message.data = CopyOnWriteBuffer(out.data(), out_length);
  } else {
    message.data = std::move(data);
  }
  // A configured interval is a limit on the sending rate, so send_now gives way to it. A back-off
  // does not hold send_now up, because only the configured value is tested.
  if (send_now && configured_interval_ms_ == 0) {
    // DoSend takes the front of the queue, so this message is the one that goes. If the client
    // does not accept it, it stays there for the timer.
    send_cache_.push_front(std::move(message));
    DoSend();
  } else {
    send_cache_.push_back(std::move(message));
  }
  // Comes after DoSend, yet loses nothing: messages in flight are written to the file along with
  // the queue.
  SaveSendCacheMmap();
  EnsureStartTimer();
  UpdatePendingCount();
}

void ReliableReportChannelHttps::DoSend() {
  if (!running_ || !http_client_) {
    if (ShouldWarn())
      LOG(WARNING) << "DoSend, channel is not running or http_client_ is "
                      "nullptr";
    return;
  }
  if (send_cache_.empty()) {
    // The file may be emptied only when nothing is in flight either, as a request under way can
    // still fail and need its record.
    if (sending_map_.empty())
      CleanSendCacheMmapData();
    // An idle channel has no timer. The next packet, or a failed answer to a request in flight,
    // starts it again.
    timer_.Stop();
    return;
  }
  CachedMessage copy = send_cache_.front();
  // Counted on the copy: if Send gives no valid id, the queued original keeps its count and the
  // failed start uses up no attempt.
  ++copy.resend_count_;
  HttpClient::Request request;
  request.url = server_domain_;
  request.method = "POST";
  request.body = copy.data;
  // The callback only posts to the channel's runner, so the answer is handled after this method
  // has filled sending_map_, even if it arrives at once.
  const int64_t id = http_client_->Send(
      request, mav_base::BindOnce(&ReliableReportChannelHttps::OnResponse,
                                  mav_base::Unretained(this)));
  if (id > 0) {
    sending_map_[id] = std::move(copy);
    send_cache_.pop_front();
  }
  UpdatePendingCount();
}

void ReliableReportChannelHttps::OnResponse(
    HttpClient::State state,
    const HttpClient::Request& request,
    std::unique_ptr<HttpClient::Response> response) {
  // An answer that comes once Terminate has begun is ignored. If its message was cached, the
  // record is still in the file and is sent again after the next start, so the server can receive
  // a message twice.
  if (state_.load(std::memory_order_acquire) != kRunning) {
    if (ShouldWarn())
      LOG(WARNING) << "OnResponse, channel is not initialized";
    return;
  }
  PostToChannel(mav_base::BindOnce(&ReliableReportChannelHttps::DoOnResponse,
                                   mav_base::Unretained(this), state,
                                   request.request_id, std::move(response)));
}

void ReliableReportChannelHttps::DoOnResponse(
    HttpClient::State state,
    int64_t request_id,
    std::unique_ptr<HttpClient::Response> response) {
  if (!running_) {
    if (ShouldWarn())
      LOG(WARNING) << "DoOnResponse, channel is not running";
    return;
  }
  auto it = sending_map_.find(request_id);
  // Without an entry there is no message to settle, so a second answer for the same id changes
  // nothing.
  if (it == sending_map_.end())
    return;
  CachedMessage message = std::move(it->second);
  sending_map_.erase(it);
  if (state == HttpClient::kFinished && response &&
      response->code == HttpClient::kOk) {
    if (delegate_) {
      // Setters called by the delegate only post, so the values used in the rest of this method
      // are those from before the answer.
      delegate_->HandleResponse(response->body.cdata<char>(),
                                static_cast<unsigned>(response->body.size()),
                                &response->headers);
    }
    // Success ends a back-off: with 4000 in force and 0 configured, the value returns to 0 and the
    // timer to its minimum interval.
    if (current_interval_ms_ != configured_interval_ms_) {
      current_interval_ms_ = configured_interval_ms_;
      ResetTimer(current_interval_ms_);
    }
    consecutive_failures_ = 0;
  } else {
    // The count already includes the attempt that has just failed. With a limit of 3, failures at
    // counts 1 and 2 go back in the queue and the third drops the message, so the limit is the
    // total number of attempts.
    if (message.resend_count_ < max_resend_count_) {
      // Put back at the front, so an older message is retried before newer ones.
      send_cache_.push_front(std::move(message));
    } else {
      LOG(WARNING) << "drop msg because msg.resend_count_ > "
                   << max_resend_count_;
    }
    // Failures in a row set 1000, 2000, 4000 and 8000 ms as consecutive_failures_ goes from 0 to
    // 3; later ones stay at 8000. A configured interval is kept through failures.
    if (configured_interval_ms_ == 0 && consecutive_failures_ <= 3) {
      current_interval_ms_ = 1000u << consecutive_failures_;
      ResetTimer(current_interval_ms_);
    } else {
      EnsureStartTimer();
    }
    ++consecutive_failures_;
  }
  // Settles the file with the outcome: a delivered or dropped message disappears from it, while a
  // requeued one stays.
  SaveSendCacheMmap();
  UpdatePendingCount();
}

void ReliableReportChannelHttps::EnsureStartTimer() {
  // A running timer is left alone, so frequent packets cannot keep pushing the next send back.
  if (!running_ || timer_.IsRunning())
    return;
  timer_.Start(FROM_HERE,
               mav_base::TimeDelta::FromMilliseconds(
                   std::max(kMinTimerIntervalMs, current_interval_ms_)),
               this, &ReliableReportChannelHttps::DoSend);
}

void ReliableReportChannelHttps::ResetTimer(uint32_t ms) {
  if (!running_)
    return;
  // Restarting at an unchanged delay would only postpone the next send by up to a whole interval.
  if (timer_.IsRunning() &&
      static_cast<int64_t>(ms) == timer_.GetCurrentDelay().InMilliseconds()) {
    return;
  }
  timer_.Stop();
  timer_.Start(
      FROM_HERE,
      mav_base::TimeDelta::FromMilliseconds(std::max(kMinTimerIntervalMs, ms)),
      this, &ReliableReportChannelHttps::DoSend);
}

mav_base::FilePath ReliableReportChannelHttps::CachePath() const {
  mav_base::FilePath dir = options_.cache_dir;
  if (dir.empty()) {
    mav_base::FilePath caches;
    if (!mav_base::PathService::Get(mav_base::DIR_CACHE, &caches)) {
      LOG(ERROR) << "PathService::Get base::DIR_CACHE failed!";
      return mav_base::FilePath();
    }
    dir = caches.AppendASCII(kCacheSubdirectory);
  }
  // The file is named after the channel, so two channels with the same name and directory want the
  // same file; the lock in OpenSendCacheMmap lets only one of them have it.
  return dir.AppendASCII(name_ + kCacheExtension);
}

bool ReliableReportChannelHttps::OpenSendCacheMmap(size_t size) {
  // A size of 0 opens the file with its contents for loading; any other size sets the length and
  // zeroes it, so the caller has to write the records again. After a failure cache_mmap_file_ may
  // hold an unusable object, which the callers reset.
  if (size > kMaxMapSize)
    return false;
  // Replacing the object drops the old mapping before the file is shortened below; touching mapped
  // pages past a file's end would crash the process.
  cache_mmap_file_ = std::make_unique<mav_base::MemoryMappedFile>();
  const mav_base::FilePath path = CachePath();
  if (path.empty())
    return false;
  const mav_base::FilePath dir = path.DirName();
  if (!mav_base::DirectoryExists(dir) && !mav_base::CreateDirectory(dir)) {
    LOG(ERROR) << "CreateDirectory failed! path=" << dir.value();
    return false;
  }
  // Asked before the lock file is opened, because that open creates a missing file.
  const bool existed = mav_base::PathExists(path);
  if (!cache_locked_) {
    // Another process sharing the caches directory may use the same file:
    // only the holder of the lock maps it.
    cache_lock_file_ = mav_base::File(path, mav_base::File::kOpenOrCreate |
                                                mav_base::File::kRead |
                                                mav_base::File::kWrite);
    if (!cache_lock_file_.IsValid()) {
      LOG(ERROR) << "mmap file open failed!";
      return false;
    }
    // Does not wait: if the lock is taken, the channel works from memory. A flock belongs to this
    // one open handle, so it survives the remaps below, which open and close handles of their own.
    if (flock(cache_lock_file_.GetPlatformFile(), LOCK_EX | LOCK_NB) != 0) {
      LOG(WARNING) << "cache file " << path.value()
                   << " is in use by another process, queue kept in memory";
      cache_lock_file_ = mav_base::File();
      return false;
    }
    cache_locked_ = true;
  }
  mav_base::File file(path, mav_base::File::kOpenOrCreate |
                                mav_base::File::kRead | mav_base::File::kWrite);
  if (!file.IsValid()) {
    LOG(ERROR) << "mmap file open failed!";
    return false;
  }
  bool clear = false;
  const int64_t length = file.GetLength();
  if (size > 0) {
    // Only shrinking is done here; a larger size is reached by the extending mode of the mapping.
    if (length > static_cast<int64_t>(size))
      file.SetLength(static_cast<int64_t>(size));
    clear = true;
  } else {
    // An empty file gets the default size. One above kMaxMapSize is not read at all: it is cut to
    // the default and zeroed.
    size = length > 0 ? static_cast<size_t>(length) : kDefaultMapSize;
    clear = !existed || length > static_cast<int64_t>(kMaxMapSize);
    if (size > kMaxMapSize) {
      size = kDefaultMapSize;
      file.SetLength(static_cast<int64_t>(size));
    }
  }
  // Every start opens the cache: information, not a warning.
  if (ShouldWarn()) {
    LOG(INFO) << "open mmap, path=" << path.value() << ", file_size=" << size
              << ", this=" << this;
  }
  mav_base::MemoryMappedFile::Region region;
  region.offset = 0;
  region.size = size;
  if (!cache_mmap_file_->Initialize(
          std::move(file), region,
          mav_base::MemoryMappedFile::kReadWriteExtend)) {
    LOG(ERROR) << "mmap Initialize failed!file_size=" << size;
    cache_mmap_file_.reset();
    return false;
  }
  if (!cache_mmap_file_->IsValid()) {
    LOG(ERROR) << "mmap is not valid!";
    cache_mmap_file_.reset();
    return false;
  }
  // Zeroes read as a record of length 0, the end mark for ReadCacheRecords, so a cleared file
  // holds no messages.
  if (clear)
    memset(cache_mmap_file_->data(), 0, cache_mmap_file_->length());
  return true;
}

void ReliableReportChannelHttps::LoadSendCacheMmap() {
  if (!OpenSendCacheMmap(0)) {
    LOG(ERROR) << "OpenSendCacheMmap() failed";
    cache_mmap_file_.reset();
    return;
  }
  const size_t length = cache_mmap_file_->length();
  LOG(INFO) << "LoadSendCacheMmap cache_mmap_file_->length()=" << length;
  size_t total = 0;
  // Records were stored in the form in which they are sent, so they go straight into the queue and
  // are not compressed again. The attempt count is not in the file: each starts with that of a new
  // message.
  for (CopyOnWriteBuffer& record :
       ReadCacheRecords(cache_mmap_file_->data(), length)) {
    total += record.size();
    CachedMessage message;
    message.persist = true;
    message.data = std::move(record);
    send_cache_.push_back(std::move(message));
  }
  LOG(INFO) << "LoadSendCacheMmap total_size=" << total;
}

// static
std::vector<CopyOnWriteBuffer> ReliableReportChannelHttps::ReadCacheRecords(
    const uint8_t* data,
    size_t length) {
  std::vector<CopyOnWriteBuffer> records;
  size_t offset = 0;
  // Here offset never exceeds length, so the subtraction cannot wrap, and the test leaves room for
  // the 4-byte size. The bytes 0, 0, 0, 2, "h", "i" followed by zeros give one record "hi", and
  // the zero size at offset 6 ends the loop.
  while (length - offset >= 4) {
    const uint32_t size = ReadBigEndian32(data + offset);
    // The first bad size ends the reading, because the place of the next record depends on it; the
    // records before it are kept.
    if (size == 0 || size > kMaxRecordSize || size > length - offset - 4)
      break;
    records.emplace_back(data + offset + 4, size);
    offset += 4 + size;
  }
  return records;
}

size_t ReliableReportChannelHttps::CalculateSendCacheMmapSize() {
  size_t need = 0;
  auto add = [&need](const CachedMessage& message) {
    if (!IsCached(message))
      return true;
    // Each record takes its data plus the 4 bytes of its size. The sum stops below or at
    // kMaxMapSize, so the size returned is always at least need.
    const size_t next = need + message.data.size() + 4;
    if (next > kMaxMapSize)
      return false;
    need = next;
    return true;
  };
  for (const auto& [id, message] : sending_map_) {
    if (!add(message))
      break;
  }
  for (const CachedMessage& message : send_cache_) {
    if (!add(message))
      break;
  }
  const size_t old_size = cache_mmap_file_->length();
  // Keeps the present size while the records fit and fill at least half of it, or while it is the
  // default, so that small changes do not remap the file each time.
  if (old_size >= need) {
    if (old_size == kDefaultMapSize)
      return kDefaultMapSize;
    if (need >= old_size / 2)
      return old_size;
  }
  // Rounds up to whole default sizes and adds one more if less than half a unit would be free. In
  // units of the default, 2.2 gives 3, while 2.7 gives 3 and then 4. An old size of 4 with a need
  // of 1.5 shrinks to 2.
  size_t new_size = (need / kDefaultMapSize + 1) * kDefaultMapSize;
  if (new_size - need < kDefaultMapSize / 2) {
    new_size += kDefaultMapSize;
    if (ShouldWarn()) {
      LOG(WARNING) << "mmap new_size - need_size < kDefaultMapSize * 0.5, "
                      "need_size="
                   << need << ", new_size=" << new_size
                   << ", old_size=" << old_size << ", this=" << this;
    }
  }
  return std::min(new_size, kMaxMapSize);
}

void ReliableReportChannelHttps::WriteSendCacheMmapData() {
  uint8_t* data = cache_mmap_file_->data();
  const size_t length = cache_mmap_file_->length();
  size_t offset = 0;
  auto write = [&](const CachedMessage& message) {
    if (!IsCached(message))
      return;
    const size_t size = message.data.size();
    // Skips a record that does not fit and goes on, so a smaller one after it may still be written
    // and nothing passes the end of the mapping.
    if (offset + 4 + size > length)
      return;
    WriteBigEndian32(static_cast<uint32_t>(size), data + offset);
    memcpy(data + offset + 4, message.data.cdata<uint8_t>(), size);
    offset += 4 + size;
  };
  // Messages in flight come first, so after a restart they are ahead of the queued ones.
  for (const auto& [id, message] : sending_map_)
    write(message);
  for (const CachedMessage& message : send_cache_)
    write(message);
  // Wipes what is left of earlier, longer contents; otherwise old bytes after the last record
  // could be read as further messages.
  memset(data + offset, 0, length - offset);
}

void ReliableReportChannelHttps::SaveSendCacheMmap() {
  // Without a mapping the queue lives in memory only. Once a failed reopening has reset it, it
  // stays that way until DoInit opens the file again.
  if (!cache_mmap_file_ || !cache_mmap_file_->IsValid())
    return;
  if (send_cache_.empty() && sending_map_.empty()) {
    CleanSendCacheMmapData();
    return;
  }
  const size_t new_size = CalculateSendCacheMmapSize();
  // Reopening at a new size zeroes the file, which is harmless because the queue and map in memory
  // are the source and the whole file is written from them below.
  if (new_size != cache_mmap_file_->length() && !OpenSendCacheMmap(new_size)) {
    LOG(ERROR) << "OpenSendCacheMmap error,new_size=" << new_size;
    cache_mmap_file_.reset();
    return;
  }
  if (!cache_mmap_file_) {
    LOG(ERROR) << "cache_mmap_file_ is null!";
    return;
  }
  WriteSendCacheMmapData();
}

void ReliableReportChannelHttps::CleanSendCacheMmapData() {
  if (!cache_mmap_file_ || !cache_mmap_file_->IsValid())
    return;
  // At the default size zeroing is enough. A file that had grown is reopened at the default size
  // instead, which shortens and clears it in one step.
  if (cache_mmap_file_->length() == kDefaultMapSize) {
    if (ShouldWarn()) {
      LOG(WARNING) << "SaveSendCacheMmap, sending_map_ and send_cache_ is "
                      "empty, set buffer to 0"
                   << kDefaultMapSize;
    }
    memset(cache_mmap_file_->data(), 0, kDefaultMapSize);
    return;
  }
  if (ShouldWarn()) {
    LOG(WARNING) << "SaveSendCacheMmap, sending_map_ and send_cache_ is "
                    "empty, OpenSendCacheMmap"
                 << kDefaultMapSize;
  }
  if (!OpenSendCacheMmap(kDefaultMapSize))
    cache_mmap_file_.reset();
}

}  // namespace mavel
