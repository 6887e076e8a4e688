// Random image files through the DDS reader and the stb_image formats,
// sized before decoding. Nothing may read past the file or allocate by an
// unchecked size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/PlatImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::image::Image image;
    std::string error;
    uint32_t w = 0, h = 0;
    plat::gfx::Format format = plat::gfx::FMT_UNKNOWN;
    plat::image::ReadImageInfo(data, size, &w, &h, &format);
    // Kept small so that each run is quick: big sizes are legal, not faults.
    if (w * static_cast<uint64_t>(h) > 1024 * 1024) return 0;
    if (plat::image::ReadImage(data, size, &image, &error)) plat::image::BuildMipChain(&image, 4);
    return 0;
}
