// The GL base's subcommands, each on a context of its own queue (headless
// OpenGL ES through EGL):
//
// gl-info [--refuse-es3]: "api=3|2 version=... renderer=...
//   unpack_row_length=0|1".
// gl-draw --format 420v|420f|y420|f420|BGRA --size WxH [--matrix 601|709]
//   [--rgba-tag] --out-size WxH --fill 0|1|2 --rotation 0-3
//   --mirror auto|enable|disable [--orientation 1-8] [--crop X,Y,W,H]
//   --png OUT.png < RAW: the packed planes drawn by the framebuffer drawer
//   into a frame buffer, read back and written upright (the PNG's first row
//   is the buffer's first row); standard error "drawn=1 padding=P".
// frame-coords KEY=VALUE...: the frame coordinates of input=WxH
//   output=WxH fill= orientation= mirror= rotation= flip= crop=X,Y,W,H
//   landscape= preorder= vflip= (0/1 flags); prints "vertices=..." and
//   "coords=..." (8 numbers each) and "transform=T identical=0|1".
// gl-shader NAME [UNIFORM=V[,V...]...] --in A.png [--in2 B.png] --png
//   OUT.png: one effect text over the images (1, 2 or 4 numbers set a
//   float, vec2 or vec4 uniform), the output of A's size.
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mavel_base/system/zyc_app_state_monitor.h"
#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/dispatch/dispatch.h"
#include "tools/kora-probe/video/pixel_args.h"
#include "tools/kora-probe/video/video_commands.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_to_ns_data_converter.h"
#include "video/mac/graphics/gl/zyc_bgra_drawer.h"
#include "video/mac/graphics/gl/zyc_framebuffer_drawer.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"
#include "video/mac/graphics/gl/zyc_shaders.h"

namespace kora_probe {
namespace {

using namespace zy_shim;
using mavel::ZyCGlContextFactory;
using mavel::ZyCGlFrameBuffer;
using mavel::ZyCShaders;
using mavel::ZyCVideoFrameCoords;
using mavel::ZyIGlContext;

// The callers dereference the result at once, so the name must be one that is in the command
// table.
const ProbeCommand* Command(const char* name) {
  return GetCommandTable()->Find(name);
}

// GL runs only while the app is active: the monitor learns that from its
// first check, queued on the main queue, which a probe drains itself.
std::shared_ptr<ZyIGlContext> MakeContext() {
  mavel::ZyCAppStateMonitor::start();
  DispatchMainQueueDrain();
  auto queue = std::make_shared<mavel::ZyCDispatchQueue>("com.mavel.probe.gl");
  // The result may be null, and each caller tests for it before issuing GL work.
  return ZyCGlContextFactory::createContextWithQueue(queue);
}

// The trailing %c refuses leftovers: "640x480" converts two items and passes, "640x480p" converts
// three and fails. Zero sizes pass, so a caller that needs a real area must check for it, as
// --size does in RunGlDraw. On failure the outputs are untouched.
bool ParseSize(const std::string& s, double* w, double* h) {
  unsigned long a = 0, b = 0;
  char tail = 0;
  if (sscanf(s.c_str(), "%lux%lu%c", &a, &b, &tail) != 2)
    return false;
  *w = static_cast<double>(a);
  *h = static_cast<double>(b);
  return true;
}

// The whole string must be a number no greater than max. One too big for strtoul comes back as
// ULONG_MAX, which the small limits used here turn away. The output is written only on success.
bool ParseUnsigned(const std::string& s, unsigned long max, uint64_t* out) {
  char* end = nullptr;
  const unsigned long v = strtoul(s.c_str(), &end, 10);
  if (s.empty() || *end || v > max)
    return false;
  *out = v;
  return true;
}

// Reads numbers parted by single commas. "1,2.5" gives two values; "1,,2" and ",1" fail because
// strtod finds nothing to convert at the comma, and an empty string fails for want of a value. One
// trailing comma is accepted. How many values are allowed is for the caller to check.
bool ParseNumbers(const std::string& s, std::vector<double>* out) {
  out->clear();
  const char* p = s.c_str();
  while (*p) {
    char* end = nullptr;
    const double v = strtod(p, &end);
    if (end == p)
      return false;
    out->push_back(v);
    p = end;
    if (*p == ',')
      ++p;
    else if (*p)
      return false;
  }
  return !out->empty();
}

// Rows of width * 4 bytes apart by `stride`; BGRA in, RGBA PNG out.
bool WritePng(const std::string& path,
              const uint8_t* bgra,
              int width,
              int height,
              size_t stride) {
  // Packed without padding, whatever the source stride, and sized in size_t so that large pictures
  // do not overflow int. The copy also swaps blue and red: source bytes B, G, R, A land as R, G,
  // B, A.
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bgra + y * stride;
    for (int x = 0; x < width; ++x) {
      uint8_t* o = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      o[0] = row[x * 4 + 2];
      o[1] = row[x * 4 + 1];
      o[2] = row[x * 4 + 0];
      o[3] = row[x * 4 + 3];
    }
  }
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  // The row stride of 0 tells libpng that the rows are packed, which holds for the copy made
  // above.
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0,
                                 nullptr) != 0;
}

