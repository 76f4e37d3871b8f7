// flv-demux [--chunks whole|1|random] [--seed N] [--metadata] [--sei TYPE]...
//           [--aes MODE,KEYHEX,IVHEX] [--dump-video OUT] [--dump-audio OUT]
//           [--quiet] FILE
// Feeds FILE to one FLVDemuxer in pieces (random: 1 B to 64 KiB from the
// seed) and prints one line per output unless --quiet:
//   video pts=P dts=D type=0|1 codec=0|1 bytes=N
//   sei type=T pts=P bytes=N
//   audio ts=T format=10|2 kind=1|2 rate=R channels=C profile=P bytes=N
//   meta KEY=VALUE
// then "stats audio_tags=N video_tags=N gop=G video_bytes=N audio_bytes=N",
// "refused WHY" when a unit was refused, and "end consumed=BYTES state=0|1|2
// mb_per_s=X" (consumed is short of the file size when a unit was refused).
// --dump-video writes the picture frames as one Annex-B stream, --dump-audio
// the raw AAC frames with ADTS headers from the stored configuration.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "sdk/live/common/demuxer/flv_demuxer.h"
#include "tools/kora-probe/live/live_commands.h"

namespace kora_probe {

namespace {

// The table is in the order of the MPEG-4 sampling frequency index, so 44100 gives 4. A rate that
// is not listed gives 15, which still fits the four-bit field.
int SampleRateIndex(int rate) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                               22050, 16000, 12000, 11025, 8000,  7350};
  for (int i = 0; i < 13; ++i) {
    if (kRates[i] == rate)
      return i;
  }
  return 15;
}

// Receives the demuxer's output, prints it and writes the dumps. It borrows both files, and a null
// one means no dump. `quiet` silences the lines but not the dumps.
class Printer : public mavel::live::FLVDemuxer::Client {
 public:
  Printer(bool quiet, FILE* video, FILE* audio)
      : quiet_(quiet), video_(video), audio_(audio) {}

  // Set after construction because the demuxer's constructor already needs the printer. It must be
  // called before data is delivered, since the AAC dump reads the configuration through this
  // pointer.
  void set_demuxer(const mavel::live::FLVDemuxer* demuxer) {
    demuxer_ = demuxer;
  }

  void OnVideoFrame(std::unique_ptr<mavel::video::VideoFrame> f) override {
    // SEI units arrive through the same callback as pictures; returning here keeps them out of the
    // video dump.
    if (f->frame_type == mavel::video::kVideoFrameTypeSEI) {
      if (!quiet_) {
        printf("sei type=%u pts=%lld bytes=%zu\n", f->sei_payload_type,
               static_cast<long long>(f->pts), f->data.size());
      }
      return;
    }
    if (!quiet_) {
      printf("video pts=%lld dts=%lld type=%d codec=%d bytes=%zu\n",
             static_cast<long long>(f->pts), static_cast<long long>(f->dts),
             f->frame_type, f->codec, f->data.size());
    }
    if (video_ && !f->data.empty())
      fwrite(f->data.cdata(), 1, f->data.size(), video_);
  }

