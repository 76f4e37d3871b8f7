/*
 * Runs one blocking RTMP client session so that another thread can end it. Connect builds a
 * session, wraps its socket in a guard, publishes both pointers under the channel lock and then
 * takes the session through its connect steps. Later reads and settings reach the session through
 * a counted call object, and Close frees the session only once that count is zero. Shutdown sets a
 * flag that is not cleared again and wakes what is blocked on the socket or on a name lookup.
 */
#include "sdk/live/common/net/rtmp/rtmp_channel.h"

#include <sys/socket.h>

#include <chrono>
#include <thread>
#include <utility>

#include "base/logging.h"
#include "sdk/live/common/net/rtmp/abortable_tcp_socket.h"

namespace mavel {
namespace live {

#define CHANNEL_LOG(severity) LOG(severity) << ToString() << " "

// Lets another thread end the session's socket: shutting the descriptor
// down makes a blocking read or write return, while the descriptor itself
// is closed only on the thread that uses the socket.
class ShutdownableSocket : public mavel::SyncSocket {
 public:
  explicit ShutdownableSocket(std::unique_ptr<mavel::SyncSocket> inner)
      : inner_(std::move(inner)),
        abortable_(dynamic_cast<AbortableTcpSocket*>(inner_.get())) {}

  // Any thread. A connect in progress is abandoned as well, when the
  // socket can abandon one.
  void Shutdown() {
    // Set before fd_ is looked at. Connect stores fd_ before it reads shut_ again, so whichever
    // thread comes second sees what the other did; in the opposite order both could miss a
    // shutdown during a connect.
    shut_ = true;
    if (abortable_)
      abortable_->Abort();
    std::lock_guard<std::mutex> hold(lock_);
    if (fd_ >= 0)
      ::shutdown(fd_, SHUT_RDWR);
  }

  // SyncSocket:
  void SetTimeout(int connect_ms, int receive_ms, int send_ms) override {
    inner_->SetTimeout(connect_ms, receive_ms, send_ms);
  }
  bool Connect(const char* host, unsigned short port) override {
    if (shut_)
      return false;
    const bool ok = inner_->Connect(host, port);
    {
      std::lock_guard<std::mutex> hold(lock_);
      fd_ = ok ? inner_->GetSocketDescriptor() : -1;
    }
    // Shutdown may have run while fd_ was still -1 and so had no descriptor to end; the fresh
    // connection is then closed here and reported as failed.
    if (ok && shut_) {
      Close();
      return false;
    }
    return ok;
  }
  bool IsConnected() override { return !shut_ && inner_->IsConnected(); }
  void Close() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Cleared before the inner socket closes the descriptor, because the system may reuse the
      // number at once and a late Shutdown would then end an unrelated socket.
      fd_ = -1;
    }
    inner_->Close();
  }
  int Read(char* buffer, int size) override {
    return shut_ ? -1 : inner_->Read(buffer, size);
  }
  int Write(const char* data, int size) override {
    return shut_ ? -1 : inner_->Write(data, size);
  }
  void GetNetSpeedAndBytesInflight(int* speed, int* bytes_in_flight) override {
    inner_->GetNetSpeedAndBytesInflight(speed, bytes_in_flight);
  }
  int GetSocketDescriptor() override { return inner_->GetSocketDescriptor(); }
  void SetNoDelay(bool on) override { inner_->SetNoDelay(on); }
  void GetLastErrorInfo(unsigned long long& a,
                        unsigned int& b,
                        int& error) override {
    inner_->GetLastErrorInfo(a, b, error);
  }

 private:
  // Must stay declared above abortable_, whose initializer reads it.
  std::unique_ptr<mavel::SyncSocket> inner_;
  AbortableTcpSocket* const abortable_;  // inner_, when it is one.
  std::atomic<bool> shut_{false};
  std::mutex lock_;
  int fd_ = -1;  // Guarded by lock_; -1 once closed.
};

// Copies the session pointer and raises calls_ under one lock, so Close either sees the call
// counted or has already taken the pointer away. session() may be null and has to be checked. A
// thread holding a Call must not call Close, which would wait for that same Call.
class RTMPChannel::Call {
 public:
  explicit Call(RTMPChannel* channel) : channel_(channel) {
    std::lock_guard<std::mutex> hold(channel_->lock_);
    session_ = channel_->rtmp_;
    if (session_)
      ++channel_->calls_;
  }
  ~Call() {
    if (!session_)
      return;
    std::lock_guard<std::mutex> hold(channel_->lock_);
    if (--channel_->calls_ == 0)
      channel_->calls_done_.notify_all();
  }
  RTMP* session() const { return session_; }

