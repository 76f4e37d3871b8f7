/*
 * Checks the holder from the app's side: which formats it takes and reports, and which callback
 * gets a forwarded frame. Each test uses one holder throughout, so later expectations build on
 * earlier calls.
 */
#include "audio/data_callback/remote_audio_stream_callback_holder.h"

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mavel {
namespace audio {
namespace {

// Notes the id and size of each delivery and keeps no frame pointer, so nothing depends on how
// long the frame lives.
class Recorder : public RemoteAudioStreamDataCallback {
 public:
  void OnRemoteAudioStreamData(AudioFrame* frame,
                               const std::string& user_id) override {
    users.push_back(user_id);
    bytes.push_back(frame->GetSize());
  }
  std::vector<std::string> users;
  std::vector<size_t> bytes;
};

// 480 mono samples at 48000 Hz are 10 ms, 960 bytes.
AudioFrame Frame48k10ms() {
  AudioFrame frame;
  const std::vector<int16_t> pcm(480, 100);
  frame.SetData(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
  frame.SetSampleRate(48000);
  frame.SetChannels(1);
  return frame;
}

TEST(RemoteAudioStreamCallbackHolderTest, FormatsAreAlwaysReadOnly) {
  RemoteAudioStreamCallbackHolder holder("bob");
  // Read-only holds even before a format is set.
  EXPECT_EQ((DataCallbackFormat{0, 0, 0, true}),
            holder.GetDataCallbackFormat());
  struct Case {
    DataCallbackFormat set;
    bool accepted;
    DataCallbackFormat in_force;
  } const kCases[] = {
      {{48000, 2, 960, false}, true, {48000, 2, 960, true}},
      {{16000, 1, 0, true}, true, {16000, 1, 0, true}},
      // Refused: the previous format stays.
      {{22050, 1, 0, false}, false, {16000, 1, 0, true}},
      {{0, 0, 79, false}, false, {16000, 1, 0, true}},
  };
  // The order of the rows matters: both refused rows expect the 16000 Hz format that the second
  // row left in force.
  for (const Case& c : kCases) {
    SCOPED_TRACE(DataCallbackFormatToString(c.set));
    EXPECT_EQ(c.accepted, holder.SetDataCallbackFormat(c.set));
    EXPECT_EQ(c.in_force, holder.GetDataCallbackFormat());
  }
}

TEST(RemoteAudioStreamCallbackHolderTest, DeliversToTheCallbackInForce) {
  RemoteAudioStreamCallbackHolder holder("bob");
  Recorder first, second;
  AudioFrame frame = Frame48k10ms();
  holder.ForwardAudioFrameToProcess(&frame);  // none set yet
  holder.SetDataCallback(&first);
  holder.ForwardAudioFrameToProcess(&frame);
  holder.SetDataCallback(&second);
  holder.ForwardAudioFrameToProcess(&frame);
  holder.SetDataCallback(nullptr);
  holder.ForwardAudioFrameToProcess(&frame);
  // Of four forwards, the first and last find no callback, so each recorder hears exactly one.
  EXPECT_EQ(std::vector<std::string>{"bob"}, first.users);
  EXPECT_EQ(std::vector<std::string>{"bob"}, second.users);
  // No format was set, so the frame arrives at its full 960 bytes.
  EXPECT_EQ(std::vector<size_t>{960}, second.bytes);
}

}  // namespace
}  // namespace audio
}  // namespace mavel
