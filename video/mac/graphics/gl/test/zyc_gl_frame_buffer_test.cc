/*
 * Clears and draws into frame buffers and reads the result back, to pin down the memory layout,
 * who owns the target in each mode, and whether a target can serve as the next stage's input. The
 * tests run with the target shared with a pixel buffer and, where it matters, also with a plain
 * texture. Size and target are set first, then activate directs GL at them, then byteBuffer or a
 * lock on the pixel buffer gives the bytes. Frame buffers are created and released inside RunGl
 * blocks.
 */
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"

#include "video/mac/graphics/gl/test/gl_test_util.h"
#include "video/mac/graphics/gl/zyc_gl_program.h"
#include "video/mac/graphics/gl/zyc_shaders.h"
#include "video/mac/graphics/gl/zyc_video_frame_coords.h"

namespace mavel {
namespace {

using testing_gl::GlTest;

using ZyCGlFrameBufferTest = GlTest;

// The padding fills a row up to the next multiple of 16 pixels: 100 needs 12 to reach 112, 64
// needs none, and 1 needs 15. It is the same with and without a shared pixel buffer, so readers
// can use one formula for both.
TEST_F(ZyCGlFrameBufferTest, ReadBackRowsArePaddedToSixteenPixels) {
  struct Case {
    double width;
    uint64_t padding;
  } const kCases[] = {{100, 12}, {64, 0}, {1, 15}};
  for (bool share : {true, false}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(::testing::Message() << c.width << " share " << share);
      RunGl([&] {
        auto fb = std::make_shared<ZyCGlFrameBuffer>(context_);
        fb->setEnableShareTexToPixelBuffer(share);
        fb->setSize({c.width, 4});
        // A pixel buffer exists just when sharing is on; without it the target is a texture alone.
        EXPECT_EQ(share, fb->renderPixelBuffer() != nullptr);
        EXPECT_NE(0u, fb->texture());
        fb->activate();
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const uint8_t* bytes = fb->byteBuffer();
        ASSERT_TRUE(bytes);
        EXPECT_EQ(c.padding, fb->padding());
        // For a width of 100 a row takes (100 + 12) * 4 = 448 bytes, so the last pixel of the
        // fourth row starts at 3 * 448 + 99 * 4 = 1740.
        const size_t row = (static_cast<size_t>(c.width) + c.padding) * 4;
        // The last pixel of the last row is blue: B=255, A=255.
        const uint8_t* last =
            bytes + 3 * row + (static_cast<size_t>(c.width) - 1) * 4;
        EXPECT_EQ(255, last[0]);
        EXPECT_EQ(0, last[2]);
        EXPECT_EQ(255, last[3]);
      });
    }
  }
}

// Walks one object through modes 0, 1 and 2. A change of mode discards the target and the size,
// and what each setter does depends on the mode: setSize works in mode 0, and is ignored in 1 and
// 2, where the bound buffer or texture dictates the size.
TEST_F(ZyCGlFrameBufferTest, ModesDecideWhoseTargetIsDrawnInto) {
  RunGl([&] {
    auto fb = std::make_shared<ZyCGlFrameBuffer>(context_);
    EXPECT_EQ(0u, fb->mode());
    fb->setSize({32, 16});
    zy_shim::CVPixelBufferRef own = fb->renderPixelBuffer();
    ASSERT_TRUE(own);
    fb->setSize({32, 16});
    EXPECT_EQ(own, fb->renderPixelBuffer()) << "same size, same target";

    // Mode 1: no own target; the caller's buffer decides the size.
    fb->setMode(1);
    EXPECT_FALSE(fb->renderPixelBuffer());
    EXPECT_EQ(0u, fb->texture());
    EXPECT_EQ((ZyCSize{0, 0}), fb->size());
    fb->setSize({8, 8});
    EXPECT_EQ((ZyCSize{0, 0}), fb->size());
    zy_shim::CVPixelBufferRef target = testing_gl::MakeSolidBgra(6, 2, 0, 0, 0);
    fb->bindPixelBufferAsRenderTarget(target);
    EXPECT_EQ((ZyCSize{6, 2}), fb->size());
    fb->activate();
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Submits the clear before the CPU locks the buffer; without it the commands could still be
    // waiting and the old black be read.
    zy_shim::glFlush();
    zy_shim::CVPixelBufferLockBaseAddress(target,
                                          zy_shim::kCVPixelBufferLock_ReadOnly);
    EXPECT_EQ((std::vector<uint8_t>{0, 255, 0, 255}),
              testing_gl::BgraAt(target, 5, 1));
    zy_shim::CVPixelBufferUnlockBaseAddress(
        target, zy_shim::kCVPixelBufferLock_ReadOnly);

    // bindTexture only in mode 2.
    fb->bindTexture(77, 3, 3);
    EXPECT_NE(77u, fb->texture());
    fb->setMode(2);
    EXPECT_EQ((ZyCSize{0, 0}), fb->size());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Allocates 3 x 3 storage without data, so that the name stands for a complete texture object
    // before it is bound as a target.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 3, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    fb->bindTexture(texture, 3, 3);
    EXPECT_EQ(texture, fb->texture());
    EXPECT_EQ((ZyCSize{3, 3}), fb->size());
    fb->setSize({9, 9});
    EXPECT_EQ((ZyCSize{3, 3}), fb->size());
    // A target that belongs to the caller's texture gives no image in mode 2, so users of
    // dumpImage must expect null.
    EXPECT_EQ(nullptr, fb->dumpImage());
    // The frame buffer goes first, while the context is current and before the texture and the
    // pixel buffer it was bound to are given up.
    fb.reset();
    glDeleteTextures(1, &texture);
    zy_shim::CVPixelBufferRelease(target);
  });
}

// What one stage draws, the next one reads as a texture: both kinds of
// target sample without mipmaps.
TEST_F(ZyCGlFrameBufferTest, TargetsAreReadableByTheNextDraw) {
  for (bool share : {true, false}) {
    SCOPED_TRACE(share);
    RunGl([&] {
      auto source = std::make_shared<ZyCGlFrameBuffer>(context_);
      source->setEnableShareTexToPixelBuffer(share);
      source->setSize({8, 4});
      source->activate();
      glClearColor(1, 0.5f, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      auto target = std::make_shared<ZyCGlFrameBuffer>(context_);
      // The target stays a plain texture in both rounds, so a difference between them can come
      // from the source alone.
      target->setEnableShareTexToPixelBuffer(false);
      target->setSize({8, 4});
      target->activate();
      std::shared_ptr<ZyCGlProgram> program = ZyCGlProgram::initWithVertex(
          ZyCShaders::basicVertex(), ZyCShaders::basicFragment());
      ASSERT_TRUE(program);
      program->use();
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, source->texture());
      // The sampler takes the number of the texture unit, not the texture's name: 0 matches
      // GL_TEXTURE0 above.
      program->setInt(0, "inputImageTexture");
      static const float kQuad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
      const GLuint position = program->attributeIndexOf("position");
      const GLuint coordinate =
          program->attributeIndexOf("inputTextureCoordinate");
      glEnableVertexAttribArray(position);
      glEnableVertexAttribArray(coordinate);
      // No vertex buffer is used: GL gets the address of the array and reads it at the draw call,
      // so the array has to live until then.
      glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
      glVertexAttribPointer(coordinate, 2, GL_FLOAT, GL_FALSE, 0,
                            gNoRotationTextureCoordinates);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      const uint8_t* bytes = target->byteBuffer();
      ASSERT_TRUE(bytes);
      // BGRA: orange, not the black of an incomplete texture.
      EXPECT_EQ(0, bytes[0]);
      // Half intensity is 127.5, which may end up as 127 or 128, and it passes through two targets
      // on the way; hence the tolerance of 1.
      EXPECT_NEAR(128, bytes[1], 1);
      EXPECT_EQ(255, bytes[2]);
      program.reset();
    });
  }
}

}  // namespace
}  // namespace mavel
