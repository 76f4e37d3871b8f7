#include "video/mac/Capture/ScreenShare/zyc_media_stream_ipc_tunnel_server.h"

#include <utility>

#include "mavel_base/core/pts.h"
#include "shims/corefoundation/cf_date.h"

namespace mavel {

ZyCMediaStreamIPCTunnelServer::ZyCMediaStreamIPCTunnelServer(
    const std::string& appGroup,
    ZyCMediaStreamIPCTunnelServerDelegate* delegate,
    const ZyCIPCTunnelTransport::Settings& settings)
    : delegate_(delegate),
      transport_(ZyCIPCTunnelEndPoint::initWithAppGroup(appGroup),
                 this,
                 settings) {}

ZyCMediaStreamIPCTunnelServer::~ZyCMediaStreamIPCTunnelServer() = default;

void ZyCMediaStreamIPCTunnelServer::startListen() {
  transport_.accept();
  // The extension connects as soon as it hears that the app listens: the
  // socket must be bound before that is announced.
  transport_.Flush();
  is_accept_ = true;
}

void ZyCMediaStreamIPCTunnelServer::sendSamplePacketWithCmd(uint32_t type) {
  replayKit::BarePacket packet;
  packet.type = type;
  transport_.sendBuffer(replayKit::SerializeIPCTunnelPacket(packet));
}

void ZyCMediaStreamIPCTunnelServer::requestIFrame() {
  sendSamplePacketWithCmd(replayKit::kIPCTunnelPacketTypeRequestIFrame);
}

void ZyCMediaStreamIPCTunnelServer::pause() {
  sendSamplePacketWithCmd(replayKit::kIPCTunnelPacketTypePause);
}

void ZyCMediaStreamIPCTunnelServer::resume() {
  sendSamplePacketWithCmd(replayKit::kIPCTunnelPacketTypeResume);
}

void ZyCMediaStreamIPCTunnelServer::stop() {
  sendSamplePacketWithCmd(replayKit::kIPCTunnelPacketTypeStop);
  is_accept_ = false;
}

// static
int64_t ZyCMediaStreamIPCTunnelServer::ClockOffset() {
  const double absolute_ms = zy_shim::CFAbsoluteTimeGetCurrent() * 1000.0;
  return static_cast<int64_t>(static_cast<double>(PTS::NowMs()) - absolute_ms);
}

void ZyCMediaStreamIPCTunnelServer::sendTime() {
  replayKit::TimeNotifyTypeHeader header;
  header.offset = ClockOffset();
  transport_.sendBuffer(
      replayKit::SerializeIPCTunnelPacket(replayKit::MakeIPCTunnelPacket(
          replayKit::kIPCTunnelPacketTypeTimeNotify, header)));
}

void ZyCMediaStreamIPCTunnelServer::updateEncoderParams(
    replayKit::EncodeParamsTypeHeader params) {
  transport_.sendBuffer(
      replayKit::SerializeIPCTunnelPacket(replayKit::MakeIPCTunnelPacket(
          replayKit::kIPCTunnelPacketTypeEncodeParams, params)));
}

void ZyCMediaStreamIPCTunnelServer::onAccept() {
  if (!delegate_)
    return;
  delegate_->onConnected();
  sendTime();
}

void ZyCMediaStreamIPCTunnelServer::onDisconnect() {
  if (delegate_)
    delegate_->onDisconnected();
}

void ZyCMediaStreamIPCTunnelServer::onReceivePacket(
    uint32_t type,
    const std::vector<uint8_t>* data) {
  if (!delegate_ || !data)
    return;
  if (type == replayKit::kIPCTunnelPacketTypeVideo) {
    auto packet =
        replayKit::DeserializeIPCTunnelPacket<replayKit::VideoTypeHeader>(
            type, data->data(), data->size());
    if (packet) {
      delegate_->onReceiveVideoPacket(
          std::make_unique<replayKit::VideoPacket>(std::move(*packet)));
    }
  } else if (type == replayKit::kIPCTunnelPacketTypeAudio) {
    auto packet =
        replayKit::DeserializeIPCTunnelPacket<replayKit::AudioTypeHeader>(
            type, data->data(), data->size());
    if (packet) {
      delegate_->onReceiveAudioPacket(
          std::make_unique<replayKit::AudioPacket>(std::move(*packet)));
    }
  }
  // Other types are not the app's.
}

}  // namespace mavel
