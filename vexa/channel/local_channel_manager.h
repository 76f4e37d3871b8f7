// LocalChannelManager: the owner of a room session's local media channels.
// It keeps what the QoS strategies read of the session (the latest
// round-trip time of the room connection and the bytes waiting in the
// connection's TCP send cache) and what the channels share: the UDT
// sequence counters and video frame ids of every local stream, and the
// hand-over of finished packets to the transport.
//
// Lives on the engine's main sequence. OnRttUpdated and rtt_ms may be
// called from any thread (an atomic). The channels call SendPacket, the
// sequence counters and NextVideoFrameId from their worker threads: each
// stream's counters and frame ids are used by its channel's thread only,
// and the main sequence advances them only while that channel is stopped.
#ifndef VEXA_CHANNEL_LOCAL_CHANNEL_MANAGER_H_
#define VEXA_CHANNEL_LOCAL_CHANNEL_MANAGER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexa/common/rtt_observer.h"
#include "vexa/common/transport_protocol.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/stream_type.h"
#include "vexa/internal/vexa_init_params.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/udt/udt_packet.h"
#include "vexa/udt/udt_sequence_producer.h"

namespace vexa {

class TransportChannel;

class LocalChannelManager : public RttObserver {
 public:
  LocalChannelManager();
  LocalChannelManager(const LocalChannelManager&) = delete;
  LocalChannelManager& operator=(const LocalChannelManager&) = delete;
  ~LocalChannelManager() override;

  // Bytes waiting in the send cache of the current connection; absent while
  // no transport connection is open.
  virtual std::optional<uint64_t> GetTransportSendCacheSize();

  // RttObserver:
  void OnRttUpdated(int rtt_ms) override;
  // The last round-trip time given to OnRttUpdated (0 before).
  int rtt_ms() const { return rtt_ms_.load(std::memory_order_relaxed); }

  // --- Local channels' side (their worker threads) ---
  // `transport` (not owned) outlives the manager; null sends nothing.
  explicit LocalChannelManager(TransportChannel* transport);

  // Hands the packet's bytes to the transport as a UDT v3 media packet on
  // the current connection.
  virtual void SendPacket(std::unique_ptr<udt::UdtPacket> packet);
  // The next value of the stream's counter: 1 on the first call; 0, with
  // nothing counted, for a type without counters.
  uint32_t NextRawSequence(StreamType type);
  uint32_t NextFecSequence(StreamType type);
  uint32_t NextMixedSequence(StreamType type);
  // Main sequence, while the stream's channel is stopped: moves its three
  // counters on, so that a receiver takes the resumed stream as new.
  void AdvanceSequence(StreamType type);
  // The (frame id, sub id) of the stream's next video frame. A key frame
  // (type 0), or a frame after sub id 255, starts a new frame id (255 wraps
  // to 1: 0 is never used) with sub id 0; any other frame takes the next
  // sub id; a frame id still 0 (a delta frame before any key frame) becomes 1.
  // (0, 0), with nothing counted, for a type without frame ids.
  std::pair<uint8_t, uint8_t> NextVideoFrameId(StreamType type,
                                               int32_t frame_type);

  // What the signal manager tells the local channels of the session. So
  // far each call is kept as "Name(args)" for the callers' tests.
  void SetVexaInitParam(const VexaInitParams& params);
  internal::AbilityOptionsSettings GetAbilityOptions() const;
  void Start();
  void Stop();
  // The local streams stop until the next Start (a scheduled reconnect).
  void Pause();
  void OnConnectionServerChanged(uint32_t channel_id,
                                 TransportProtocol protocol);
  void OnServerConfig(const VexaServerConfig& config);
  void DisableVideoBitrateAdjustByDashAlgorithm(bool disabled);
  const std::vector<std::string>& signal_calls() const { return signal_calls_; }

 private:
  struct FrameId {
    uint8_t frame_id = 0;
    uint8_t sub_id = 0;
  };
  // Null for a type without frame ids.
  FrameId* FrameIdOf(StreamType type);

  std::atomic<int> rtt_ms_{0};

  TransportChannel* const transport_ = nullptr;
  // The transport connection in use.
  std::atomic<uint32_t> connection_id_{0};
  UdtSequenceProducer sequence_producer_;
  // Big, small, sub and custom-data video.
  FrameId frame_ids_[4];
  std::vector<std::string> signal_calls_;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_LOCAL_CHANNEL_MANAGER_H_
