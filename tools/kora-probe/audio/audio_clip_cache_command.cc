// clip-cache PATH...: plays the paths in order into one short clip cache of
// ten entries, as the music players do: a hit reads the cached PCM; a miss
// decodes the file and keeps it when it lasts at most 30 s and the decoded
// length is within 999 ms of its duration. Prints "hit=0|1 path=P" per path
// and finally "entries=N".
#include <stdio.h>

#include <memory>
#include <string>

#include "audio/bgm/audio_file_reader_apple.h"
#include "audio/bgm/short_pcm_cache.h"
#include "tools/kora-probe/audio/audio_commands.h"
#include "tools/kora-probe/audio/probe_music.h"

namespace kora_probe {

int RunClipCache(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("clip-cache");
  auto cache = mav_base::MakeRefCounted<mavel::audio::ShortPcmCache>(10);
  for (const std::string& path : args) {
    if (cache->Get(path)) {
      printf("hit=1 path=%s\n", path.c_str());
      continue;
    }
    printf("hit=0 path=%s\n", path.c_str());
    std::unique_ptr<mavel::audio::AudioFileReaderInterface> reader =
        mavel::audio::AudioFileReaderFactory::CreateAndOpen(path);
    if (!reader)
      continue;
    const int64_t duration = reader->GetDuration();
    if (duration > 30000)
      continue;
    MusicSink sink;
    sink.keep = true;
    DecodeToEnd(reader.get(), &sink);
    const int64_t length_ms =
        static_cast<int64_t>(sink.pcm.size() / 4) * 1000 / 48000;
    if (sink.eof &&
        sink.pcm.size() <= mavel::audio::ShortPcmCache::kMaxClipBytes &&
        length_ms + 999 >= duration && length_ms <= duration + 999) {
      cache->Put(path, std::move(sink.pcm));
    }
  }
  printf("entries=%zu\n", cache->size());
  return 0;
}

}  // namespace kora_probe
