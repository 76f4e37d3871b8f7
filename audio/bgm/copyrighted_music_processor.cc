#include "audio/bgm/copyrighted_music_processor.h"

#include <utility>

#include "base/logging.h"

namespace mavel {
namespace audio {

namespace {

constexpr char kCopyrightedMusicPrefix[] = "CopyRightMusic://";
constexpr int kProgressReportIntervalMs = 10000;

}  // namespace

CopyrightedMusicProcessor::MusicPlayInfo::MusicPlayInfo(
    const std::string& path,
    const std::string& uri,
    const mav_base::TickClock* clock)
    : path(path), uri(uri), progress_gate(kProgressReportIntervalMs, clock) {}

CopyrightedMusicProcessor::CopyrightedMusicProcessor(
    std::unique_ptr<CopyrightedMusicToolkit> toolkit,
    const mav_base::TickClock* clock)
    : toolkit_(toolkit ? std::move(toolkit)
                       : CopyrightedMusicToolkit::Create()),
      clock_(clock) {}

CopyrightedMusicProcessor::~CopyrightedMusicProcessor() = default;

std::string CopyrightedMusicProcessor::GetCopyrightedMusicUriIfNeeded(
    const std::string& path) {
  if (!toolkit_->IsAvailable() || !IsCopyrightedMusicPath(path))
    return path;
  return toolkit_->GetMusicUri(path);
}

// static
bool CopyrightedMusicProcessor::IsCopyrightedMusicPath(
    const std::string& path) {
  return path.starts_with(kCopyrightedMusicPrefix);
}

void CopyrightedMusicProcessor::NotifyPreload(int64_t id,
                                              const std::string& path,
                                              const std::string& uri) {
  if (!toolkit_->IsAvailable() || !IsCopyrightedMusicPath(path))
    return;
  auto info = std::make_unique<MusicPlayInfo>(path, uri, clock_);
  // Declared before the lock, so that a replaced entry is destroyed after the lock is released.
  std::unique_ptr<MusicPlayInfo> old;
  mav_base::AutoLock lock(lock_);
  // Filing an id again brings a new gate too, so its next progress report goes out at once.
  std::unique_ptr<MusicPlayInfo>& slot = play_infos_[id];
  old = std::move(slot);
  slot = std::move(info);
}

void CopyrightedMusicProcessor::NotifyStart(int64_t id) {
  ReportPlayInfoIfNeeded(id, kReportActionStartPlay, 0);
}

void CopyrightedMusicProcessor::NotifyProgress(int64_t id,
                                               int64_t position_ms) {
  {
    // The gate is shared, so it is asked under the lock. The block ends before the report, which
    // takes the same lock again. If a stop slips in between, the report finds no entry and is
    // dropped.
    mav_base::AutoLock lock(lock_);
    auto it = play_infos_.find(id);
    if (it == play_infos_.end() || !it->second->progress_gate.ShouldGo())
      return;
  }
  ReportPlayInfoIfNeeded(id, kReportActionTimedEvent, position_ms);
}

void CopyrightedMusicProcessor::NotifyPause(int64_t id, int64_t position_ms) {
  ReportPlayInfoIfNeeded(id, kReportActionPausePlay, position_ms);
}

void CopyrightedMusicProcessor::NotifyResume(int64_t id, int64_t position_ms) {
  ReportPlayInfoIfNeeded(id, kReportActionResumePlay, position_ms);
}

void CopyrightedMusicProcessor::NotifySeek(int64_t id, int64_t position_ms) {
  ReportPlayInfoIfNeeded(id, kReportActionSeekEvent, position_ms);
}

void CopyrightedMusicProcessor::NotifyLoop(int64_t id, int64_t position_ms) {
  // The entry and its progress gate stay as they are, so a loop does not bring the next timed
  // report forward.
  ReportPlayInfoIfNeeded(id, kReportActionFinishPlay, position_ms);
  ReportPlayInfoIfNeeded(id, kReportActionStartPlay, 0);
}

void CopyrightedMusicProcessor::NotifyStop(int64_t id, int64_t position_ms) {
  // Has to come before the erase, as the report reads its address from the entry.
  ReportPlayInfoIfNeeded(id, kReportActionFinishPlay, position_ms);
  std::unique_ptr<MusicPlayInfo> removed;
  mav_base::AutoLock lock(lock_);
  auto it = play_infos_.find(id);
  if (it != play_infos_.end()) {
    removed = std::move(it->second);
    play_infos_.erase(it);
  }
}

void CopyrightedMusicProcessor::SetRoomInfo(const std::string& room_id,
                                            const std::string& user_id) {
  {
    mav_base::AutoLock lock(lock_);
    // Encoded once here, so that reports can append the values as they are.
    room_id_ = UrlEncode(room_id);
    user_id_ = UrlEncode(user_id);
  }
  LOG(INFO) << "SetRoomInfo room_id " << room_id << " user_id_ " << user_id;
}

// static
std::string CopyrightedMusicProcessor::UrlEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string encoded;
  encoded.reserve(text.size());
  // The unsigned type keeps bytes above 0x7f positive, so `c >> 4` stays a valid index from 0 to
  // 15. A space gives "%20", the byte 0xc3 gives "%c3".
  for (unsigned char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                      c == '_' || c == '~';
    if (keep) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 0x0f]);
    }
  }
  return encoded;
}

void CopyrightedMusicProcessor::ReportPlayInfoIfNeeded(int64_t id,
                                                       const char* action,
                                                       int64_t position_ms) {
  if (!toolkit_->IsAvailable())
    return;
  std::string address;
  {
    mav_base::AutoLock lock(lock_);
    auto it = play_infos_.find(id);
    if (it == play_infos_.end())
      return;
    address = it->second->uri;
    // Both ids or neither: room "a b" and user "7" add "&roomId=a%20b&roomUserId=7".
    if (!room_id_.empty() && !user_id_.empty())
      address += "&roomId=" + room_id_ + "&roomUserId=" + user_id_;
  }
  // Works on a copy of the address, so a slow upload holds up no other caller and the entry may go
  // meanwhile.
  toolkit_->UploadMusicPlayInfo(action, address, position_ms);
}

}  // namespace audio
}  // namespace mavel
