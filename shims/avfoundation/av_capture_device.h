// Stand-in for AVFoundation's capture authorisation on Linux.
//
// Linux asks no one before an app opens the microphone, so the status of
// every media type starts as authorised. The host (or a test) can set
// another status and the answer that a request for access gets while the
// status is not determined; a request then moves the status to authorised
// or denied, as the platform's prompt would. The completion handler runs on
// a thread of this stand-in, never on the requesting thread, as on the
// platform; that thread has finished before the request call returns.
//
// Every call is thread-safe.
#ifndef SHIMS_AVFOUNDATION_AV_CAPTURE_DEVICE_H_
#define SHIMS_AVFOUNDATION_AV_CAPTURE_DEVICE_H_

#include <functional>
#include <string>

namespace zy_shim {

// The platform's status numbers.
enum AVAuthorizationStatus : long {
  AVAuthorizationStatusNotDetermined = 0,
  AVAuthorizationStatusRestricted = 1,
  AVAuthorizationStatusDenied = 2,
  AVAuthorizationStatusAuthorized = 3,
};

// The media type of audio capture.
extern const char AVMediaTypeAudio[];

// +[AVCaptureDevice authorizationStatusForMediaType:].
AVAuthorizationStatus AVCaptureDeviceAuthorizationStatusForMediaType(
    const std::string& media_type);

// +[AVCaptureDevice requestAccessForMediaType:completionHandler:]: the
// handler learns whether access is granted (only an authorised status
// grants it).
void AVCaptureDeviceRequestAccessForMediaType(
    const std::string& media_type,
    std::function<void(bool granted)> handler);

// Linux only: the status of a media type, and the answer a request gets
// while it is not determined (granted unless set).
void SetAVCaptureDeviceAuthorizationStatus(const std::string& media_type,
                                           AVAuthorizationStatus status);
void SetAVCaptureDeviceRequestAnswer(const std::string& media_type, bool grant);

}  // namespace zy_shim

#endif  // SHIMS_AVFOUNDATION_AV_CAPTURE_DEVICE_H_
