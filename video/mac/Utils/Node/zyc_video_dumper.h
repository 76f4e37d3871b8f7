// ZyCVideoDumper: a diagnostic stage that writes the first frame it sees
// (the encoded payload, else the pixel buffer's bytes) into a file of the
// app's documents folder, then closes it; later frames pass unwritten.
// Not placed in any chain by the engine itself.
//
// Owned by whoever placed it; frames arrive on one thread at a time.
#ifndef VIDEO_MAC_UTILS_NODE_ZYC_VIDEO_DUMPER_H_
#define VIDEO_MAC_UTILS_NODE_ZYC_VIDEO_DUMPER_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <optional>
#include <string>
#include <vector>

#include "video/mac/Utils/Bindable/zyc_video_bindable_object.h"

namespace mavel {

class ZyCVideoDumper : public ZyCVideoBindableObject {
 public:
  // Opens (truncating) `fileName` in the documents folder; a file that
  // cannot be opened leaves a dumper that writes nothing.
  explicit ZyCVideoDumper(const std::string& fileName);
  ~ZyCVideoDumper() override;

  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;
  void writeBytes(const void* bytes, size_t length);
  bool isOpen() const { return file_ != nullptr; }

  // The resource `name` (no extension) beside the program, read 1024 bytes
  // at a time; none when it does not exist.
  static std::optional<std::vector<uint8_t>> dataFromFile(
      const std::string& name);

 private:
  FILE* file_ = nullptr;
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_NODE_ZYC_VIDEO_DUMPER_H_
