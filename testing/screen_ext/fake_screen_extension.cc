#include "testing/screen_ext/fake_screen_extension.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "shims/notify/notify.h"
#include "video/mac/Capture/ScreenShare/ipc_tunnel_packet.h"

namespace mav_testing {
namespace {

using mavel::replayKit::kIPCTunnelPacketTypeEncodeParams;
using mavel::replayKit::kIPCTunnelPacketTypeStop;

struct Nal {
  size_t start;    // Of its start code.
  size_t payload;  // Of its header byte.
  size_t end;
};

std::vector<Nal> FindNals(const std::vector<uint8_t>& s) {
  std::vector<Nal> nals;
  const size_t n = s.size();
  size_t i = 0;
  auto code_at = [&](size_t at, size_t* length) {
    if (at + 3 <= n && s[at] == 0 && s[at + 1] == 0 && s[at + 2] == 1) {
      *length = 3;
      return true;
    }
    if (at + 4 <= n && s[at] == 0 && s[at + 1] == 0 && s[at + 2] == 0 &&
        s[at + 3] == 1) {
      *length = 4;
      return true;
    }
    return false;
  };
  size_t length = 0;
  while (i < n && !code_at(i, &length))
    ++i;
  while (i < n) {
    Nal nal;
    nal.start = i;
    nal.payload = i + length;
    size_t j = nal.payload;
    while (j < n && !code_at(j, &length))
      ++j;
    nal.end = j;
    nals.push_back(nal);
    i = j;
  }
  return nals;
}

// Reads Exp-Golomb codes from a NAL unit's bytes (emulation prevention
// removed first).
class BitReader {
 public:
  explicit BitReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint32_t Bit() {
    if (pos_ >= bytes_.size() * 8) {
      failed_ = true;
      return 0;
    }
    uint32_t bit = (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return bit;
  }
  uint32_t Bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
      value = (value << 1) | Bit();
    return value;
  }
  uint32_t Ue() {
    int zeros = 0;
    while (!failed_ && Bit() == 0 && zeros < 32)
      ++zeros;
    return (zeros ? Bits(zeros) : 0) + ((1u << zeros) - 1);
  }
  int32_t Se() {
    uint32_t v = Ue();
    return (v & 1) ? static_cast<int32_t>((v + 1) / 2)
                   : -static_cast<int32_t>(v / 2);
  }
  bool failed() const { return failed_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
  bool failed_ = false;
};

std::vector<uint8_t> Unescape(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = data[i] == 0 ? zeros + 1 : 0;
    out.push_back(data[i]);
  }
  return out;
}

void SkipScalingList(BitReader* r, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0)
      next = (last + r->Se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

}  // namespace

std::vector<std::vector<uint8_t>> SplitAccessUnits(
    const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> units;
  std::vector<uint8_t> current;
  bool has_slice = false;
  for (const Nal& nal : FindNals(stream)) {
    const int type = nal.payload < nal.end ? stream[nal.payload] & 0x1F : 0;
    const bool slice = type == 1 || type == 5;
    // A new picture starts at a slice whose first macroblock is 0 (its
    // first coded bit is 1), or at a parameter set, SEI or delimiter after
    // a slice.
    const bool first_slice =
        slice && nal.payload + 1 < nal.end && (stream[nal.payload + 1] & 0x80);
    if (has_slice && (first_slice || (!slice && type >= 6 && type <= 9))) {
      units.push_back(std::move(current));
      current.clear();
      has_slice = false;
    }
    current.insert(current.end(), stream.begin() + nal.start,
                   stream.begin() + nal.end);
    has_slice = has_slice || slice;
  }
  if (!current.empty())
    units.push_back(std::move(current));
  return units;
}

bool IsIdrAccessUnit(const std::vector<uint8_t>& unit) {
  for (const Nal& nal : FindNals(unit)) {
    if (nal.payload < nal.end && (unit[nal.payload] & 0x1F) == 5)
      return true;
  }
  return false;
}

bool H264PictureSize(const std::vector<uint8_t>& stream,
                     uint32_t* width,
                     uint32_t* height) {
  for (const Nal& nal : FindNals(stream)) {
    if (nal.payload >= nal.end || (stream[nal.payload] & 0x1F) != 7)
      continue;
    BitReader r(
        Unescape(stream.data() + nal.payload + 1, nal.end - nal.payload - 1));
    const uint32_t profile = r.Bits(8);
    r.Bits(16);  // Constraint flags, level.
    r.Ue();      // Parameter set id.
    uint32_t chroma_format = 1;
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 ||
        profile == 44 || profile == 83 || profile == 86 || profile == 118 ||
        profile == 128 || profile == 138 || profile == 139 || profile == 134 ||
        profile == 135) {
      chroma_format = r.Ue();
      if (chroma_format == 3)
        r.Bit();
      r.Ue();
      r.Ue();
      r.Bit();
      if (r.Bit()) {
        for (int i = 0; i < (chroma_format != 3 ? 8 : 12); ++i) {
          if (r.Bit())
            SkipScalingList(&r, i < 6 ? 16 : 64);
        }
      }
    }
    r.Ue();  // log2_max_frame_num_minus4.
    const uint32_t poc_type = r.Ue();
    if (poc_type == 0) {
      r.Ue();
    } else if (poc_type == 1) {
      r.Bit();
      r.Se();
      r.Se();
      const uint32_t cycle = r.Ue();
      for (uint32_t i = 0; i < cycle && !r.failed(); ++i)
        r.Se();
    }
    r.Ue();  // max_num_ref_frames.
    r.Bit();
    const uint32_t mbs_w = r.Ue() + 1;
    const uint32_t map_h = r.Ue() + 1;
    const uint32_t frame_mbs_only = r.Bit();
    if (!frame_mbs_only)
      r.Bit();
    r.Bit();
    uint32_t crop_l = 0, crop_r = 0, crop_t = 0, crop_b = 0;
    if (r.Bit()) {
      crop_l = r.Ue();
      crop_r = r.Ue();
      crop_t = r.Ue();
      crop_b = r.Ue();
    }
    if (r.failed())
      return false;
    const uint32_t unit_x = chroma_format == 0 || chroma_format == 3 ? 1 : 2;
    const uint32_t unit_y = (chroma_format == 1 ? 2 : 1) * (2 - frame_mbs_only);
    *width = mbs_w * 16 - unit_x * (crop_l + crop_r);
    *height = map_h * 16 * (2 - frame_mbs_only) - unit_y * (crop_t + crop_b);
    return true;
  }
  return false;
}

FakeScreenExtension::FakeScreenExtension(Options options, Printer printer)
    : options_(std::move(options)),
      printer_(std::move(printer)),
      queue_(zy_shim::dispatch_queue_create("fake-screen-extension",
                                            zy_shim::DISPATCH_QUEUE_SERIAL)) {
  mavel::ZyCIPCTunnelEndPoint end_point =
      options_.socket_file.empty()
          ? mavel::ZyCIPCTunnelEndPoint::initWithPort(options_.port)
          : mavel::ZyCIPCTunnelEndPoint();
  if (!options_.socket_file.empty()) {
    end_point.type = mavel::ZyCIPCTunnelEndPoint::kTypeUnix;
    end_point.url = options_.socket_file;
  }
  transport_ = std::make_unique<mavel::ZyCIPCTunnelTransport>(end_point, this);
}

FakeScreenExtension::~FakeScreenExtension() {
  for (int token : tokens_)
    zy_shim::notify_cancel(token);
  zy_shim::dispatch_sync(queue_, [] {});
  transport_.reset();
  zy_shim::dispatch_release(queue_);
}

void FakeScreenExtension::Observe(const std::string& short_name,
                                  std::function<void()> action) {
  int token = 0;
  const std::string full = options_.bundle_id + "_" + short_name;
  if (zy_shim::notify_register_dispatch(full.c_str(), &token, queue_,
                                        [action](int) { action(); }) ==
      zy_shim::NOTIFY_STATUS_OK) {
    tokens_.push_back(token);
  }
}

void FakeScreenExtension::Post(const std::string& short_name) {
  zy_shim::notify_post((options_.bundle_id + "_" + short_name).c_str());
}

void FakeScreenExtension::Start() {
  Observe("ZyBroadcastCheckExtensionStarted",
          [this] { Post("ZyBroadcastExtensionStarted"); });
  Observe("ZyBroadcastNotificatinListen", [this] { OnListen(); });
  Post("ZyBroadcastExtensionStarted");
}

void FakeScreenExtension::OnListen() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (listen_heard_ || connected_)
      return;
    listen_heard_ = true;
  }
  if (options_.connect_delay_ms > 0) {
    std::this_thread::sleep_for(
        std::chrono::milliseconds(options_.connect_delay_ms));
  }
  transport_->connect();
}

