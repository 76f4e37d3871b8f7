#include "vexa/qos/control_options.h"

namespace vexa {

ControlOptions::ControlOptions() = default;
ControlOptions::ControlOptions(const ControlOptions& other) = default;
ControlOptions& ControlOptions::operator=(const ControlOptions& other) =
    default;
ControlOptions::~ControlOptions() = default;

}  // namespace vexa
