// Images between the room API faces and the engine: an app's image file or
// encoded bytes into the engine's image handle, and an engine image (a
// snapshot) into plain 32-bit pixels for a listener.
//
// Stateless; any thread.
#ifndef SDK_VEXA_CPP_VEXA_IMAGE_HELPERS_H_
#define SDK_VEXA_CPP_VEXA_IMAGE_HELPERS_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "sdk/vexa/internal/vexa_api_types.h"
#include "shims/uikit/ui_image.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace mavel {

// The image's pixels as BGRA, width x height x 4 bytes; an empty buffer
// (no bytes, size 0 x 0) for no image or an image without pixels.
vexa::internal::VexaImageBuffer ConvertToExternalImage(
    const std::shared_ptr<zy_shim::UIImage>& image);

// A handle that holds the image strongly; the handle exists even when the
// file cannot be read or the bytes do not decode (it then holds no image).
std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>>
ConvertToInternalImageWithPath(const std::string& path);
std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>>
ConvertToInternalImageWithData(const void* data, int32_t length);

}  // namespace mavel

#endif  // SDK_VEXA_CPP_VEXA_IMAGE_HELPERS_H_
