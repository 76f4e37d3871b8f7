/*
 * Turns byte-range loading requests into HTTP GETs with a Range header and turns the answers back
 * into results. A request is checked and sent, and its completion later runs with either an error
 * or the bytes cut to the asked length. A content-information request also probes the type from
 * the MIME header and the body, and reads the total size from Content-Range. The blocking variant
 * wraps the asynchronous one with a promise, so both follow the same path.
 */
#include "audio/bgm/zyc_fix_no_suffix_url_loader.h"

#include <inttypes.h>
#include <stdio.h>

#include <future>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/strings/string_util.h"

namespace mavel {
namespace audio {

namespace {

// The bytes a content-information request asks for at least.
constexpr int64_t kHeadBytes = 16;

// Header names are compared without case because HTTP treats them so, which a plain map lookup
// would not. A missing header and an empty one both give an empty string.
std::string FindHeader(const std::map<std::string, std::string>& headers,
                       const char* name) {
  for (const auto& [key, value] : headers) {
    if (mav_base::EqualsCaseInsensitiveASCII(key, name))
      return value;
  }
  return std::string();
}

// An empty result means the MIME type is not in the table, and the prober then goes on to the head
// bytes. Parameters and the spaces before them are cut first, so "audio/mpeg ; x=1" becomes
// "audio/mpeg" and gives "mp3".
std::string TypeForMime(const std::string& mime) {
  struct Entry {
    const char* mime;
    const char* type;
  };
  static constexpr Entry kTypes[] = {
      {"audio/mpeg", "mp3"},     {"audio/mp3", "mp3"},
      {"audio/mpeg3", "mp3"},    {"audio/x-mpeg", "mp3"},
      {"audio/mp4", "m4a"},      {"audio/x-m4a", "m4a"},
      {"audio/m4a", "m4a"},      {"video/mp4", "m4a"},
      {"audio/aac", "aac"},      {"audio/aacp", "aac"},
      {"audio/x-aac", "aac"},    {"audio/wav", "wav"},
      {"audio/x-wav", "wav"},    {"audio/wave", "wav"},
      {"audio/vnd.wave", "wav"}, {"audio/flac", "flac"},
      {"audio/x-flac", "flac"},  {"audio/ogg", "ogg"},
      {"video/ogg", "ogg"},
  };
  // Parameters (";charset=…") do not change the type.
  std::string bare = mime.substr(0, mime.find(';'));
  while (!bare.empty() && bare.back() == ' ')
    bare.pop_back();
  for (const Entry& e : kTypes) {
    if (mav_base::EqualsCaseInsensitiveASCII(bare, e.mime))
      return e.type;
  }
  return std::string();
}

}  // namespace

ZyCFixNoSuffixUrlLoader::ZyCFixNoSuffixUrlLoader(const std::string& url)
    : url_(url) {
  HttpClient::Config config;
  UseSocks5ProxySetting(&config);
  client_ = HttpClientFactory::Create(config);
}

ZyCFixNoSuffixUrlLoader::~ZyCFixNoSuffixUrlLoader() = default;

// static
std::string ZyCFixNoSuffixUrlLoader::RangeHeaderFor(
    const LoadingRequest& request) {
  // HTTP ranges include their last byte, hence the minus one: offset 100 and length 50 give
  // "bytes=100-149".
  int64_t last = request.offset + request.length - 1;
  // A tiny first request is widened so that the type probe has enough bytes: offset 0 and length 2
  // ask for "bytes=0-15". The completion later cuts the body back to 2 bytes.
  if (request.wants_content_information && request.length <= kHeadBytes)
    last = request.offset + kHeadBytes - 1;
  char text[64];
  snprintf(text, sizeof(text), "bytes=%" PRId64 "-%" PRId64, request.offset,
           last);
  return text;
}

// static
std::string ZyCFixNoSuffixUrlLoader::ProbeAudioTypeWithHeadData(
    const std::string& head,
    const std::string& mime_type) {
  // A known MIME type wins over the bytes. An audio or video type outside the table, like any
  // other type, falls through to the head check.
  if (mav_base::StartsWith(mime_type, "audio",
                           mav_base::CompareCase::SENSITIVE) ||
      mav_base::StartsWith(mime_type, "video",
                           mav_base::CompareCase::SENSITIVE)) {
    std::string type = TypeForMime(mime_type);
    if (!type.empty())
      return type;
  }
  if (mav_base::IsStringUTF8(head) && head.find("M4A") != std::string::npos)
    return "m4a";
  return "mp3";
}

// static
int64_t ZyCFixNoSuffixUrlLoader::ContentLengthFromContentRange(
    const std::string& value) {
  const size_t slash = value.find_last_of('/');
  // A value without a slash, or with nothing after it, has no total.
  if (slash == std::string::npos || slash + 1 >= value.size())
    return -1;
  int64_t total = 0;
  for (size_t i = slash + 1; i < value.size(); ++i) {
    const char c = value[i];
    if (c < '0' || c > '9')
      return -1;
    // Checked before multiplying, so that total * 10 plus a digit of up to 9 still fits in 64
    // bits.
    if (total > (INT64_MAX - 9) / 10)
      return -1;
    total = total * 10 + (c - '0');
  }
  return total;
}

bool ZyCFixNoSuffixUrlLoader::ShouldWaitForLoadingOfRequestedResource(
    const LoadingRequest& request,
    Completion completion) {
  if (url_.empty() || request.offset < 0 || request.length <= 0)
    return false;
  HttpClient::Request http;
  http.url = url_;
  http.method = "GET";
  http.headers["Range"] = RangeHeaderFor(request);
  // Captures nothing: the request and the completion are bound as arguments, so the callback does
  // not depend on the caller's stack or on the loader's members.
  auto on_done = [](LoadingRequest request, Completion completion,
                    HttpClient::State state, const HttpClient::Request&,
                    std::unique_ptr<HttpClient::Response> response) {
    LoadingResult result;
    const int code = response ? static_cast<int>(response->code)
                              : static_cast<int>(HttpClient::kUnknown);
    // Only a partial answer holds the asked range; a server that ignores
    // Range sends the file from its start.
    if (state != HttpClient::kFinished || !response ||
        code != HttpClient::kPartialContent) {
      // Zero means success in a result, so a missing code is replaced. A full 200 answer ends up
      // as error 200.
      result.error = code == 0 ? HttpClient::kUnknown : code;
      result.error_message = response ? response->message : "no response";
      LOG(WARNING) << "AudioEngine: load range failed[code:" << result.error
                   << "] " << result.error_message;
      completion(std::move(result));
      return;
    }
    std::string body(reinterpret_cast<const char*>(response->body.cdata()),
                     response->body.size());
    if (request.wants_content_information) {
      result.content_type = ProbeAudioTypeWithHeadData(
          body, FindHeader(response->headers, "Content-Type"));
      result.byte_range_access_supported = true;
      const std::string range = FindHeader(response->headers, "Content-Range");
      if (!range.empty())
        result.content_length = ContentLengthFromContentRange(range);
    }
    // Must come after the probe, which needs the widened body. A body shorter than asked is passed
    // on as it is.
    if (static_cast<int64_t>(body.size()) > request.length)
      body.resize(static_cast<size_t>(request.length));
    result.data = std::move(body);
    completion(std::move(result));
  };
  return client_->Send(http, mav_base::BindOnce(on_done, request,
                                                std::move(completion))) != 0;
}

ZyCFixNoSuffixUrlLoader::LoadingResult ZyCFixNoSuffixUrlLoader::Load(
    const LoadingRequest& request) {
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto promise = std::make_shared<std::promise<LoadingResult>>();
  std::future<LoadingResult> future = promise->get_future();
  // A refused request never runs its completion, so waiting on the future would block forever; an
  // error is returned instead.
  if (!ShouldWaitForLoadingOfRequestedResource(
          request,
          [promise](LoadingResult result) { promise->set_value(result); })) {
    LoadingResult result;
    result.error = HttpClient::kUnknown;
    result.error_message = "request refused";
    return result;
  }
  return future.get();
}

}  // namespace audio
}  // namespace mavel
