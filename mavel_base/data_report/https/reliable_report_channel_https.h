// ReliableReportChannelHttps: the reliable report channel over the engine's
// HTTP client. Messages wait in a send queue (front first); one is POSTed per
// timer tick (every 100 ms, or the configured resend interval), failed ones
// go back to the front until they have been sent `max resend count` times,
// and consecutive failures back the ticks off to 1, 2, 4 and 8 s when no
// interval is configured. A full queue (200) loses its oldest messages down
// to 150. Compressing channels send raw deflate.
//
// Persist messages of 1 to 4096 bytes are mirrored into a memory-mapped cache
// file, "<name>.mmap" in Caches/mavel/, as records of a 4-byte big-endian
// length and the bytes sent (in flight first, then the queue), so that they
// are sent again after a restart. The file is mapped only while this
// channel holds an flock on it: a second process using the same cache keeps
// its queue in memory. A file over 2 MiB starts empty; reading stops at a
// record length of 0, over 4096, or one that runs past the end.
//
// Public operations may be called on any thread; they check the state word
// and post. Queue, map, timer, cache file and HTTP client live on the
// channel's thread (its own, or the runner given for tests). The HTTP
// client's callbacks only post back.
#ifndef MAVEL_BASE_DATA_REPORT_HTTPS_RELIABLE_REPORT_CHANNEL_HTTPS_H_
#define MAVEL_BASE_DATA_REPORT_HTTPS_RELIABLE_REPORT_CHANNEL_HTTPS_H_

#include <stdint.h>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/files/memory_mapped_file.h"
#include "base/functional/callback.h"
#include "base/mavel_base/base/throtter.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "base/timer/timer.h"
#include "curl_global/curl_global.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/data_report/https/reliable_report_channel.h"
#include "mavel_base/http/http_client.h"

namespace mav_base {
class Thread;
class TickClock;
}  // namespace mav_base

namespace mavel {

class ReliableReportChannelHttps : public ReliableReportChannel {
 public:
  static constexpr size_t kMaxSendCache = 200;
  static constexpr size_t kDropTarget = kMaxSendCache * 3 / 4;
  static constexpr size_t kDefaultMapSize = 32768;
  static constexpr size_t kMaxMapSize = 2097152;
  static constexpr size_t kMaxRecordSize = 4096;
  static constexpr uint32_t kMinTimerIntervalMs = 100;
  static constexpr uint32_t kDefaultMaxResendCount = 5;

  using HttpClientMaker =
      mav_base::RepeatingCallback<std::unique_ptr<HttpClient>(
          const HttpClient::Config&)>;

  struct Options {
    Options();
    Options(const Options&);
    ~Options();
    // Null: a thread of the channel's own, named after it.
    scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner;
    // Null: the process clock.
    const mav_base::TickClock* tick_clock = nullptr;
    // Empty: HttpClientFactory::Create.
    HttpClientMaker http_client_maker;
    // Empty: Caches/mavel.
    mav_base::FilePath cache_dir;
  };

  struct CachedMessage {
    CopyOnWriteBuffer data;
    uint32_t resend_count_ = 0;
    bool persist = false;
  };

  // `port` is not used: the request's port comes from the URL.
  ReliableReportChannelHttps(const std::string& name,
                             const std::string& server_domain,
                             int port,
                             bool keep_alive,
                             bool compress,
                             Delegate* delegate,
                             const Options& options = Options());
  ReliableReportChannelHttps(const ReliableReportChannelHttps&) = delete;
  ReliableReportChannelHttps& operator=(const ReliableReportChannelHttps&) =
      delete;
  // Terminate first.
  ~ReliableReportChannelHttps() override;

  void Initialize() override;
  void Terminate() override;
  void SendPacket(const char* data,
                  size_t length,
                  bool persist,
                  bool send_now) override;
  void SendPacketWithDelay(const char* data,
                           size_t length,
                           bool persist,
                           mav_base::TimeDelta delay) override;
  void FlushPacket() override;
  void SetResendInterval(uint32_t ms) override;
  void SetMaxResendCount(uint32_t count) override;
  void SetServerDomain(const std::string& url) override;

