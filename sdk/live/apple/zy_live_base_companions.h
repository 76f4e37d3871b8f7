// The live base class's companions: the audio session forwarder between
// the engine's session and the app's ZyLiveAudioSessionDelegate, the
// custom HTTP-DNS delegate that asks the base delegate, the wrapper of an
// app's external decoder factory, and the one-shot network-time observer.
// Each app object is a non-retaining reference read atomically, except the
// decoder factory, which the wrapper retains.
#ifndef SDK_LIVE_APPLE_ZY_LIVE_BASE_COMPANIONS_H_
#define SDK_LIVE_APPLE_ZY_LIVE_BASE_COMPANIONS_H_

#import <Foundation/Foundation.h>

#include <atomic>
#include <string>
#include <vector>

#include "audio/device/ios/zyc_audio_session.h"
#include "mavel_base/http/zyc_custom_http_dns.h"
#include "mavel_base/ntp_service.h"
#import "sdk/live/apple/zy_live_base.h"
#include "video/mac/Decode/zy_mavel_video_decoder.h"

namespace mavel {
namespace live {

// Every call goes to the app's delegate when it answers, else to the
// system's shared session (the three-argument category only from system
// 10.0 on; below, false).
class ZyLiveAudioSessionDelegateWrapper
    : public audio::ZyCAudioSessionDelegate {
 public:
  ZyLiveAudioSessionDelegateWrapper();
  ~ZyLiveAudioSessionDelegateWrapper() override;

  void SetDelegate(id<ZyLiveAudioSessionDelegate> delegate);
  id<ZyLiveAudioSessionDelegate> delegate() const;

  Result setActive(bool active, zy_shim::NSError* error) override;
  Result setActiveWithOptions(bool active,
                              unsigned long options,
                              zy_shim::NSError* error) override;
  Result setMode(const std::string& mode, zy_shim::NSError* error) override;
  Result setCategory(const std::string& category,
                     zy_shim::NSError* error) override;
  Result setCategoryWithOptions(const std::string& category,
                                unsigned long options,
                                zy_shim::NSError* error) override;
  Result setCategoryModeOptions(const std::string& category,
                                const std::string& mode,
                                unsigned long options,
                                zy_shim::NSError* error) override;
  Result setPreferredIOBufferDuration(double seconds,
                                      zy_shim::NSError* error) override;
  Result setPreferredSampleRate(double rate, zy_shim::NSError* error) override;
  Result setPreferredOutputNumberOfChannels(long channels,
                                            zy_shim::NSError* error) override;
  Result overrideOutputAudioPort(zy_shim::AVAudioSessionPortOverride port,
                                 zy_shim::NSError* error) override;
  Result setPreferredInput(const std::string& port_type,
                           zy_shim::NSError* error) override;

 private:
  std::atomic<void*> delegate_{nullptr};
};

// Asks the shared base's delegate (onCustomHttpDNS:ipList:) for the
// addresses of a host.
class ZyCustomHttpDNSDelegateImpl : public ZyCCustomHttpDNSDelegate {
 public:
  std::vector<std::string> ResolveHost(const std::string& host) override;
};

class ZyLiveExternalDecoderFactoryWrapper
    : public ZyMavelDecoderFactoryInterface {
 public:
  explicit ZyLiveExternalDecoderFactoryWrapper(
      id<ZyLiveExternalDecoderFactory> factory);
  ~ZyLiveExternalDecoderFactoryWrapper() override;

  bool respondsToCreateHEVCDecoder() const override;
  IZyMavelVideoDecoder* createHEVCDecoder() override;
  bool respondsToDestroyHEVCDecoder() const override;
  void destroyHEVCDecoder(IZyMavelVideoDecoder* decoder) override;

 private:
  id factory_;
};

// Reports one finished measurement per arming to its target's
// onUpdateNetworkTime:message:, on the NTP service's thread. Registers
// with the service when made; leaving removes it and stops the service.
class ZyNtpServiceCallbackImpl : public NtpService::Observer {
 public:
  ZyNtpServiceCallbackImpl(id target, NtpService* service);
  ~ZyNtpServiceCallbackImpl() override;

  void Arm() { armed_.store(true); }
  // NtpService::Observer:
  void OnNtpServiceFinished(int32_t result,
                            const std::string& message) override;

 private:
  std::atomic<void*> target_;
  NtpService* const service_;
  std::atomic<bool> armed_{false};
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_APPLE_ZY_LIVE_BASE_COMPANIONS_H_
