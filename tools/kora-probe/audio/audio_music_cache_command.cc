// music-cache PATH [--precise] [--read-ms N] [--seek MS] [--reverse]: fills
// a decoded-music cache from the file on a virtual decode timer (the whole
// file for a seekable cache, 1 s of ticks for the ring), prints
// "track=ring|seekable buffered_ms=N", seeks, then reads N ms (default 20)
// per 20 ms of virtual time, forwards or backwards, printing
// "read pos_ms=N bytes=N" per read until one comes back empty.
#include <stdio.h>

#include <memory>
#include <string>

#include "audio/bgm/audio_bgm_cache.h"
#include "audio/bgm/audio_file_reader_apple.h"
#include "base/strings/string_number_conversions.h"
#include "testing/mock_time_task_runner.h"
#include "tools/kora-probe/audio/audio_commands.h"
#include "tools/kora-probe/audio/probe_music.h"

namespace kora_probe {

namespace {

// Reads stop here at the latest (a 10-minute file in 20 ms reads).
constexpr int kMaxReads = 30000;

}  // namespace

int RunMusicCache(const std::vector<std::string>& args) {
  std::string path;
  bool precise = false, reverse = false;
  int read_ms = 20;
  int64_t seek_ms = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--precise") {
      precise = true;
    } else if (args[i] == "--reverse") {
      reverse = true;
    } else if (args[i] == "--read-ms" && i + 1 < args.size()) {
      if (!mav_base::StringToInt(args[++i], &read_ms) || read_ms <= 0 ||
          read_ms > 1000) {
        return UsageError("music-cache");
      }
    } else if (args[i] == "--seek" && i + 1 < args.size()) {
      if (!mav_base::StringToInt64(args[++i], &seek_ms) || seek_ms < 0)
        return UsageError("music-cache");
    } else if (path.empty() && args[i].rfind("--", 0) != 0) {
      path = args[i];
    } else {
      return UsageError("music-cache");
    }
  }
  if (path.empty())
    return UsageError("music-cache");

  std::unique_ptr<mavel::audio::AudioFileReaderInterface> reader =
      mavel::audio::AudioFileReaderFactory::CreateAndOpen(path);
  if (!reader) {
    fprintf(stderr, "kora-probe music-cache: cannot open %s\n", path.c_str());
    return 1;
  }
  const int64_t duration = reader->GetDuration();
  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  int rc = 0;
  {
    mavel::audio::AudioBgmCache cache(reader.get(), duration, 400, 0, duration,
                                      precise, runner->clock());
    if (!cache.Init()) {
      fprintf(stderr, "kora-probe music-cache: no track for %lld ms\n",
              static_cast<long long>(duration));
      return 1;
    }
    MusicSink sink;
    sink.on_frame = [&](const mavel::audio::AudioFrame* frame) {
      cache.WriteFrame(frame);
    };
    reader->SetOutputAudioParameters(48000, 2);
    reader->SetDecodeDataCallback(&sink);
    cache.SetDecodeTimerTaskRunner(runner);
    cache.StartDecodeTimer();
    const auto step = mav_base::TimeDelta::FromMilliseconds(precise ? 1 : 10);
    const int ticks = precise ? 1000000 : 100;
    for (int i = 0; i < ticks && !sink.done(); ++i)
      runner->FastForwardBy(step);
    if (sink.done())
      cache.StopDecodeTimer();
    printf("track=%s buffered_ms=%lld\n", precise ? "seekable" : "ring",
           static_cast<long long>(cache.GetAvailableReadSize() / 192));

    int64_t pos_ms = 0;
    if (seek_ms >= 0) {
      cache.SeekToPosInMs(seek_ms);
      if (precise)
        pos_ms = seek_ms;
    }
    mavel::audio::AudioFrame frame;
    frame.SetSampleRate(48000);
    frame.SetChannels(2);
    for (int i = 0; i < kMaxReads; ++i) {
      const int64_t bytes = cache.ReadFrame(read_ms, &frame, !reverse);
      if (bytes > 0 && reverse)
        pos_ms -= read_ms;
      printf("read pos_ms=%lld bytes=%lld\n", static_cast<long long>(pos_ms),
             static_cast<long long>(bytes));
      if (bytes == 0)
        break;
      if (!reverse)
        pos_ms += read_ms;
      runner->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(20));
    }
    cache.StopDecodeTimer();
    if (sink.error)
      rc = 1;
  }
  runner->ClearPendingTasks();
  return rc;
}

}  // namespace kora_probe
