// The vocabulary every video component shares: the enumerations of codecs,
// pixel formats, buffer kinds, sources and modes with their text names, and
// the plain parameter records handed to the software codecs, the capturers
// and the renderers. Values only; any thread, no state.
#ifndef VIDEO_COMMON_VIDEO_DEFINES_H_
#define VIDEO_COMMON_VIDEO_DEFINES_H_

#include <stdint.h>

#include <list>
#include <memory>
#include <set>
#include <string>

#include "base/optional.h"
#include "mavel_base/core/encode_params.h"
#include "video/common/video_frame.h"

namespace mavel {
namespace video {

enum PixelFormat : int32_t {
  kPixelFormatUnknown = -1,
  kPixelFormatI420 = 0,
  kPixelFormatNV12 = 1,
  kPixelFormatNV21 = 2,
  kPixelFormatRGB = 3,
  kPixelFormatYUY2 = 4,
  kPixelFormatRGBA = 5,
  kPixelFormatBGR = 6,
  kPixelFormatYV12 = 7,
  kPixelFormatBGRA = 8,
  kPixelFormatARGB = 9,
  kPixelFormatYUV422P = 10,
  kPixelFormatUYVY = 11,
  kPixelFormatYUYV = 12,
  kPixelFormatJPG = 13,
  kPixelFormatH264 = 14,
};

enum BufferType : int32_t {
  kBufferTypeByteBuffer = 0,
  kBufferTypeTexture2D = 1,
  kBufferTypeTextureExternalOES = 2,
  kBufferTypeByteArray = 3,
  kBufferTypePixelBuffer = 4,
  kBufferTypeTextureMetal = 5,
};

// Also the capture type of the capturers and their factories.
enum VideoSourceType : int32_t {
  kVideoSourceTypeNone = 0,
  kVideoSourceTypeCamera = 1,
  kVideoSourceTypeScreenShare = 2,
  kVideoSourceTypeVirtualCamera = 3,
  kVideoSourceTypeCustom = 4,
  kVideoSourceTypeAppScreenShare = 5,
};

enum FillMode : int32_t {
  kFillModeFill = 0,
  kFillModeFit = 1,
  kFillModeScaleFill = 2,
};

enum MirrorMode : int32_t {
  kMirrorModeAuto = 0,
  kMirrorModeEnable = 1,
  kMirrorModeDisable = 2,
};

enum GSensorMode : int32_t {
  kGSensorModeDisable = 0,
  kGSensorModeUIAutoLayout = 1,
  kGSensorModeUIFixLayout = 2,
};

enum ProducerMode : int32_t {
  kProducerModeAuto = 0,
  kProducerModePerformance = 1,
  kProducerModeHighQuality = 2,
  kProducerModeManual = 3,
};

enum SnapshotSourceType : int32_t {
  kSnapshotSourceTypeStream = 0,
  kSnapshotSourceTypeView = 1,
};

enum DecoderType : int32_t {
  kDecoderTypeSoftware = 0,
  kDecoderTypeHardware = 1,
  kDecoderTypeCustom = 2,
};

enum EncoderType : int32_t {
  kEncoderTypeHardware = 1,
  kEncoderTypeSoftware = 2,
};

enum HardwareEncoderType : int32_t {
  kHardwareEncoderTypeVideoToolbox = 0,
  kHardwareEncoderTypeMediaCodec = 1,
  kHardwareEncoderTypeIntel = 2,
  kHardwareEncoderTypeNvenc = 3,
  kHardwareEncoderTypeAmd = 4,
  kHardwareEncoderTypeLinuxUnknown = 5,
};

// Bits of an encoder's abilities.
enum EncodeAbility : uint32_t {
  kEncodeAbilityRps = 1u << 0,
  kEncodeAbilityHevc = 1u << 8,
  kEncodeAbilitySvc = 1u << 16,
};

enum ColorSpace : int32_t {
  kColorSpaceUnknown = 0,
  kColorSpaceBT601 = 1,
  kColorSpaceBT709 = 2,
};

enum ColorRange : int32_t {
  kColorRangeUnknown = 0,
  kColorRangeVideo = 1,
  kColorRangeFull = 2,
};

inline bool IsHardwareEncoderType(int32_t type) {
  return type == kEncoderTypeHardware;
}

// Text names. Values outside an enumeration give "Unknown", or for the
// open-ended ones "Unknown:" and the number.
std::string VideoCodecToString(int32_t codec);
std::string VideoSourceTypeToString(int32_t type);
std::string FillModeToString(int32_t mode);
std::string MirrorModeToString(int32_t mode);
std::string GSensorModeToString(int32_t mode);
std::string EncoderTypeToString(int32_t type);
std::string HardwareEncoderTypeToString(int32_t type);
std::string DecoderTypeToString(int32_t type);
std::string SnapshotVideoSourceTypeToString(int32_t type);
std::string PixelFormatToString(int32_t format);
std::string BufferTypeToString(int32_t type);
std::string ProducerModeToString(int32_t mode);
// "hevc:D|rps:D|svc:D", each D 1 or 0.
std::string EncodeAbilityToString(uint32_t ability);

struct EncoderProperty {
  int32_t type = kEncoderTypeHardware;
  int32_t reference_strategy = kReferenceStrategyGop;
  int32_t codec = kVideoCodecH264;
  int32_t hardware_encoder_type = kHardwareEncoderTypeVideoToolbox;
};
std::string EncoderPropertyToString(const EncoderProperty& property);

struct DecoderProperty {
  int32_t type = kDecoderTypeSoftware;
  int32_t codec = kVideoCodecH264;
};
std::string DecoderPropertyToString(const DecoderProperty& property);

// The codecs a decoder accepts, ordered. H.264 only when made.
struct DecoderCapability {
  DecoderCapability();
  DecoderCapability(const DecoderCapability& other);
  DecoderCapability& operator=(const DecoderCapability& other);
  ~DecoderCapability();