bool ReadPng(const std::string& path,
             std::vector<uint8_t>* rgba,
             int* width,
             int* height) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return false;
  // Set between the two calls: it makes libpng convert whatever the file holds to four 8-bit
  // channels, and PNG_IMAGE_SIZE depends on it, so the resize must come after.
  image.format = PNG_FORMAT_RGBA;
  rgba->resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr))
    return false;
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return true;
}

}  // namespace

// Prints what the driver reports for a new context. Any argument other than the refusal flag is a
// usage error; without a context it returns 1.
int RunGlInfo(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a != "--refuse-es3")
      return UsageError(*Command("gl-info"));
    // Has to happen before the context is made, since that is when the API version is chosen.
    EAGLShimRefuseOpenGLES3(true);
  }
  std::shared_ptr<ZyIGlContext> context = MakeContext();
  if (!context) {
    fprintf(stderr, "no GL context\n");
    return 1;
  }
  // The strings can be asked for only while the context is current, hence on its queue. The call
  // is synchronous, which is what lets the lambda use this function's locals by reference.
  context->syncRunGlCommands([&] {
    printf("api=%d version=%s renderer=%s unpack_row_length=%d\n",
           static_cast<int>(context->context()->API()),
           reinterpret_cast<const char*>(glGetString(GL_VERSION)),
           reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
           context->supportsSetUnpackRowLength() ? 1 : 0);
  });
  return 0;
}

