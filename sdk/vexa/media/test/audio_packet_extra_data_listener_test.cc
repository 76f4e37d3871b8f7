/*
 * Tests an adapter that passes the extra data of audio packets between the engine and an app
 * listener. On sending, the app gets an empty buffer to fill, and its content replaces the
 * engine's data only under certain conditions; on receiving, the app is just shown the data. The
 * fake listener records what it is given, and its reply and return value are set by the test.
 */
#include "sdk/vexa/media/audio_packet_extra_data_listener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mavel {
namespace vexa {
namespace audio_packet_extra_data_listener_test {
namespace {

std::string Text(const CopyOnWriteBuffer& buffer) {
  return std::string(buffer.cdata<char>(), buffer.size());
}

// Notes what it is shown and answers with `reply` (when `use`).
class AppListener : public IVexaAudioPacketListener {
 public:
  bool OnAudioPacketReceived(const AudioPacketRecord& record) override {
    received.push_back(
        std::string(record.user_id) + "=" +
        std::string(reinterpret_cast<const char*>(record.extra_data->cdata()),
                    record.extra_data->size()));
    return false;
  }
  bool OnAudioPacketSending(AudioPacketRecord& record) override {
    sending_users.push_back(record.user_id);
    // The app must start from an empty buffer, not from the engine's data.
    EXPECT_EQ(0u, record.extra_data->size());
    // Capacity and size are set before data() is written to, so the copy lands inside the buffer's
    // valid range.
    record.extra_data->EnsureCapacity(reply.size());
    record.extra_data->SetSize(reply.size());
    if (!reply.empty())
      reply.copy(reinterpret_cast<char*>(record.extra_data->data()),
                 reply.size());
    return use;
  }

  std::string reply;
  bool use = true;
  std::vector<std::string> received;
  std::vector<std::string> sending_users;
};

TEST(AudioPacketExtraDataListenerTest, SentDataIsReplacedOnlyWhenTheAppSaysSo) {
  struct Case {
    bool set_listener;
    std::string reply;
    bool use;
    std::string sent;
  };
  // The data is replaced only if a listener is set, it returns true and it leaves a non-empty
  // reply. Each of the last three rows breaks one of these conditions, and the engine's bytes
  // stay.
  const Case kCases[] = {
      {true, "x-alice-1", true, "x-alice-1"},
      {true, "x-alice-1", false, "engine"},
      {true, "", true, "engine"},
      {false, "x-alice-1", true, "engine"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reply + (c.use ? " used" : " unused"));
    AudioPacketExtraDataListener adapter;
    AppListener app;
    app.reply = c.reply;
    app.use = c.use;
    if (c.set_listener)
      adapter.SetListener(&app);
    CopyOnWriteBuffer data(std::string("engine"));
    adapter.OnSendAudioPacketExtraData("alice", data);
    EXPECT_EQ(c.sent, Text(data));
    // The engine's user id is not passed on.
    EXPECT_EQ(c.set_listener ? std::vector<std::string>{""}
                             : std::vector<std::string>(),
              app.sending_users);
  }
}

TEST(AudioPacketExtraDataListenerTest, ReceivedDataIsShownUnlessEmpty) {
  AudioPacketExtraDataListener adapter;
  AppListener app;
  const ::vexa::internal::InnerChannelId bob(7, 1, "bob");
  // No listener is set yet, so this delivery must pass without a call.
  adapter.OnReceiveAudioPacketExtraData(bob,
                                        CopyOnWriteBuffer(std::string("a")));
  adapter.SetListener(&app);
  adapter.OnReceiveAudioPacketExtraData(bob, CopyOnWriteBuffer());
  const CopyOnWriteBuffer shown(std::string("x-bob-2"));
  adapter.OnReceiveAudioPacketExtraData(bob, shown);
  // Clearing the listener stops further calls. Of the four deliveries only the third is recorded:
  // the others had no listener or an empty buffer.
  adapter.SetListener(nullptr);
  adapter.OnReceiveAudioPacketExtraData(bob, shown);
  EXPECT_EQ(std::vector<std::string>{"bob=x-bob-2"}, app.received);
  EXPECT_EQ("x-bob-2", Text(shown));
}

}  // namespace
}  // namespace audio_packet_extra_data_listener_test
}  // namespace vexa
}  // namespace mavel
