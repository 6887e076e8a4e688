// Random effect sources through the preprocessor and the parser of our
// effect dialect, with an include handler that serves slices of the input.
// Nothing may read past the text, loop forever or recurse without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/PlatEffect.h"

namespace {

class SliceIncludes : public plat::gfx::IncludeHandler {
public:
    SliceIncludes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    plat::gfx::Result Open(const char* name, const void** data, uint32_t* bytes) override {
        // Every name is the second half of the input: includes nest and cycle.
        if (name[0] == 'x') return plat::gfx::E_INVALIDARG;
        *data = m_data + m_size / 2;
        *bytes = static_cast<uint32_t>(m_size - m_size / 2);
        return plat::gfx::S_OK;
    }
    void Close(const void*) override {}

private:
    const uint8_t* m_data;
    size_t m_size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    SliceIncludes includes(data, size);
    const plat::gfx::Macro macros[] = {{"_WIN32", "Win32 version"}, {nullptr, nullptr}};
    std::string errors;
    plat::gfx::ParseEffect(data, static_cast<uint32_t>(size), macros, &includes, &errors);
    return 0;
}
