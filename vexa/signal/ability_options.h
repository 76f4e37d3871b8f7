// AbilityOptions: the nested message that tells the access server what the
// local side can send and decode, carried by the enter-room and
// change-ability requests. Built from the ability-options settings on the
// signal manager's sequence.
#ifndef VEXA_SIGNAL_ABILITY_OPTIONS_H_
#define VEXA_SIGNAL_ABILITY_OPTIONS_H_

#include <stdint.h>

#include <vector>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/pb_encoder.h"
#include "vexa/internal/internal_types.h"

namespace vexa {

class AbilityOptions {
 public:
  class Builder {
   public:
    // Creates the root message; its settings message is always written.
    Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    virtual ~Builder();

    Builder& SetAudioLimits(const std::vector<internal::AudioLimits>& limits);
    Builder& SetVideoLimits(const internal::AbilityOptionsSettings& settings);
    Builder& SetAudioSettings(const internal::AbilityOptionsSettings& settings);
    Builder& SetVideoSettings(
        const std::vector<internal::VideoSettings>& settings);
    // Not written for Unknown (0); sent as the preference minus one.
    Builder& SetQosPreference(uint32_t preference);
    // Not written for 0.
    Builder& SetQosAppScene(uint32_t scene);
    Builder& SetExtraFecRatio(uint32_t ratio);

    AbilityOptions Build();

   private:
    mavel::pb::PbBase* Settings();

    scoped_refptr<mavel::pb::PbEncoder> root_;
    scoped_refptr<mavel::pb::PbBase> settings_;
  };

  // Every field of the settings record, in the order of the message.
  static AbilityOptions FromSettings(
      const internal::AbilityOptionsSettings& settings);

  const scoped_refptr<mavel::pb::PbEncoder>& GetMessage() const {
    return message_;
  }

 private:
  explicit AbilityOptions(scoped_refptr<mavel::pb::PbEncoder> message)
      : message_(std::move(message)) {}

  scoped_refptr<mavel::pb::PbEncoder> message_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_ABILITY_OPTIONS_H_