 private:
  RTMPChannel* const channel_;
  RTMP* session_ = nullptr;
};

void RTMPChannel::PacketDeleter::operator()(RTMPPacket* packet) const {
  ZyC_RTMPPacket_Free(packet);
  delete packet;
}

RTMPChannel::RTMPChannel() = default;

RTMPChannel::~RTMPChannel() {
  Close();
}

// No case gives kErrorNone, and a code outside the list gives kErrorFailed (-1), so a failure for
// which the client recorded no known code still reaches the caller as an error.
RTMPChannel::ErrorCode RTMPChannel::TransformErrorCode(int32_t client_error) {
  switch (client_error) {
    case RTMP_ERROR_CONNECT:
      return kErrorConnect;
    case RTMP_ERROR_HANDSHAKE:
      return kErrorHandshake;
    case RTMP_ERROR_DNS:
      return kErrorDns;
    case RTMP_ERROR_READ:
      return kErrorRead;
    case RTMP_ERROR_WRITE:
      return kErrorWrite;
    case RTMP_ERROR_REFUSED:
      return kErrorRefused;
    case RTMP_ERROR_STREAM_EOF:
      return kErrorStreamEof;
    default:
      return kErrorFailed;
  }
}

// One name lookup that its waiter may give up: the resolver runs on a
// thread of its own, which finishes (and drops the answer) whenever the
// resolver returns, while the waiter leaves at the answer, at its
// time-out or at Abandon.
class RTMPChannel::Lookup {
 public:
  // The thread keeps its own reference and its own copies of resolver and host, so it may finish
  // after the waiter has left. The resolver runs before the lock is taken; otherwise Wait and
  // Abandon would be stuck behind a slow lookup.
  static std::shared_ptr<Lookup> Start(const Resolver& resolver,
                                       const std::string& host) {
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, resolver, host] {
      mavel::AddressResolver::AddressList answer = resolver(host);
      std::lock_guard<std::mutex> hold(lookup->lock_);
      lookup->answer_ = std::move(answer);
      lookup->done_ = true;
      lookup->changed_.notify_all();
    }).detach();
    return lookup;
  }

  // Empty when abandoned or past the time-out.
  mavel::AddressResolver::AddressList Wait(int timeout_ms) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                      [this] { return done_ || abandoned_; });
    if (!done_)
      return {};
    return std::move(answer_);
  }

  void Abandon() {
    std::lock_guard<std::mutex> hold(lock_);
    abandoned_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  bool abandoned_ = false;
  mavel::AddressResolver::AddressList answer_;
};

void RTMPChannel::SetResolverForTesting(Resolver resolver) {
  resolver_ = std::move(resolver);
}

// Takes lock_ itself, so it must be called without it. The wait runs with the lock free, since
// Shutdown needs it to reach lookup_.
mavel::AddressResolver::AddressList RTMPChannel::LookUp(
    const std::string& host) {
  mav_net::IPAddress literal;
  if (literal.AssignFromIPLiteral(host))
    return {literal};
  std::shared_ptr<Lookup> lookup;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Checked under the same lock that stores lookup_: Shutdown either comes first and keeps the
    // lookup from starting, or comes later and finds it to abandon.
    if (shut_)
      return {};
    lookup = Lookup::Start(
        resolver_ ? resolver_ : Resolver([](const std::string& name) {
          return mavel::AddressResolver::Resolve(name);
        }),
        host);
    lookup_ = lookup;
  }
  mavel::AddressResolver::AddressList answer = lookup->Wait(kLookupTimeoutMs);
  std::lock_guard<std::mutex> hold(lock_);
  lookup_ = nullptr;
  return answer;
}

void RTMPChannel::SetSocketForTesting(
    std::unique_ptr<mavel::SyncSocket> socket) {
  test_socket_ = std::move(socket);
}

