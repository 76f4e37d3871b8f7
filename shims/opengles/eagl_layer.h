// Stand-in for CAEAGLLayer on Linux: the layer of a GL view. There is no
// screen, so the layer keeps the last image presented into it (RGBA rows,
// top row first, in pixels) for snapshots and tests to read.
//
// Shared (std::shared_ptr); its properties belong to the main thread, the
// presented image is guarded by a lock (the GL queue presents it).
#ifndef SHIMS_OPENGLES_EAGL_LAYER_H_
#define SHIMS_OPENGLES_EAGL_LAYER_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "shims/uikit/cg_geometry.h"

namespace zy_shim {

class CAEAGLLayer {
 public:
  CAEAGLLayer() = default;
  CAEAGLLayer(const CAEAGLLayer&) = delete;
  CAEAGLLayer& operator=(const CAEAGLLayer&) = delete;

  // Points; set by the view that owns the layer.
  CGRect bounds() const;
  void setBounds(CGRect bounds);
  CGFloat contentsScale() const;
  void setContentsScale(CGFloat scale);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }

  // Linux only: the presented image; false before any.
  bool CopyPresentedImage(std::vector<uint8_t>* rgba,
                          size_t* width,
                          size_t* height) const;
  // Linux only: what presentRenderbuffer hands over, rows bottom first as
  // GL reads them; `rgba` gets the previous image's memory back for reuse.
  void SwapPresentedImage(std::vector<uint8_t>* rgba,
                          size_t width,
                          size_t height);
  // Linux only, for tests and tools that look at every image shown: called
  // on the presenting thread with each image as it is presented (RGBA,
  // rows bottom first), outside the layer's lock. Empty removes it.
  using PresentObserver =
      std::function<void(const uint8_t* rgba, size_t width, size_t height)>;
  void SetPresentObserver(PresentObserver observer);

 private:
  mutable std::mutex lock_;
  CGRect bounds_;      // Guarded by lock_.
  CGFloat scale_ = 1;  // Guarded by lock_.
  bool opaque_ = true;
  std::vector<uint8_t> presented_;  // Bottom row first; guarded by lock_.
  size_t width_ = 0;                // Guarded by lock_.
  size_t height_ = 0;               // Guarded by lock_.
  std::shared_ptr<const PresentObserver> observer_;  // Guarded by lock_.
};

}  // namespace zy_shim

#endif  // SHIMS_OPENGLES_EAGL_LAYER_H_
