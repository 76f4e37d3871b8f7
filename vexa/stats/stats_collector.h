// StatsCollector: gathers the room's statistics for the reports and the
// engine client. Here only what the signalling tells it (the join, the
// app's background stage and the chorus flag), which nothing reads yet.
// Embedded in the signal manager and used on its sequence.
#ifndef VEXA_STATS_STATS_COLLECTOR_H_
#define VEXA_STATS_STATS_COLLECTOR_H_

namespace vexa {

class StatsCollector {
 public:
  StatsCollector();
  StatsCollector(const StatsCollector&) = delete;
  StatsCollector& operator=(const StatsCollector&) = delete;
  ~StatsCollector();

  void NotifyJoinRoomSuccess();
  void SetAppStage(int background_state);
  void EnableChorus(bool enable);
};

}  // namespace vexa

#endif  // VEXA_STATS_STATS_COLLECTOR_H_
