// Random files through the old-style screens' bitmap reader and the
// conversion to the picture that is uploaded: sizes, bit counts and rows are
// checked against the file before anything is read or allocated.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/ShellBitmapReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    ShellDib dib;
    if (ReadShellDib(data, size, dib) != ShellBitmapRead::Ok) return 0;
    const std::vector<uint32_t> argb = ShellDibToArgb(dib);
    // Every row of the stored image was converted.
    if (argb.size() != size_t(dib.header.width) * size_t(dib.header.height)) __builtin_trap();
    return 0;
}