  std::set<int32_t> codecs;
};

// One region of interest; `strength` lowers the quantiser.
struct RoiConfigInfo {
  uint32_t x = 0;
  uint32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t strength = 0;
};

// A planar picture exchanged with the software codecs. The planes are not
// owned: whoever fills the record says how long they stay valid.
struct YUVFrame {
  YUVFrame();
  YUVFrame(const YUVFrame& other);
  YUVFrame& operator=(const YUVFrame& other);
  ~YUVFrame();

  // Plane 0 is Y, 1 is U, any other V; for I420 and NV12 only, other
  // formats set nothing and log a warning.
  void SetPlaneFromSrc(int plane, uint8_t* src, int32_t stride);

  uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  int32_t strides[3] = {0, 0, 0};
  int32_t width = 0;
  int32_t height = 0;
  int32_t reserved = 0;
  int32_t pixel_format = 0;
  int64_t timestamp_ms = 0;
  std::list<RoiConfigInfo> roi_list;
};

// The software encoder's parameters; copied whole.
struct VideoEncodeParams {
  int32_t width = 720;
  int32_t height = 1280;
  uint32_t fps = 15;
  // kbps; 0 lets the encoder derive one.
  uint32_t bitrate = 1500;
  // Seconds; 2147483647 when the GOP is unlimited.
  uint32_t gop = 1;
  uint32_t min_qp = 1;
  uint32_t max_qp = 51;
  // 0 baseline, 1 main, 2 high.
  int32_t profile = 2;
  int32_t rc_method = 0;
  // Rate-control tuning the software encoder does not read.
  float qp_step_ratio = 1.15f;
  float qp_tolerance = 0.05f;
  bool realtime = true;
  bool enables_b_frame = false;
  bool is_transcoding_mode = false;
  // Every frame coded as an intra (non-IDR) frame.
  bool all_intra = false;
  bool annexb = true;
  uint32_t base_frame_index = 20;
  uint32_t base_gop_index = 2;
  bool enables_rps = false;
  bool unlimited_gop = false;
  bool enables_svc = false;
  bool enables_roi = false;
  uint8_t rps_nearest_mode = 0;
  int32_t rotation = 0;
  int32_t svc_layers = 1;
  int32_t crop_x = 0;
  int32_t crop_y = 0;
  // 1 means screen content.
  int32_t encode_usage = 0;
  // 0 low, 1 medium, 2 high.
  int32_t complexity = 2;
  uint16_t thread_number = 1;
};

// One camera device as the camera device manager lists it.
struct VideoDeviceInfo {
  VideoDeviceInfo();
  VideoDeviceInfo(const VideoDeviceInfo& other);
  VideoDeviceInfo& operator=(const VideoDeviceInfo& other);
  ~VideoDeviceInfo();

  std::string device_id;
  std::string device_name;
  int32_t position = 0;
  std::string model_id;
};

// A still image handed to the still-image source; the platform layer
// derives from it.
class VideoStillImage {
 public:
  virtual ~VideoStillImage();
  virtual bool IsEmpty() const = 0;
};

// The capture request handed to the video producer. Copies are deep (the
// still image is shared, it is never written).
struct VideoCaptureParams {
  VideoCaptureParams();
  VideoCaptureParams(const VideoCaptureParams& other);
  VideoCaptureParams& operator=(const VideoCaptureParams& other);
  ~VideoCaptureParams();

  std::string ToString() const;

  int32_t source = kVideoSourceTypeCamera;
  mav_base::Optional<bool> is_front;
  mav_base::Optional<std::shared_ptr<VideoStillImage>> image;
  mav_base::Optional<int32_t> mode;
  mav_base::Optional<int32_t> framerate;
  mav_base::Optional<int32_t> width;
  mav_base::Optional<int32_t> height;
  mav_base::Optional<bool> is_screen_auto_rotate;
  // How a window is captured (0 or 1); carried for the platform capturers.
  mav_base::Optional<int32_t> window_capturer_strategy;
  // Further capture options, carried for the platform capturers.
  mav_base::Optional<bool> enable_torch;
  mav_base::Optional<bool> enable_auto_focus;
  mav_base::Optional<VideoDeviceInfo> device;
  // The app-group identifier of the screen-share extension.
  mav_base::Optional<std::string> app_group;
};

// Render settings of one view; copied whole.
struct RenderParams {
  std::string ToString() const;

  mav_base::Optional<int32_t> render_mode;
  mav_base::Optional<int32_t> mirror_mode;
  mav_base::Optional<int32_t> rotation;
  mav_base::Optional<int32_t> background_color;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_VIDEO_DEFINES_H_
