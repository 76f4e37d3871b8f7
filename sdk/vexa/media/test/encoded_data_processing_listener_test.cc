/*
 * Tests an adapter that shows encoded audio and video payloads to an app listener, after encoding
 * and before decoding, and lets it replace them. The listener reads the payload from one buffer
 * and writes its version into another, and the adapter swaps the payload only if the answer is
 * true and something was written. Each case sends six payloads through the hooks, then checks the
 * payloads and the recorded calls, including their order.
 */
#include "sdk/vexa/media/encoded_data_processing_listener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mavel {
namespace vexa {
namespace encoded_data_processing_listener_test {
namespace {

std::string Text(const CopyOnWriteBuffer& buffer) {
  // An empty buffer is answered without touching its data pointer.
  return buffer.empty() ? std::string()
                        : std::string(buffer.cdata<char>(), buffer.size());
}

// Notes each call as "Hook user type payload" and fills the processed data
// with `reply` (answering `use`).
class AppListener : public IZyMavelEncodedDataProcessingListener {
 public:
  bool OnVideoEncoded(EncodedDataRecord& r) override {
    return Note("VideoEncoded", r);
  }
  bool OnVideoBeforeDecode(EncodedDataRecord& r) override {
    return Note("VideoBeforeDecode", r);
  }
  bool OnAudioEncoded(EncodedDataRecord& r) override {
    return Note("AudioEncoded", r);
  }
  bool OnAudioBeforeDecode(EncodedDataRecord& r) override {
    return Note("AudioBeforeDecode", r);
  }

  std::string reply;
  bool use = true;
  std::vector<std::string> calls;

 private:
  bool Note(const char* hook, EncodedDataRecord& r) {
    calls.push_back(
        std::string(hook) + " " + (r.user_id ? r.user_id : "null") + " " +
        std::to_string(r.stream_type) + " " +
        std::string(reinterpret_cast<const char*>(r.unprocessed_data->cdata()),
                    r.unprocessed_data->size()));
    // Processed data has to be empty at the start of every call, or the reply to one payload could
    // leak into the next.
    EXPECT_EQ(0u, r.processed_data->size());
    // With an empty reply the size stays 0, and the payload is then kept even when the answer is
    // true.
    if (!reply.empty()) {
      r.processed_data->EnsureCapacity(reply.size());
      r.processed_data->SetSize(reply.size());
      reply.copy(reinterpret_cast<char*>(r.processed_data->data()),
                 reply.size());
    }
    return use;
  }
};

TEST(EncodedDataProcessingListenerTest, HooksShowThePayloadAndTakeTheReply) {
  struct Case {
    const char* name;
    bool set_listener;
    std::string reply;
    bool use;
    const char* payload_after;
  };
  const Case kCases[] = {
      {"replaced", true, "new", true, "new"},
      {"the app declines", true, "new", false, "old"},
      {"true with empty processed data", true, "", true, "old"},
      {"no listener", false, "new", true, "old"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EncodedDataProcessingListener adapter;
    AppListener app;
    app.reply = c.reply;
    app.use = c.use;
    if (c.set_listener)
      adapter.Reset(&app);
    video::VideoFrame big, remote_small, remote_anonymous, custom;
    audio::AudioPacket local_audio, remote_audio;
    for (CopyOnWriteBuffer* payload :
         {&big.data, &remote_small.data, &remote_anonymous.data, &custom.data,
          &local_audio.payload, &remote_audio.payload}) {
      *payload = CopyOnWriteBuffer(std::string("old"));
    }
    // A copy that shares its bytes with the frame's payload. If a reply were written in place, it
    // would show up here too.
    const CopyOnWriteBuffer kept = big.data;
    // Encoding hooks have no remote user and so report null. An empty user id before decoding is
    // reported as null as well, while "bob" is passed on.
    adapter.DidEncodeVideo(::vexa::kStreamTypeBigVideo, &big);
    adapter.WillDecodeVideo("bob", ::vexa::kStreamTypeSmallVideo,
                            &remote_small);
    adapter.WillDecodeVideo("", ::vexa::kStreamTypeSubVideo, &remote_anonymous);
    adapter.DidEncodeVideo(::vexa::kStreamTypeCustomData, &custom);
    adapter.DidEncodeAudio(&local_audio);
    adapter.WillDecodeAudio("bob", &remote_audio);
    for (const CopyOnWriteBuffer* payload :
         {&big.data, &remote_small.data, &remote_anonymous.data, &custom.data,
          &local_audio.payload, &remote_audio.payload}) {
      EXPECT_EQ(c.payload_after, Text(*payload));
    }
    // The app's writes never reach a buffer the frame shared.
    EXPECT_EQ("old", Text(kept));
    // The number is the stream type: 0, 1 and 2 for big, small and sub video and -1 for custom
    // data. Audio reports 0 in both directions, so only the hook tells it from big video.
    EXPECT_EQ(c.set_listener ? (std::vector<std::string>{
                                   "VideoEncoded null 0 old",
                                   "VideoBeforeDecode bob 1 old",
                                   "VideoBeforeDecode null 2 old",
                                   "VideoEncoded null -1 old",
                                   "AudioEncoded null 0 old",
                                   "AudioBeforeDecode bob 0 old",
                               })
                             : std::vector<std::string>(),
              app.calls);
  }
}

}  // namespace
}  // namespace encoded_data_processing_listener_test
}  // namespace vexa
}  // namespace mavel
