// Upload + draw + read-back of one NV12 frame with the GL base: the
// framebuffer drawer (texture cache, NV12 shader) into a frame buffer and
// byteBuffer, one GL block on the context's queue per frame. Beside it,
// the anchor: a bare EGL/GLES loop on the calling thread doing the same
// work with one texture pair, one shader and glReadPixels. Target: at
// least 0.9x the anchor's frames per second at 640x360; 720p for the
// record. LP_NUM_THREADS (default 2 here) sets llvmpipe's threads.
#include <stdint.h>
#include <stdlib.h>

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/common/video_bench_util.h"
#include "mavel_base/system/zyc_app_state_monitor.h"
#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/dispatch/dispatch.h"
#include "shims/opengles/eagl_context.h"
#include "shims/opengles/gles.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"
#include "video/mac/graphics/gl/zyc_framebuffer_drawer.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"
#include "video/mac/graphics/gl/zyc_shaders.h"

namespace {

using namespace zy_shim;

const bool kRasterThreads = setenv("LP_NUM_THREADS", "2", 0) == 0;

using mav_bench::ReportFps;

CVPixelBufferRef Nv12(size_t w, size_t h) {
  return mav_bench::PatternPixelBuffer(
      kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, w, h);
}

void BM_GlBase_Nv12Draw(benchmark::State& state) {
  const size_t w = static_cast<size_t>(state.range(0));
  const size_t h = static_cast<size_t>(state.range(1));
  mavel::ZyCAppStateMonitor::start();
  DispatchMainQueueDrain();
  auto queue = std::make_shared<mavel::ZyCDispatchQueue>("com.mavel.bench.gl");
  std::shared_ptr<mavel::ZyIGlContext> context =
      mavel::ZyCGlContextFactory::createContextWithQueue(queue);
  if (!kRasterThreads || !context) {
    state.SkipWithError("no GL context");
    return;
  }
  CVPixelBufferRef frame = Nv12(w, h);
  std::shared_ptr<mavel::ZyCGlFrameBuffer> fb;
  std::unique_ptr<mavel::ZyCFramebufferDrawer> drawer;
  context->syncRunGlCommands([&] {
    fb = std::make_shared<mavel::ZyCGlFrameBuffer>(context);
    fb->setSize({static_cast<double>(w), static_cast<double>(h)});
    drawer = std::make_unique<mavel::ZyCFramebufferDrawer>(
        context, std::make_shared<mavel::ZyCVideoFrameCoords>(),
        mavel::ZyEVideoFormatNV12VideoRange);
  });
  uint64_t sum = 0;
  for (auto _ : state) {
    context->syncRunGlCommands([&] {
      fb->activate();
      drawer->drawPixelBuffer(frame);
      sum += fb->byteBuffer()[0];
    });
  }
  benchmark::DoNotOptimize(sum);
  context->syncRunGlCommands([&] {
    drawer.reset();
    fb.reset();
  });
  CVPixelBufferRelease(frame);
  ReportFps(state);
}
BENCHMARK(BM_GlBase_Nv12Draw)
    ->Args({640, 360})
    ->Args({1280, 720})
    ->UseRealTime();

GLuint Compile(GLenum type, const char* text) {
  const GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  return s;
}

// The same work without the GL base: one context current on this thread,
// two textures filled with glTexImage2D each frame, one program, one
// frame-buffer texture and glReadPixels.
void BM_BareGles_Nv12Draw(benchmark::State& state) {
  const GLsizei w = static_cast<GLsizei>(state.range(0));
  const GLsizei h = static_cast<GLsizei>(state.range(1));
  std::shared_ptr<EAGLContext> context =
      EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES3);
  if (!kRasterThreads || !context || !EAGLContext::setCurrentContext(context)) {
    state.SkipWithError("no GL context");
    return;
  }
  CVPixelBufferRef frame = Nv12(w, h);
  CVPixelBufferLockBaseAddress(frame, kCVPixelBufferLock_ReadOnly);
  const auto* y =
      static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(frame, 0));
  const auto* uv =
      static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(frame, 1));
  const GLint y_row =
      static_cast<GLint>(CVPixelBufferGetBytesPerRowOfPlane(frame, 0));
  const GLint uv_row =
      static_cast<GLint>(CVPixelBufferGetBytesPerRowOfPlane(frame, 1) / 2);

  const GLuint program = glCreateProgram();
  const GLuint vs = Compile(GL_VERTEX_SHADER, mavel::ZyCShaders::basicVertex());
  const GLuint fs =
      Compile(GL_FRAGMENT_SHADER, mavel::ZyCShaders::nv12RenderFragment());
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glUseProgram(program);
  static const float kMatrix[9] = {1.164384f, 1.164384f,  1.164384f,
                                   0,         -0.391762f, 2.017232f,
                                   1.596027f, -0.812968f, 0};
  static const float kOffset[3] = {-16.0f / 255, -0.501961f, -0.501961f};
  glUniformMatrix3fv(glGetUniformLocation(program, "colorConversionMatrix"), 1,
                     GL_FALSE, kMatrix);
  glUniform3fv(glGetUniformLocation(program, "colorConversionOffset"), 1,
               kOffset);
  glUniform1i(glGetUniformLocation(program, "yTexture"), 0);
  glUniform1i(glGetUniformLocation(program, "uTexture"), 1);
  static const float kVertices[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
  static const float kCoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  const GLint position = glGetAttribLocation(program, "position");
  const GLint coordinate =
      glGetAttribLocation(program, "inputTextureCoordinate");
  glEnableVertexAttribArray(position);
  glEnableVertexAttribArray(coordinate);
  glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 0, kVertices);
  glVertexAttribPointer(coordinate, 2, GL_FLOAT, GL_FALSE, 0, kCoords);

  GLuint textures[3];
  glGenTextures(3, textures);
  for (GLuint t : textures) {
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE,
               nullptr);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  ::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           textures[2], 0);
  glViewport(0, 0, w, h);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  uint64_t sum = 0;
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, y_row);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, w, h, 0, GL_LUMINANCE,
                 GL_UNSIGNED_BYTE, y);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, uv_row);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, (w + 1) / 2, (h + 1) / 2,
                 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, uv);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
    sum += out[0];
  }
  benchmark::DoNotOptimize(sum);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(3, textures);
  glDeleteShader(vs);
  glDeleteShader(fs);
  glDeleteProgram(program);
  CVPixelBufferUnlockBaseAddress(frame, kCVPixelBufferLock_ReadOnly);
  CVPixelBufferRelease(frame);
  EAGLContext::setCurrentContext(nullptr);
  ReportFps(state);
}
BENCHMARK(BM_BareGles_Nv12Draw)
    ->Args({640, 360})
    ->Args({1280, 720})
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
