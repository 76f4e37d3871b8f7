#include "video/mac/Preprocess/zyc_lookup_filter.h"

#include <string>
#include <utility>

#include "video/mac/Utils/Logger/zyc_video_logger.h"
#include "video/mac/graphics/gl/zyc_image_uploader.h"
#include "video/mac/graphics/gl/zyc_shaders.h"

namespace mavel {

namespace {

// The addressing constants below hold for this table size only.
constexpr double kTableSide = 512;

// Blue picks two neighbouring tiles; red and green run from the first
// texel centre of a tile to its last.
constexpr char kLookupFunction[] =
    "vec3 lookup(sampler2D table, vec3 c) { float b = c.b * 63.0; vec2 q1; "
    "q1.y = floor(floor(b) / 8.0); q1.x = floor(b) - q1.y * 8.0; vec2 q2; "
    "q2.y = floor(ceil(b) / 8.0); q2.x = ceil(b) - q2.y * 8.0; vec2 t1 = q1 "
    "* 0.125 + 0.5 / 512.0 + (0.125 - 1.0 / 512.0) * c.rg; vec2 t2 = q2 * "
    "0.125 + 0.5 / 512.0 + (0.125 - 1.0 / 512.0) * c.rg; return "
    "mix(texture2D(table, t1), texture2D(table, t2), fract(b)).rgb; } ";

// Neither table (never made) leaves the colour as it is.
constexpr char kGroupMain[] =
    "void main() { vec4 c = clamp(texture2D(inputImageTexture, "
    "textureCoordinate), 0.0, 1.0); vec4 o = c; if (textureCoordinate.x <= "
    "leftRadio) { if (enableTexture2 == 1) { o = mix(c, "
    "vec4(lookup(inputImageTexture2, c.rgb), c.a), leftIntensity); } } else "
    "if (enableTexture3 == 1) { o = mix(c, vec4(lookup(inputImageTexture3, "
    "c.rgb), c.a), rightIntensity); } gl_FragColor = o; }";

void Log(const char* what) {
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      4, "[Preprocess] lookup filter not made: %s", what);
}

}  // namespace

// static
const char* ZyCLookupFilter::lookupFragment() {
  static const std::string text =
      std::string(
          "precision highp float; varying highp vec2 textureCoordinate; "
          "uniform sampler2D inputImageTexture; uniform sampler2D "
          "inputImageTexture2; uniform lowp float intensity; ") +
      kLookupFunction +
      "void main() { vec4 c = texture2D(inputImageTexture, "
      "textureCoordinate); gl_FragColor = mix(c, "
      "vec4(lookup(inputImageTexture2, c.rgb), c.a), intensity); }";
  return text.c_str();
}

// static
const char* ZyCLookupFilter::groupLookupFragment() {
  static const std::string text =
      std::string(
          "precision highp float; varying highp vec2 textureCoordinate; "
          "uniform sampler2D inputImageTexture; uniform sampler2D "
          "inputImageTexture2; uniform sampler2D inputImageTexture3; uniform "
          "lowp float leftIntensity; uniform lowp float rightIntensity; "
          "uniform lowp float leftRadio; uniform int enableTexture2; uniform "
          "int enableTexture3; ") +
      kLookupFunction + kGroupMain;
  return text.c_str();
}

// static
bool ZyCLookupFilter::isLookupImage(const UIImageRef& image) {
  if (!image || !image->CGImage())
    return false;
  const zy_shim::CGSize points = image->size();
  return points.width * image->scale() == kTableSide &&
         points.height * image->scale() == kTableSide;
}

// static
std::shared_ptr<ZyCLookupFilter> ZyCLookupFilter::initWithContext(
    std::shared_ptr<ZyIGlContext> context,
    UIImageRef image) {
  if (!context || !isLookupImage(image)) {
    Log("the table is not a 512x512 image");
    return nullptr;
  }
  return start(std::shared_ptr<ZyCLookupFilter>(new ZyCLookupFilter(
      std::move(context), std::move(image), nullptr, false)));
}

// static
std::shared_ptr<ZyCLookupFilter> ZyCLookupFilter::initWithContext(
    std::shared_ptr<ZyIGlContext> context,
    UIImageRef leftImage,
    UIImageRef rightImage,
    float leftRatio) {
  if (!context || (!leftImage && !rightImage)) {
    Log("no table");
    return nullptr;
  }
  if ((leftImage && !isLookupImage(leftImage)) ||
      (rightImage && !isLookupImage(rightImage))) {
    Log("a table is not a 512x512 image");
    return nullptr;
  }
  std::shared_ptr<ZyCLookupFilter> filter(new ZyCLookupFilter(
      std::move(context), std::move(leftImage), std::move(rightImage), true));
  filter->leftRatio_ = leftRatio;
  return start(std::move(filter));
}

ZyCLookupFilter::ZyCLookupFilter(std::shared_ptr<ZyIGlContext> context,
                                 UIImageRef left,
                                 UIImageRef right,
                                 bool group)
    : isGroupLUT_(group),
      enableFilter1_(group && left),
      enableFilter2_(group && right),
      leftLutImage_(std::move(left)),
      rightLutImage_(std::move(right)),
      rightIntensity_(group ? 1 : 0),
      context_(std::move(context)) {}

// static
std::shared_ptr<ZyCLookupFilter> ZyCLookupFilter::start(
    std::shared_ptr<ZyCLookupFilter> filter) {
  // The tables go up ahead of the first frame where the queue allows.
  std::weak_ptr<ZyCLookupFilter> weak = filter;
  filter->context_->runGlCommands([weak] {
    if (std::shared_ptr<ZyCLookupFilter> self = weak.lock())
      self->createGlObjectsIfNeeded();
  });
  return filter;
}