  void OnAudioPacket(std::unique_ptr<mavel::audio::AudioPacket> p) override {
    if (!quiet_) {
      printf(
          "audio ts=%u format=%d kind=%d rate=%d channels=%d profile=%d "
          "bytes=%zu\n",
          p->timestamp, static_cast<int>(p->metadata.codec_format),
          static_cast<int>(p->payload_kind), p->metadata.sample_rate,
          p->metadata.channels, p->metadata.profile, p->payload.size());
    }
    // Keeps packets of other kinds or formats out of the dump, which can carry AAC frames alone.
    if (audio_ && p->payload_kind == mavel::audio::kAudioPayloadKindCoded &&
        p->metadata.codec_format ==
            mavel::live::FLVAudioParser::kSoundFormatAAC) {
      const auto& config = demuxer_->audio_parser().config();
      // ADTS stores the object type minus one in two bits, so 1 to 4 fit. Anything else is written
      // as 2, AAC LC: type 5, for example, becomes 2.
      const int object_type = config.object_type >= 1 && config.object_type <= 4
                                  ? config.object_type
                                  : 2;
      // The ADTS frame length counts its own 7-byte header, so a payload of 393 bytes gives 400.
      const size_t length = p->payload.size() + 7;
      const int rate = SampleRateIndex(config.sample_rate);
      // An ADTS header without a checksum. The 13-bit length is spread over three bytes as 2, 8
      // and 3 bits, and the channel count over two bytes as 1 and 2 bits. Object type 2, 44100 Hz,
      // 2 channels and length 400 give FF F1 50 80 32 1F FC.
      const uint8_t header[7] = {
          0xFF,
          0xF1,
          static_cast<uint8_t>(((object_type - 1) << 6) | (rate << 2) |
                               ((config.channels >> 2) & 1)),
          static_cast<uint8_t>(((config.channels & 3) << 6) |
                               ((length >> 11) & 3)),
          static_cast<uint8_t>((length >> 3) & 0xFF),
          static_cast<uint8_t>(((length & 7) << 5) | 0x1F),
          0xFC};
      fwrite(header, 1, sizeof(header), audio_);
      fwrite(p->payload.cdata(), 1, p->payload.size(), audio_);
    }
  }

  void OnMetaData(
      std::unique_ptr<std::map<std::string, std::string>> map) override {
    if (quiet_)
      return;
    for (const auto& [key, value] : *map)
      printf("meta %s=%s\n", key.c_str(), value.c_str());
  }

 private:
  const bool quiet_;
  FILE* const video_;
  FILE* const audio_;
  const mavel::live::FLVDemuxer* demuxer_ = nullptr;
};

}  // namespace

