// The tunnel's packets moved beside the rest of screen sharing.
#ifndef VIDEO_MAC_CAPTURE_IPC_TUNNEL_PACKET_H_
#define VIDEO_MAC_CAPTURE_IPC_TUNNEL_PACKET_H_

#include "video/mac/Capture/ScreenShare/ipc_tunnel_packet.h"

#endif  // VIDEO_MAC_CAPTURE_IPC_TUNNEL_PACKET_H_
