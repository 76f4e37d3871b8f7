// kora-probe pipeline-fanout: drives the room pipeline's client fan-out
// from a script on standard input. Clients are named by letters; events are
// posted to the main dispatch queue bound to the wrapper, as the pipeline
// posts them, and the queue is drained after each line (not after a line
// ending in " &"). Each call a client receives prints one line
// "cb C NAME arg=value ...".
#include <stdio.h>

#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/location.h"
#include "base/strings/string_number_conversions.h"
#include "mavel_base/core/platform_dispatcher.h"
#include "sdk/vexa/pipeline_client_wrapper.h"
#include "shims/dispatch/dispatch.h"
#include "tools/kora-probe/room_pipeline/pipeline_printing_client.h"
#include "tools/kora-probe/room_pipeline/room_pipeline_commands.h"
#include "tools/kora-probe/udt_probe_util.h"

namespace kora_probe {

namespace {

using mavel::CopyOnWriteBuffer;
using mavel::vexa::PipelineClient;
using mavel::vexa::PipelineClientWrapper;
namespace internal = mavel::vexa::internal;
namespace manager = mavel::manager;
using ZyMavelError = PipelineClient::ZyMavelError;
using ZyMavelWarning = PipelineClient::ZyMavelWarning;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator))
    parts.push_back(part);
  if (!text.empty() && text.back() == separator)
    parts.push_back(std::string());
  return parts;
}

// ---- Values as the script writes them. ----

