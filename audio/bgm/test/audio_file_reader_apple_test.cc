/*
 * Decodes audio fixtures made by ffmpeg and compares the result with ffmpeg's own PCM, then tries
 * seeks, odd names, damaged files and HTTP loading. A fixture is written to a temporary tree,
 * opened either through the factory or as the concrete reader, and decoded into a Collector that
 * records samples, end and error. The concrete class is used where a test looks into its platform
 * reader. Tests are skipped when ffmpeg is missing, and the network tests also when nginx doesn't
 * start.
 */
#include "audio/bgm/audio_file_reader_apple.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/bgm/test/music_test_util.h"
#include "base/files/test/temp_tree.h"

namespace mavel {
namespace audio {
namespace {

using music_test::AlignedSnrDb;
using music_test::Collector;

class AudioFileReaderAppleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!music_test::HaveFfmpeg())
      GTEST_SKIP() << "ffmpeg not installed";
  }
  std::string Path(const std::string& name) const {
    return tree_.Path(name).value();
  }
  mav_base::test::TempTree tree_;
};

// Returns null if the factory can't open the path. Callers declare the collector before the
// reader, so it is destroyed after the reader that calls it.
std::unique_ptr<AudioFileReaderInterface> OpenAt48k(const std::string& path,
                                                    Collector* collector) {
  std::unique_ptr<AudioFileReaderInterface> reader =
      AudioFileReaderFactory::CreateAndOpen(path);
  if (reader) {
    reader->SetOutputAudioParameters(48000, 2);
    reader->SetDecodeDataCallback(collector);
  }
  return reader;
}

