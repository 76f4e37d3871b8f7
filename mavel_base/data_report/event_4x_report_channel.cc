/*
 * Forwards packets and settings from static functions to one lazily built impl, whose HTTPS
 * channel does the queueing and sending. The forwarding calls find the impl through GetImpl, where
 * a test override wins over the process's own. Answers travel the other way: the channel calls
 * HandleResponse, which turns the server's tuning keys into channel settings and the report
 * interval. Initialize need not come first, because with no override set the first call that
 * reaches GetImpl builds and starts the channel.
 */
#include "mavel_base/data_report/event_4x_report_channel.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/logging.h"
#include "base/values.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/data_report/https/reliable_report_channel_https.h"

namespace mavel {

namespace {

constexpr int kMaxJsonDepth = 200;

// Says only that Initialize was called: SendPacket and the others can build the channel through
// GetImpl without setting it, and TerminateForTesting leaves it true.
std::atomic<bool> g_initialized{false};
std::atomic<Event4XReportChannelImpl*> g_impl_for_testing{nullptr};

std::unique_ptr<ReliableReportChannel> MakeHttpsChannel(
    ReliableReportChannel::Delegate* delegate) {
  auto channel = std::make_unique<ReliableReportChannelHttps>(
      Event4XReportChannelImpl::kChannelName,
      EnvironmentConfig::GetInstance()->GetEvent4XReportEnvInfo().domain, 443,
      true, true, delegate);
  // Started before the impl's constructor returns, so the first caller of GetImpl gets a channel
  // that already accepts packets.
  channel->Initialize();
  return channel;
}

Event4XReportChannelImpl* GetImpl() {
  Event4XReportChannelImpl* impl =
      g_impl_for_testing.load(std::memory_order_acquire);
  if (impl)
    return impl;
  // A function-local static is built once even when several threads arrive together; a call that
  // finds a test override returns above and does not build it.
  static Event4XReportChannelImpl* instance = new Event4XReportChannelImpl;
  return instance;
}

}  // namespace

Event4XReportChannelImpl::Event4XReportChannelImpl()
    : Event4XReportChannelImpl(mav_base::BindOnce(&MakeHttpsChannel)) {}

Event4XReportChannelImpl::Event4XReportChannelImpl(ChannelMaker maker)
    : channel_(std::move(maker).Run(this)) {}

Event4XReportChannelImpl::~Event4XReportChannelImpl() = default;

int Event4XReportChannelImpl::HandleResponse(
    const char* body,
    unsigned length,
    const std::map<std::string, std::string>* headers) {
  if (!body || length == 0) {
    LOG(ERROR) << "body is empty";
    return static_cast<int>(length);
  }
  const std::string text(body, length);
  mav_base::Optional<mav_base::Value> answer =
      mav_base::JSONReader::Read(text, 0, kMaxJsonDepth);
  if (!answer || !answer->is_dict()) {
    LOG(INFO) << "response_msg is not json";
    return static_cast<int>(length);
  }
  const std::string* errinfo = answer->FindStringKey("bytes_errinfo");
  if (!errinfo || *errinfo != "success") {
    LOG(ERROR) << "response_errinfo is not success, response_msg:" << text;
    return static_cast<int>(length);
  }
  // Yields nothing for a missing key, a non-integer, 0 or a negative number, so the current
  // setting stays as it is and the casts to uint32_t below never see a negative value.
  auto positive = [&answer](const char* key) -> mav_base::Optional<int> {
    mav_base::Optional<int> value = answer->FindIntKey(key);
    if (value && *value > 0)
      return value;
    return mav_base::nullopt;
  };
  if (auto interval = positive("uint32_send_interval"))
    channel_->SetResendInterval(static_cast<uint32_t>(*interval));
  if (auto count = positive("uint32_max_resend_count"))
    channel_->SetMaxResendCount(static_cast<uint32_t>(*count));
  if (auto duration = positive("uint32_report_duration")) {
    // The factor turns the answer's number into milliseconds: 30 is stored as 30000.
    report_interval_ms_.store(static_cast<uint32_t>(*duration) * 1000u,
                              std::memory_order_release);
  }
  return static_cast<int>(length);
}

// static
void Event4XReportChannel::Initialize() {
  GetImpl();
  g_initialized.store(true, std::memory_order_release);
}

// static
bool Event4XReportChannel::IsInitialized() {
  return g_initialized.load(std::memory_order_acquire);
}

// static
void Event4XReportChannel::SendPacket(const char* data,
                                      size_t length,
                                      bool persist,
                                      bool send_now) {
  GetImpl()->channel()->SendPacket(data, length, persist, send_now);
}

// static
void Event4XReportChannel::FlushPacket() {
  GetImpl()->channel()->FlushPacket();
}

// static
uint32_t Event4XReportChannel::GetReportInterval() {
  return GetImpl()->report_interval_ms();
}

// static
void Event4XReportChannel::SetServerDomain(const std::string& url) {
  GetImpl()->channel()->SetServerDomain(url);
}

// static
size_t Event4XReportChannel::GetPendingCount() {
  // The count is not part of the ReliableReportChannel interface, hence the cast; a ChannelMaker
  // may have supplied another type.
  auto* https = dynamic_cast<ReliableReportChannelHttps*>(GetImpl()->channel());
  return https ? https->GetPendingCount() : 0;
}

// static
void Event4XReportChannel::TerminateForTesting() {
  GetImpl()->channel()->Terminate();
}

// static
void Event4XReportChannel::SetImplForTesting(Event4XReportChannelImpl* impl) {
  g_impl_for_testing.store(impl, std::memory_order_release);
}

}  // namespace mavel