// Ends an earlier session first, so a channel can be connected again unless Shutdown was called. A
// failure after the session is published leaves it in place until the next Connect, Close or the
// destructor.
RTMPChannel::ErrorCode RTMPChannel::Connect(const Config& config) {
  Close();
  config_ = config;
  std::string url = config.url;
  if (url.empty() || url.size() >= static_cast<size_t>(kZyCRTMPMaxUrlLength)) {
    CHANNEL_LOG(ERROR) << "url length " << url.size()
                       << ", the length range is (0, " << kZyCRTMPMaxUrlLength
                       << ")";
    return kErrorUrlLength;
  }
  // An IPv6 host whose brackets were escaped.
  size_t scheme = url.find("://");
  auto escaped = [&url](size_t at, const char* lower, const char* upper) {
    return url.compare(at, 3, lower) == 0 || url.compare(at, 3, upper) == 0;
  };
  if (scheme != std::string::npos && escaped(scheme + 3, "%5b", "%5B")) {
    size_t slash = url.find('/', scheme + 3);
    size_t close = std::string::npos;
    for (size_t i = scheme + 6; i + 3 <= url.size() && i < slash; ++i) {
      if (escaped(i, "%5d", "%5D"))
        close = i;
    }
    // The closing escape is replaced first, because shortening the text at the front would shift
    // its index. In %5bHOST%5d/live the last %5d before the slash is taken, giving [HOST]/live.
    // Without a closing escape the URL stays as it is.
    if (close != std::string::npos) {
      url.replace(close, 3, "]");
      url.replace(scheme + 3, 3, "[");
    }
  }

  RTMP* r = ZyC_RTMP_Alloc();
  if (!r) {
    CHANNEL_LOG(ERROR) << "RTMP_Alloc failed!";
    return kErrorSetup;
  }
  // kChannelTcp (1) gives 0, kChannelSrt (4) gives 2, and every other value, kChannelQuic (2)
  // among them, gives 1.
  const int socket_type = config.channel_type == kChannelTcp   ? 0
                          : config.channel_type == kChannelSrt ? 2
                                                               : 1;
  ZyC_RTMP_Init(r, socket_type);
  if (test_socket_)
    r->m_sb.socket = std::move(test_socket_);
  // The session owns the guard in place of its socket, so the raw pointer is usable only until the
  // session is freed.
  auto guard = std::make_unique<ShutdownableSocket>(std::move(r->m_sb.socket));
  ShutdownableSocket* guard_ptr = guard.get();
  r->m_sb.socket = std::move(guard);
  CHANNEL_LOG(INFO) << "rtmp init, url is " << url << ". channel type is "
                    << config.channel_type;
  r->m_resolve = [this](const std::string& host) { return LookUp(host); };
  {
    std::lock_guard<std::mutex> hold(lock_);
    rtmp_ = r;
    guard_ = guard_ptr;
    // Shut down before the session existed: it ends before it begins.
    if (shut_)
      guard_ptr->Shutdown();
  }
  Call call(this);
  r->Link.lFlags |= kZyCRTMPLfLive;
  // Whole seconds: 10000 ms gives 10, and 1500 ms gives 1.
  r->Link.timeout = timeout_ms_ / 1000;
  if (!ZyC_RTMP_SetupURL(r, url.c_str(), config.domain_url.c_str())) {
    CHANNEL_LOG(ERROR) << "RTMP_SetupURL failed!";
    return kErrorSetup;
  }
  ZyC_RTMP_SetBufferMS(r, 3600000);
  if (config.publish)
    ZyC_RTMP_EnableWrite(r);
  if (!ZyC_RTMP_Connect(r, nullptr)) {
    RTMPError e = RTMP_GetLastError(r);
    CHANNEL_LOG(ERROR) << "RTMP_Connect failed!, rtmp error code :" << e.code
                       << ". message: " << e.message;
    return TransformErrorCode(e.code);
  }
  if (!ZyC_RTMP_ConnectStream(r, 0)) {
    RTMPError e = RTMP_GetLastError(r);
    CHANNEL_LOG(ERROR) << "RTMP_ConnectStream failed!, rtmp error code :"
                       << e.code << ". message: " << e.message;
    guard_ptr->Shutdown();
    return TransformErrorCode(e.code);
  }
  {
    ConnectStats stats;
    stats.ip = r->m_serverIp;
    stats.port = static_cast<uint16_t>(r->Link.port);
    stats.dns_cost_ms = r->m_dnsEndMs < 0 ? -1 : r->m_dnsCostMs;
    stats.connect_cost_ms = r->m_connectEndMs < 0 ? -1 : r->m_connectCostMs;
    stats.handshake_cost_ms = r->m_handshakeCostMs;
    stats.socket_info = r->m_lastErrorInfo;
    std::lock_guard<std::mutex> hold(lock_);
    stats_ = stats;
  }
  // Set after stats_, so once GetConnectStats sees it, the statistics are those of this connect.
  connected_ = true;
  if (chunk_size_ > 0 && chunk_size_ != kZyCRTMPDefaultChunkSize &&
      !ZyC_RTMP_SetChunkSize(r, chunk_size_)) {
    CHANNEL_LOG(ERROR) << "RTMP_SetChunkSize : Set chunkSize " << chunk_size_
                       << " failed ";
  }
  return kErrorNone;
}

