#include "shims/opengles/eagl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace zy_shim {
namespace {

std::atomic<bool> g_refuse_es3{false};
std::atomic<bool> g_display_started{false};

// The process-wide surfaceless display, initialised once and kept until
// the process ends (contexts may be destroyed from any thread at exit).
EGLDisplay Display() {
  static const EGLDisplay display = [] {
    g_display_started = true;
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_platform_display)
      return EGL_NO_DISPLAY;
    EGLDisplay d = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA,
                                        EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY)
      return EGL_NO_DISPLAY;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor))
      return EGL_NO_DISPLAY;
    return d;
  }();
  return display;
}

thread_local std::shared_ptr<EAGLContext> t_current;

}  // namespace

void EAGLShimSettleDisplay() {
  // A second caller waits for the first one's initialisation to finish.
  if (g_display_started)
    Display();
}

EAGLSharegroup::EAGLSharegroup() = default;
EAGLSharegroup::~EAGLSharegroup() = default;

void* EAGLSharegroup::AnyMember() {
  std::lock_guard<std::mutex> hold(lock_);
  return members_.empty() ? nullptr : members_.front();
}

void EAGLSharegroup::Add(void* egl_context) {
  std::lock_guard<std::mutex> hold(lock_);
  members_.push_back(egl_context);
}

void EAGLSharegroup::Remove(void* egl_context) {
  std::lock_guard<std::mutex> hold(lock_);
  members_.erase(std::remove(members_.begin(), members_.end(), egl_context),
                 members_.end());
}

// static
std::shared_ptr<EAGLContext> EAGLContext::initWithAPI(EAGLRenderingAPI api) {
  return initWithAPI(api, nullptr);
}

// static
std::shared_ptr<EAGLContext> EAGLContext::initWithAPI(
    EAGLRenderingAPI api,
    std::shared_ptr<EAGLSharegroup> sharegroup) {
  if (api != kEAGLRenderingAPIOpenGLES2 && api != kEAGLRenderingAPIOpenGLES3)
    return nullptr;
  if (api == kEAGLRenderingAPIOpenGLES3 && g_refuse_es3.load())
    return nullptr;
  const EGLDisplay display = Display();
  if (display == EGL_NO_DISPLAY)
    return nullptr;
  if (!sharegroup)
    sharegroup = std::make_shared<EAGLSharegroup>();
  // eglBindAPI is per thread; ES is the default, but say so.
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, static_cast<int>(api),
                               EGL_NONE};
  void* share = sharegroup->AnyMember();
  EGLContext context = eglCreateContext(
      display, EGL_NO_CONFIG_KHR,
      share ? static_cast<EGLContext>(share) : EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT)
    return nullptr;
  sharegroup->Add(context);
  return std::shared_ptr<EAGLContext>(
      new EAGLContext(api, std::move(sharegroup), context));
}

EAGLContext::EAGLContext(EAGLRenderingAPI api,
                         std::shared_ptr<EAGLSharegroup> sharegroup,
                         void* egl_context)
    : api_(api),
      sharegroup_(std::move(sharegroup)),
      egl_context_(egl_context) {}

EAGLContext::~EAGLContext() {
  const EGLDisplay display = Display();
  // A thread ending with the context current drops its last reference here
  // while EGL still has it bound.
  if (eglGetCurrentContext() == egl_context_)
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  sharegroup_->Remove(egl_context_);
  eglDestroyContext(display, static_cast<EGLContext>(egl_context_));
}

// static
bool EAGLContext::setCurrentContext(std::shared_ptr<EAGLContext> context) {
  if (context == t_current)
    return true;
  const EGLDisplay display = Display();
  if (display == EGL_NO_DISPLAY)
    return !context;
  const EGLContext egl =
      context ? static_cast<EGLContext>(context->egl_context_) : EGL_NO_CONTEXT;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl))
    return false;
  t_current = std::move(context);
  return true;
}

// static
std::shared_ptr<EAGLContext> EAGLContext::currentContext() {
  return t_current;
}

void EAGLShimRefuseOpenGLES3(bool refuse) {
  g_refuse_es3.store(refuse);
}

bool EAGLShimIsAvailable() {
  return Display() != EGL_NO_DISPLAY;
}

}  // namespace zy_shim