// Builds a pixel buffer from standard input, draws it through ZyCFramebufferDrawer into an
// off-screen buffer and saves what was read back. Returns 0 only if the PNG was written. A failure
// to fill the buffer, make the context, draw or write the file ends in "drawn=0" and 1.
int RunGlDraw(const std::vector<std::string>& args) {
  const ProbeCommand& command = *Command("gl-draw");
  std::optional<OSType> format;
  double w = 0, h = 0, ow = 0, oh = 0;
  // The orientation default of 1 is used when the option is left out. Fill, rotation and mirror
  // also have starting values, but the have_ flags make these options compulsory.
  uint64_t fill = 0, rotation = 0, mirror = 2, orientation = 1;
  bool have_out = false, have_fill = false, have_rotation = false,
       have_mirror = false, rgba_tag = false;
  std::string matrix, png;
  std::vector<double> crop;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--rgba-tag") {
      rgba_tag = true;
      continue;
    }
    if (i + 1 >= args.size())
      return UsageError(command);
    const std::string& v = args[++i];
    bool ok = true;
    if (a == "--format") {
      // Stores the parsed format and tests it in one step; an unknown name leaves the optional
      // empty and ends in the usage error.
      ok = (format = ParsePixelFormat(v)).has_value();
    } else if (a == "--size") {
      ok = ParseSize(v, &w, &h) && w > 0 && h > 0;
    } else if (a == "--out-size") {
      ok = have_out = ParseSize(v, &ow, &oh);
    } else if (a == "--matrix") {
      matrix = v;
      ok = v == "601" || v == "709";
    } else if (a == "--fill") {
      ok = have_fill = ParseUnsigned(v, 2, &fill);
    } else if (a == "--rotation") {
      ok = have_rotation = ParseUnsigned(v, 3, &rotation);
    } else if (a == "--mirror") {
      have_mirror = true;
      if (v == "auto")
        mirror = 0;
      else if (v == "enable")
        mirror = 1;
      else if (v == "disable")
        mirror = 2;
      else
        ok = false;
    } else if (a == "--orientation") {
      // Zero is refused here, while frame-coords lets it through to the coordinates.
      ok = ParseUnsigned(v, 8, &orientation) && orientation >= 1;
    } else if (a == "--crop") {
      ok = ParseNumbers(v, &crop) && crop.size() == 4;
    } else if (a == "--png") {
      png = v;
    } else {
      ok = false;
    }
    if (!ok)
      return UsageError(command);
  }
  if (!format || !w || !have_out || !have_fill || !have_rotation ||
      !have_mirror || png.empty()) {
    return UsageError(command);
  }
  // Read after the arguments have been accepted, so a mistyped command does not sit waiting for
  // input.
  const std::string raw = ReadStdin();
  CVPixelBufferRef buffer = nullptr;
  // The order of the conditions matters: the copy runs only if the buffer was created. The failure
  // path therefore covers both cases, with no buffer or with one to release.
  if (CVPixelBufferCreate(nullptr, static_cast<size_t>(w),
                          static_cast<size_t>(h), *format, nullptr,
                          &buffer) != kCVReturnSuccess ||
      !mavel::ZyCPixelBufferToNSDataConverter::copyDataToPixelBuffer(
          reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), buffer)) {
    if (buffer)
      CVPixelBufferRelease(buffer);
    fprintf(stderr, "drawn=0\n");
    return 1;
  }
  // Attached only on request; without --matrix the probe sets no matrix of its own on the buffer.
  if (!matrix.empty()) {
    CVBufferSetAttachment(buffer, kCVImageBufferYCbCrMatrixKey,
                          matrix == "709"
                              ? kCVImageBufferYCbCrMatrix_ITU_R_709_2
                              : kCVImageBufferYCbCrMatrix_ITU_R_601_4,
                          kCVAttachmentMode_ShouldPropagate);
  }
  if (rgba_tag) {
    CVBufferSetAttachment(buffer, mavel::kZyColorChannelKey,
                          mavel::kZyColorRGBAValue,
                          kCVAttachmentMode_ShouldPropagate);
  }
  std::shared_ptr<ZyIGlContext> context = MakeContext();
  if (!context) {
    CVPixelBufferRelease(buffer);
    fprintf(stderr, "drawn=0\n");
    return 1;
  }
  bool written = false;
  uint64_t padding = 0;
  context->syncRunGlCommands([&] {
    auto coords = std::make_shared<ZyCVideoFrameCoords>();
    coords->setOrientation(static_cast<uint32_t>(orientation));
    coords->setMirrorMode(mirror);
    coords->setRotation(rotation);
    coords->setFillMode(fill);
    // The vector is empty unless --crop was given, and the crop is then left as the coordinates
    // have it by default.
    if (crop.size() == 4)
      coords->setCropRect(CGRectMake(crop[0], crop[1], crop[2], crop[3]));
    // The same size goes to the coordinates and to the frame buffer, so the geometry is worked out
    // for the very surface drawn on.
    coords->setOutputSize({ow, oh});
    auto fb = std::make_shared<ZyCGlFrameBuffer>(context);
    fb->setSize({ow, oh});
    // Makes the frame buffer the target of the draw that follows.
    fb->activate();
    // The drawer's format is read back from the buffer itself, so the two cannot disagree.
    mavel::ZyCFramebufferDrawer drawer(
        context, coords, mavel::ZyCVideoUtils::formatOfPixelBuffer(buffer));
    if (!drawer.drawPixelBuffer(buffer))
      return;
    // The bytes belong to fb, so the PNG is written in here, before the lambda ends and fb goes
    // with it.
    const uint8_t* bytes = fb->byteBuffer();
    // Counted in pixels, not bytes: with a width of 100 and a padding of 4, a row takes (100 + 4)
    // * 4 = 416 bytes, of which WritePng copies the first 400.
    padding = fb->padding();
    written = bytes &&
              WritePng(png, bytes, static_cast<int>(ow), static_cast<int>(oh),
                       (static_cast<size_t>(ow) + padding) * 4);
  });
  // The drawing ran synchronously, so nothing on the queue uses the buffer any longer.
  CVPixelBufferRelease(buffer);
  fprintf(stderr, "drawn=%d padding=%llu\n", written ? 1 : 0,
          static_cast<unsigned long long>(padding));
  return written ? 0 : 1;
}

