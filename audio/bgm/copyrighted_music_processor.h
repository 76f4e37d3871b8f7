// CopyrightedMusicProcessor: lets the music manager play music of the
// app's copyrighted-media component. It turns a "CopyRightMusic://" path
// into the component's playable address and tells the component how that
// music is played (start, progress, pause, resume, seek, finish), with the
// room and the user. Without the component it changes no path and reports
// nothing; music that is not copyrighted is never reported.
//
// Owned by the manager. Called from the manager's callers and from the
// players' sequences: `lock_` guards the play-info map, its gates and the
// room information; the toolkit is called outside the lock.
#ifndef AUDIO_BGM_COPYRIGHTED_MUSIC_PROCESSOR_H_
#define AUDIO_BGM_COPYRIGHTED_MUSIC_PROCESSOR_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <string>

#include "audio/bgm/copyrighted_music_toolkit.h"
#include "base/mavel_base/base/throtter.h"
#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"

namespace mavel {
namespace audio {

inline constexpr char kReportActionStartPlay[] = "StartPlay";
inline constexpr char kReportActionTimedEvent[] = "TimedEvent";
inline constexpr char kReportActionPausePlay[] = "PausePlay";
inline constexpr char kReportActionResumePlay[] = "ResumePlay";
inline constexpr char kReportActionSeekEvent[] = "SeekEvent";
inline constexpr char kReportActionFinishPlay[] = "FinishPlay";

class CopyrightedMusicProcessor {
 public:
  // `toolkit` null takes CopyrightedMusicToolkit::Create(); `clock` (not
  // owned, may be null for the system's) paces progress reports.
  explicit CopyrightedMusicProcessor(
      std::unique_ptr<CopyrightedMusicToolkit> toolkit = nullptr,
      const mav_base::TickClock* clock = nullptr);
  CopyrightedMusicProcessor(const CopyrightedMusicProcessor&) = delete;
  CopyrightedMusicProcessor& operator=(const CopyrightedMusicProcessor&) =
      delete;
  ~CopyrightedMusicProcessor();

  // The component's address for a copyrighted-music path; `path` otherwise.
  std::string GetCopyrightedMusicUriIfNeeded(const std::string& path);
  // Begins with "CopyRightMusic://", exact case.
  static bool IsCopyrightedMusicPath(const std::string& path);

  // Files `id` for reports (replacing an earlier filing) when `path` is
  // copyrighted music and the component is there.
  void NotifyPreload(int64_t id,
                     const std::string& path,
                     const std::string& uri);
  void NotifyStart(int64_t id);
  // At most one report per 10 s per id, the first at once.
  void NotifyProgress(int64_t id, int64_t position_ms);
  void NotifyPause(int64_t id, int64_t position_ms);
  void NotifyResume(int64_t id, int64_t position_ms);
  void NotifySeek(int64_t id, int64_t position_ms);
  // A loop finishes one play and starts the next.
  void NotifyLoop(int64_t id, int64_t position_ms);
  // Finishes the play and forgets `id`.
  void NotifyStop(int64_t id, int64_t position_ms);

  void SetRoomInfo(const std::string& room_id, const std::string& user_id);

  // Letters, digits and "-._~" stay; every other byte becomes "%xx" in
  // lower-case hexadecimal.
  static std::string UrlEncode(const std::string& text);

 private:
  struct MusicPlayInfo {
    MusicPlayInfo(const std::string& path,
                  const std::string& uri,
                  const mav_base::TickClock* clock);
    const std::string path;
    const std::string uri;
    Throtter progress_gate;
  };

  void ReportPlayInfoIfNeeded(int64_t id,
                              const char* action,
                              int64_t position_ms);

  const std::unique_ptr<CopyrightedMusicToolkit> toolkit_;
  const mav_base::TickClock* const clock_;
  mav_base::Lock lock_;
  std::map<int64_t, std::unique_ptr<MusicPlayInfo>> play_infos_;  // `lock_`
  std::string room_id_;                                           // `lock_`
  std::string user_id_;                                           // `lock_`
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_COPYRIGHTED_MUSIC_PROCESSOR_H_
