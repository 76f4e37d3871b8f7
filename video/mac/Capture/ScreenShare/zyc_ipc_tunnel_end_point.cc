#include "video/mac/Capture/ScreenShare/zyc_ipc_tunnel_end_point.h"

#include "shims/foundation/ns_file_manager_container.h"

namespace mavel {

// static
ZyCIPCTunnelEndPoint ZyCIPCTunnelEndPoint::initWithAppGroup(
    const std::string& appGroup) {
  const std::string container =
      zy_shim::containerURLForSecurityApplicationGroupIdentifier(appGroup);
  if (container.empty())
    return initWithPort(kIPCTunnelDefaultPort);
  ZyCIPCTunnelEndPoint end_point;
  end_point.type = kTypeUnix;
  end_point.url = container + "/" + kIPCTunnelSocketFileName;
  return end_point;
}

// static
ZyCIPCTunnelEndPoint ZyCIPCTunnelEndPoint::initWithPort(int64_t port) {
  ZyCIPCTunnelEndPoint end_point;
  end_point.type = kTypeTcp;
  end_point.host = kIPCTunnelHost;
  end_point.port = port;
  return end_point;
}

}  // namespace mavel
