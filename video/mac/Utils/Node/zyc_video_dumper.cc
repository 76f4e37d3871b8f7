#include "video/mac/Utils/Node/zyc_video_dumper.h"

#include <limits.h>

#include "shims/foundation/document_directory.h"
#include "shims/foundation/ns_path_utilities.h"
#include "video/mac/Utils/Frame/zyc_video_frame.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_to_ns_data_converter.h"

namespace mavel {

ZyCVideoDumper::ZyCVideoDumper(const std::string& fileName) {
  const char* documents = zy_shim::getDocumentDirectory();
  if (!documents || fileName.empty())
    return;
  file_ = fopen((std::string(documents) + "/" + fileName).c_str(), "wb");
}

ZyCVideoDumper::~ZyCVideoDumper() {
  if (file_)
    fclose(file_);
}

void ZyCVideoDumper::writeBytes(const void* bytes, size_t length) {
  if (!file_ || !bytes || length == 0)
    return;
  fwrite(bytes, 1, length, file_);
}

void ZyCVideoDumper::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  // Only the first frame is written: the file is closed after it.
  if (file_ && frame) {
    bool wrote = false;
    if (video::VideoFrame* encoded = frame->encodedData()) {
      writeBytes(encoded->data.cdata(), encoded->data.size());
      wrote = true;
    } else if (frame->pixelBuffer()) {
      std::optional<std::vector<uint8_t>> data =
          ZyCPixelBufferToNSDataConverter::dataFromPixelBuffer(
              frame->pixelBuffer());
      if (data)
        writeBytes(data->data(), data->size());
      wrote = true;
    }
    if (wrote) {
      fclose(file_);
      file_ = nullptr;
    }
  }
  if (onComplete)
    onComplete(frame, nullptr);
}

std::optional<std::vector<uint8_t>> ZyCVideoDumper::dataFromFile(
    const std::string& name) {
  char path[PATH_MAX];
  uint32_t size = sizeof(path);
  if (zy_shim::_NSGetExecutablePath(path, &size) != 0)
    return std::nullopt;
  std::string dir(path);
  dir = dir.substr(0, dir.rfind('/') + 1);
  FILE* f = fopen((dir + name).c_str(), "rb");
  if (!f)
    return std::nullopt;
  std::vector<uint8_t> out;
  uint8_t chunk[1024];
  for (;;) {
    const size_t n = fread(chunk, 1, sizeof(chunk), f);
    out.insert(out.end(), chunk, chunk + n);
    if (n < sizeof(chunk))
      break;
  }
  fclose(f);
  return out;
}

}  // namespace mavel