// Needs no GL context: it sets one property per argument, then asks for the resulting geometry.
// Arguments are applied from left to right, and a repeated key overrides the earlier value.
int RunFrameCoords(const std::vector<std::string>& args) {
  const ProbeCommand& command = *Command("frame-coords");
  ZyCVideoFrameCoords coords;
  std::optional<CGSize> input;
  for (const std::string& a : args) {
    // Split at the first '=', so a second one would be part of the value and fail its parser.
    const size_t eq = a.find('=');
    if (eq == std::string::npos)
      return UsageError(command);
    const std::string key = a.substr(0, eq);
    const std::string value = a.substr(eq + 1);
    double w = 0, h = 0;
    uint64_t n = 0;
    std::vector<double> numbers;
    bool ok = true;
    if (key == "input") {
      ok = ParseSize(value, &w, &h);
      input = CGSize{w, h};
    } else if (key == "output") {
      ok = ParseSize(value, &w, &h);
      coords.setOutputSize({w, h});
    } else if (key == "crop") {
      ok = ParseNumbers(value, &numbers) && numbers.size() == 4;
      if (ok) {
        coords.setCropRect(
            CGRectMake(numbers[0], numbers[1], numbers[2], numbers[3]));
      }
    } else if (key == "fill" && (ok = ParseUnsigned(value, 2, &n))) {
      // The parse is part of the condition, so this runs only for a valid number. An invalid one
      // fails this branch, matches no later key and ends in the final else.
      coords.setFillMode(n);
    } else if (key == "orientation" && (ok = ParseUnsigned(value, 8, &n))) {
      coords.setOrientation(static_cast<uint32_t>(n));
    } else if (key == "mirror" && (ok = ParseUnsigned(value, 2, &n))) {
      coords.setMirrorMode(n);
    } else if (key == "rotation" && (ok = ParseUnsigned(value, 3, &n))) {
      coords.setRotation(n);
    } else if (key == "flip" && (ok = ParseUnsigned(value, 3, &n))) {
      coords.setFlip(n);
    } else if (key == "landscape" && (ok = ParseUnsigned(value, 1, &n))) {
      coords.setViewInLandscape(n == 1);
    } else if (key == "preorder" && (ok = ParseUnsigned(value, 1, &n))) {
      coords.setPreorderFlip(n == 1);
    } else if (key == "vflip" && (ok = ParseUnsigned(value, 1, &n))) {
      coords.setOutputTransformVerticalFlip(n == 1);
    } else {
      // An unknown key, or a value out of range.
      ok = false;
    }
    if (!ok)
      return UsageError(command);
  }
  // The input last, as drawers set it at each draw.
  if (input)
    coords.setInputSize(*input);
  // Asked for after the last setter, so the arrays reflect the full set of properties. Each holds
  // four points as x,y pairs.
  const float* v = coords.vertices();
  const float* t = coords.textureCoords();
  printf("vertices=");
  for (int i = 0; i < 8; ++i)
    printf(i ? ",%.6f" : "%.6f", v[i]);
  printf("\ncoords=");
  for (int i = 0; i < 8; ++i)
    printf(i ? ",%.6f" : "%.6f", t[i]);
  printf("\ntransform=%llu identical=%d\n",
         static_cast<unsigned long long>(coords.outputTransform()),
         coords.isIdentical() ? 1 : 0);
  return 0;
}