bool Parse(const std::string& token, int64_t* out) {
  return mav_base::StringToInt64(token, out);
}
// A decimal number in the range of T.
template <typename T>
bool ParseNumber(const std::string& token, T* out) {
  int64_t n = 0;
  if (!mav_base::StringToInt64(token, &n) ||
      n < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
      (n > 0 && static_cast<uint64_t>(n) >
                    static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
    return false;
  }
  *out = static_cast<T>(n);
  return true;
}
bool Parse(const std::string& token, int* out) {
  return ParseNumber(token, out);
}
bool Parse(const std::string& token, uint32_t* out) {
  return ParseNumber(token, out);
}
bool Parse(const std::string& token, unsigned char* out) {
  return ParseNumber(token, out);
}
bool Parse(const std::string& token, bool* out) {
  if (token == "1" || token == "true") {
    *out = true;
    return true;
  }
  if (token == "0" || token == "false") {
    *out = false;
    return true;
  }
  return false;
}
// "" stands for the empty text.
bool Parse(const std::string& token, std::string* out) {
  *out = token == "\"\"" ? std::string() : token;
  return true;
}
template <typename E>
requires std::is_enum_v<E>
bool Parse(const std::string& token, E* out) {
  int32_t n = 0;
  if (!ParseNumber(token, &n))
    return false;
  *out = static_cast<E>(n);
  return true;
}
bool Parse(const std::string& token, mav_base::Value* out) {
  mav_base::Optional<mav_base::Value> value = mav_base::JSONReader::Read(token);
  if (!value.has_value())
    return false;
  *out = std::move(value.value());
  return true;
}
// Hex bytes.
bool Parse(const std::string& token, CopyOnWriteBuffer* out) {
  std::string bytes;
  if (token != "\"\"" && !DecodeHexText(token, &bytes))
    return false;
  *out = CopyOnWriteBuffer(bytes);
  return true;
}
// "USER:QUALITY" (an empty user: the local one).
bool Parse(const std::string& token, internal::VexaQualityInfo* out) {
  const size_t colon = token.rfind(':');
  if (colon == std::string::npos)
    return false;
  out->user_id = token.substr(0, colon);
  return ParseNumber(token.substr(colon + 1), &out->quality);
}
bool Parse(const std::string& token, ::vexa::VexaQualityInfo* out) {
  internal::VexaQualityInfo info;
  if (!Parse(token, &info))
    return false;
  out->user_id = info.user_id;
  out->quality = static_cast<uint32_t>(info.quality);
  return true;
}
// "USER:VOLUME".
bool Parse(const std::string& token, internal::VexaVolumeInfo* out) {
  const size_t colon = token.rfind(':');
  if (colon == std::string::npos)
    return false;
  out->user_id = token.substr(0, colon);
  return ParseNumber(token.substr(colon + 1), &out->volume);
}
// "IP:RTT:QUALITY".
bool Parse(const std::string& token, ::vexa::SpeedInfo* out) {
  std::vector<std::string> parts = Split(token, ':');
  if (parts.size() != 3)
    return false;
  out->ip = parts[0];
  out->success = true;
  return ParseNumber(parts[1], &out->rtt) &&
         ParseNumber(parts[2], &out->quality);
}
// "name:value,..." of the report's numbers.
bool Parse(const std::string& token, internal::VexaStatistics* out) {
  if (token == "\"\"")
    return true;
  for (const std::string& item : Split(token, ',')) {
    std::vector<std::string> kv = Split(item, ':');
    if (kv.size() != 2)
      return false;
    int64_t n = 0;
    if (!Parse(kv[1], &n) || n < 0)
      return false;
    const std::string& k = kv[0];
    if (k == "up_loss")
      out->up_loss = static_cast<uint32_t>(n);
    else if (k == "down_loss")
      out->down_loss = static_cast<uint32_t>(n);
    else if (k == "app_cpu")
      out->app_cpu = static_cast<uint32_t>(n);
    else if (k == "system_cpu")
      out->system_cpu = static_cast<uint32_t>(n);
    else if (k == "rtt")
      out->rtt = static_cast<uint32_t>(n);
    else if (k == "gateway_rtt")
      out->gateway_rtt = static_cast<uint32_t>(n);
    else if (k == "received_bytes")
      out->received_bytes = static_cast<uint64_t>(n);
    else if (k == "sent_bytes")
      out->sent_bytes = static_cast<uint64_t>(n);
    else
      return false;
  }
  return true;
}
template <typename T>
bool Parse(const std::string& token, std::vector<T>* out) {
  out->clear();
  if (token == "\"\"")
    return true;
  for (const std::string& item : Split(token, ',')) {
    T value;
    if (!Parse(item, &value))
      return false;
    out->push_back(std::move(value));
  }
  return true;
}

// A printing client that may remove itself in its next call.
class PrintingClient : public PrintingPipelineClient {
 public:
  PrintingClient(const std::string& name, PipelineClientWrapper* wrapper)
      : PrintingPipelineClient("cb " + name + " "), wrapper_(wrapper) {}

  void set_self(std::weak_ptr<PipelineClient> self) { self_ = std::move(self); }
  void RemoveInNextCall() { remove_in_next_call_ = true; }

 private:
  void Emit(const std::string& line) override {
    PrintingPipelineClient::Emit(line);
    if (remove_in_next_call_) {
      remove_in_next_call_ = false;
      wrapper_->RemoveClient(self_);
    }
  }

  PipelineClientWrapper* const wrapper_;
  std::weak_ptr<PipelineClient> self_;
  bool remove_in_next_call_ = false;
};

class FanoutScript {
 public:
  FanoutScript()
      : wrapper_(std::make_shared<PipelineClientWrapper>()),
        dispatcher_(mavel::PlatformDispatcher::Create()) {}

  // False for a line it does not understand.
  bool Run(const std::vector<std::string>& words) {
    const std::string& op = words[0];
    if (op == "count" && words.size() == 1) {
      size_t live = 0;
      size_t entries = 0;
      wrapper_->GetClientCounts(&live, &entries);
      printf("clients live=%zu entries=%zu\n", live, entries);
      return true;
    }
    if (words.size() < 2)
      return false;
    const std::string& name = words[1];
    if (op == "post")
      return PostEvent(
          name, std::vector<std::string>(words.begin() + 2, words.end()));
    if (words.size() != 2)
      return false;
    if (op == "add") {
      std::shared_ptr<PrintingClient>& client = clients_[name];
      if (!client) {
        client = std::make_shared<PrintingClient>(name, wrapper_.get());
        client->set_self(client);
      }
      wrapper_->AddClient(client);
      return true;
    }
    auto it = clients_.find(name);
    if (it == clients_.end())
      return false;
    if (op == "remove") {
      wrapper_->RemoveClient(it->second);
    } else if (op == "release") {
      clients_.erase(it);
    } else if (op == "self-remove") {
      it->second->RemoveInNextCall();
    } else {
      return false;
    }
    return true;
  }

  void Drain() {
    while (zy_shim::DispatchMainQueueDrain() > 0) {
    }
  }

 private:
  void Post(mav_base::OnceCallback<void()> task) {
    dispatcher_->DispatchAsync(FROM_HERE, std::move(task));
  }

  bool PostEvent(const std::string& name,
                 const std::vector<std::string>& args) {
    const std::shared_ptr<PipelineClientWrapper>& wrapper = wrapper_;
    // The list forms the pipeline posts.
    if ((name == "OnUserEnter" || name == "OnUserExit") && args.size() == 1) {
      std::vector<std::string> users;
      if (!Parse(args[0], &users))
        return false;
      const bool enter = name == "OnUserEnter";
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, bool enter,
             const std::vector<std::string>& users) {
            if (enter)
              w->OnUserEnter(users);
            else
              w->OnUserExit(users);
          },
          wrapper, enter, std::move(users)));
      return true;
    }
    if (name == "OnNetworkQuality" && args.size() == 1) {
      std::vector<::vexa::VexaQualityInfo> qualities;
      if (!Parse(args[0], &qualities))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w,
             const std::vector<::vexa::VexaQualityInfo>& qualities) {
            w->OnNetworkQuality(qualities);
          },
          wrapper, std::move(qualities)));
      return true;
    }
    if (name == "OnEnterRoom" && args.size() == 2) {
      int a0{};
      std::string a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, int a0,
             const std::string& a1) { w->OnEnterRoom(a0, a1); },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnExitRoom" && args.size() == 2) {
      int a0{};
      std::string a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, int a0,
             const std::string& a1) { w->OnExitRoom(a0, a1); },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnSwitchRoom" && args.size() == 2) {
      ZyMavelError a0{};
      std::string a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, ZyMavelError a0,
             const std::string& a1) { w->OnSwitchRoom(a0, a1); },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnSwitchRole" && args.size() == 2) {
      ZyMavelError a0{};
      std::string a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, ZyMavelError a0,
             const std::string& a1) { w->OnSwitchRole(a0, a1); },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnError" && args.size() == 2) {
      ZyMavelError a0{};
      std::string a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, ZyMavelError a0,
             const std::string& a1) { w->OnError(a0, a1); },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnWarning" && args.size() == 3) {
      ZyMavelWarning a0{};
      std::string a1{};
      mav_base::Value a2{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1) ||
          !Parse(args[2], &a2))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, ZyMavelWarning a0,
             const std::string& a1,
             const mav_base::Value& a2) { w->OnWarning(a0, a1, a2); },
          wrapper, std::move(a0), std::move(a1), std::move(a2)));
      return true;
    }
    if (name == "OnUserOnline" && args.size() == 1) {
      std::string a0{};
      if (false || !Parse(args[0], &a0))
        return false;
      Post(
          mav_base::BindOnce([](std::shared_ptr<PipelineClientWrapper> w,
                                const std::string& a0) { w->OnUserOnline(a0); },
                             wrapper, std::move(a0)));
      return true;
    }
    if (name == "OnUserOffline" && args.size() == 2) {
      std::string a0{};
      uint32_t a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, const std::string& a0,
             uint32_t a1) { w->OnUserOffline(a0, a1); },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnUserVideoAvailable" && args.size() == 3) {
      std::string a0{};
      internal::VexaVideoStreamType a1{};
      bool a2{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1) ||
          !Parse(args[2], &a2))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, const std::string& a0,
             const internal::VexaVideoStreamType& a1,
             bool a2) { w->OnUserVideoAvailable(a0, a1, a2); },
          wrapper, std::move(a0), std::move(a1), std::move(a2)));
      return true;
    }
    if (name == "OnUserAudioAvailable" && args.size() == 2) {
      std::string a0{};
      bool a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, const std::string& a0,
             bool a1) { w->OnUserAudioAvailable(a0, a1); },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnConnectOtherRoom" && args.size() == 4) {
      std::string a0{};
      std::string a1{};
      ZyMavelError a2{};
      std::string a3{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1) ||
          !Parse(args[2], &a2) || !Parse(args[3], &a3))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, const std::string& a0,
             const std::string& a1, ZyMavelError a2,
             const std::string& a3) { w->OnConnectOtherRoom(a0, a1, a2, a3); },
          wrapper, std::move(a0), std::move(a1), std::move(a2), std::move(a3)));
      return true;
    }
    if (name == "OnDisconnectOtherRoom" && args.size() == 2) {
      ZyMavelError a0{};
      std::string a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, ZyMavelError a0,
             const std::string& a1) { w->OnDisconnectOtherRoom(a0, a1); },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnStartPublishing" && args.size() == 2) {
      ZyMavelError a0{};
      std::string a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, ZyMavelError a0,
             const std::string& a1) { w->OnStartPublishing(a0, a1); },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnStopPublishing" && args.size() == 2) {
      ZyMavelError a0{};
      std::string a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, ZyMavelError a0,
             const std::string& a1) { w->OnStopPublishing(a0, a1); },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnStartPublishCDNStream" && args.size() == 2) {
      ZyMavelError a0{};
      std::string a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, ZyMavelError a0,
             const std::string& a1) { w->OnStartPublishCDNStream(a0, a1); },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnStopPublishCDNStream" && args.size() == 2) {
      ZyMavelError a0{};
      std::string a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, ZyMavelError a0,
             const std::string& a1) { w->OnStopPublishCDNStream(a0, a1); },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnSetMixTranscodingConfig" && args.size() == 2) {
      ZyMavelError a0{};
      std::string a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, ZyMavelError a0,
             const std::string& a1) { w->OnSetMixTranscodingConfig(a0, a1); },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnFirstAudioFrame" && args.size() == 1) {
      std::string a0{};
      if (false || !Parse(args[0], &a0))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, const std::string& a0) {
            w->OnFirstAudioFrame(a0);
          },
          wrapper, std::move(a0)));
      return true;
    }
    if (name == "OnCaptureFirstLocalAudioFrame" && args.size() == 0) {
      if (false)
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w) {
            w->OnCaptureFirstLocalAudioFrame();
          },
          wrapper));
      return true;
    }
    if (name == "OnSendFirstLocalAudioFrame" && args.size() == 0) {
      if (false)
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w) {
            w->OnSendFirstLocalAudioFrame();
          },
          wrapper));
      return true;
    }
    if (name == "OnFirstVideoFrame" && args.size() == 4) {
      std::string a0{};
      internal::VexaVideoStreamType a1{};
      uint32_t a2{};
      uint32_t a3{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1) ||
          !Parse(args[2], &a2) || !Parse(args[3], &a3))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, const std::string& a0,
             const internal::VexaVideoStreamType& a1, uint32_t a2,
             uint32_t a3) { w->OnFirstVideoFrame(a0, a1, a2, a3); },
          wrapper, std::move(a0), std::move(a1), std::move(a2), std::move(a3)));
      return true;
    }
    if (name == "OnCaptureFirstLocalVideoFrame" && args.size() == 1) {
      internal::VexaVideoStreamType a0{};
      if (false || !Parse(args[0], &a0))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w,
             const internal::VexaVideoStreamType& a0) {
            w->OnCaptureFirstLocalVideoFrame(a0);
          },
          wrapper, std::move(a0)));
      return true;
    }
    if (name == "OnSendFirstLocalVideoFrame" && args.size() == 1) {
      internal::VexaVideoStreamType a0{};
      if (false || !Parse(args[0], &a0))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w,
             const internal::VexaVideoStreamType& a0) {
            w->OnSendFirstLocalVideoFrame(a0);
          },
          wrapper, std::move(a0)));
      return true;
    }
    if (name == "OnConnectionLost" && args.size() == 0) {
      if (false)
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w) {
            w->OnConnectionLost();
          },
          wrapper));
      return true;
    }
    if (name == "OnTryToReconnect" && args.size() == 0) {
      if (false)
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w) {
            w->OnTryToReconnect();
          },
          wrapper));
      return true;
    }
    if (name == "OnConnectionRecovery" && args.size() == 0) {
      if (false)
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w) {
            w->OnConnectionRecovery();
          },
          wrapper));
      return true;
    }
    if (name == "OnCameraDidReady" && args.size() == 0) {
      if (false)
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w) {
            w->OnCameraDidReady();
          },
          wrapper));
      return true;
    }
    if (name == "OnScreenCaptureStarted" && args.size() == 0) {
      if (false)
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w) {
            w->OnScreenCaptureStarted();
          },
          wrapper));
      return true;
    }
    if (name == "OnScreenCaptureStopped" && args.size() == 1) {
      int a0{};
      if (false || !Parse(args[0], &a0))
        return false;
      Post(mav_base::BindOnce([](std::shared_ptr<PipelineClientWrapper> w,
                                 int a0) { w->OnScreenCaptureStopped(a0); },
                              wrapper, std::move(a0)));
      return true;
    }
    if (name == "OnScreenCapturePaused" && args.size() == 1) {
      int a0{};
      if (false || !Parse(args[0], &a0))
        return false;
      Post(mav_base::BindOnce([](std::shared_ptr<PipelineClientWrapper> w,
                                 int a0) { w->OnScreenCapturePaused(a0); },
                              wrapper, std::move(a0)));
      return true;
    }
    if (name == "OnScreenCaptureResumed" && args.size() == 1) {
      int a0{};
      if (false || !Parse(args[0], &a0))
        return false;
      Post(mav_base::BindOnce([](std::shared_ptr<PipelineClientWrapper> w,
                                 int a0) { w->OnScreenCaptureResumed(a0); },
                              wrapper, std::move(a0)));
      return true;
    }
    if (name == "OnScreenCaptureCovered" && args.size() == 0) {
      if (false)
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w) {
            w->OnScreenCaptureCovered();
          },
          wrapper));
      return true;
    }
    if (name == "OnMicDidReady" && args.size() == 0) {
      if (false)
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w) { w->OnMicDidReady(); },
          wrapper));
      return true;
    }
    if (name == "OnCameraDeviceStateChanged" && args.size() == 2) {
      std::string a0{};
      int a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, const std::string& a0,
             int a1) { w->OnCameraDeviceStateChanged(a0, a1); },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnUserVoiceVolume" && args.size() == 2) {
      std::vector<internal::VexaVolumeInfo> a0{};
      uint32_t a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(
          mav_base::BindOnce([](std::shared_ptr<PipelineClientWrapper> w,
                                const std::vector<internal::VexaVolumeInfo>& a0,
                                uint32_t a1) { w->OnUserVoiceVolume(a0, a1); },
                             wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnStatsCollected" && args.size() == 1) {
      internal::VexaStatistics a0{};
      if (false || !Parse(args[0], &a0))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w,
             const internal::VexaStatistics& a0) { w->OnStatsCollected(a0); },
          wrapper, std::move(a0)));
      return true;
    }
    if (name == "OnNetworkQuality" && args.size() == 2) {
      internal::VexaQualityInfo a0{};
      std::vector<internal::VexaQualityInfo> a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w,
             const internal::VexaQualityInfo& a0,
             const std::vector<internal::VexaQualityInfo>& a1) {
            w->OnNetworkQuality(a0, a1);
          },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnAudioRouteChanged" && args.size() == 2) {
      manager::internal::AudioRoute a0{};
      manager::internal::AudioRoute a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w,
             const manager::internal::AudioRoute& a0,
             const manager::internal::AudioRoute& a1) {
            w->OnAudioRouteChanged(a0, a1);
          },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnCustomMessageReceived" && args.size() == 5) {
      std::string a0{};
      uint32_t a1{};
      uint32_t a2{};
      std::string a3{};
      uint32_t a4{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1) ||
          !Parse(args[2], &a2) || !Parse(args[3], &a3) || !Parse(args[4], &a4))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, const std::string& a0,
             uint32_t a1, uint32_t a2, const std::string& a3,
             uint32_t a4) { w->OnCustomMessageReceived(a0, a1, a2, a3, a4); },
          wrapper, std::move(a0), std::move(a1), std::move(a2), std::move(a3),
          std::move(a4)));
      return true;
    }
    if (name == "OnCustomMessageMissed" && args.size() == 4) {
      std::string a0{};
      uint32_t a1{};
      int32_t a2{};
      uint32_t a3{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1) ||
          !Parse(args[2], &a2) || !Parse(args[3], &a3))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, const std::string& a0,
             uint32_t a1, int32_t a2,
             uint32_t a3) { w->OnCustomMessageMissed(a0, a1, a2, a3); },
          wrapper, std::move(a0), std::move(a1), std::move(a2), std::move(a3)));
      return true;
    }
    if (name == "OnSEIMessageReceived" && args.size() == 4) {
      std::string a0{};
      internal::VexaVideoStreamType a1{};
      CopyOnWriteBuffer a2{};
      unsigned char a3{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1) ||
          !Parse(args[2], &a2) || !Parse(args[3], &a3))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, const std::string& a0,
             const internal::VexaVideoStreamType& a1,
             const CopyOnWriteBuffer& a2,
             unsigned char a3) { w->OnSEIMessageReceived(a0, a1, a2, a3); },
          wrapper, std::move(a0), std::move(a1), std::move(a2), std::move(a3)));
      return true;
    }
    if (name == "OnLocalRecordBegin" && args.size() == 2) {
      int32_t a0{};
      std::string a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, int32_t a0,
             const std::string& a1) { w->OnLocalRecordBegin(a0, a1); },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnLocalRecording" && args.size() == 2) {
      int64_t a0{};
      std::string a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, int64_t a0,
             const std::string& a1) { w->OnLocalRecording(a0, a1); },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnLocalRecordComplete" && args.size() == 2) {
      int32_t a0{};
      std::string a1{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, int32_t a0,
             const std::string& a1) { w->OnLocalRecordComplete(a0, a1); },
          wrapper, std::move(a0), std::move(a1)));
      return true;
    }
    if (name == "OnSpeedTest" && args.size() == 3) {
      ::vexa::SpeedInfo a0{};
      uint32_t a1{};
      uint32_t a2{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1) ||
          !Parse(args[2], &a2))
        return false;
      Post(mav_base::BindOnce([](std::shared_ptr<PipelineClientWrapper> w,
                                 const ::vexa::SpeedInfo& a0, uint32_t a1,
                                 uint32_t a2) { w->OnSpeedTest(a0, a1, a2); },
                              wrapper, std::move(a0), std::move(a1),
                              std::move(a2)));
      return true;
    }
    if (name == "OnSpeedTest" && args.size() == 1) {
      ::vexa::SpeedInfo a0{};
      if (false || !Parse(args[0], &a0))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w,
             const ::vexa::SpeedInfo& a0) { w->OnSpeedTest(a0); },
          wrapper, std::move(a0)));
      return true;
    }
    if (name == "OnRemoteVideoStatusUpdate" && args.size() == 4) {
      std::string a0{};
      internal::VexaVideoStreamType a1{};
      internal::VexaAVStatusType a2{};
      internal::VexaAVStatusChangeReason a3{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1) ||
          !Parse(args[2], &a2) || !Parse(args[3], &a3))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, const std::string& a0,
             const internal::VexaVideoStreamType& a1,
             const internal::VexaAVStatusType& a2,
             const internal::VexaAVStatusChangeReason& a3) {
            w->OnRemoteVideoStatusUpdate(a0, a1, a2, a3);
          },
          wrapper, std::move(a0), std::move(a1), std::move(a2), std::move(a3)));
      return true;
    }
    if (name == "OnRemoteAudioStatusUpdate" && args.size() == 3) {
      std::string a0{};
      internal::VexaAVStatusType a1{};
      internal::VexaAVStatusChangeReason a2{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1) ||
          !Parse(args[2], &a2))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, const std::string& a0,
             const internal::VexaAVStatusType& a1,
             const internal::VexaAVStatusChangeReason& a2) {
            w->OnRemoteAudioStatusUpdate(a0, a1, a2);
          },
          wrapper, std::move(a0), std::move(a1), std::move(a2)));
      return true;
    }
    if (name == "OnUserVideoSizeChanged" && args.size() == 4) {
      std::string a0{};
      internal::VexaVideoStreamType a1{};
      uint32_t a2{};
      uint32_t a3{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1) ||
          !Parse(args[2], &a2) || !Parse(args[3], &a3))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, const std::string& a0,
             const internal::VexaVideoStreamType& a1, uint32_t a2,
             uint32_t a3) { w->OnUserVideoSizeChanged(a0, a1, a2, a3); },
          wrapper, std::move(a0), std::move(a1), std::move(a2), std::move(a3)));
      return true;
    }
    if (name == "OnUserEnter" && args.size() == 1) {
      std::string a0{};
      if (false || !Parse(args[0], &a0))
        return false;
      Post(mav_base::BindOnce([](std::shared_ptr<PipelineClientWrapper> w,
                                 const std::string& a0) { w->OnUserEnter(a0); },
                              wrapper, std::move(a0)));
      return true;
    }
    if (name == "OnUserExit" && args.size() == 1) {
      std::string a0{};
      if (false || !Parse(args[0], &a0))
        return false;
      Post(mav_base::BindOnce([](std::shared_ptr<PipelineClientWrapper> w,
                                 const std::string& a0) { w->OnUserExit(a0); },
                              wrapper, std::move(a0)));
      return true;
    }
    if (name == "OnStartPublishMediaStream" && args.size() == 4) {
      std::string a0{};
      ZyMavelError a1{};
      std::string a2{};
      std::string a3{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1) ||
          !Parse(args[2], &a2) || !Parse(args[3], &a3))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, const std::string& a0,
             ZyMavelError a1, const std::string& a2, const std::string& a3) {
            w->OnStartPublishMediaStream(a0, a1, a2, a3);
          },
          wrapper, std::move(a0), std::move(a1), std::move(a2), std::move(a3)));
      return true;
    }
    if (name == "OnUpdatePublishMediaStream" && args.size() == 4) {
      std::string a0{};
      ZyMavelError a1{};
      std::string a2{};
      std::string a3{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1) ||
          !Parse(args[2], &a2) || !Parse(args[3], &a3))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, const std::string& a0,
             ZyMavelError a1, const std::string& a2, const std::string& a3) {
            w->OnUpdatePublishMediaStream(a0, a1, a2, a3);
          },
          wrapper, std::move(a0), std::move(a1), std::move(a2), std::move(a3)));
      return true;
    }
    if (name == "OnStopPublishMediaStream" && args.size() == 4) {
      std::string a0{};
      ZyMavelError a1{};
      std::string a2{};
      std::string a3{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1) ||
          !Parse(args[2], &a2) || !Parse(args[3], &a3))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, const std::string& a0,
             ZyMavelError a1, const std::string& a2, const std::string& a3) {
            w->OnStopPublishMediaStream(a0, a1, a2, a3);
          },
          wrapper, std::move(a0), std::move(a1), std::move(a2), std::move(a3)));
      return true;
    }
    if (name == "OnCdnStreamStateChanged" && args.size() == 5) {
      std::string a0{};
      uint32_t a1{};
      ZyMavelError a2{};
      std::string a3{};
      std::string a4{};
      if (false || !Parse(args[0], &a0) || !Parse(args[1], &a1) ||
          !Parse(args[2], &a2) || !Parse(args[3], &a3) || !Parse(args[4], &a4))
        return false;
      Post(mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> w, const std::string& a0,
             uint32_t a1, ZyMavelError a2, const std::string& a3,
             const std::string& a4) {
            w->OnCdnStreamStateChanged(a0, a1, a2, a3, a4);
          },
          wrapper, std::move(a0), std::move(a1), std::move(a2), std::move(a3),
          std::move(a4)));
      return true;
    }
    return false;
  }

  std::shared_ptr<PipelineClientWrapper> wrapper_;
  scoped_refptr<mavel::PlatformDispatcher> dispatcher_;
  std::map<std::string, std::shared_ptr<PrintingClient>> clients_;
};

}  // namespace

int RunPipelineFanout(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("pipeline-fanout");
  FanoutScript script;
  int result = 0;
  std::istringstream in(ReadStdin());
  std::string line;
  while (std::getline(in, line)) {
    bool hold = false;
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, " &") == 0) {
      hold = true;
      line.resize(line.size() - 2);
    }
    std::vector<std::string> words;
    std::istringstream split(line);
    for (std::string word; split >> word;)
      words.push_back(word);
    if (words.empty())
      continue;
    if (!script.Run(words)) {
      printf("error %s\n", line.c_str());
      result = 1;
    }
    if (!hold)
      script.Drain();
  }
  script.Drain();
  return result;
}

}  // namespace kora_probe
