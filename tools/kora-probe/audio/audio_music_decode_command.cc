// music-decode PATH_OR_URL [--start MS] [--seek-at MS:TO] [--out FILE.pcm]
// [--pcm-clip]: opens the music through the reader factory (with
// --pcm-clip: decodes it whole first and reads that through the PCM
// reader), starts at --start, seeks to TO once MS ms were decoded, and
// decodes to the end. Prints "open=1 duration_ms=N repaired=0|1 loader=0|1",
// "frames=N bytes=N" and "end=eof|error code=C"; --out writes the s16le
// 48 kHz stereo PCM.
#include <stdio.h>

#include <memory>
#include <string>

#include "audio/bgm/audio_file_reader_apple.h"
#include "audio/bgm/audio_reader_pcm.h"
#include "base/strings/string_number_conversions.h"
#include "tools/kora-probe/audio/audio_commands.h"
#include "tools/kora-probe/audio/probe_music.h"

namespace kora_probe {

namespace {

// What the player reports when a file cannot be opened.
constexpr int kOpenFailed = -4001;

}  // namespace

int RunMusicDecode(const std::vector<std::string>& args) {
  std::string source, out_path;
  int64_t start_ms = 0, seek_at_ms = -1, seek_to_ms = 0;
  bool pcm_clip = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--start" && i + 1 < args.size()) {
      if (!mav_base::StringToInt64(args[++i], &start_ms) || start_ms < 0)
        return UsageError("music-decode");
    } else if (args[i] == "--seek-at" && i + 1 < args.size()) {
      // Splits at the first colon, so 500:2000 gives seek_at_ms 500 and seek_to_ms 2000. A value
      // such as 5:6:7 is refused because 6:7 does not parse as a number.
      const std::string& v = args[++i];
      const size_t colon = v.find(':');
      if (colon == std::string::npos ||
          !mav_base::StringToInt64(v.substr(0, colon), &seek_at_ms) ||
          !mav_base::StringToInt64(v.substr(colon + 1), &seek_to_ms) ||
          seek_at_ms < 0 || seek_to_ms < 0) {
        return UsageError("music-decode");
      }
    } else if (args[i] == "--out" && i + 1 < args.size()) {
      out_path = args[++i];
    } else if (args[i] == "--pcm-clip") {
      pcm_clip = true;
    } else if (source.empty() && args[i].rfind("--", 0) != 0) {
      // Only the first plain argument gets here; a second one, an unknown flag or a flag without
      // its value ends in the usage error.
      source = args[i];
    } else {
      return UsageError("music-decode");
    }
  }
  if (source.empty())
    return UsageError("music-decode");

  std::unique_ptr<mavel::audio::AudioFileReaderInterface> reader =
      mavel::audio::AudioFileReaderFactory::CreateAndOpen(source);
  if (!reader) {
    printf("open=0 duration_ms=0 repaired=0 loader=0\n");
    printf("frames=0 bytes=0\n");
    printf("end=error code=%d\n", kOpenFailed);
    return 1;
  }
  const auto* platform =
      static_cast<mavel::audio::AudioFileReaderApple*>(reader.get())
          ->platform_reader();
  // Both flags are copied out now because platform comes from the factory's reader, which
  // --pcm-clip replaces below. The cast above fits that reader only, not the PCM one.
  const bool repaired = platform->is_repaired();
  const bool loader = platform->uses_loader();
  if (pcm_clip) {
    MusicSink whole;
    whole.keep = true;
    DecodeToEnd(reader.get(), &whole);
    if (whole.error) {
      printf("open=0 duration_ms=0 repaired=%d loader=%d\n", repaired, loader);
      printf("frames=0 bytes=0\n");
      printf("end=error code=%d\n", whole.code);
      return 1;
    }
    // The assignment destroys the file reader once the PCM reader has been built from the samples;
    // the start, seek and decode steps below then run on either kind.
    reader =
        std::make_unique<mavel::audio::AudioReaderPcm>(std::move(whole.pcm));
    reader->Open(source);
  }
  // With --pcm-clip the duration is the PCM reader's, while repaired and loader still describe the
  // file's reader.
  printf("open=1 duration_ms=%lld repaired=%d loader=%d\n",
         static_cast<long long>(reader->GetDuration()), repaired, loader);

  FILE* out = nullptr;
  if (!out_path.empty()) {
    out = fopen(out_path.c_str(), "wb");
    if (!out) {
      fprintf(stderr, "kora-probe music-decode: cannot write %s\n",
              out_path.c_str());
      return 1;
    }
  }
  MusicSink sink;
  bool write_failed = false;
  sink.on_frame = [&](const mavel::audio::AudioFrame* frame) {
    if (out && fwrite(frame->GetData(), 1, frame->GetSize(), out) !=
                   frame->GetSize()) {
      // A failed write is only noted: decoding goes on, so the counts still cover the whole run,
      // and the exit code reports the failure.
      write_failed = true;
    }
  };
  reader->SetOutputAudioParameters(48000, 2);
  reader->SetDecodeDataCallback(&sink);
  if (start_ms > 0)
    reader->SeekTo(start_ms);
  // Without --seek-at, seek_at_ms is -1 and this starts out true, so the loop never seeks.
  bool seeked = seek_at_ms < 0;
  while (!sink.done()) {
    reader->Decode();
    // 48 kHz stereo with 2-byte samples is 192 bytes per ms, so 500 ms is reached at 96000 bytes.
    // This counts decoded output, not the position in the file, and is tested after a Decode, so
    // even --seek-at 0:TO decodes once before seeking.
    if (!seeked && static_cast<int64_t>(sink.bytes) >= seek_at_ms * 192) {
      seeked = true;
      reader->SeekTo(seek_to_ms);
    }
  }
  // fclose flushes what stdio still buffers, so a full disk may show up only here.
  if (out && fclose(out) != 0)
    write_failed = true;
  printf("frames=%zu bytes=%zu\n", sink.frames, sink.bytes);
  if (sink.error)
    printf("end=error code=%d\n", sink.code);
  else
    printf("end=eof code=0\n");
  if (write_failed) {
    fprintf(stderr, "kora-probe music-decode: writing %s failed\n",
            out_path.c_str());
    return 1;
  }
  return sink.error ? 1 : 0;
}

}  // namespace kora_probe
