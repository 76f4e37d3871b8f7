// Event4XReportChannel: the process-wide channel that carries the engine's
// event reports to the report service. The engine-base start-up starts it
// once. The channel's sender is not part of this library yet, so starting
// it only records that it was started; nothing is sent anywhere.
//
// Process-wide state only; every call may be made on any thread.
#ifndef MAVEL_BASE_DATA_REPORT_EVENT_4X_REPORT_CHANNEL_H_
#define MAVEL_BASE_DATA_REPORT_EVENT_4X_REPORT_CHANNEL_H_

namespace mavel {

class Event4XReportChannel {
 public:
  Event4XReportChannel() = delete;

  // Starts the channel; later calls do nothing.
  static void Initialize();
  static bool IsInitialized();
};

}  // namespace mavel

#endif  // MAVEL_BASE_DATA_REPORT_EVENT_4X_REPORT_CHANNEL_H_
