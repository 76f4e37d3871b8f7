/*
 * Turns a reporter's settings and event values into one JSON text and hands it to
 * Event4XReportChannel. The constructor fills the top-level and common blocks once, the setters
 * add to the common or event block, and SendReport builds the text, queues it and empties the
 * event block for the next event. Free helpers supply the token, the stream id and the time text;
 * the constructor uses the first two. The stream id is found by decoding the whole URL first and
 * only then looking at its prefix, path and query.
 */
#include "mavel_base/data_report/event_4x_reporter.h"

#include <random>
#include <utility>

#include "base/json/json_writer.h"
#include "base/strings/stringprintf.h"
#include "base/synchronization/lock.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/data_report/event_4x_report_channel.h"
#include "mavel_base/system/system_info.h"
#include "url/url_parse.h"

namespace mavel {

const char kRTMPRoomPrefix[] = "room://live.mavel.localhost";

namespace {

constexpr size_t kMaxJsonDepth = 200;

// The value 0 to 15 of one hex digit in either case, 'b' and 'B' both giving 11; -1 lets DecodeUrl
// tell a bad escape from a good one.
int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// "%XY" becomes the byte; "%" and two other characters go; a "%" near the
// end goes alone; "+" becomes a space.
std::string DecodeUrl(const std::string& url) {
  std::string out;
  out.reserve(url.size());
  for (size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    if (c == '%') {
      // Three characters, the "%" included, have to be left, or url[i + 2] would lie past the end.
      // "%4a" gives 4 * 16 + 10 = 74, the letter J; "%zz" vanishes; a final "%4" leaves "4".
      if (url.size() - i >= 3) {
        const int high = HexValue(url[i + 1]);
        const int low = HexValue(url[i + 2]);
        if (high >= 0 && low >= 0)
          out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
      }
      continue;
    }
    out.push_back(c == '+' ? ' ' : c);
  }
  return out;
}

// The query parameter `name` of `url`; a later duplicate wins.
std::string QueryValue(const std::string& url, const std::string& name) {
  mavel_url::Parsed parsed;
  mavel_url::ParseStandardURL(url.data(), static_cast<int>(url.size()),
                              &parsed);
  mavel_url::Component query = parsed.query;
  mavel_url::Component key;
  mavel_url::Component value;
  std::string found;
  while (mavel_url::ExtractQueryKeyValue(url.data(), &query, &key, &value)) {
    // The name has to match in full and in case, so neither "roomid2" nor "RoomId" is taken for
    // "roomid".
    if (key.len == static_cast<int>(name.size()) &&
        url.compare(key.begin, key.len, name) == 0) {
      // An empty value replaces an earlier one too: "a=1&a=" yields an empty text for "a".
      found = value.len > 0 ? url.substr(value.begin, value.len) : "";
    }
  }
  return found;
}

// Folds only A to Z, so the locale plays no part. A text shorter than the prefix does not match;
// one equal to it does.
bool StartsWithIgnoringCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size())
      return false;
    char a = text[i];
    char b = prefix[i];
    if (a >= 'A' && a <= 'Z')
      a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z')
      b = static_cast<char>(b - 'A' + 'a');
    if (a != b)
      return false;
  }
  return true;
}

}  // namespace

Event4XReporter::Event4XReporter(int32_t command,
                                 int32_t module_id,
                                 const std::string& stream_url,
                                 bool report_device_info,
                                 int32_t data_type) {
  const std::string stream_id = GetStreamIdFromUrl(stream_url);
  top_.SetIntKey("app_id", 0);
  top_.SetStringKey("stream_id", stream_id);
  top_.SetIntKey("module_id", module_id);
  top_.SetIntKey("command", command);

  common_.SetUint32Key("uint32_platform", GetOnlinePlatformType());
  common_.SetStringKey("bytes_version", GetSDKVersion());
  common_.SetStringKey("bytes_bizid", "5000");
  common_.SetUint64Key("uint64_appid", 0);
  common_.SetStringKey("bytes_stream_id", stream_id);
  common_.SetUint32Key("uint32_module_id", static_cast<uint32_t>(module_id));
  common_.SetUint32Key("uint32_command", static_cast<uint32_t>(command));
  common_.SetUint32Key("uint32_data_type", static_cast<uint32_t>(data_type));
  // Made once per reporter, as is the time below, so all reports of one reporter carry the same
  // token and time unless a common setter replaces them.
  common_.SetStringKey("bytes_token", GenerateUuidV4());
  common_.SetUint32Key("uint32_service", 1);
  // Java time counts milliseconds since the epoch; the division leaves whole seconds.
  common_.SetUint64Key(
      "uint64_data_time",
      static_cast<uint64_t>(mav_base::Time::Now().ToJavaTime() / 1000));
  if (report_device_info) {
    // Read once, so that "dev_id" and "dev_uuid" are sure to hold the same text.
    const std::string uuid = SystemInfo::GetDeviceUuid();
    common_.SetStringKey("dev_type", SystemInfo::GetPlatformInfo());
    common_.SetStringKey("net_type",
                         std::to_string(SystemInfo::GetNetworkType()));
    common_.SetStringKey("dev_id", uuid);
    common_.SetStringKey("dev_uuid", uuid);
    common_.SetStringKey("app_name", SystemInfo::GetAppName() + ":" +
                                         SystemInfo::GetAppPackageName());
    common_.SetStringKey("app_version", SystemInfo::GetAppVersion());
    common_.SetStringKey("sys_version", SystemInfo::GetSystemOSVersion());
    common_.SetStringKey("sdk_id", "1");
  } else {
    common_.SetStringKey("str_stream_url", stream_url);
  }
}

