#include "vexa/internal/user_info.h"

namespace vexa {

namespace {

using S = AvSubscriptionState;

uint32_t HardOrView(uint32_t flags,
                    uint32_t on_bit,
                    uint32_t off_bit,
                    uint32_t view) {
  if (flags & on_bit)
    return S::kStateSubscribed;
  if (flags & off_bit)
    return S::kStateUnsubscribed;
  switch (view) {
    case S::kViewing:
      return S::kStateViewing;
    case S::kNotViewing:
      return S::kStateNotViewing;
    default:
      return S::kStateNone;
  }
}

uint32_t Hard(uint32_t flags, uint32_t on_bit, uint32_t off_bit) {
  return HardOrView(flags, on_bit, off_bit, S::kViewNone);
}

void SetHard(uint32_t* flags, uint32_t on_bit, uint32_t off_bit, bool on) {
  *flags &= ~(on_bit | off_bit);
  *flags |= on ? on_bit : off_bit;
}

}  // namespace

uint32_t AvSubscriptionState::VideoSubscriptionState() const {
  return HardOrView(flags, kVideoOn, kVideoOff, video_soft);
}

uint32_t AvSubscriptionState::AuxVideoSubscriptionState() const {
  return HardOrView(flags, kSubVideoOn, kSubVideoOff, aux_video_soft);
}

uint32_t AvSubscriptionState::GetStreamSubscription(
    uint32_t stream_type) const {
  switch (stream_type) {
    case kStreamTypeAudio:
      return Hard(flags, kAudioOn, kAudioOff);
    case kStreamTypeBigVideo:
    case kStreamTypeSmallVideo:
      return VideoSubscriptionState();
    case kStreamTypeSubVideo:
      return AuxVideoSubscriptionState();
    case kStreamTypeCustomData:
      return Hard(flags, kCustomDataOn, kCustomDataOff);
    default:
      return kStateNone;
  }
}

void AvSubscriptionState::SetAudioSubscribed(bool on) {
  SetHard(&flags, kAudioOn, kAudioOff, on);
}

void AvSubscriptionState::SetVideoSubscribed(bool on) {
  SetHard(&flags, kVideoOn, kVideoOff, on);
}

void AvSubscriptionState::SetAuxVideoSubscribed(bool on) {
  SetHard(&flags, kSubVideoOn, kSubVideoOff, on);
}

void AvSubscriptionState::SetCustomDataSubscribed(bool on) {
  SetHard(&flags, kCustomDataOn, kCustomDataOff, on);
}

void AvSubscriptionState::SetSubscribed(bool on, uint32_t stream_type) {
  switch (stream_type) {
    case kStreamTypeAudio:
      SetAudioSubscribed(on);
      break;
    case kStreamTypeBigVideo:
    case kStreamTypeSmallVideo:
      SetVideoSubscribed(on);
      break;
    case kStreamTypeSubVideo:
      SetAuxVideoSubscribed(on);
      break;
    case kStreamTypeCustomData:
      SetCustomDataSubscribed(on);
      break;
    default:
      break;
  }
}

void AvSubscriptionState::SetSoftSubscribed(bool on, uint32_t stream_type) {
  switch (stream_type) {
    case kStreamTypeBigVideo:
    case kStreamTypeSmallVideo:
      video_soft = on ? kViewing : kNotViewing;
      if (!on)
        flags &= ~(kVideoOn | kVideoOff);
      break;
    case kStreamTypeSubVideo:
      aux_video_soft = on ? kViewing : kNotViewing;
      if (!on)
        flags &= ~(kSubVideoOn | kSubVideoOff);
      break;
    default:
      break;
  }
}

int AvSubscriptionState::InHoldTime(uint32_t stream_type,
                                    mav_base::TimeTicks now) const {
  auto it = create_times.find(stream_type);
  if (it == create_times.end())
    return kNoHold;
  return (now - it->second).InMicroseconds() < kHoldUs ? kInHold : kHoldExpired;
}

bool AvSubscriptionState::IsStreamNeedHoldSubscription(
    uint32_t stream_type,
    bool auto_receive,
    bool has_media,
    mav_base::TimeTicks now) const {
  const uint32_t s = GetStreamSubscription(stream_type);
  if (s == kStateSubscribed || s == kStateViewing)
    return true;
  if (s == kStateUnsubscribed || s == kStateNotViewing || !auto_receive)
    return false;
  return stream_type == kStreamTypeAudio ||
         InHoldTime(stream_type, now) == kInHold || has_media;
}

bool AvSubscriptionState::IsSubscribeStateChanged(bool on,
                                                  uint32_t stream_type) const {
  const uint32_t s = GetStreamSubscription(stream_type);
  if (on)
    return s != kStateSubscribed;
  return s != kStateUnsubscribed;
}

bool AvSubscriptionState::IsNeedChangeChannel(bool on,
                                              uint32_t stream_type) const {
  if (!on)
    return true;
  switch (stream_type) {
    case kStreamTypeBigVideo:
    case kStreamTypeSmallVideo:
      return VideoSubscriptionState() != kStateUnsubscribed;
    case kStreamTypeCustomData:
      return (flags & (kCustomDataOn | kCustomDataOff)) != kCustomDataOff;
    case kStreamTypeSubVideo:
      return AuxVideoSubscriptionState() != kStateUnsubscribed;
    default:
      return false;
  }
}

}  // namespace vexa
