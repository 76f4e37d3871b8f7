// Between the GL calls of gles.h and the Core Video texture-cache
// stand-in, which keeps shared pixel buffers in step with their textures.
// Called on the thread whose current context made the call.
#ifndef SHIMS_OPENGLES_GLES_HOOKS_H_
#define SHIMS_OPENGLES_GLES_HOOKS_H_

#include <GLES3/gl3.h>

namespace zy_shim {

// After glFlush / glFinish: write render targets back into their buffers.
void GlesShimAfterFlush();
// After glFramebufferTexture2D with `texture`.
void GlesShimDidAttachTexture(GLuint texture);

}  // namespace zy_shim

#endif  // SHIMS_OPENGLES_GLES_HOOKS_H_
