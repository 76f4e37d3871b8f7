// HttpsMixedTranscodingHandler: sends the cloud-mixing start and stop
// requests as JSON over HTTPS to the mixing service, retries them, reads
// the service's answer and reports one result per request to its client.
//
// Owned by the mixing manager, which is also its client. The public
// operations may be called on any sequence; they post to the handler's own
// thread "Vexa_HttpsMixingThread", where all state lives (no lock). The
// client is called on that thread.
#ifndef VEXA_MIXED_TRANSCODING_HTTPS_MIXED_TRANSCODING_HANDLER_H_
#define VEXA_MIXED_TRANSCODING_HTTPS_MIXED_TRANSCODING_HANDLER_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/optional.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "base/values.h"
#include "mavel_base/http/http_client.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/mixed_transcoding/mixed_transcoding_config.h"

namespace vexa {

class HttpsMixedTranscodingHandler {
 public:
  struct RequestInfo {
    std::string base_address;
    std::string path;
    std::string body;
    bool is_start = true;
    bool is_single_input = true;
    std::string output_stream_id;
    int32_t retry_count = 0;
  };

  class Client {
   public:
    virtual void OnHttpsMixedTranscodingResponse(
        const RequestInfo& request,
        MixedTranscodingErrorCode code,
        const std::string& message) = 0;

   protected:
    virtual ~Client() = default;
  };

  // Where the mixing service is. Neither address nor suffix has a built-in
  // value; without an https:// base address nothing is sent.
  struct Settings {
    std::string base_address;
    std::string domain_suffix;
    // The unit of the retry delay table (tests shorten it).
    mav_base::TimeDelta retry_unit = mav_base::TimeDelta::FromSeconds(1);
    // The HTTP client's settings (tests shorten the time-outs).
    mavel::HttpClient::Config http_config;
  };

  static constexpr int kMaxRetryCount = 10;

  HttpsMixedTranscodingHandler(Client* client,
                               scoped_refptr<mavel::OnlineLogger> logger,
                               const Settings& settings);
  HttpsMixedTranscodingHandler(const HttpsMixedTranscodingHandler&) = delete;
  HttpsMixedTranscodingHandler& operator=(
      const HttpsMixedTranscodingHandler&) = delete;
  virtual ~HttpsMixedTranscodingHandler();

  virtual std::string ToString() const;

  void SetUserInfo(const MixedTranscodingUserInfo& info);
  void SetHighVideoCdnStreamId(const std::string& id);
  void SetAuxVideoCdnStreamId(const std::string& id);
  void StartMixedTranscoding(const MixedTranscodingConfig& config,
                             const std::string& session_id);
  void StopMixedTranscoding();

  // Helpers of the request, public for the tests.
  // "%XX" for every byte but the RFC 3986 unreserved ones.
  static std::string PercentEncode(const std::string& text);
  // Empty text on failure; `error` gets "Params invalid" or
  // "MixedUsersArray invalid".
  static bool CheckAndReviseMixedConfig(MixedTranscodingConfig* config,
                                        std::string* error);
  static std::string GetDefaultStreamId(uint32_t biz_id,
                                        const std::string& room_id,
                                        const std::string& user_id,
                                        uint32_t stream_type);
  static uint32_t GetMixedUserInputType(const MixedUserConfig& user);

 private:
  void Init();
  void Clean();
  void DoSetUserInfo(const MixedTranscodingUserInfo& info);
  void DoSetCdnId(bool main, const std::string& id);
  void DoStartMixedTranscoding(const MixedTranscodingConfig& config,
                               const std::string& session_id);
  void DoStopMixedTranscoding();
  void SendRequest(RequestInfo info);
  void OnResponse(mavel::HttpClient::State state,
                  const mavel::HttpClient::Request& request,
                  std::unique_ptr<mavel::HttpClient::Response> response);
  void HandleResponse(mavel::HttpClient::State state,
                      int64_t request_id,
                      int32_t status,
                      std::string body);
  void HandleResult(const mav_base::Optional<mav_base::Value>& answer,
                    bool body_missing,
                    const RequestInfo& info);
  void Report(const RequestInfo& info,
              MixedTranscodingErrorCode code,
              const std::string& message);

  std::string GetServerPath() const;
  std::string GetOutputContent(mav_base::Value* body,
                               const std::string& stream_id,
                               bool is_start);
  std::string GenerateStartMixingPostContent(const std::string& session_id,
                                             std::string* output_stream_id);
  std::string GetMixSei() const;
  std::string GetStreamIdFromUser(uint32_t biz_id,
                                  const std::string& room_id,
                                  const std::string& user_id,
                                  uint32_t stream_type,
                                  const std::string& input_stream) const;
  int64_t GetNextEventId();

  Client* const client_;
  const scoped_refptr<mavel::OnlineLogger> logger_;
  const Settings settings_;

  // On the thread.
  MixedTranscodingUserInfo user_info_;
  MixedTranscodingConfig config_;
  std::string main_cdn_id_;
  std::string sub_cdn_id_;
  std::unique_ptr<mavel::HttpClient> http_client_;
  int64_t event_id_ = 0;
  std::string output_stream_id_;
  std::map<int64_t, RequestInfo> pending_;

  mav_base::Thread thread_;
  scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner_;
};

}  // namespace vexa

#endif  // VEXA_MIXED_TRANSCODING_HTTPS_MIXED_TRANSCODING_HANDLER_H_