int FakeScreenExtension::SendStream(int timeout_ms) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  {
    std::unique_lock<std::mutex> hold(lock_);
    if (!changed_.wait_until(hold, deadline,
                             [&] { return connected_ || stopped_; })) {
      return 0;
    }
  }
  const std::vector<std::vector<uint8_t>> units =
      SplitAccessUnits(options_.stream);
  uint32_t width = 0, height = 0;
  H264PictureSize(options_.stream, &width, &height);
  const int total =
      options_.frames > 0
          ? std::min<int>(options_.frames, static_cast<int>(units.size()))
          : static_cast<int>(units.size());
  const auto interval = std::chrono::microseconds(
      1000000 / (options_.fps > 0 ? options_.fps : 30));
  auto next = std::chrono::steady_clock::now();
  int sent = 0;
  for (int i = 0; i < total; ++i) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (changed_.wait_until(hold, next, [&] { return stopped_; }) ||
          !connected_) {
        break;
      }
    }
    if (std::chrono::steady_clock::now() > deadline)
      break;
    mavel::replayKit::VideoTypeHeader header;
    header.frame_type = IsIdrAccessUnit(units[i]) ? 0 : 1;
    header.pts = static_cast<uint32_t>(i * 1000LL / options_.fps);
    header.dts = header.pts;
    header.width = width;
    header.height = height;
    auto packet = mavel::replayKit::MakeIPCTunnelPacket(
        mavel::replayKit::kIPCTunnelPacketTypeVideo, header);
    packet.payload = units[i];
    packet.length = static_cast<uint32_t>(sizeof(header) + units[i].size());
    transport_->sendBuffer(mavel::replayKit::SerializeIPCTunnelPacket(packet));
    ++sent;
    next += interval;
  }
  transport_->Flush();
  return sent;
}