int RunFlvDemux(const std::vector<std::string>& args) {
  std::string chunks = "whole";
  uint32_t seed = 1;
  bool metadata = false;
  bool quiet = false;
  std::vector<int> sei;
  std::string aes;
  std::string video_path;
  std::string audio_path;
  std::string file;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--chunks" && has_value) {
      chunks = args[++i];
    } else if (a == "--seed" && has_value) {
      seed = static_cast<uint32_t>(strtoul(args[++i].c_str(), nullptr, 10));
    } else if (a == "--metadata") {
      metadata = true;
    } else if (a == "--sei" && has_value) {
      sei.push_back(atoi(args[++i].c_str()));
    } else if (a == "--aes" && has_value) {
      aes = args[++i];
    } else if (a == "--dump-video" && has_value) {
      video_path = args[++i];
    } else if (a == "--dump-audio" && has_value) {
      audio_path = args[++i];
    } else if (a == "--quiet") {
      quiet = true;
    } else if (file.empty() && a.compare(0, 2, "--") != 0) {
      // The first argument that does not start with "--" is the file; a second one is a usage
      // error.
      file = a;
    } else {
      return UsageError("flv-demux");
    }
  }
  if (file.empty() ||
      (chunks != "whole" && chunks != "1" && chunks != "random")) {
    return UsageError("flv-demux");
  }
  // Mapped, not read: the throughput target is whole-process.
  const int fd = open(file.c_str(), O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    fprintf(stderr, "cannot read %s\n", file.c_str());
    return 1;
  }
  const size_t file_size = static_cast<size_t>(st.st_size);
  // mmap refuses a length of 0, so an empty file skips it and leaves `mapped` null; the delivery
  // loop then does not run. MAP_POPULATE loads the pages here, before the timer starts, so that
  // reading the file weighs little in mb_per_s.
  void* mapped = file_size ? mmap(nullptr, file_size, PROT_READ,
                                  MAP_PRIVATE | MAP_POPULATE, fd, 0)
                           : nullptr;
  // The mapping stays valid after the descriptor is closed.
  close(fd);
  // A failed mmap returns MAP_FAILED, which is not null, so a null test would miss it.
  if (file_size && mapped == MAP_FAILED) {
    fprintf(stderr, "cannot map %s\n", file.c_str());
    return 1;
  }
  const uint8_t* const bytes = static_cast<const uint8_t*>(mapped);
  FILE* video = video_path.empty() ? nullptr : fopen(video_path.c_str(), "wb");
  FILE* audio = audio_path.empty() ? nullptr : fopen(audio_path.c_str(), "wb");
  if ((!video_path.empty() && !video) || (!audio_path.empty() && !audio)) {
    fprintf(stderr, "cannot write the dump\n");
    return 1;
  }

  // Declared before the demuxer, which keeps a pointer to it, so that the demuxer is destroyed
  // first.
  Printer printer(quiet, video, audio);
  mavel::live::FLVDemuxer demuxer(&printer);
  printer.set_demuxer(&demuxer);
  demuxer.EnableMetaData(metadata);
  for (int type : sei)
    demuxer.EnableSEIMessage(true, type);
  if (!aes.empty()) {
    const size_t a = aes.find(',');
    // When the first comma is missing, `b` becomes npos as well, so the one test below catches
    // both cases. "1,AA,BB" gives a = 1 and b = 4, hence mode "1", key "AA" and IV "BB".
    const size_t b = a == std::string::npos ? a : aes.find(',', a + 1);
    if (b == std::string::npos)
      return UsageError("flv-demux");
    mavel::live::AESCodecParams params;
    params.mode = atoi(aes.substr(0, a).c_str());
    params.key = aes.substr(a + 1, b - a - 1);
    params.iv = aes.substr(b + 1);
    demuxer.SetAESCodecParams(params);
  }

  std::mt19937 rng(seed);
  // Piece sizes run from 1 to 65536 bytes, both included. The generator is seeded from --seed
  // alone, so a run can be repeated with the same cuts.
  std::uniform_int_distribution<size_t> piece(1, 64 * 1024);
  const auto start = std::chrono::steady_clock::now();
  size_t at = 0;
  // Every piece holds at least one byte, so the loop ends. It goes on to the end of the file even
  // after the demuxer has refused a unit. The time measured includes making the buffers and any
  // printing done in the callbacks, so --quiet gives the more useful speed.
  while (at < file_size) {
    size_t n = file_size - at;
    if (chunks == "1")
      n = 1;
    else if (chunks == "random")
      n = std::min(n, piece(rng));
    demuxer.DeliverBuffer(
        std::make_unique<mavel::CopyOnWriteBuffer>(bytes + at, n));
    at += n;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  const mavel::live::FLVDemuxer::Stats stats = demuxer.GetStats();
  printf(
      "stats audio_tags=%llu video_tags=%llu gop=%u video_bytes=%u "
      "audio_bytes=%u\n",
      static_cast<unsigned long long>(demuxer.audio_tag_count()),
      static_cast<unsigned long long>(demuxer.video_tag_count()), stats.gop,
      stats.video_bytes, stats.audio_bytes);
  if (!demuxer.refusal().empty())
    printf("refused %s\n", demuxer.refusal().c_str());
  // What the demuxer still holds counts as not consumed: a file of 1000 bytes with 15 left in the
  // buffer prints 985. The speed is in millions of bytes, so 50000000 bytes in 0.25 s print 200.0.
  printf("end consumed=%zu state=%d mb_per_s=%.1f\n",
         file_size - demuxer.buffered(), demuxer.parse_state(),
         seconds > 0 ? file_size / seconds / 1e6 : 0.0);
  if (mapped)
    munmap(mapped, file_size);
  if (video)
    fclose(video);
  if (audio)
    fclose(audio);
  // A refused unit also ends with 0; the "refused" line and the consumed count are what tell it
  // apart.
  return 0;
}

}  // namespace kora_probe
