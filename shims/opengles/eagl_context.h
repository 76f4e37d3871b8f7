// Stand-in for EAGL (EAGLContext, EAGLSharegroup) on Linux: OpenGL ES
// contexts of Mesa through an EGL surfaceless display, without surfaces
// (all drawing goes into frame buffers). A context is for ES 3 or ES 2 as
// asked; contexts made with one share group share their GL objects. The
// current context is per thread, and a context is current on at most one
// thread at a time (as EGL wants), so GL work is meant to run on one
// queue, made current at the start of each block and released after it.
//
// Contexts are std::shared_ptr; the thread's current context is held
// strongly until it is replaced. Any thread may create and destroy
// contexts.
#ifndef SHIMS_OPENGLES_EAGL_CONTEXT_H_
#define SHIMS_OPENGLES_EAGL_CONTEXT_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zy_shim {

// The platform's numbers.
enum EAGLRenderingAPI : int {
  kEAGLRenderingAPIOpenGLES1 = 1,
  kEAGLRenderingAPIOpenGLES2 = 2,
  kEAGLRenderingAPIOpenGLES3 = 3,
};

class CAEAGLLayer;
class EAGLContext;

// The objects several contexts share; kept alive by its contexts.
class EAGLSharegroup {
 public:
  EAGLSharegroup();
  EAGLSharegroup(const EAGLSharegroup&) = delete;
  EAGLSharegroup& operator=(const EAGLSharegroup&) = delete;
  ~EAGLSharegroup();

 private:
  friend class EAGLContext;
  // A live member's EGL context to share with, or none.
  void* AnyMember();
  void Add(void* egl_context);
  void Remove(void* egl_context);

  std::mutex lock_;
  std::vector<void*> members_;  // Guarded by lock_.
};

class EAGLContext {
 public:
  // initWithAPI: / initWithAPI:sharegroup: (a new group when none is
  // given); null when the API is not offered (ES 1, or ES 3 refused).
  static std::shared_ptr<EAGLContext> initWithAPI(EAGLRenderingAPI api);
  static std::shared_ptr<EAGLContext> initWithAPI(
      EAGLRenderingAPI api,
      std::shared_ptr<EAGLSharegroup> sharegroup);

  // setCurrentContext: for the calling thread (null releases the current
  // one); false when the context is current on another thread.
  static bool setCurrentContext(std::shared_ptr<EAGLContext> context);
  static std::shared_ptr<EAGLContext> currentContext();

  EAGLContext(const EAGLContext&) = delete;
  EAGLContext& operator=(const EAGLContext&) = delete;
  ~EAGLContext();

  EAGLRenderingAPI API() const { return api_; }
  const std::shared_ptr<EAGLSharegroup>& sharegroup() const {
    return sharegroup_;
  }

  // renderbufferStorage:fromDrawable: the bound render buffer gets RGBA
  // storage of the layer's size in pixels (bounds times contents scale)
  // and is tied to the layer; false without a current context of this
  // object, a bound render buffer or a layer of some size.
  bool renderbufferStorage(unsigned target,
                           const std::shared_ptr<CAEAGLLayer>& drawable);
  // presentRenderbuffer: the bound render buffer's pixels become what its
  // layer shows (eagl_layer.h); false for a buffer tied to no layer.
  bool presentRenderbuffer(unsigned target);

  // Linux only: the EGL context (an EGLContext).
  void* eglContext() const { return egl_context_; }

 private:
  EAGLContext(EAGLRenderingAPI api,
              std::shared_ptr<EAGLSharegroup> sharegroup,
              void* egl_context);

  const EAGLRenderingAPI api_;
  const std::shared_ptr<EAGLSharegroup> sharegroup_;
  void* const egl_context_;
  std::mutex drawables_lock_;
  // Render buffer name to its layer; guarded by drawables_lock_.
  std::map<unsigned, std::weak_ptr<CAEAGLLayer>> drawables_;
  // Memory for the next present; guarded by drawables_lock_.
  std::vector<uint8_t> spare_pixels_;
};

// Linux only, for tests: while set, ES 3 contexts are refused, so callers
// take their ES 2 path.
void EAGLShimRefuseOpenGLES3(bool refuse);

// Linux only: whether an EGL display with OpenGL ES is there at all.
bool EAGLShimIsAvailable();
// Waits until a display initialisation that another thread started has
// finished (nothing when none was started). Mesa loads its rasteriser's
// libraries while it initialises: a process must not end meanwhile (the
// libraries' own set-up would run beside the exit's clean-up).
void EAGLShimSettleDisplay();

}  // namespace zy_shim

#endif  // SHIMS_OPENGLES_EAGL_CONTEXT_H_
