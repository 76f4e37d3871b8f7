#include "shims/opengles/gles.h"

#include "shims/opengles/gles_hooks.h"

namespace zy_shim {

void glFlush() {
  ::glFlush();
  GlesShimAfterFlush();
}

void glFinish() {
  ::glFinish();
  GlesShimAfterFlush();
}

void glFramebufferTexture2D(GLenum target,
                            GLenum attachment,
                            GLenum textarget,
                            GLuint texture,
                            GLint level) {
  ::glFramebufferTexture2D(target, attachment, textarget, texture, level);
  GlesShimDidAttachTexture(texture);
}

}  // namespace zy_shim
