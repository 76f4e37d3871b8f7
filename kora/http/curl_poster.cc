/*
 * Sends one POST at a time over a libcurl easy handle that the object owns and collects the answer
 * in memory up to a limit. Post resets the handle, sets the options again, runs the transfer on
 * the calling thread and turns the outcome into a result struct. WriteCallback fills a string on
 * Post's stack while the transfer runs, so the pointers given to libcurl must last until perform
 * returns.
 */
#include "kora/http/curl_poster.h"

#include <curl/curl.h>

namespace kora {

namespace {

struct Answer {
  std::string* body;
  size_t limit;
};

}  // namespace

CurlPoster::CurlPoster() {
  // Without global initialisation no handle is made; it stays null and Post answers
  // CURLE_FAILED_INIT.
  if (global_.ok())
    handle_ = curl_easy_init();
}

CurlPoster::~CurlPoster() {
  // The destructor body runs before the members are destroyed, so the handle is cleaned up while
  // global_ still holds libcurl.
  if (handle_)
    curl_easy_cleanup(static_cast<CURL*>(handle_));
}

size_t CurlPoster::WriteCallback(char* data,
                                 size_t size,
                                 size_t count,
                                 void* answer) {
  Answer* a = static_cast<Answer*>(answer);
  const size_t bytes = size * count;
  // Subtracting cannot underflow, as the body never grows past the limit. With a limit of 1000 and
  // 900 bytes held, a block of 200 exceeds the remaining 100 and is refused whole.
  if (bytes > a->limit - a->body->size())
    return 0;  // libcurl ends the transfer with a write error.
  a->body->append(data, bytes);
  return bytes;
}

CurlPostResult CurlPoster::Post(const std::string& url,
                                const std::vector<std::string>& headers,
                                const std::string& body,
                                const CurlPostOptions& options) {
  CurlPostResult result;
  if (!handle_) {
    result.curl_code = CURLE_FAILED_INIT;
    result.error = curl_easy_strerror(CURLE_FAILED_INIT);
    return result;
  }
  CURL* curl = static_cast<CURL*>(handle_);
  // Clears the previous post's options but keeps live connections, so the next transfer can reuse
  // one.
  curl_easy_reset(curl);

  curl_slist* list = nullptr;
  for (const std::string& line : headers) {
    if (!line.empty())
      list = curl_slist_append(list, line.c_str());
  }
  std::string answer_body;
  Answer answer{&answer_body, options.max_answer_bytes};

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  // The explicit size lets the body contain zero bytes. CURLOPT_POSTFIELDS does not copy, so
  // `body` must stay unchanged until perform returns.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlPoster::WriteCallback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options.connect_timeout_ms));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(options.transfer_timeout_ms));
  if (!options.ca_bundle.empty())
    curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_bundle.c_str());
  if (options.cookie_engine)
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");

  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(list);
  // The handle keeps no pointer into this call's data past here.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);

  result.curl_code = code;
  // Whatever part of the answer had arrived is dropped on failure. A completed 404 or 500 is not a
  // failure here: ok is true and http_status tells.
  if (code != CURLE_OK) {
    result.error = curl_easy_strerror(code);
    return result;
  }
  result.ok = true;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.http_status);
  result.body = std::move(answer_body);
  return result;
}

}  // namespace kora
