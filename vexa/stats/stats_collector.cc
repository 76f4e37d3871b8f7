#include "vexa/stats/stats_collector.h"

namespace vexa {

StatsCollector::StatsCollector() = default;
StatsCollector::~StatsCollector() = default;

void StatsCollector::NotifyJoinRoomSuccess() {}

void StatsCollector::SetAppStage(int) {}

void StatsCollector::EnableChorus(bool) {}

}  // namespace vexa
