// DecisionLogicNormal: the jitter-buffer core's one decision rule set (no
// comfort noise or tones). Lives with its DecisionLogic owner.
#ifndef COMMON_AUDIO_NETEQ_DECISION_LOGIC_NORMAL_H_
#define COMMON_AUDIO_NETEQ_DECISION_LOGIC_NORMAL_H_

#include "common_audio/neteq/decision_logic.h"

namespace mav_webrtc {

// The inherited constructors add no state, as the rules work on the base class's protected
// members. Callers enter through GetDecision, which filters the level first.
class DecisionLogicNormal : public DecisionLogic {
 public:
  using DecisionLogic::DecisionLogic;
  ~DecisionLogicNormal() override;

 protected:
  // Sorts the cases and passes most of them to the three methods below, which a subclass can
  // override one by one.
  Operations GetDecisionSpecialized(const SyncBuffer& sync_buffer,
                                    const Expand& expand,
                                    const Packet* next_packet,
                                    Modes prev_mode,
                                    bool* reset_decoder) override;
  // Called when the packet starts beyond the target timestamp, so samples are missing in between.
  virtual Operations FuturePacketAvailable(const SyncBuffer& sync_buffer,
                                           const Expand& expand,
                                           Modes prev_mode,
                                           uint32_t target_timestamp,
                                           uint32_t available_timestamp);
  // Called when the packet continues the sync buffer exactly.
  virtual Operations ExpectedPacketAvailable(Modes prev_mode);
  virtual Operations NoPacket();
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_DECISION_LOGIC_NORMAL_H_