  // Messages handed over and not yet delivered or dropped: posted to the
  // channel thread, queued or in flight; while the channel starts, also the
  // cache file not yet read.
  size_t GetPendingCount() const;

  // The records at the start of a cache file's bytes, up to a length of 0,
  // a length over 4096, or a record that runs past the end.
  static std::vector<CopyOnWriteBuffer> ReadCacheRecords(const uint8_t* data,
                                                         size_t length);

  // Raw deflate of `input` (level 9, window 15, memory level 9) into
  // `output`, which must hold deflateBound bytes. 0 on success with
  // `*output_length` set; -5 for an empty argument, -1 on a zlib failure.
  static int Compress(const uint8_t* input,
                      size_t length,
                      uint8_t* output,
                      size_t* output_length);

 private:
  enum State : uint32_t {
    kStopped = 0,
    kStarting = 1,
    kRunning = 2,
    kStopping = 3
  };

  bool CheckRunning(const char* operation);
  bool ShouldWarn();
  void PostToChannel(mav_base::OnceClosure task);

  void DoInit();
  void DoClose();
  void UpdateCacheAndSend(CopyOnWriteBuffer data, bool persist, bool send_now);
  void DoSend();
  void OnResponse(HttpClient::State state,
                  const HttpClient::Request& request,
                  std::unique_ptr<HttpClient::Response> response);
  void DoOnResponse(HttpClient::State state,
                    int64_t request_id,
                    std::unique_ptr<HttpClient::Response> response);
  void DoSetResendInterval(uint32_t ms);
  void DoSetMaxResendCount(uint32_t count);
  void DoSetServerDomain(const std::string& url);
  void EnsureStartTimer();
  void ResetTimer(uint32_t ms);
  void UpdatePendingCount();

  mav_base::FilePath CachePath() const;
  bool OpenSendCacheMmap(size_t size);
  void LoadSendCacheMmap();
  void SaveSendCacheMmap();
  size_t CalculateSendCacheMmapSize();
  void WriteSendCacheMmapData();
  void CleanSendCacheMmapData();

  const std::string name_;
  std::string server_domain_;  // Channel thread.
  const bool keep_alive_;
  const bool compress_;
  Delegate* const delegate_;
  const Options options_;

  // Channel thread.
  std::list<CachedMessage> send_cache_;
  std::map<int64_t, CachedMessage> sending_map_;
  std::unique_ptr<mav_base::MemoryMappedFile> cache_mmap_file_;
  // Holds the flock of the cache file while it is ours.
  mav_base::File cache_lock_file_;
  bool cache_locked_ = false;
  bool running_ = false;
  mav_base::RepeatingTimer timer_;
  uint32_t configured_interval_ms_ = 0;
  uint32_t current_interval_ms_ = 0;
  uint32_t consecutive_failures_ = 0;
  uint32_t max_resend_count_ = kDefaultMaxResendCount;
  std::unique_ptr<HttpClient> http_client_;

  std::atomic<uint32_t> state_{kStopped};
  std::atomic<size_t> pending_count_{0};
  // Posted by SendPacket and not yet taken in by the channel thread.
  std::atomic<size_t> posted_count_{0};
  // libcurl's process-wide initialisation, taken on the thread that starts
  // the channel: it is not safe on a worker thread while the process may be
  // ending (OpenSSL's exit clean-up runs beside it).
  std::unique_ptr<ScopedCurlGlobal> curl_global_;
  std::unique_ptr<mav_base::Thread> thread_;
  // Set while starting, read by posters once the state says running.
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner_;

  mav_base::Lock warn_lock_;
  mavel::Throtter warn_throttle_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_DATA_REPORT_HTTPS_RELIABLE_REPORT_CHANNEL_HTTPS_H_
