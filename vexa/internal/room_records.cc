/*
 * Builds the log text of the audio selector settings and hashes monitor events on the same fields
 * their equality compares.
 */
#include "vexa/internal/room_records.h"

#include <functional>
#include <sstream>

namespace vexa {

std::string RemoteAudioSelectorParams::ToString() const {
  std::ostringstream out;
  out << "max_count: " << max_count << ", default_selected_users: ";
  for (const std::string& user : default_selected_users)
    out << user << ",";
  out << " is_ignore_server_config "
      << (ignore_server_config ? "true" : "false");
  return out.str();
}

size_t EventReportHash::operator()(const EventReport& report) const {
  // Time and extra stay out, as in operator==, since equal reports must hash alike. An absent
  // parameter hashes like 0; equality still tells them apart.
  uint64_t hash = report.event_id;
  hash ^= std::hash<std::string>()(report.message);
  hash ^= static_cast<uint64_t>(static_cast<int64_t>(report.value));
  hash ^= report.param1.value_or(0);
  hash ^= report.param2.value_or(0);
  return static_cast<size_t>(hash);
}

}  // namespace vexa
