// Random text as an INI file (lang.ini) read through the item cache: the
// compacted text and every lookup stay inside their buffers.
#include <cstdint>

#include "FuzzTree.h"
#include "program/IniText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzTree& s_tree = *new FuzzTree("palisade_fuzz_initext");
    if (size > 1 << 17) return 0;
    s_tree.Write("misc/fuzz.ini", data, size);
    s_tree.Remount(true);
    ClearIniText();

    char value[64];
    const char* sections[] = {"Config", "CONFIG", "a", ""};
    const char* keys[] = {"ShellFont", "ShellFontSize1", "x", "a"};
    for (const char* section : sections)
        for (const char* key : keys) {
            GetIniString(section, key, "none", value, sizeof(value), "fuzz.ini");
            GetIniInt(section, key, -1, "fuzz.ini");
        }
    return 0;
}
