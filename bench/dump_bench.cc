// What the audio threads pay for the debug dumps: CheckIfEnabledByConfig
// plus Write of one 1920-byte frame, on a point that is not enabled (the
// usual case) and on one that is (the copy and the post; the dump runner
// here drops the tasks, so only the caller's side is measured). Beside them
// the floor the design allows: an atomic load, a pthread_rwlock read and a
// map find among five names.
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/stringprintf.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "mavel_base/core/persist_storage.h"
#include "mavel_base/dump/dump_writer.h"

namespace {

class DropTaskRunner : public mav_base::SequencedTaskRunner {
 public:
  bool PostDelayedTask(const mav_base::Location&,
                       mav_base::OnceClosure,
                       mav_base::TimeDelta) override {
    return true;
  }
  bool PostNonNestableDelayedTask(const mav_base::Location&,
                                  mav_base::OnceClosure,
                                  mav_base::TimeDelta) override {
    return true;
  }
  bool RunsTasksInCurrentSequence() const override { return false; }

 private:
  ~DropTaskRunner() override = default;
};

class NullStore : public mavel::PersistStorage {
 public:
  void Put(const std::string&, uint32_t) override {}
  void Put(const std::string&, uint64_t) override {}
  void Put(const std::string&, const std::string&) override {}
  void Put(const std::string&, const mavel::Buffer&) override {}
  void Clear(const std::string&) override {}
  void Commit() override {}
  mav_base::Optional<uint32_t> GetUint32(const std::string&) const override {
    return mav_base::nullopt;
  }
  mav_base::Optional<uint64_t> GetUint64(const std::string&) const override {
    return mav_base::nullopt;
  }
  mav_base::Optional<std::string> GetString(const std::string&) const override {
    return mav_base::nullopt;
  }
  mav_base::Optional<mavel::Buffer> GetBuffer(
      const std::string&) const override {
    return mav_base::nullopt;
  }
  std::vector<std::string> GetAllKeys() const override { return {}; }

 private:
  ~NullStore() override = default;
};

// A writer whose "DEBUG" file (signed by openssl here) enables the five
// default audio points.
mavel::DumpWriter* MakeWriter() {
  static mavel::DumpWriter* writer = [] {
    char dir[] = "/tmp/dump_benchXXXXXX";
    if (!mkdtemp(dir))
      abort();
    const std::string d = dir;
    const std::string text =
        mav_base::StringPrintf("{\"timestamp\":%lld,\"audio\":true}",
                               static_cast<long long>(time(nullptr)));
    const std::string script = mav_base::StringPrintf(
        "cd %s && openssl genrsa -out k.pem 1024 2>/dev/null && "
        "openssl rsa -in k.pem -pubout -out pub.pem 2>/dev/null && "
        "printf '%%s' '%s' > c.txt && : > DEBUG && "
        "split -b 64 c.txt part. && for p in part.*; do "
        "openssl pkeyutl -sign -inkey k.pem -pkeyopt rsa_padding_mode:pkcs1 "
        "-in $p >> DEBUG || exit 1; done",
        d.c_str(), text.c_str());
    if (system(script.c_str()) != 0)
      abort();
    std::string key;
    mav_base::ReadFileToString(mav_base::FilePath(d).Append("pub.pem"), &key);
    mavel::DumpWriter::Options options;
    options.task_runner = mav_base::MakeRefCounted<DropTaskRunner>();
    options.cache_dir = mav_base::FilePath(d);
    options.key_text = key;
    options.store = mav_base::MakeRefCounted<NullStore>();
    auto* w = new mavel::DumpWriter(options);
    if (w->EnabledPoints().size() != 5)
      abort();
    return w;
  }();
  return writer;
}

void BM_DumpDisabledPoint(benchmark::State& state) {
  mavel::DumpWriter* writer = MakeWriter();
  const std::string point = "audio_mixed_bgm";
  const std::string suffix = "48000-2.pcm";
  char frame[1920] = {};
  for (auto _ : state) {
    if (writer->CheckIfEnabledByConfig(point))
      abort();
    writer->Write(point, suffix, frame, sizeof(frame));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DumpDisabledPoint);

void BM_DumpEnabledPoint(benchmark::State& state) {
  mavel::DumpWriter* writer = MakeWriter();
  const std::string point = "audio_raw_capture";
  const std::string suffix = "48000-1.pcm";
  char frame[1920] = {};
  for (auto _ : state) {
    if (!writer->CheckIfEnabledByConfig(point))
      abort();
    writer->Write(point, suffix, frame, sizeof(frame));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DumpEnabledPoint);

void BM_FloorAtomicRwlockFind(benchmark::State& state) {
  std::atomic<bool> flag{false};
  pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;
  const std::map<std::string, std::string> names = {
      {"audio_raw_capture", ""},
      {"audio_before_dsp_processed", ""},
      {"audio_dsp_processed", ""},
      {"audio_remote_tracks", ""},
      {"audio_user_playout_processed", ""}};
  const std::string point = "audio_mixed_bgm";
  for (auto _ : state) {
    if (flag.load(std::memory_order_relaxed))
      abort();
    pthread_rwlock_rdlock(&lock);
    const bool found = names.find(point) != names.end();
    pthread_rwlock_unlock(&lock);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FloorAtomicRwlockFind);

}  // namespace

BENCHMARK_MAIN();
