/*
 * Compiles a shader source into a render pipeline and draws textures through it as one four-vertex
 * quad. A kernel is built once by the factory, which also keeps the pipeline's reflection; each
 * draw then locks the weak context, picks a command buffer by target type, binds vertices,
 * textures and parameters, and ends its encoder. View draws hand their command buffer back to the
 * caller, while texture draws stay in the context's shared buffer until the context submits it.
 */
#include "video/mac/graphics/metal/zyc_metal_render_kernel.h"

#include "video/mac/graphics/metal/zyc_metal_context.h"

namespace mavel {

// Corners in triangle strip order: bottom left, bottom right, top left, top right.
const float gDefaultPositionVertexData[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
// Paired with the positions above. Clip space has y pointing up and texture space has v pointing
// down, so the bottom left corner (-1, -1) samples (0, 1) and the image stands upright.
const float gDefaultTexcoordVertexData[8] = {0, 1, 1, 1, 0, 0, 1, 0};

ZyCMetalRenderTargetTexture::ZyCMetalRenderTargetTexture(
    std::shared_ptr<zy_shim::MTLTexture> texture) {
  renderPassDesc_.colorAttachments[0].texture = std::move(texture);
  // The old contents are not loaded, so a quad that covers less than the whole texture leaves the
  // rest undefined.
  renderPassDesc_.colorAttachments[0].loadAction =
      zy_shim::MTLLoadActionDontCare;
  renderPassDesc_.colorAttachments[0].storeAction =
      zy_shim::MTLStoreActionStore;
}

std::shared_ptr<ZyCMetalRenderKernel> ZyCMetalRenderKernel::kernelWithSource(
    const std::string& source,
    const std::shared_ptr<ZyCMetalContext>& context,
    const std::string& vertexFunction,
    const std::string& fragmentFunction) {
  if (!context || !context->commandQueue())
    return nullptr;
  zy_shim::MTLDevice* device = context->commandQueue()->device();
  std::string error;
  std::shared_ptr<zy_shim::MTLLibrary> library =
      device->newLibraryWithSource(source, &error);
  if (!library)
    return nullptr;
  zy_shim::MTLRenderPipelineDescriptor descriptor;
  descriptor.vertexFunction = library->newFunctionWithName(vertexFunction);
  descriptor.fragmentFunction = library->newFunctionWithName(fragmentFunction);
  // The pipeline's format must match the colour attachment, so targets drawn with this kernel have
  // to be BGRA8.
  descriptor.colorAttachmentPixelFormat = zy_shim::MTLPixelFormatBGRA8Unorm;
  // Filled in by the pipeline creation; applyFragmentParameters later uses it to find argument
  // names, indices and sizes.
  zy_shim::MTLRenderPipelineReflection reflection;
  std::shared_ptr<zy_shim::MTLRenderPipelineState> state =
      context->device()->newRenderPipelineStateWithDescriptor(
          descriptor, &reflection, &error);
  if (!state)
    return nullptr;
  return std::make_shared<ZyCMetalRenderKernel>(context, std::move(state),
                                                std::move(reflection));
}

ZyCMetalRenderKernel::ZyCMetalRenderKernel(
    std::weak_ptr<ZyCMetalContext> context,
    std::shared_ptr<zy_shim::MTLRenderPipelineState> renderPipelineState,
    zy_shim::MTLRenderPipelineReflection reflection)
    : context_(std::move(context)),
      renderPipelineState_(std::move(renderPipelineState)),
      reflection_(std::move(reflection)) {}

std::shared_ptr<zy_shim::MTLDevice> ZyCMetalRenderKernel::device() const {
  std::shared_ptr<ZyCMetalContext> context = context_.lock();
  return context ? context->device() : nullptr;
}

std::shared_ptr<zy_shim::MTLCommandBuffer> ZyCMetalRenderKernel::renderTextures(
    const std::vector<std::shared_ptr<zy_shim::MTLTexture>>& textures,
    ZyCMetalRenderTarget* target,
    const std::map<std::string, ZyCMetalParameter>* parameters,
    ZyCRenderCoordinate* coordinate) {
  std::shared_ptr<ZyCMetalContext> context = context_.lock();
  // A view target has no descriptor until updateRenderPassDescriptor is given one, and then
  // nothing is drawn.
  if (!context || !target || !target->renderPassDescriptor())
    return nullptr;
  const bool view = target->type() == 0;
  std::shared_ptr<zy_shim::MTLCommandBuffer> commands =
      view ? context->commandQueue()->commandBuffer()
           : context->sharedCommandBuffer();
  if (!commands)
    return nullptr;
  std::unique_ptr<zy_shim::MTLRenderCommandEncoder> encoder =
      commands->renderCommandEncoderWithDescriptor(
          *target->renderPassDescriptor());
  encoder->setRenderPipelineState(renderPipelineState_);
  // Vertex buffer 0 holds the positions and buffer i + 1 holds texture coordinate set i. A null
  // pointer from the coordinate selects the default quad for that buffer alone.
  if (coordinate) {
    const float* position = coordinate->positionVertexBytes();
    encoder->setVertexBytes(position ? position : gDefaultPositionVertexData,
                            sizeof(gDefaultPositionVertexData), 0);
    for (uint64_t i = 0; i < coordinate->texcoordVertexCount(); ++i) {
      const float* texcoord = coordinate->texcoordVertexAtIndex(i);
      encoder->setVertexBytes(texcoord ? texcoord : gDefaultTexcoordVertexData,
                              sizeof(gDefaultTexcoordVertexData), i + 1);
    }
  } else {
    encoder->setVertexBytes(gDefaultPositionVertexData,
                            sizeof(gDefaultPositionVertexData), 0);
    encoder->setVertexBytes(gDefaultTexcoordVertexData,
                            sizeof(gDefaultTexcoordVertexData), 1);
  }
  // The index in the list is the shader's texture index, so plane order matters: luma first, then
  // chroma for the uploader's YUV sets.
  for (size_t i = 0; i < textures.size(); ++i)
    encoder->setFragmentTexture(textures[i], i);
  if (parameters)
    applyFragmentParameters(*parameters, encoder.get());
  encoder->drawPrimitives(zy_shim::MTLPrimitiveTypeTriangleStrip, 0, 4);
  // Metal allows one open encoder per command buffer and no commit before it ends, so the shared
  // buffer must be left closed for the next draw.
  encoder->endEncoding();
  // Null for a texture target even when the draw was encoded, so it does not by itself mean
  // failure.
  return view ? commands : nullptr;
}

// Walks the arguments the shader declares rather than the map, so a map entry the shader does not
// use is ignored and an argument missing from the map is left unbound.
void ZyCMetalRenderKernel::applyFragmentParameters(
    const std::map<std::string, ZyCMetalParameter>& parameters,
    zy_shim::MTLRenderCommandEncoder* encoder) {
  for (const zy_shim::MTLArgument& arg : reflection_.fragmentArguments) {
    if (arg.type != zy_shim::MTLArgumentTypeBuffer)
      continue;
    if (arg.bufferDataType != zy_shim::MTLDataTypeStruct &&
        arg.bufferDataType != zy_shim::MTLDataTypeFloat2 &&
        arg.bufferDataType != zy_shim::MTLDataTypeFloat3 &&
        arg.bufferDataType != zy_shim::MTLDataTypeFloat3x3)
      continue;
    auto it = parameters.find(arg.name);
    if (it == parameters.end())
      continue;
    // A Metal buffer takes precedence over bytes. With bytes, the size comes from the shader's
    // declaration, so the pointer must cover all of it: a float3 argument reads 16 bytes, not 12.
    if (it->second.buffer)
      encoder->setFragmentBuffer(it->second.buffer, 0, arg.index);
    else if (it->second.bytes)
      encoder->setFragmentBytes(it->second.bytes, arg.bufferDataSize,
                                arg.index);
  }
}

}  // namespace mavel
