// StatsCollector: gathers the room's statistics for the reports and the
// engine client. Here only what the signalling tells it: the join, the
// app's background stage and the chorus flag. Embedded in the signal
// manager and used on its sequence.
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

  int join_success_count() const { return join_success_count_; }
  int app_stage() const { return app_stage_; }
  bool chorus() const { return chorus_; }

 private:
  int join_success_count_ = 0;
  int app_stage_ = 0;
  bool chorus_ = false;
};

}  // namespace vexa

#endif  // VEXA_STATS_STATS_COLLECTOR_H_
