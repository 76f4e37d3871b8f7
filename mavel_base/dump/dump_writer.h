// DumpWriter: the process-wide entry of the debug dumps. Media threads hand
// it the bytes of named dump points; it writes them into files when a valid,
// unexpired "DEBUG" configuration in the app's Caches directory enables the
// point and the server configuration does not forbid local dumping.
//
// GetInstance() makes the writer on first use; it lives until the process
// exits. Write, CheckIfEnabledByConfig, Restart and SetServerConfig may be
// called on any thread. `enabled_points_` is guarded by `points_lock_`
// (read by media threads, written on the dump runner); the forbid flag and
// the time of the last check are atomic; media threads look points up in
// `enabled_set_`, the lock-free mirror of the map's keys (dump_point_set.h).
// Everything touching files runs on the dump runner, a sequenced runner of
// the worker pool.
//
// The key that opens "DEBUG" files is the setting KORA_DUMP_CONFIG_KEY (PEM
// or its Base64 body); without it no configuration opens.
#ifndef MAVEL_BASE_DUMP_DUMP_WRITER_H_
#define MAVEL_BASE_DUMP_DUMP_WRITER_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "base/synchronization/read_write_lock.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/tick_clock.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/core/persist_storage.h"
#include "mavel_base/core/server_config.h"
#include "mavel_base/dump/dump_config_parser.h"
#include "mavel_base/dump/dump_file_storage.h"
#include "mavel_base/dump/dump_point_set.h"

namespace mavel {

class DumpWriter {
 public:
  static constexpr char kKeySetting[] = "KORA_DUMP_CONFIG_KEY";
  static constexpr char kForbidKey[] = "Mavel.Base.forbid.local.dumping";
  static constexpr char kFirstFindKey[] = "first_find_dump_config_timestamp";
  static constexpr int64_t kCheckIntervalMs = 30000;

  // What a writer is made with; GetInstance fills it from the process.
  struct Options {
    // The dump runner; null takes a sequenced runner of the worker pool.
    scoped_refptr<mav_base::SequencedTaskRunner> task_runner;
    // The Caches directory; empty asks the path service.
    mav_base::FilePath cache_dir;
    // The public key text; unset reads the setting.
    mav_base::Optional<std::string> key_text;
    // The store; null takes the global one.
    scoped_refptr<PersistStorage> store;
    // Wall clock and monotonic clock; null for the real ones (the
    // monotonic one a coarse clock, cheap enough for every audio frame).
    DumpFileStorage::NowFunction now = nullptr;
    const mav_base::TickClock* tick_clock = nullptr;
  };

  static DumpWriter* GetInstance();

  // Runs the first check on the calling thread.
  explicit DumpWriter(const Options& options);
  DumpWriter(const DumpWriter&) = delete;
  DumpWriter& operator=(const DumpWriter&) = delete;
  // For tests: the dump runner must be idle.
  ~DumpWriter();

  void Write(const std::string& point,
             const std::string& suffix,
             const void* data,
             size_t length);
  void Restart(const std::string& point);
  void SetServerConfig(const mav_base::Optional<ServerBaseConfig>& config);
  bool CheckIfEnabledByConfig(const std::string& point);

  // The points enabled now, in name order.
  std::vector<std::string> EnabledPoints();
  const mav_base::FilePath& dump_dir() const { return storage_.dir(); }
  const mav_base::FilePath& config_path() const { return config_path_; }
  const scoped_refptr<mav_base::SequencedTaskRunner>& task_runner() const {
    return task_runner_;
  }
  // Dump runner only.
  DumpFileStorage& storage_for_testing() { return storage_; }

 private:
  void DoCheck();
  void CheckConfig();
  void CheckFiles();
  void DoWrite(const std::string& point,
               const std::string& suffix,
               const CopyOnWriteBuffer& buffer);
  void DoRestart(const std::string& point);
  void DoSetServerConfig(const mav_base::Optional<ServerBaseConfig>& config);
  // Empties `enabled_points_`, stopping the storage tasks of the points.
  void DisableAll(bool stop_tasks);
  bool AnyPointEnabled();
  // After each change of `enabled_points_`, on the dump runner.
  void SyncEnabledSet();
  int64_t NowMs() const;

  const scoped_refptr<mav_base::SequencedTaskRunner> task_runner_;
  const mav_base::FilePath config_path_;
  DumpFileStorage storage_;
  std::atomic<bool> forbid_local_dumping_{false};
  // Point name to the suffix in use ("" until the first write).
  std::map<std::string, std::string> enabled_points_;
  mav_base::subtle::ReadWriteLock points_lock_;
  DumpPointSet enabled_set_;
  // Monotonic ms of the last check; one compare-and-swap picks the caller
  // that posts the next one.
  std::atomic<int64_t> last_check_ms_{0};
  const scoped_refptr<PersistStorage> store_;
  int32_t valid_time_s_ = 3600;
  int32_t clean_time_s_ = 3600;
  const std::string key_text_;
  const DumpFileStorage::NowFunction now_;
  const mav_base::TickClock* const tick_clock_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_DUMP_DUMP_WRITER_H_