namespace {

// Pairs a fragment text with the vertex text it is linked to. The members are function pointers,
// so the table holds no shader text and a text is fetched when its effect is run.
struct EffectText {
  const char* name;
  const char* (*vertex)();
  const char* (*fragment)();
};

// The vertex text has to supply the varyings its fragment text reads, or the program will not
// link. Keep that in mind when adding a row; the name is what the user types.
const EffectText kEffects[] = {
    {"blendFragment", &ZyCShaders::twoInputVertex, &ZyCShaders::blendFragment},
    {"softBeautifyFragment", &ZyCShaders::basicVertex,
     &ZyCShaders::softBeautifyFragment},
    {"maskFragment", &ZyCShaders::basicVertex, &ZyCShaders::maskFragment},
    {"smoothHorizontalFragment", &ZyCShaders::smoothHorizontalVertex,
     &ZyCShaders::smoothHorizontalFragment},
    {"smoothVerticalFragment", &ZyCShaders::smoothVerticalVertex,
     &ZyCShaders::smoothVerticalFragment},
    {"smoothMixFragment", &ZyCShaders::twoInputVertex,
     &ZyCShaders::smoothMixFragment},
};

// Uploads packed RGBA rows, whose length is a multiple of 4 and so fits GL's default row
// alignment. The new texture stays bound to the active unit, and the caller has to delete it.
GLuint UploadRgba(const std::vector<uint8_t>& rgba, int w, int h) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // GL's default minifying filter expects mipmaps. With only level 0 uploaded, the texture would
  // count as incomplete and would not sample as the picture.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Clamping keeps blurs from wrapping round at the borders, and OpenGL ES 2 requires it for sizes
  // that are not powers of two.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               rgba.data());
  return texture;
}

}  // namespace

