// DumpFileStorage: the files of the debug dumps in one directory, one open
// file per dump point (a WriteFileTask), with limits on the directory's
// total size, the age of its files and the size of one file.
//
// Owned by DumpWriter and used only on its dump runner (apart from the
// writer's first check, made during its creation). Wall-clock times (file
// names, ages) come from the injected `now` function.
#ifndef MAVEL_BASE_DUMP_DUMP_FILE_STORAGE_H_
#define MAVEL_BASE_DUMP_DUMP_FILE_STORAGE_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <string>

#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"

namespace mavel {

struct StorageConfig {
  int32_t max_storage_kb = 204800;
  int32_t clean_time_s = 3600;
  int32_t max_single_file_size_kb = 10240;
};

class DumpFileStorage {
 public:
  using NowFunction = mav_base::Time (*)();

  // The open file of one point: "<point>-<local time>-<suffix>" in `dir`.
  class WriteFileTask : public mav_base::RefCounted<WriteFileTask> {
   public:
    WriteFileTask(const std::string& point,
                  const std::string& suffix,
                  const mav_base::FilePath& dir,
                  NowFunction now);
    WriteFileTask(const WriteFileTask&) = delete;
    WriteFileTask& operator=(const WriteFileTask&) = delete;

    // Appends the bytes to the open file, opening a new one first when
    // none is open.
    void Write(const CopyOnWriteBuffer& buffer);
    void Close();
    // The length of the open file in bytes; -1 when none is open.
    int64_t OpenFileLength();

    const std::string& point() const { return point_; }
    const std::string& suffix() const { return suffix_; }
    const mav_base::FilePath& current_path() const { return current_path_; }
    int32_t max_single_file_size_kb() const { return max_single_file_size_kb_; }
    void set_max_single_file_size_kb(int32_t kb) {
      max_single_file_size_kb_ = kb;
    }

   private:
    friend class mav_base::RefCounted<WriteFileTask>;
    ~WriteFileTask();

    const std::string point_;
    const std::string suffix_;
    const mav_base::FilePath dir_;
    mav_base::FilePath current_path_;
    std::unique_ptr<mav_base::File> file_;
    int32_t max_single_file_size_kb_ = 10240;
    const NowFunction now_;
  };

  // Null `now` uses the real clock.
  explicit DumpFileStorage(const mav_base::FilePath& dir,
                           NowFunction now = nullptr);
  DumpFileStorage(const DumpFileStorage&) = delete;
  DumpFileStorage& operator=(const DumpFileStorage&) = delete;
  ~DumpFileStorage();

  // A new task for `point` (replacing any, which is closed).
  void Start(const std::string& point, const std::string& suffix);
  // Closes and drops the point's task.
  void Stop(const std::string& point);
  // Gives the bytes to the point's task; dropped when it has none.
  void Write(const std::string& point, const CopyOnWriteBuffer& buffer);
  // The total size, file size and age checks, in that order.
  void CheckDumpFiles();
  void SetStorageConfig(const StorageConfig& config);
  // Drops every task and deletes the directory with its contents.
  void CleanFiles();

  const mav_base::FilePath& dir() const { return dir_; }
  int32_t max_storage_kb() const { return max_storage_kb_; }
  int32_t clean_time_s() const { return clean_time_s_; }
  // The point's task, or null.
  WriteFileTask* TaskForTesting(const std::string& point) const;

 private:
  void PruneStorage(int64_t target_kb);
  // Closes the task whose open file is `path`.
  void CloseTaskOf(const mav_base::FilePath& path);

  const mav_base::FilePath dir_;
  int32_t max_storage_kb_ = 204800;
  int32_t clean_time_s_ = 3600;
  std::map<std::string, scoped_refptr<WriteFileTask>> tasks_;
  const NowFunction now_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_DUMP_DUMP_FILE_STORAGE_H_
