#include "vexa/stats/stats_collector.h"

namespace vexa {

StatsCollector::StatsCollector() = default;
StatsCollector::~StatsCollector() = default;

void StatsCollector::NotifyJoinRoomSuccess() {
  ++join_success_count_;
}

void StatsCollector::SetAppStage(int background_state) {
  app_stage_ = background_state;
}

void StatsCollector::EnableChorus(bool enable) {
  chorus_ = enable;
}

}  // namespace vexa