// Loads the images on the calling thread, then compiles, draws and reads back on the context's
// queue. Returns 0 only if the PNG was written; a failed program build leaves "shaded=0" and 1.
int RunGlShader(const std::vector<std::string>& args) {
  const ProbeCommand& command = *Command("gl-shader");
  if (args.empty())
    return UsageError(command);
  const EffectText* effect = nullptr;
  for (const EffectText& e : kEffects) {
    if (args[0] == e.name)
      effect = &e;
  }
  if (!effect)
    return UsageError(command);
  std::string in, in2, png;
  std::map<std::string, std::vector<double>> uniforms;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An image option without a value falls through to the uniform parser, which finds no '=' in
    // it and reports a usage error.
    if ((a == "--in" || a == "--in2" || a == "--png") && i + 1 < args.size()) {
      (a == "--in" ? in : a == "--in2" ? in2 : png) = args[++i];
      continue;
    }
    const size_t eq = a.find('=');
    std::vector<double> numbers;
    // One, two and four numbers match the float, vec2 and vec4 setters used below; three are
    // refused, as no setter here takes them. ParseNumbers already rejects an empty list.
    if (eq == std::string::npos || !ParseNumbers(a.substr(eq + 1), &numbers) ||
        numbers.size() == 3 || numbers.size() > 4) {
      return UsageError(command);
    }
    // A uniform named twice keeps its last value.
    uniforms[a.substr(0, eq)] = numbers;
  }
  if (in.empty() || png.empty())
    return UsageError(command);
  std::vector<uint8_t> a_rgba, b_rgba;
  int w = 0, h = 0, w2 = 0, h2 = 0;
  if (!ReadPng(in, &a_rgba, &w, &h) ||
      (!in2.empty() && !ReadPng(in2, &b_rgba, &w2, &h2))) {
    fprintf(stderr, "cannot read the input images\n");
    return 1;
  }
  std::shared_ptr<ZyIGlContext> context = MakeContext();
  if (!context)
    return 1;
  bool written = false;
  context->syncRunGlCommands([&] {
    std::shared_ptr<mavel::ZyCGlProgram> program =
        mavel::ZyCGlProgram::initWithVertex(effect->vertex(),
                                            effect->fragment());
    if (!program)
      return;
    auto fb = std::make_shared<ZyCGlFrameBuffer>(context);
    fb->setEnableShareTexToPixelBuffer(false);
    // The output takes the first image's size. A second image may differ, since it is sampled
    // through its texture coordinates.
    fb->setSize({static_cast<double>(w), static_cast<double>(h)});
    fb->activate();
    const GLuint first = UploadRgba(a_rgba, w, h);
    const GLuint second = in2.empty() ? 0 : UploadRgba(b_rgba, w2, h2);
    // Uniforms are set on the program in use, so this comes before the setters below.
    program->use();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, first);
    // A sampler is given the number of a texture unit, not the texture's name: unit 0 holds the
    // first image and unit 1 the second.
    program->setInt(0, "inputImageTexture");
    glActiveTexture(GL_TEXTURE1);
    // Without --in2 this binds texture 0, so no image is attached to unit 1.
    glBindTexture(GL_TEXTURE_2D, second);
    program->setInt(1, "inputImageTexture2");
    for (const auto& [name, values] : uniforms) {
      // Numbers not given become 0 to fill the array; the setter is then chosen by how many were
      // given.
      const float f[4] = {
          static_cast<float>(values[0]),
          static_cast<float>(values.size() > 1 ? values[1] : 0),
          static_cast<float>(values.size() > 2 ? values[2] : 0),
          static_cast<float>(values.size() > 3 ? values[3] : 0)};
      if (values.size() == 1)
        program->setFloat(f[0], name);
      else if (values.size() == 2)
        program->setVec2(f, name);
      else
        program->setVec4(f, name);
    }
    // The corners of clip space in strip order, bottom left, bottom right, top left, top right, so
    // the two triangles cover the whole target. It is static because GL reads the array itself
    // when drawing.
    static const float kVertices[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    for (const char* attribute :
         {"inputTextureCoordinate", "inputTextureCoordinate2", "position"}) {
      // The effects do not all use these three inputs. One that the linked program lacks has no
      // location and is skipped.
      const uint32_t location = program->attributeIndexOf(attribute);
      if (location == mavel::ZyCGlProgram::kNoLocation)
        continue;
      glEnableVertexAttribArray(location);
      // Pairs of floats, packed. The first letter tells "position" from the two texture coordinate
      // inputs, which share one unrotated set.
      glVertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, 0,
                            attribute[0] == 'p'
                                ? kVertices
                                : mavel::gNoRotationTextureCoordinates);
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Read back before anything is deleted. The stride includes the frame buffer's padding,
    // counted in pixels as in gl-draw.
    const uint8_t* bytes = fb->byteBuffer();
    written = bytes && WritePng(png, bytes, w, h,
                                (static_cast<size_t>(w) + fb->padding()) * 4);
    glDeleteTextures(1, &first);
    if (second)
      glDeleteTextures(1, &second);
    // Both are dropped on the context's queue, while its GL commands can still be issued.
    program.reset();
    fb.reset();
  });
  fprintf(stderr, "shaded=%d\n", written ? 1 : 0);
  return written ? 0 : 1;
}

}  // namespace kora_probe