ZyCLookupFilter::~ZyCLookupFilter() {
  std::shared_ptr<ZyCGlFrameBuffer> out = std::move(frameBuffer_);
  std::shared_ptr<ZyCGlFrameBuffer> left = std::move(leftLutImageFrameBuffer_);
  std::shared_ptr<ZyCGlFrameBuffer> right =
      std::move(rightLutImageFrameBuffer_);
  std::shared_ptr<ZyCGlProgram> program = std::move(program_);
  if (!out && !left && !right && !program)
    return;
  context_->runGlCommands([out, left, right, program]() mutable {
    out.reset();
    left.reset();
    right.reset();
    program.reset();
  });
}

bool ZyCLookupFilter::createGlObjectsIfNeeded() {
  if (!frameBuffer_)
    frameBuffer_ = std::make_shared<ZyCGlFrameBuffer>(context_);
  // Tables live in plain textures: a target shared with a pixel buffer is
  // copied back at every flush.
  auto upload = [this](const UIImageRef& image,
                       std::shared_ptr<ZyCGlFrameBuffer>* table) {
    if (!image || *table)
      return;
    *table = std::make_shared<ZyCGlFrameBuffer>(context_);
    (*table)->setEnableShareTexToPixelBuffer(false);
    ZyCImageUploader::uploadImage(image, table->get());
  };
  upload(leftLutImage_, &leftLutImageFrameBuffer_);
  upload(rightLutImage_, &rightLutImageFrameBuffer_);
  if (!program_) {
    program_ = ZyCGlProgram::initWithVertex(
        ZyCShaders::twoInputVertex(),
        isGroupLUT_ ? groupLookupFragment() : lookupFragment());
    if (program_) {
      program_->use();
      for (const char* name : {"position", "inputTextureCoordinate"}) {
        const uint32_t location = program_->attributeIndexOf(name);
        if (location != ZyCGlProgram::kNoLocation)
          glEnableVertexAttribArray(location);
      }
    }
  }
  return frameBuffer_ && program_;
}

void ZyCLookupFilter::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  if (!frame)
    return;
  if (leftIntensity_ == 0 && rightIntensity_ == 0) {
    if (onComplete)
      onComplete(frame, nullptr);
    return;
  }
  auto drawn = std::make_shared<bool>(false);
  std::weak_ptr<ZyIVideoBindable> weak = weak_from_this();
  context_->runGlCommands([weak, frame, drawn, onComplete] {
    std::shared_ptr<ZyIVideoBindable> strong = weak.lock();
    if (!strong)
      return;
    auto* self = static_cast<ZyCLookupFilter*>(strong.get());
    self->draw(frame, drawn.get());
    if (!*drawn)
      return;
    std::shared_ptr<ZyCVideoFrame> output =
        ZyCVideoFrame::initWithFrameBuffer(self->frameBuffer_, frame->pts());
    if (!output)
      return;
    output->setMetaData(frame->metaData());
    output->setOrientation(frame->orientation());
    if (onComplete)
      onComplete(output, nullptr);
  });
}

void ZyCLookupFilter::draw(const std::shared_ptr<ZyCVideoFrame>& frame,
                           bool* drawn) {
  const std::shared_ptr<ZyCVideoTextureFrame>& input = frame->textureData();
  if (!input || !createGlObjectsIfNeeded())
    return;
  frameBuffer_->setSize({static_cast<double>(input->width()),
                         static_cast<double>(input->height())});
  const ZyCSize size = frameBuffer_->size();
  const std::shared_ptr<ZyCVideoFrameCoords>& coords = frameCoords();
  coords->setInputSize({size.width, size.height});
  frameBuffer_->activateWithClear(false);
  program_->use();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, input->texture());
  program_->setInt(0, "inputImageTexture");
  auto bindTable = [this](const std::shared_ptr<ZyCGlFrameBuffer>& table,
                          GLenum unit, int index, const char* sampler) {
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, table ? table->texture() : 0);
    program_->setInt(index, sampler);
  };
  if (isGroupLUT_) {
    program_->setFloat(static_cast<float>(leftIntensity_), "leftIntensity");
    program_->setFloat(static_cast<float>(rightIntensity_), "rightIntensity");
    program_->setFloat(static_cast<float>(leftRatio_), "leftRadio");
    program_->setInt(enableFilter1_ ? 1 : 0, "enableTexture2");
    program_->setInt(enableFilter2_ ? 1 : 0, "enableTexture3");
    if (enableFilter1_)
      bindTable(leftLutImageFrameBuffer_, GL_TEXTURE1, 1, "inputImageTexture2");
    if (enableFilter2_) {
      bindTable(rightLutImageFrameBuffer_, GL_TEXTURE2, 2,
                "inputImageTexture3");
    }
  } else {
    program_->setFloat(static_cast<float>(leftIntensity_), "intensity");
    bindTable(leftLutImageFrameBuffer_, GL_TEXTURE1, 1, "inputImageTexture2");
  }
  const uint32_t position = program_->attributeIndexOf("position");
  const uint32_t coordinate =
      program_->attributeIndexOf("inputTextureCoordinate");
  if (position != ZyCGlProgram::kNoLocation) {
    glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 0,
                          coords->vertices());
  }
  if (coordinate != ZyCGlProgram::kNoLocation) {
    glVertexAttribPointer(coordinate, 2, GL_FLOAT, GL_FALSE, 0,
                          coords->textureCoords());
  }
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glActiveTexture(GL_TEXTURE0);
  *drawn = true;
}

}  // namespace mavel
