/*
 * Drives `LocalRecordingWrapper` with no real recorder, audio engine or video source behind it.
 * The fixture passes in seams that make fake recorders and write each feed joining or leaving to a
 * log, while starts and stops of local recordings run on the `runner_` thread. The tests then play
 * the recorder's part by calling the wrapper's `OnRecording...` methods and compare what the
 * client and the logs have seen. Because work crosses threads, a test calls `Flush` before it
 * reads a result that a queued task produces.
 */
#include "sdk/vexa/media/local_recording_wrapper.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "sdk/vexa/media/local_video_manager.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace vexa {
namespace local_recording_wrapper_test {
namespace {

using recording::LocalRecording;

// Notes what it is asked, as "Start F T M" / "Stop" / "Audio" / "Video".
class FakeRecorder : public LocalRecording {
 public:
  // The entry has four numbers: format, record type, mute-frame flag and progress interval. "Start
  // 1 0 1 500" is format 1, type 0, with the flag set and an interval of 500.
  void Start(const recording::LocalRecordingInitialParams& params) override {
    Note("Start " + std::to_string(params.media_format) + " " +
         std::to_string(params.record_type) + " " +
         std::to_string(params.need_add_mute_frame) + " " +
         std::to_string(params.callback_interval));
  }
  void Stop() override { Note("Stop"); }
  void WriteVideoFrame(std::unique_ptr<video::VideoFrame> frame) override {
    Note("Video");
  }
  void WriteAudioFrame(std::unique_ptr<audio::AudioFrame> frame) override {
    // A null frame gets its own name, so a test that expects "Audio" also proves that a real frame
    // arrived.
    Note(frame ? "Audio" : "NullAudio");
  }
  // Returns a copy made under the lock, since the runner thread may add entries while the test
  // thread reads.
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  void Note(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Logs which audio feeds are joined and left, in one list so that their order can be checked.
// `Note` is public because the fixture writes the local-stream entries into the same log, and uses
// a second instance only as a log for the encoded-video listener.
class FakeAudioCallbacks : public audio::AudioCallbackInterface {
 public:
  void AddCapture3AProcessedDataCallback(
      audio::AudioCaptureProcessedDataCallback*) override {}
  void RemoveCapture3AProcessedDataCallback(
      audio::AudioCaptureProcessedDataCallback*) override {}
  void SetCapture3AProcessedDataCallbackFormat(
      const audio::DataCallbackFormat&) override {}
  void SetCapture3AProcessedDataCallbackDefaultFormat(
      const audio::DataCallbackFormat&) override {}
  void AddPlayoutDataCallback(audio::AudioPlayoutDataCallback*) override {
    Note("AddPlayout");
  }
  void RemovePlayoutDataCallback(audio::AudioPlayoutDataCallback*) override {
    Note("RemovePlayout");
  }
  void SetPlayoutDataCallbackFormat(const audio::DataCallbackFormat&) override {
  }
  void AddMixAllDataCallback(audio::AudioMixedAllDataCallback*) override {
    Note("AddMixAll");
  }
  void RemoveMixAllDataCallback(audio::AudioMixedAllDataCallback*) override {
    Note("RemoveMixAll");
  }
  bool SetMixAllDataCallbackFormat(const audio::DataCallbackFormat&) override {
    return true;
  }
  void Note(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Turns each client event into one line of text, so that a test can compare order, codes and paths
// in a single check. The lock is needed because events can come from the runner thread as well as
// from the thread that calls the wrapper.
class RecordingClient : public LocalRecordingWrapper::Client {
 public:
  void OnLocalRecordBegin(int32_t code, const std::string& path) override {
    Note("Begin " + std::to_string(code) + " " + path);
  }
  void OnLocalRecording(int64_t duration_ms, const std::string& path) override {
    Note("Progress " + std::to_string(duration_ms) + " " + path);
  }
  void OnLocalRecordComplete(int32_t code, const std::string& path) override {
    Note("Complete " + std::to_string(code) + " " + path);
  }
  void OnAudioRecordingFailed(int32_t code) override {
    Note("AudioFailed " + std::to_string(code));
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  void Note(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(text);
  }
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

class LocalRecordingWrapperTest : public ::testing::Test {
 public:
  void SetUp() override {
    // A writable array, because `mkdtemp` replaces the X's in place.
    char pattern[] = "/tmp/recording_wrapper_test_XXXXXX";
    dir_ = mkdtemp(pattern);
    // The thread is started before the wrapper is made, as the wrapper is given its task runner.
    runner_.Start();
    MakeWrapper(mav_base::TimeDelta::FromSeconds(3));
  }
  void TearDown() override {
    Flush();
    // `Destroy` runs on the runner, and the task takes over the fixture's reference, leaving
    // `wrapper_` null. The flush after it makes sure the task has run before the thread is stopped
    // and the directory deleted.
    runner_.task_runner()->PostTask(
        FROM_HERE, mav_base::BindOnce(
                       [](std::shared_ptr<LocalRecordingWrapper> wrapper) {
                         wrapper->Destroy();
                       },
                       std::move(wrapper_)));
    Flush();
    runner_.Stop();
    mav_base::DeleteFileRecursively(mav_base::FilePath(dir_));
  }

  // Builds a wrapper whose seams all point back at this fixture by raw pointer, so the fixture has
  // to outlive it. A test may call this again for another timeout or a new wrapper. The recorder
  // list, the feed logs and the client's events are not cleared then, which is why tests that
  // repeat compare against counts taken beforehand.
  void MakeWrapper(mav_base::TimeDelta timeout) {
    LocalRecordingWrapper::Seams seams;
    seams.make_recorder = mav_base::BindRepeating(
        [](LocalRecordingWrapperTest* test, LocalRecording::Client*) {
          auto recorder = mav_base::MakeRefCounted<FakeRecorder>();
          std::lock_guard<std::mutex> lock(test->mutex_);
          // Kept in order of creation, so `Recorder(i)` is the recorder of the i-th start that got
          // as far as making one.
          test->recorders_.push_back(recorder);
          return scoped_refptr<LocalRecording>(recorder);
        },
        this);
    seams.audio_callbacks = &audio_callbacks_;
    seams.local_stream = mav_base::BindRepeating(
        [](LocalRecordingWrapperTest* test,
           audio::LocalAudioStreamInterface::Observer*, bool add) {
          test->audio_callbacks_.Note(add ? "AddLocal" : "RemoveLocal");
        },
        this);
    seams.encoded_video = mav_base::BindRepeating(
        [](LocalRecordingWrapperTest* test,
           std::shared_ptr<EncodedVideoFrameCallback> listener, bool add) {
          // An entry reads "AddOther" or "RemoveOther" when the listener is not the fixture's
          // current wrapper, so a plain "Add" also proves who joined.
          const bool self = listener.get() == test->wrapper_.get();
          test->encoded_listeners_.Note(std::string(add ? "Add" : "Remove") +
                                        (self ? "" : "Other"));
        },
        this);
    seams.start_timeout = timeout;
    wrapper_ = LocalRecordingWrapper::Create(&client_, nullptr,
                                             runner_.task_runner(), seams);
  }

  // Waits until the runner has done all that was posted before this call; what those tasks post in
  // turn may still be pending. It must not be called on the runner itself, which would then wait
  // for a task queued behind the current one.
  void Flush() {
    mav_base::WaitableEvent done;
    runner_.task_runner()->PostTask(
        FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                      mav_base::Unretained(&done)));
    done.Wait();
  }
  // Returns only once the task has run, so a caller may bind pointers to its own locals.
  void OnRunner(mav_base::OnceClosure task) {
    runner_.task_runner()->PostTask(FROM_HERE, std::move(task));
    Flush();
  }
  void StartLocal(const std::string& path, int32_t type) {
    internal::VexaLocalRecordingParams params;
    params.file_path = path;
    params.record_type = type;
    params.interval = 500;
    OnRunner(mav_base::BindOnce(
        [](LocalRecordingWrapper* w, internal::VexaLocalRecordingParams p) {
          w->StartLocalRecording(p);
        },
        wrapper_.get(), params));
  }
  void StopLocal() {
    OnRunner(mav_base::BindOnce(&LocalRecordingWrapper::StopLocalRecording,
                                mav_base::Unretained(wrapper_.get())));
  }
  // Called straight from the test's thread, not through `OnRunner`: the wrapper does its own
  // waiting for the queue and returns the code.
  int StartAudio(const std::string& path, int32_t content) {
    internal::VexaAudioRecordingParams params;
    params.file_path = path;
    params.recording_content = content;
    return wrapper_->StartAudioRecording(params);
  }
  // Null when no such recorder was made.
  scoped_refptr<FakeRecorder> Recorder(size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return i < recorders_.size() ? recorders_[i] : nullptr;
  }
  size_t RecorderCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return recorders_.size();
  }
  std::string Path(const std::string& name) { return dir_ + "/" + name; }

  std::string dir_;
  mav_base::Thread runner_{"recording_wrapper"};
  RecordingClient client_;
  FakeAudioCallbacks audio_callbacks_;
  // The wrapper's encoded-video listener joining and leaving.
  FakeAudioCallbacks encoded_listeners_;
  std::mutex mutex_;
  std::vector<scoped_refptr<FakeRecorder>> recorders_;
  std::shared_ptr<LocalRecordingWrapper> wrapper_;
};

TEST(LocalRecordingWrapperFormatTest, ExtensionsAndRecorderErrors) {
  struct FormatCase {
    const char* path;
    recording::MediaFormat format;
  };
  // The extension counts only after a dot: "/a/wav" is unsupported although it ends in the right
  // letters. The three spellings of wav give the same format.
  const FormatCase kFormats[] = {
      {"/a/b.mp4", recording::kMediaFormatMp4},
      {"/a/b.wav", recording::kMediaFormatWav},
      {"/a/b.Wav", recording::kMediaFormatWav},
      {"/a/b.WAV", recording::kMediaFormatWav},
      {"b.pcm", recording::kMediaFormatPcm},
      {"b.aac", recording::kMediaFormatAac},
      {"b.m4a", recording::kMediaFormatM4a},
      {"b.ogg", recording::kMediaFormatUnsupported},
      {"/a/wav", recording::kMediaFormatUnsupported},
      {"", recording::kMediaFormatUnsupported},
  };
  for (const FormatCase& c : kFormats) {
    EXPECT_EQ(c.format, LocalRecordingWrapper::ToRecordingMediaFormat(c.path))
        << c.path;
  }
  // The index is the recorder's error: 2 and 6 become -2, 8 becomes -3, 9 becomes -4 and 10
  // becomes -5. Errors 4 and 11 give 0 just as no error does, and the rest give -1.
  const int32_t kCodes[] = {0, -1, -2, -1, 0, -1, -2, -1, -3, -4, -5, 0};
  for (int32_t error = 0; error < 12; ++error)
    EXPECT_EQ(kCodes[error], LocalRecordingWrapper::ToErrorCode(error))
        << error;
  EXPECT_EQ(0, LocalRecordingWrapper::ToErrorCode(-1));
}

TEST_F(LocalRecordingWrapperTest, AudioStartCodesByExtensionAndPath) {
  // A regular file named "plain", so that the directory "plain/sub" cannot be created below it and
  // the last case fails with -2.
  mav_base::WriteFile(mav_base::FilePath(Path("plain")), "x", 1);
  struct Case {
    std::string path;
    int32_t content;
    int result;
    const char* recorder_start;  // null: no recorder
    const char* feed;
  };
  // Content 0 records the full mix, 1 the local stream and 2 the playout. The second case also
  // needs its missing directories made on the way.
  const Case kCases[] = {
      {Path("a.wav"), 0, 0, "Start 2 0 0 -1", "AddMixAll"},
      {Path("new/dir/b.WAV"), 2, 0, "Start 2 0 0 -1", "AddPlayout"},
      {Path("c.Wav"), 1, 0, "Start 2 0 0 -1", "AddLocal"},
      {Path("d.ogg"), 0, -3, nullptr, nullptr},
      {Path("noextension"), 0, -3, nullptr, nullptr},
      {Path("plain/sub/e.wav"), 0, -2, nullptr, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const size_t before = RecorderCount();
    const size_t feeds_before = audio_callbacks_.calls().size();
    EXPECT_EQ(c.result, StartAudio(c.path, c.content));
    Flush();
    if (c.recorder_start) {
      struct stat st;
      // The fake recorder writes no file, so the one found here was created by the wrapper during
      // the start.
      EXPECT_EQ(0, ::stat(c.path.c_str(), &st));
      ASSERT_EQ(before + 1, RecorderCount());
      EXPECT_EQ(std::vector<std::string>{c.recorder_start},
                Recorder(before)->calls());
      EXPECT_EQ(c.feed, audio_callbacks_.calls().back());
      // A second start leaves the first alone.
      EXPECT_EQ(-1, StartAudio(Path("other.wav"), 0));
      wrapper_->StopAudioRecording();
      Flush();
      EXPECT_EQ("Stop", Recorder(before)->calls().back());
      // Still one more than before: the refused second start made no recorder.
      EXPECT_EQ(before + 1, RecorderCount());
    } else {
      // A failed start leaves neither a recorder nor a joined feed behind.
      EXPECT_EQ(before, RecorderCount());
      EXPECT_EQ(feeds_before, audio_callbacks_.calls().size());
    }
  }
}

TEST_F(LocalRecordingWrapperTest, AudioStartWaitsForTheQueueOrRunsOnIt) {
  // A short timeout, because the start below is meant to run into it; with the fixture's usual 3
  // seconds the test would block that long.
  MakeWrapper(mav_base::TimeDelta::FromMilliseconds(150));
  // On the queue: the start runs at once.
  int on_queue = 1;
  OnRunner(mav_base::BindOnce(
      [](LocalRecordingWrapperTest* test, int* result) {
        *result = test->StartAudio(test->Path("q.wav"), 0);
      },
      this, &on_queue));
  // A start that waited for its own queue would block it until the timeout and return -4, so 0
  // shows that it ran directly.
  EXPECT_EQ(0, on_queue);
  ASSERT_EQ(1u, RecorderCount());
  EXPECT_EQ(std::vector<std::string>{"Start 2 0 0 -1"}, Recorder(0)->calls());
  wrapper_->StopAudioRecording();
  Flush();

  // Off the queue, while the queue is busy: timed out, and not running.
  mav_base::WaitableEvent release;
  // Parks the runner until `release` is signalled, so the start that follows cannot get its turn
  // within the 150 ms.
  runner_.task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Wait,
                                    mav_base::Unretained(&release)));
  mav_testing::ScopedLogRecorder recorder;
  EXPECT_EQ(-4, StartAudio(Path("busy.wav"), 0));
  EXPECT_TRUE(recorder.Has("start audio recording time out"));
  release.Signal();
  // Lets the runner work off what the timed-out start left queued. The next start returns 0 rather
  // than -1, so the timed-out one does not count as running.
  Flush();
  // Off the queue, with the queue free.
  EXPECT_EQ(0, StartAudio(Path("free.wav"), 0));
}

// A local recording of type 0 and an audio recording of content 1 both want the local stream. The
// wrapper joins it once, for the first, and leaves it when the last one stops, whichever that is.
TEST_F(LocalRecordingWrapperTest, LocalStreamObserverIsSharedByBothRecordings) {
  struct Case {
    bool audio_stops_first;
  };
  for (const Case& c : {Case{true}, Case{false}}) {
    SCOPED_TRACE(c.audio_stops_first);
    MakeWrapper(mav_base::TimeDelta::FromSeconds(3));
    const size_t first = RecorderCount();
    const size_t feeds_before = audio_callbacks_.calls().size();
    StartLocal(Path("local.mp4"), 0);
    EXPECT_EQ(0, StartAudio(Path("audio.wav"), 1));
    Flush();
    // Both get the local stream's frames, the audio recording a copy.
    auto frame = std::make_unique<audio::AudioFrame>();
    const uint8_t pcm[4] = {1, 2, 3, 4};
    frame->SetData(pcm, sizeof(pcm));
    wrapper_->OnLocalAudioFrame(std::move(frame));
    // The local recording was started first, so its recorder is at `first` and the audio
    // recording's is right behind it.
    EXPECT_EQ("Audio", Recorder(first)->calls().back());
    EXPECT_EQ("Audio", Recorder(first + 1)->calls().back());
    if (c.audio_stops_first) {
      wrapper_->StopAudioRecording();
      Flush();
      StopLocal();
    } else {
      StopLocal();
      wrapper_->StopAudioRecording();
      Flush();
    }
    std::vector<std::string> feeds = audio_callbacks_.calls();
    // Drops the entries of the earlier round, as both rounds write to the same log.
    feeds.erase(feeds.begin(), feeds.begin() + feeds_before);
    EXPECT_EQ((std::vector<std::string>{"AddLocal", "RemoveLocal"}), feeds);
  }
}

TEST_F(LocalRecordingWrapperTest, LocalRecordingStartCodes) {
  // Refused with -2 before any recorder is made.
  StartLocal(Path("x.wav"), 2);
  EXPECT_EQ(0u, RecorderCount());
  StartLocal(Path("v.mp4"), 1);
  // Refused with -1 as "v.mp4" is still running, so the recorder count stays at one.
  StartLocal(Path("w.m4a"), 0);
  ASSERT_EQ(1u, RecorderCount());
  // Video only: no silence filling, no local stream.
  EXPECT_EQ(std::vector<std::string>{"Start 1 1 0 500"}, Recorder(0)->calls());
  StopLocal();
  StartLocal(Path("y.m4a"), 7);
  // The unknown type 7 reaches the recorder as 2.
  EXPECT_EQ(std::vector<std::string>{"Start 5 2 0 500"}, Recorder(1)->calls());
  StopLocal();
  StartLocal(Path("z.mp4"), 0);
  // Type 0, sound alone, into an mp4: here the mute-frame flag is set.
  EXPECT_EQ(std::vector<std::string>{"Start 1 0 1 500"}, Recorder(2)->calls());
  // The -1 carries the path of the recording that was running, not that of the refused "w.m4a".
  // The accepted starts add nothing, because "Begin 0" waits for the recorder's
  // `OnRecordingStart`, which this test does not call.
  EXPECT_EQ((std::vector<std::string>{"Begin -2 " + Path("x.wav"),
                                      "Begin -1 " + Path("v.mp4")}),
            client_.seen());
}

TEST_F(LocalRecordingWrapperTest, RecorderEventsReachTheClientWithTheirPaths) {
  mav_testing::ScopedLogRecorder recorder;
  // A recorder error during the start ends the recording and its feeds.
  for (LocalRecording::Error error : {LocalRecording::kErrorUnsupported,
                                      static_cast<LocalRecording::Error>(4)}) {
    const size_t i = RecorderCount();
    StartLocal(Path("fail.mp4"), 0);
    // The client gets the mapped code: the unsupported error arrives as -2, but error 4 maps to 0
    // and shows as "Begin 0", although the recording is ended all the same.
    wrapper_->OnRecordingStart(Recorder(i).get(), error);
    Flush();
    EXPECT_EQ("RemoveLocal", audio_callbacks_.calls().back());
  }
  // Progress at once on the recorder's thread; completion with its path.
  const size_t a = RecorderCount();
  StartLocal(Path("a.mp4"), 2);
  wrapper_->OnRecordingStart(Recorder(a).get(), LocalRecording::kErrorNone);
  Flush();
  // Reaches the client with the path of the recording that is running, which is why it comes
  // before the stop.
  wrapper_->OnRecordingProgress(Recorder(a).get(), 1500);
  StopLocal();
  // A second recording while the first waits for its end.
  StartLocal(Path("b.mp4"), 2);
  // Stopping does not finish a recording for the client: it is kept until its recorder reports
  // completion, so "a.mp4" and "b.mp4" are both waiting now.
  StopLocal();
  // The same path again: the older entry is replaced.
  StartLocal(Path("b.mp4"), 2);
  StopLocal();
  wrapper_->OnRecordingComplete(Recorder(a).get(), LocalRecording::kErrorNone,
                                0, 0);
  // This recorder's entry was replaced by the later start on the same path, so its completion
  // gives one log line and no client event.
  wrapper_->OnRecordingComplete(Recorder(a + 1).get(),
                                LocalRecording::kErrorNone, 0, 0);
  // The newer "b.mp4" is still known, and its error is mapped to -3.
  wrapper_->OnRecordingComplete(Recorder(a + 2).get(),
                                LocalRecording::kErrorStreamsNotArrived, 0, 0);
  Flush();
  EXPECT_EQ((std::vector<std::string>{
                "Begin -2 " + Path("fail.mp4"), "Begin 0 " + Path("fail.mp4"),
                "Begin 0 " + Path("a.mp4"), "Progress 1500 " + Path("a.mp4"),
                "Complete 0 " + Path("a.mp4"), "Complete -3 " + Path("b.mp4")}),
            client_.seen());
  EXPECT_EQ(1, recorder.Count("not found releasing local recording obj"));
  // The failed ones were dropped: a new start is not refused as running.
  EXPECT_EQ(a + 3, RecorderCount());
}

TEST_F(LocalRecordingWrapperTest, RecordTypesTakeTheMainVideoOrTheLocalAudio) {
  struct Case {
    int32_t record_type;
    std::vector<std::string> local_stream;
    std::vector<std::string> encoded;
  };
  const std::vector<std::string> kNone;
  const std::vector<std::string> kLocal = {"AddLocal", "RemoveLocal"};
  const std::vector<std::string> kEncoded = {"Add", "Remove"};
  // Type 0 takes the local audio, 1 the encoded video and 2 both. Each feed taken is left again at
  // the stop.
  const Case kCases[] = {
      {0, kLocal, kNone},
      {1, kNone, kEncoded},
      {2, kLocal, kEncoded},
  };
  size_t recorder = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.record_type);
    const size_t local_before = audio_callbacks_.calls().size();
    const size_t encoded_before = encoded_listeners_.calls().size();
    StartLocal(Path("r" + std::to_string(c.record_type) + ".mp4"),
               c.record_type);
    wrapper_->OnEncodedFrame(internal::kVexaVideoStreamTypeBig,
                             std::make_unique<video::VideoFrame>());
    StopLocal();
    // After the stop the frame finds no recording.
    wrapper_->OnEncodedFrame(internal::kVexaVideoStreamTypeBig,
                             std::make_unique<video::VideoFrame>());
    const std::vector<std::string> local = audio_callbacks_.calls();
    const std::vector<std::string> encoded = encoded_listeners_.calls();
    EXPECT_EQ(c.local_stream, std::vector<std::string>(
                                  local.begin() + local_before, local.end()));
    EXPECT_EQ(c.encoded, std::vector<std::string>(
                             encoded.begin() + encoded_before, encoded.end()));
    ASSERT_EQ(recorder + 1, RecorderCount());
    const std::vector<std::string> calls = Recorder(recorder++)->calls();
    // One for type 0 as well: the wrapper passes on a frame handed to it directly, whatever the
    // type. What type 0 lacks is the listener that would bring such frames.
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "Video"));
  }
}

TEST_F(LocalRecordingWrapperTest, AudioRecorderFailureIsReportedOnce) {
  EXPECT_EQ(0, StartAudio(Path("a.wav"), 2));
  Flush();
  // Plays a recorder that fails by itself; `StopAudioRecording` is not called in this test.
  wrapper_->OnRecordingComplete(Recorder(0).get(),
                                LocalRecording::kErrorStreamWriter, 0, 0);
  Flush();
  // The code is a plain 5, not one of the zero or negative codes that local recordings report.
  EXPECT_EQ(std::vector<std::string>{"AudioFailed 5"}, client_.seen());
  // The completion alone made the wrapper leave the playout feed.
  EXPECT_EQ((std::vector<std::string>{"AddPlayout", "RemovePlayout"}),
            audio_callbacks_.calls());
  // The completion cleared the started flag.
  EXPECT_EQ(0, StartAudio(Path("b.wav"), 2));
}

}  // namespace
}  // namespace local_recording_wrapper_test
}  // namespace vexa
}  // namespace mavel
