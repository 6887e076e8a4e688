// Random bytes as a wave file: open, read in portions, seek, reset, read again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/CWaveSoundRead.h"
#include "core/LLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CWaveSoundRead_Win32 reader;
    if (reader.OpenMemory("fuzz.wav", data, size) != 0) return 0;
    std::vector<uint8_t> buffer(4096);
    uint32_t read = 0;
    // The first byte sets the portion size: 0 reads one byte at a time and 255 reads 4081, so a
    // step always fits the 4096-byte buffer. An empty input has no first byte, hence the test on
    // size.
    const uint32_t step = size ? uint32_t(data[0]) * 16 + 1 : 1;
    for (int i = 0; i < 64 && reader.GetSize() > 0; ++i)
        if (reader.Read(step < buffer.size() ? step : uint32_t(buffer.size()), buffer.data(), &read) != 0)
            break;
    reader.Seek(size > 1 ? data[1] : 0);
    reader.Reset();
    reader.Read(uint32_t(buffer.size()), buffer.data(), &read);
    reader.Close();
    return 0;
}