RTMPChannel::PacketPtr RTMPChannel::ReadNextPacket(ErrorCode* err) {
  Call call(this);
  if (!call.session())
    return nullptr;
  if (!connected_ || !ZyC_RTMP_IsConnected(call.session())) {
    // A session the server ended (a stop status closes the socket): what
    // the client recorded last, as for a failed read.
    *err = TransformErrorCode(RTMP_GetLastError(call.session()).code);
    return nullptr;
  }
  PacketPtr packet(new RTMPPacket());
  if (ZyC_RTMP_GetNextMediaPacket(call.session(), packet.get()) > 0) {
    *err = kErrorNone;
    return packet;
  }
  // Later reads then stop at the check above and report the recorded error again, and
  // GetConnectStats returns empty values.
  connected_ = false;
  RTMPError e = RTMP_GetLastError(call.session());
  CHANNEL_LOG(WARNING) << "RTMP get next media pakcet error, code is " << e.code
                       << ". message " << e.message;
  *err = TransformErrorCode(e.code);
  return nullptr;
}

// The size is stored first, so without a connection it waits for the next Connect. The session is
// checked again below, since Close may come in after IsRtmpVaild has returned.
void RTMPChannel::SetChunkSize(int size) {
  chunk_size_ = size;
  if (!IsRtmpVaild())
    return;
  Call call(this);
  if (call.session() && !ZyC_RTMP_SetChunkSize(call.session(), size)) {
    CHANNEL_LOG(ERROR) << "RTMP_SetChunkSize : Set chunkSize " << size
                       << " failed ";
  }
}

// Also takes effect before Connect: the value is kept and the next Connect derives the link
// time-out from it, although the warning is logged.
void RTMPChannel::SetTimeout(int ms) {
  timeout_ms_ = ms;
  Call call(this);
  if (!call.session()) {
    CHANNEL_LOG(WARNING) << "rtmp is nullptr, SetTimeout error";
    return;
  }
  RTMP_SetTimeout(call.session(), ms);
}

RTMPChannel::ConnectStats RTMPChannel::GetConnectStats() {
  // Kept from the connect, so the owner's sequence may ask while the
  // reading thread uses the session.
  if (!connected_)
    return ConnectStats();
  std::lock_guard<std::mutex> hold(lock_);
  return stats_;
}

bool RTMPChannel::IsRtmpVaild() {
  if (!connected_)
    return false;
  Call call(this);
  return call.session() && ZyC_RTMP_IsConnected(call.session());
}

// Leaves freeing the session to Close. The guard is used under lock_ because Close clears guard_
// under that lock before the session goes. The socket's own lock is taken inside this one, not the
// other way round.
void RTMPChannel::Shutdown() {
  connected_ = false;
  std::lock_guard<std::mutex> hold(lock_);
  shut_ = true;
  if (guard_)
    guard_->Shutdown();
  if (lookup_)
    lookup_->Abandon();
}

void RTMPChannel::Close() {
  connected_ = false;
  RTMP* r = nullptr;
  {
    std::unique_lock<std::mutex> hold(lock_);
    if (!rtmp_)
      return;
    if (calls_ > 0) {
      // A call on the reading thread is inside the session: end its
      // socket and let it return before the session goes.
      guard_->Shutdown();
      // The wait gives up lock_, which a returning Call needs to lower the count. Only Shutdown
      // abandons a name lookup, so a Close during one may last until that lookup's time-out of
      // 10000 ms.
      calls_done_.wait(hold, [this] { return calls_ == 0; });
    }
    r = rtmp_;
    rtmp_ = nullptr;
    guard_ = nullptr;
  }
  ZyC_RTMP_Close(r);
  ZyC_RTMP_Free(r);
}

}  // namespace live
}  // namespace mavel
