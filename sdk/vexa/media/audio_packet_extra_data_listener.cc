/*
 * Passes extra packet data between the audio channels and the app's listener, wrapping each buffer
 * for the length of one call. The read lock is held during the app's callback, so a listener must
 * not call SetListener from inside it: the write lock would wait for that same callback to end.
 */
#include "sdk/vexa/media/audio_packet_extra_data_listener.h"

#include "sdk/vexa/media/zy_mavel_buffer_with_copy_on_write.h"

namespace mavel {
namespace vexa {

void AudioPacketExtraDataListener::SetListener(
    IVexaAudioPacketListener* listener) {
  mav_base::subtle::AutoWriteLock hold(lock_);
  listener_ = listener;
}

void AudioPacketExtraDataListener::OnSendAudioPacketExtraData(
    const std::string& user_id,
    CopyOnWriteBuffer& data) {
  mav_base::subtle::AutoReadLock hold(lock_);
  if (!listener_)
    return;
  ZyMavelBufferWithCopyOnWrite extra;
  // The app fills the packet's data without knowing whose it is.
  AudioPacketRecord record{"", &extra};
  // The packet's data is replaced only if the listener accepts and has filled something in;
  // otherwise it stays as it came.
  if (listener_->OnAudioPacketSending(record) && extra.size() > 0)
    data.SetData(extra.cdata(), extra.size());
}

void AudioPacketExtraDataListener::OnReceiveAudioPacketExtraData(
    const ::vexa::internal::InnerChannelId& id,
    const CopyOnWriteBuffer& data) {
  mav_base::subtle::AutoReadLock hold(lock_);
  if (!listener_ || data.empty())
    return;
  ZyMavelBufferWithCopyOnWrite extra(data);
  // The record points into the id and a local buffer, so it is valid only during the callback.
  const AudioPacketRecord record{id.user_id.c_str(), &extra};
  listener_->OnAudioPacketReceived(record);
}

}  // namespace vexa
}  // namespace mavel
