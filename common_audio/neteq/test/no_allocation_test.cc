// The signal-processing routines, the voice activity detector and the
// delay manager's updates run on the playout and network paths under the
// jitter buffer's lock: they must not allocate per call.
#include <stdint.h>
#include <stdlib.h>

#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "common_audio/neteq/delay_manager.h"
#include "common_audio/neteq/delay_peak_detector.h"
#include "common_audio/neteq/signal_processing_library.h"
#include "common_audio/neteq/test/test_signals.h"
#include "common_audio/neteq/tick_timer.h"
#include "common_audio/neteq/webrtc_vad.h"
#include "testing/allocation_counter.h"

namespace mav_webrtc {
namespace {

using AllocationCounter = mav_testing::ScopedAllocationCounter;

// Runs 50 rounds of the routines while an allocation counter is in scope. The vectors, the
// detector and the delay manager are set up before the counter exists, so their own allocations do
// not count. The routines' results are not checked.
TEST(NoAllocationTest, RoutinesVadAndDelayManagerAllocateNothingPerCall) {
  const auto speech = test::Noise(48000, 3000, 9);
  std::vector<int16_t> out(4800);
  std::vector<int32_t> corr(64);
  Mavel_WebRtcSpl_State48khzTo8khz state;
  Mavel_WebRtcSpl_ResetResample48khzTo8khz(&state);
  std::vector<int32_t> scratch(kMavelResample48khzTo8khzScratch);
  Mavel_VadInst* vad = Mavel_WebRtcVad_Create();
  ASSERT_EQ(0, Mavel_WebRtcVad_Init(vad));
  TickTimer timer;
  DelayPeakDetector detector(&timer);
  DelayManager dm(60, &detector, &timer);
  dm.SetPacketAudioLength(20);
  // The first packet goes in before counting starts, and the loop carries on from sequence number
  // 1. Timestamps advance by 960 per packet, which is 20 ms at 48 kHz and matches the packet
  // length set above.
  dm.Update(0, 0, 48000, 0);

  int total = 0;
  {
    AllocationCounter counter;
    for (int i = 0; i < 50; ++i) {
      const int16_t* block = &speech[static_cast<size_t>(i) * 480];
      Mavel_WebRtcSpl_Resample48khzTo8khz(block, out.data(), &state,
                                          scratch.data());
      Mavel_WebRtcSpl_CrossCorrelation(corr.data(), block, block, 200, 64, 2,
                                       1);
      int scale = 0;
      Mavel_WebRtcSpl_Energy(const_cast<int16_t*>(block), 480, &scale);
      int32_t r[7] = {1000000, 500000, 200000, 100000, 50000, 20000, 10000};
      // Order 6 needs 7 correlations and yields 7 filter coefficients and 6 reflection
      // coefficients.
      int16_t a[7], k[6];
      Mavel_WebRtcSpl_LevinsonDurbin(r, a, k, 6);
      Mavel_WebRtcSpl_SqrtFloor(i * 123457);
      // The three calls cover frames of 10, 20 and 30 ms, each at a different rate.
      Mavel_WebRtcVad_Process(vad, 48000, block, 480);
      Mavel_WebRtcVad_Process(vad, 16000, block, 320);
      Mavel_WebRtcVad_Process(vad, 8000, block, 240);
      timer.Increment(i % 7 == 0 ? 30 : 2);  // peaks now and then
      dm.Update(static_cast<uint16_t>(i + 1), 960u * (i + 1), 48000, 0);
      int lower, higher;
      dm.BufferLimits(&lower, &higher);
      dm.GetExpiredDuration(100);
    }
    // Read while the counter is alive but asserted after its scope, so the assertion's own work
    // cannot be counted.
    total = counter.total();
  }
  EXPECT_EQ(0, total);
  {
    // The counter itself sees allocations.
    AllocationCounter counter;
    std::vector<int> v(3);
    // A counter that saw nothing would also have given 0 above, so one small vector must register
    // as 1.
    EXPECT_EQ(1, counter.total());
  }
  Mavel_WebRtcVad_Free(vad);
}

}  // namespace
}  // namespace mav_webrtc
