// AudioPacketExtraDataListener: shows the app the extra data of each remote
// audio packet and lets it attach extra data to each local one, between
// the room engine's audio channels and the app's IVexaAudioPacketListener.
//
// Shared by whoever installs it on the engine (held weakly there). The
// hooks run on the channels' threads, several at once, each under the read
// lock; SetListener takes the write lock, so once it returns no hook is
// still inside the old listener.
#ifndef SDK_VEXA_MEDIA_AUDIO_PACKET_EXTRA_DATA_LISTENER_H_
#define SDK_VEXA_MEDIA_AUDIO_PACKET_EXTRA_DATA_LISTENER_H_

#include <string>

#include "base/synchronization/read_write_lock.h"
#include "sdk/vexa/media/zy_mavel_media_listeners.h"
#include "vexa/channel/remote_channel.h"

namespace mavel {
namespace vexa {

class AudioPacketExtraDataListener
    : public ::vexa::AudioPacketExtraDataInterface {
 public:
  AudioPacketExtraDataListener() = default;
  AudioPacketExtraDataListener(const AudioPacketExtraDataListener&) = delete;
  AudioPacketExtraDataListener& operator=(const AudioPacketExtraDataListener&) =
      delete;
  ~AudioPacketExtraDataListener() override = default;

  // Not owned; null clears.
  void SetListener(IVexaAudioPacketListener* listener);

  // ::vexa::AudioPacketExtraDataInterface:
  void OnSendAudioPacketExtraData(const std::string& user_id,
                                  CopyOnWriteBuffer& data) override;
  void OnReceiveAudioPacketExtraData(const ::vexa::internal::InnerChannelId& id,
                                     const CopyOnWriteBuffer& data) override;

 private:
  mav_base::subtle::ReadWriteLock lock_;
  IVexaAudioPacketListener* listener_ = nullptr;  // lock_
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_AUDIO_PACKET_EXTRA_DATA_LISTENER_H_
