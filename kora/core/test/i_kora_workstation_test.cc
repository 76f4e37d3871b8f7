#include "kora/core/i_kora_workstation.h"

#include <string>

#include "gtest/gtest.h"

namespace kora {
namespace {

// Overrides only the events every listener must implement, and counts
// them.
class MinimalListener : public IKoraCallback {
 public:
  void onError(KoraError, const char*, void*) override { ++calls; }
  void onWarning(KoraCWarning, const char*, void*) override { ++calls; }
  void onNewSession(KoraSessionInfo) override { ++calls; }
  void onEnded(EndedReason, const char*, const char*) override { ++calls; }
  void onAccepted(const char*) override { ++calls; }
  void onAudioVolume(KoraVolumeInfo*) override { ++calls; }
  void onNetworkQuality(KoraQualityInfo, KoraQualityInfo*, uint32_t) override {
    ++calls;
  }
  void onConnectionLost(KoraServerType) override { ++calls; }
  void onTryToReconnect(KoraServerType) override { ++calls; }
  void onConnectionRecovery(KoraServerType) override { ++calls; }

  int calls = 0;
};

// The optional events of a listener that does not implement them do
// nothing: none turns into one of the events it does implement.
TEST(IKoraWorkstationTest, ListenerWithoutOptionalEventsIgnoresThem) {
  MinimalListener listener;
  IKoraCallback* callback = &listener;
  KoraStatistics statistics;
  callback->onStatistics(statistics);
  callback->onRemoteUserJoin("u");
  callback->onRemoteUserLeave("u", 0);
  EXPECT_EQ(listener.calls, 0);
}

TEST(IKoraWorkstationTest, EndedReasonTexts) {
  const std::pair<int, const char*> kCases[] = {
      {0, "ended due to an error"},       {1, "ended due to a timeout"},
      {2, "ended due to being replaced"}, {3, "ended locally via BYE"},
      {4, "received a BYE from peer"},    {5, "ended locally via CANCEL"},
      {6, "received a CANCEL from peer"}, {7, "received a rejection from peer"},
      {8, "ended due to being referred"},
  };
  for (const auto& [value, text] : kCases) {
    EXPECT_STREQ(
        EndedReasonText(static_cast<IKoraCallback::EndedReason>(value)), text);
  }
  EXPECT_EQ(EndedReasonText(static_cast<IKoraCallback::EndedReason>(9)),
            nullptr);
  EXPECT_EQ(EndedReasonText(static_cast<IKoraCallback::EndedReason>(-1)),
            nullptr);
}

}  // namespace
}  // namespace kora
