// ZyCFixNoSuffixUrlLoader: fetches the bytes of a network music address
// whose path has no file suffix, one byte range per loading request, and
// tells the reader the type it probed from the first bytes and the MIME
// type. The reader opens such an address under a placeholder name ending in
// ".mp3" and serves its demuxer's reads from here. Owned by the platform
// reader; requests may come from any thread, their completions run on the
// HTTP client's delivery thread. Destroying the loader cancels what is
// still running without completing it, so never from inside a completion.
#ifndef AUDIO_BGM_ZYC_FIX_NO_SUFFIX_URL_LOADER_H_
#define AUDIO_BGM_ZYC_FIX_NO_SUFFIX_URL_LOADER_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "mavel_base/http/http_client.h"

namespace mavel {
namespace audio {

class ZyCFixNoSuffixUrlLoader {
 public:
  struct LoadingRequest {
    int64_t offset = 0;
    int64_t length = 0;
    // The first request of a resource: the type and the length as well.
    bool wants_content_information = false;
  };

  struct LoadingResult {
    // 0, or the HTTP client's code (an HTTP status or a transport error).
    int error = 0;
    std::string error_message;
    // Set for a content-information request.
    std::string content_type;
    bool byte_range_access_supported = false;
    int64_t content_length = -1;
    std::string data;
  };

  using Completion = std::function<void(LoadingResult)>;

  explicit ZyCFixNoSuffixUrlLoader(const std::string& url);
  ZyCFixNoSuffixUrlLoader(const ZyCFixNoSuffixUrlLoader&) = delete;
  ZyCFixNoSuffixUrlLoader& operator=(const ZyCFixNoSuffixUrlLoader&) = delete;
  ~ZyCFixNoSuffixUrlLoader();

  const std::string& url() const { return url_; }

  // Starts the range request; false (and no completion) without a url.
  bool ShouldWaitForLoadingOfRequestedResource(const LoadingRequest& request,
                                               Completion completion);
  // The same, waiting for the result on the calling thread (never the
  // client's delivery thread).
  LoadingResult Load(const LoadingRequest& request);

  // "bytes=A-B" for `request`.
  static std::string RangeHeaderFor(const LoadingRequest& request);
  // The type name of the source: from an audio or video MIME type the
  // reader knows, else "m4a" when the head bytes are text holding "M4A",
  // else "mp3". The names are the reader's input-format names.
  static std::string ProbeAudioTypeWithHeadData(const std::string& head,
                                                const std::string& mime_type);
  // The total after the last "/" of a Content-Range value; -1 when none.
  static int64_t ContentLengthFromContentRange(const std::string& value);

 private:
  const std::string url_;
  std::unique_ptr<HttpClient> client_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_ZYC_FIX_NO_SUFFIX_URL_LOADER_H_