Event4XReporter::~Event4XReporter() = default;

void Event4XReporter::SetCommonIntValue(const std::string& key, int64_t value) {
  common_.SetInt64Key(key, value);
}

void Event4XReporter::SetCommonStringValue(const std::string& key,
                                           const std::string& value) {
  common_.SetStringKey(key, value);
}

void Event4XReporter::SetEventIntValue(const std::string& key, int64_t value) {
  event_.SetInt64Key(key, value);
}

void Event4XReporter::SetEventStringValue(const std::string& key,
                                          const std::string& value) {
  event_.SetStringKey(key, value);
}

bool Event4XReporter::BuildReport(std::string* json) const {
  // Works on copies: a failed or repeated build leaves the three blocks as they were, and the next
  // report starts from the same common fields.
  mav_base::Value report = top_.Clone();
  mav_base::Value data = common_.Clone();
  // The event fields go in last, so an event key equal to a common key wins in this report while
  // common_ keeps its own value.
  data.MergeDictionary(&event_);
  mav_base::ListValue list;
  list.Append(std::move(data));
  report.SetKey("data", std::move(list));
  return mav_base::JSONWriter::Write(report, json, kMaxJsonDepth);
}

void Event4XReporter::SendReport(bool send_now) {
  std::string json;
  if (!BuildReport(&json))
    return;
  Event4XReportChannel::SendPacket(json.data(), json.size(), true, send_now);
  // Cleared whatever became of the packet, since SendPacket reports nothing back; event values
  // have to be set again for the next report.
  event_.Clear();
}

std::string GenerateUuidV4() {
  static mav_base::Lock* lock = new mav_base::Lock;
  static std::mt19937* generator = nullptr;
  static const char kHex[] = "0123456789abcdef";
  // Covers both the creation of the generator and the draws from it, which change its state. The
  // lock and the generator are never freed, so a call during process exit still finds them.
  mav_base::AutoLock hold(*lock);
  if (!generator) {
    generator = new std::mt19937(static_cast<uint32_t>(
        (mav_base::TimeTicks::Now() - mav_base::TimeTicks()).InMicroseconds()));
  }
  std::uniform_int_distribution<int> digit(0, 15);
  // Indexes 8 to 11 pick "8", "9", "a" or "b", the digits that the UUID variant allows at this
  // place; the fixed "4" below marks the version. Groups of 8, 4, 4, 4 and 12 digits plus four
  // dashes make the 36 characters.
  std::uniform_int_distribution<int> variant(8, 11);
  auto digits = [&](int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
      out.push_back(kHex[digit(*generator)]);
    return out;
  };
  std::string uuid = digits(8);
  uuid += "-" + digits(4) + "-4" + digits(3) + "-";
  uuid.push_back(kHex[variant(*generator)]);
  uuid += digits(3) + "-" + digits(12);
  return uuid;
}

std::string GetStreamIdFromUrl(const std::string& url) {
  const std::string decoded = DecodeUrl(url);
  // A query of sdkappid=1&roomid=2&userid=u gives "1_2_u". A missing parameter leaves its place
  // empty, but the underscores stay.
  if (StartsWithIgnoringCase(decoded, kRTMPRoomPrefix)) {
    return QueryValue(decoded, "sdkappid") + "_" +
           QueryValue(decoded, "roomid") + "_" + QueryValue(decoded, "userid");
  }
  const size_t slash = decoded.rfind('/');
  if (slash == std::string::npos)
    return decoded;
  std::string id = decoded.substr(slash + 1);
  // "/live/abc.flv?t=1" is cut between the last slash and the question mark to "abc.flv", and the
  // dot step below leaves "abc".
  const size_t question = decoded.rfind('?');
  if (question != std::string::npos && question > slash)
    id = decoded.substr(slash + 1, question - slash - 1);
  // With nothing between slash and question mark, as in "/live/?streamname=abc", the id comes from
  // the query instead.
  if (id.empty() && question != std::string::npos &&
      question + 1 < decoded.size()) {
    id = QueryValue(decoded, "streamname");
  }
  // The first dot ends the id, so "a.b.flv" gives "a".
  const size_t dot = id.find('.');
  if (dot != std::string::npos)
    id.resize(dot);
  return id;
}

std::string GetFormattedTime(mav_base::Time time) {
  mav_base::Time::Exploded e;
  time.LocalExplode(&e);
  // Fields are padded with zeros to a fixed width: 7 milliseconds become ".007".
  return mav_base::StringPrintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d+0800",
                                e.year, e.month, e.day_of_month, e.hour,
                                e.minute, e.second, e.millisecond);
}

uint32_t GetOnlinePlatformType() {
  return 1;
}

}  // namespace mavel
