#include "sdk/common/dashboard/ios/zyc_dashboard_info.h"

namespace mavel {
namespace dashboard {

namespace {

// What dropping first lines (and at last keeping the tail) leaves of
// `text`, found in one pass over it: the first line break after which at
// most `cap` units remain ends the cut; when none does, the last `cap`
// units of the text stay.
std::string CapLog(std::string text, size_t cap) {
  size_t remaining = zy_shim::NSStringLength(text);
  if (remaining <= cap)
    return text;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80)
      remaining -= byte >= 0xF0 ? 2 : 1;
    if (byte == '\n' && remaining <= cap)
      return text.substr(i + 1);
  }
  return text.substr(zy_shim::NSStringOffsetOfLastUnits(text, cap));
}

}  // namespace

void ZyCDashboardInfo::setLog(const zy_shim::NSString& log) {
  if (!log)
    return;
  std::string text;
  if (log_ && !log_->empty())
    text = *log_ + "\n" + *log;
  else
    text = *log;
  log_ = CapLog(std::move(text), kMaxLogLength);
}

}  // namespace dashboard
}  // namespace mavel