bool FakeScreenExtension::WaitForStop(int timeout_ms) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                           [&] { return stopped_; });
}

std::vector<FakeScreenExtension::Command> FakeScreenExtension::commands() {
  std::lock_guard<std::mutex> hold(lock_);
  return commands_;
}

void FakeScreenExtension::onConnect() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    connected_ = true;
  }
  changed_.notify_all();
}

void FakeScreenExtension::onDisconnect() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    connected_ = false;
    stopped_ = true;
  }
  changed_.notify_all();
}

void FakeScreenExtension::onReceivePacket(uint32_t type,
                                          const std::vector<uint8_t>* data) {
  std::string line = "cmd type=" + std::to_string(type);
  if (type == kIPCTunnelPacketTypeEncodeParams && data &&
      data->size() == sizeof(mavel::replayKit::EncodeParamsTypeHeader)) {
    mavel::replayKit::EncodeParamsTypeHeader p;
    memcpy(&p, data->data(), sizeof(p));
    line += " params=" + std::to_string(p.width) + "," +
            std::to_string(p.height) + "," + std::to_string(p.framerate) + "," +
            std::to_string(p.bitrate) + "," + std::to_string(p.gop) + "," +
            std::to_string(p.is_annexb) + "," + std::to_string(p.rc_method);
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    commands_.push_back({type, data ? *data : std::vector<uint8_t>()});
    if (type == kIPCTunnelPacketTypeStop)
      stopped_ = true;
  }
  changed_.notify_all();
  if (printer_)
    printer_(line);
}

}  // namespace mav_testing
