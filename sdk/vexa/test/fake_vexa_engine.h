// FakeVexaEngine: a room engine that only notes what it was asked, for the
// pipeline's tests. Used on the pipeline's runner; the notes are guarded
// because the test thread reads them.
#ifndef SDK_VEXA_TEST_FAKE_VEXA_ENGINE_H_
#define SDK_VEXA_TEST_FAKE_VEXA_ENGINE_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vexa/channel/local_channel_base.h"
#include "vexa/engine/engine.h"
#include "vexa/internal/room_records.h"

namespace mavel {
namespace vexa {

class FakeVexaEngine : public ::vexa::Engine {
 public:
  explicit FakeVexaEngine(::vexa::Engine::Client* client) : client_(client) {}
  ~FakeVexaEngine() override = default;

  ::vexa::Engine::Client* client() const { return client_; }
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<::vexa::KeyPathPoint> points() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return points_;
  }
  std::vector<::vexa::EventReport> reports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }
  std::vector<::vexa::VexaInitParams> joins() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return joins_;
  }

  int JoinRoom(const ::vexa::VexaInitParams& params) override {
    Note("JoinRoom");
    std::lock_guard<std::mutex> lock(mutex_);
    joins_.push_back(params);
    return 0;
  }
  int LeaveRoom() override {
    Note("LeaveRoom");
    return 0;
  }
  scoped_refptr<mavel::OnlineLogger> GetLogger() const override {
    return nullptr;
  }
  void AddMonitorEvent(const ::vexa::EventReport& report) override {
    Note("AddMonitorEvent");
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(report);
  }
  void AddKeyPathPoint(const ::vexa::KeyPathPoint& point) override {
    std::lock_guard<std::mutex> lock(mutex_);
    points_.push_back(point);
  }
  void SwitchRoom(const ::vexa::SwitchRoomParams& params) override {
    Note("SwitchRoom");
  }
  void SwitchRole(::vexa::VexaRole role,
                  const std::string& private_map_key,
                  bool update_private_map_key) override {
    Note("SwitchRole");
  }
  void CreateAudioChannel(::vexa::AudioSourceInterface* source) override {
    Note("CreateAudioChannel");
  }
  scoped_refptr<::vexa::LocalChannelBase> CreateVideoChannel(
      std::weak_ptr<::vexa::VideoSourceInterface> source,
      ::vexa::StreamType type) override {
    Note("CreateVideoChannel");
    return {};
  }
  void DestroyChannel(::vexa::StreamType type) override {
    Note("DestroyChannel");
  }
  void Subscribe(const std::string& user_id,
                 mav_base::Optional<::vexa::StreamType> type,
                 bool flag) override {
    Note("Subscribe");
  }
  void Unsubscribe(const std::string& user_id,
                   ::vexa::StreamType type,
                   bool flag) override {
    Note("Unsubscribe");
  }
  void Subscribe(::vexa::MediaType media) override { Note("Subscribe"); }
  void Unsubscribe(::vexa::MediaType media) override { Note("Unsubscribe"); }
  void SetPreferredRemoteVideo(::vexa::StreamType type) override {
    Note("SetPreferredRemoteVideo");
  }
  void SetUserPreferredRemoteVideo(const std::string& user_id,
                                   ::vexa::StreamType type) override {
    Note("SetUserPreferredRemoteVideo");
  }
  void SetQosConfigParams(const ::vexa::QosConfigParams& params) override {
    Note("SetQosConfigParams");
  }
  void DeliverPacket(
      const void* data,
      size_t length,
      const mav_net::IPEndPoint& sender,
      ::vexa::Engine::TransportDelegate::Protocol protocol) override {
    Note("DeliverPacket");
  }
  void SendCustomMessage(const ::vexa::CustomMessageParams& params) override {
    Note("SendCustomMessage");
  }
  void JoinOtherRoom(const ::vexa::CrossRoomLinkMicParams& params) override {
    Note("JoinOtherRoom");
  }
  void LeaveOtherRoom(const ::vexa::CrossRoomLinkMicParams& params) override {
    Note("LeaveOtherRoom");
  }
  void StartSpeedTest(const ::vexa::SpeedTestParams& params) override {
    Note("StartSpeedTest");
  }
  void StopSpeedTest() override { Note("StopSpeedTest"); }
  void SetRemoteAudioSelectorParams(
      const ::vexa::RemoteAudioSelectorParams& params) override {
    Note("SetRemoteAudioSelectorParams");
  }
  void StartCdnPublishing(const std::string& stream_id,
                          ::vexa::StreamType type) override {
    Note("StartCdnPublishing");
  }
  void StopCdnPublishing() override { Note("StopCdnPublishing"); }
  void StartThirdPartyCdnPublishing(
      const ::vexa::ThirdPartyCdnConfig& config) override {
    Note("StartThirdPartyCdnPublishing");
  }
  void StopThirdPartyCdnPublishing() override {
    Note("StopThirdPartyCdnPublishing");
  }
  void StartMixedTranscoding(
      const ::vexa::MixedTranscodingConfig& config) override {
    Note("StartMixedTranscoding");
  }
  void StopMixedTranscoding() override { Note("StopMixedTranscoding"); }
  void SetPerformanceMode(::vexa::PerformanceMode mode) override {
    Note("SetPerformanceMode");
  }
  void SetSeiPayloadType(int payload_type) override {
    Note("SetSeiPayloadType");
  }
  void EnableReceiveSeiMessage(int payload_type, bool enable) override {
    Note("EnableReceiveSeiMessage");
  }
  void SetFramework(mav_base::Optional<uint32_t> framework,
                    mav_base::Optional<uint32_t> component) override {
    Note("SetFramework");
  }
  void SetCacheParams(const ::vexa::CacheParams& params) override {
    Note("SetCacheParams");
  }
  void SetLogUploadMode(::vexa::LogUploadMode mode) override {
    Note("SetLogUploadMode");
  }
  void SendJsonCmd(const std::string& json) override { Note("SendJsonCmd"); }
  void SetEncodedDataProcessingListener(
      const mav_base::Optional<std::weak_ptr<::vexa::EncodedDataInterface>>&
          listener) override {
    Note("SetEncodedDataProcessingListener");
  }
  void UpdatePrivateMapKey(const std::string& key) override {
    Note("UpdatePrivateMapKey");
  }
  void SetChorusParam(const ::vexa::ChorusParam& param) override {
    Note("SetChorusParam");
  }
  void SetPreferLocalIPStack(int stack) override {
    Note("SetPreferLocalIPStack");
  }
  void StartPublishMediaStream(
      const ::vexa::PublishTarget& target,
      const std::shared_ptr<::vexa::StreamEncoderParam>& encoder,
      const std::shared_ptr<::vexa::StreamMixingConfig>& mixing) override {
    Note("StartPublishMediaStream");
  }
  void UpdatePublishMediaStream(
      const std::string& task_id,
      const ::vexa::PublishTarget& target,
      const std::shared_ptr<::vexa::StreamEncoderParam>& encoder,
      const std::shared_ptr<::vexa::StreamMixingConfig>& mixing) override {
    Note("UpdatePublishMediaStream");
  }
  void StopPublishMediaStream(const std::string& task_id) override {
    Note("StopPublishMediaStream");
  }
  void SetAudioPacketExtraDataListener(
      const mav_base::Optional<
          std::weak_ptr<::vexa::AudioPacketExtraDataInterface>>& listener)
      override {
    Note("SetAudioPacketExtraDataListener");
  }
  void SetMixStreamSeiMode(::vexa::MixStreamSeiMode mode) override {
    Note("SetMixStreamSeiMode");
  }
  void SetFixedTransportProtocol(::vexa::TransportProtocol protocol) override {
    Note("SetFixedTransportProtocol");
  }
  std::map<std::string, uint32_t> GetVolumeLevels() override {
    Note("GetVolumeLevels");
    return {};
  }

  void Note(const std::string& call) const {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }

 private:
  ::vexa::Engine::Client* const client_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> calls_;
  std::vector<::vexa::KeyPathPoint> points_;
  std::vector<::vexa::EventReport> reports_;
  std::vector<::vexa::VexaInitParams> joins_;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_TEST_FAKE_VEXA_ENGINE_H_
