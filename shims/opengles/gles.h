// Stand-in for the OpenGL ES headers of the platform: the ES 3 and ES 2
// calls and the extension constants (GL_BGRA), with the three calls that
// the Core Video texture-cache stand-in must see (glFlush, glFinish and
// glFramebufferTexture2D) offered in zy_shim under the platform's names.
// A file that draws brings them in with using-declarations, so that its
// unqualified calls reach them and not the driver's directly.
#ifndef SHIMS_OPENGLES_GLES_H_
#define SHIMS_OPENGLES_GLES_H_

#include <GLES3/gl3.h>
// The extension header follows the ES 3 one on purpose (its constants).
#include <GLES2/gl2ext.h>

#ifndef GL_BGRA
#define GL_BGRA GL_BGRA_EXT
#endif

namespace zy_shim {

// As the driver's, and afterwards the pixels of every pixel buffer whose
// cache texture was attached as a render target of the current context go
// back into the buffer's memory, as the platform's shared surfaces hold
// them at that point.
void glFlush();
void glFinish();
// As the driver's; a cache texture attached here is marked as a render
// target.
void glFramebufferTexture2D(GLenum target,
                            GLenum attachment,
                            GLenum textarget,
                            GLuint texture,
                            GLint level);

}  // namespace zy_shim

#endif  // SHIMS_OPENGLES_GLES_H_