TEST_F(AudioFileReaderAppleTest, DecodesLikeFfmpegAt48kStereo) {
  struct Case {
    const char* name;
    int rate;
    const char* args;
    // Lower for the 44.1 kHz files, since two different resamplers never give the same samples.
    double min_snr_db;
    int64_t duration_ms;
  };
  const Case kCases[] = {
      // No resampling: only the codec's own output counts.
      {"s48.wav", 48000, "-c:a pcm_s16le", 60, 2000},
      {"s48.mp3", 48000, "-c:a libmp3lame -b:a 192k", 60, 2000},
      {"s48.m4a", 48000, "-c:a aac -b:a 192k", 60, 2000},
      {"s48.aac", 48000, "-c:a aac -b:a 192k -f adts", 60, 2000},
      // The SILK resampler converts.
      {"s44.mp3", 44100, "-c:a libmp3lame -b:a 192k", 35, 2000},
      {"s44.wav", 44100, "-c:a pcm_s16le", 35, 2000},
      {"s44.m4a", 44100, "-c:a aac -b:a 192k", 35, 2000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    ASSERT_TRUE(music_test::MakeFixture(path, c.rate, 2.0, c.args));
    // The fixture's full name stays in the reference's name, as in s48.mp3.pcm, so cases that
    // differ only in extension don't share a file.
    const std::vector<int16_t> ref =
        music_test::FfmpegReference(path, Path(std::string(c.name) + ".pcm"));
    ASSERT_FALSE(ref.empty());
    Collector collector;
    auto reader = OpenAt48k(path, &collector);
    ASSERT_TRUE(reader);
    // Within a codec frame of ffmpeg's length.
    EXPECT_NEAR(reader->GetDuration(), c.duration_ms, 50);
    collector.DecodeAll(reader.get());
    EXPECT_TRUE(collector.eof);
    EXPECT_FALSE(collector.error);
    EXPECT_EQ(collector.last_rate, 48000);
    EXPECT_EQ(collector.last_channels, 2);
    // The tolerance is 48000 x 2 x 0.05 = 4800 samples, or 50 ms of stereo, which leaves room for
    // the padding codecs add.
    EXPECT_NEAR(static_cast<double>(collector.pcm.size()),
                static_cast<double>(ref.size()), 48000 * 2 * 0.05);
    EXPECT_GT(AlignedSnrDb(ref, collector.pcm), c.min_snr_db);
  }
}

TEST_F(AudioFileReaderAppleTest, OpensFileUrlWithCapitalScheme) {
  const std::string path = Path("a.wav");
  ASSERT_TRUE(music_test::MakeFixture(path, 48000, 1.0, "-c:a pcm_s16le"));
  for (const char* prefix : {"file://", "FILE://", "File://"}) {
    Collector collector;
    auto reader = OpenAt48k(std::string(prefix) + path, &collector);
    ASSERT_TRUE(reader) << prefix;
    // PCM has an exact length, so no tolerance is needed here.
    EXPECT_EQ(reader->GetDuration(), 1000);
  }
}

TEST_F(AudioFileReaderAppleTest, StartsAtTheSeekPosition) {
  // An uncompressed file at the output rate passes neither a lossy codec nor a resampler, which is
  // what allows an exact comparison.
  const std::string path = Path("b.wav");
  ASSERT_TRUE(music_test::MakeFixture(path, 48000, 2.0, "-c:a pcm_s16le"));
  const std::vector<int16_t> ref =
      music_test::FfmpegReference(path, Path("b.pcm"));
  Collector collector;
  auto reader = OpenAt48k(path, &collector);
  ASSERT_TRUE(reader);
  // The seek comes before the first decode, so no sample from the start of the file may appear.
  EXPECT_TRUE(reader->SeekTo(500));
  collector.DecodeAll(reader.get());
  ASSERT_TRUE(collector.eof);
  // 1.5 s from sample 24000 on, exactly.
  ASSERT_EQ(collector.pcm.size(), ref.size() - 48000u);
  EXPECT_TRUE(std::equal(collector.pcm.begin(), collector.pcm.end(),
                         ref.begin() + 48000));
}

TEST_F(AudioFileReaderAppleTest, ReadsExtensionlessFileThroughLink) {
  const std::string path = Path("song.mp3");
  ASSERT_TRUE(music_test::MakeFixture(path, 48000, 1.0, "-c:a libmp3lame"));
  const std::string bare = Path("song");
  // Removes the extension but leaves the content, so the name no longer tells the format.
  ASSERT_EQ(rename(path.c_str(), bare.c_str()), 0);
  std::string link;
  {
    // The inner block ends the reader's life before the last check, which expects the link to be
    // gone with it. The link's path is copied out for that reason.
    AudioFileReaderApple reader;
    ASSERT_TRUE(reader.Open(bare));
    ASSERT_TRUE(reader.platform_reader()->is_repaired());
    link = reader.platform_reader()->file_repairer()->hard_link_file_path();
    EXPECT_EQ(access(link.c_str(), F_OK), 0);
    Collector collector;
    reader.SetDecodeDataCallback(&collector);
    collector.DecodeAll(&reader);
    EXPECT_TRUE(collector.eof);
    // One second of 48 kHz stereo in 16 bits is 192000 bytes; the bound allows some 60 ms to be
    // lost to the codec.
    EXPECT_GT(collector.bytes, 180000u);
  }
  EXPECT_NE(access(link.c_str(), F_OK), 0);
}

// The first 100 ms of a 60 s MP3 whose header still announces 60 s: the
// stream ends within its first 300 ms, far before its end.
TEST_F(AudioFileReaderAppleTest, StreamEndingEarlyIsReopenedAtMostThreeTimes) {
  const std::string full = Path("long.mp3");
  ASSERT_TRUE(
      music_test::MakeFixture(full, 48000, 60.0, "-c:a libmp3lame -b:a 128k"));
  std::ifstream in(full, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
  // The Info frame (the frame count) and 100 ms of 128 kbit/s.
  const std::string path = Path("cut.mp3");
  // 128 kbit/s are 16000 bytes a second, so 1600 bytes make 100 ms. The temporary stream closes at
  // the end of the statement, so the file is complete before it is opened.
  std::ofstream(path, std::ios::binary) << bytes.substr(0, 417 + 1600);

  AudioFileReaderApple reader;
  ASSERT_TRUE(reader.Open(path));
  // The length comes from the header and not from the data, and it is what makes the end of this
  // stream count as early.
  EXPECT_NEAR(reader.GetDuration(), 60000, 50);
  reader.SetOutputAudioParameters(48000, 2);
  Collector collector;
  reader.SetDecodeDataCallback(&collector);
  collector.DecodeAll(&reader);
  EXPECT_EQ(reader.platform_reader()->retry_count(), 3);
  EXPECT_TRUE(collector.error);
  EXPECT_EQ(collector.error_code, -1);
  // An end that comes too early is reported as an error, not as a normal end.
  EXPECT_FALSE(collector.eof);
  // The first pass and three more, the same each time.
  EXPECT_EQ(collector.bytes % 4, 0u);
  EXPECT_GT(collector.bytes, 0u);
  // A millisecond of output is 192 bytes, so four passes of under 300 ms stay below 230400 bytes.
  EXPECT_LT(collector.bytes, 4u * 300 * 192);
}

// Two outcomes are accepted for damaged or misnamed input: the open fails, or decoding comes to a
// reported finish. What must not happen is a reader that goes on without either.
TEST_F(AudioFileReaderAppleTest, BadInputFailsToOpenOrReportsAnError) {
  const std::string good = Path("good.mp3");
  ASSERT_TRUE(music_test::MakeFixture(good, 44100, 2.0, "-c:a libmp3lame"));
  std::ifstream in(good, std::ios::binary);
  const std::string mp3((std::istreambuf_iterator<char>(in)),
                        std::istreambuf_iterator<char>());
  const std::string wav_path = Path("w.wav");
  ASSERT_TRUE(music_test::MakeFixture(wav_path, 48000, 1.0, "-c:a pcm_s16le"));
  std::ifstream win(wav_path, std::ios::binary);
  const std::string wav((std::istreambuf_iterator<char>(win)),
                        std::istreambuf_iterator<char>());
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case kCases[] = {
      {"empty.mp3", ""},
      {"text.mp3", std::string(4000, 'x')},
      {"cut.mp3", mp3.substr(0, 700)},
      {"header.wav", wav.substr(0, 30)},
      {"wav_named.m4a", wav},
      {"mp3_named.wav", mp3},
      {"noise.aac", std::string(5000, '\xff')},
      {"unknown.xyz", wav},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    std::ofstream(path, std::ios::binary) << c.bytes;
    Collector collector;
    auto reader = OpenAt48k(path, &collector);
    if (!reader)
      continue;
    collector.DecodeAll(reader.get(), 10000);
    EXPECT_TRUE(collector.done());
  }
  // A name that is nothing at all.
  Collector collector;
  EXPECT_FALSE(OpenAt48k(Path("missing.mp3"), &collector));
}

class AudioFileReaderNetTest : public AudioFileReaderAppleTest {
 protected:
  void SetUp() override {
    AudioFileReaderAppleTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be checked before
    // going on.
    if (IsSkipped())
      return;
    // Both directories must exist before the server is started on them; fixtures are put into www
    // later.
    mkdir(Path("www").c_str(), 0755);
    mkdir(Path("nginx").c_str(), 0755);
    nginx_ =
        std::make_unique<music_test::NginxPeer>(Path("www"), Path("nginx"));
    if (!nginx_->ok())
      GTEST_SKIP() << "nginx could not be started";
  }
  // Belongs to the derived class, so it is destroyed before the temporary tree its directories lie
  // in.
  std::unique_ptr<music_test::NginxPeer> nginx_;
};

TEST_F(AudioFileReaderNetTest, SuffixlessAddressLoadsByRanges) {
  struct Case {
    const char* fixture;
    // The format is named with -f because the output name has no extension from which ffmpeg could
    // choose one.
    const char* args;
  };
  const Case kCases[] = {
      {"mp3", "-c:a libmp3lame -f mp3"},
      {"m4a", "-c:a aac -f ipod"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fixture);
    const std::string name = std::string("track_") + c.fixture;
    const std::string path = Path("www/" + name);
    ASSERT_TRUE(music_test::MakeFixture(path, 44100, 2.0, c.args));
    const std::vector<int16_t> ref =
        music_test::FfmpegReference(path, Path(name + ".pcm"));
    // The request log runs on across the cases, so this count marks where the requests of this one
    // begin.
    const size_t before = nginx_->Requests().size();
    AudioFileReaderApple reader;
    ASSERT_TRUE(reader.Open(nginx_->Url(name)));
    EXPECT_TRUE(reader.platform_reader()->uses_loader());
    EXPECT_NEAR(reader.GetDuration(), 2000, 50);
    const std::vector<std::string> requests = nginx_->Requests(before + 1);
    // Guards the index below, which would otherwise read past the end.
    ASSERT_GT(requests.size(), before);
    // The first request asks for 16 bytes, 0 to 15, and status 206 shows that the server answered
    // with just that part.
    EXPECT_EQ(requests[before], "/" + name + "|bytes=0-15|206");
    reader.SetOutputAudioParameters(48000, 2);
    Collector collector;
    reader.SetDecodeDataCallback(&collector);
    collector.DecodeAll(&reader);
    EXPECT_TRUE(collector.eof);
    EXPECT_GT(AlignedSnrDb(ref, collector.pcm), 35);
    // Goes through the whole log, earlier cases included: no request may ask for a file without a
    // range.
    for (const std::string& line : nginx_->Requests())
      EXPECT_NE(line.find("bytes="), std::string::npos) << line;
  }
}

TEST_F(AudioFileReaderNetTest, MissingAddressFailsToOpen) {
  EXPECT_FALSE(AudioFileReaderFactory::CreateAndOpen(nginx_->Url("nothing")));
  const std::vector<std::string> requests = nginx_->Requests(1);
  ASSERT_FALSE(requests.empty());
  // The last request is still the one for the first 16 bytes, so after the 404 nothing more was
  // asked for.
  EXPECT_EQ(requests.back(), "/nothing|bytes=0-15|404");
}

}  // namespace
}  // namespace audio
}  // namespace mavel
