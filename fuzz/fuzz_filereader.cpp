// Random bytes through every reading primitive, in text and in binary form.
// The first byte picks the form, the version and the order of the reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/LLog.h"
#include "services/FileReader.h"

namespace {

// The reads run in a fixed order; plan, 0 to 31 here, only sets how many values the smaller ones
// take.
void ReadAll(FileReader& r, uint8_t plan) {
    char name[64];
    char shortName[8];
    bool bools[4];
    uint16_t us[4];
    int32_t ints[4];
    uint32_t hex[4];
    float floats[4];
    double doubles[4];
    Vector3 vectors[2];
    Matrix34 matrices[2];
    uint8_t bytes[16];
    LStr lstr;
    std::string stdStr;
    LDynArrayBase<int32_t> array;
    std::vector<int32_t> list;
    LCalendarTime time;
    FilePhysicsState phys{};
    int* pointer = nullptr;
    uint32_t stored = 0;
    char c;
    float remaining;
    // Keep reading after failures: a failed read must leave a safe reader.
    for (int round = 0; round < 3 && r.Remaining() > 0; ++round) {
        FileReadSection(r, "[Teams]");
        FileReadString(r, name, sizeof(name));
        FileReadChar(r, c);
        FileReadBools(r, bools, 1 + plan % 4);
        // From here the numeric array sizes are in bytes: plan 31 gives 2 * (1 + 3) = 8, exactly
        // the four entries of us.
        FileReadUShorts(r, us, 2 * (1 + plan % 4));
        FileReadInts(r, ints, 4 * (1 + plan % 4));
        FileReadLongs(r, ints, 16);
        FileReadHexLongs(r, hex, 16);
        FileReadFloats(r, floats, 16);
        FileReadDoubles(r, doubles, 32);
        FileReadVectors(r, vectors, sizeof(vectors));
        FileReadMatrices(r, matrices, sizeof(matrices));
        FileReadShortNames(r, shortName);
        // The remainder is at most 16, the size of bytes, and can be 0, an empty read.
        FileReadBytes(r, bytes, plan % 17);
        FileReadPointer(r, pointer, "p");
        FileReadPointerValue(r, stored);
        // The key comes from the input, so zero and, over the rounds, repeated keys can occur.
        r.MapPointer(stored, &time, "probe");
        FileReadLStr(r, lstr);
        FileReadStdString(r, stdStr);
        FileReadIntArray(r, array);
        FileReadIntList(r, list);
        FileReadTime(r, time);
        FileReadPhysicsState(r, phys);
        FileReadHotInt(r, ints[0]);
        FileReadTimerInt(r, ints[1], remaining);
    }
    // Must run before the return, while the locals handed to the reader still exist.
    r.ApplyFixups();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        LogDefaultSource().SetEnabled(false);
        return true;
    }();
    (void)quiet;
    // Without a first byte, data[0] would be out of bounds and size - 1 would wrap.
    if (size < 1) return 0;
    const uint8_t plan = data[0];
    FileReader r(data + 1, int32_t(size - 1), true);
    r.SetBinary(plan & 1);
    // Headers are off only when both low bits are set: 3 is binary without them, 2 is text with
    // them.
    r.SetRecordHeaders(!(plan & 2) || !(plan & 1));
    r.SetVersion((plan & 4) ? 3002 : 3021);
    ReadAll(r, plan >> 3);
    return 0;
}
