// Random bytes as a saved game: LoadGame refuses them cleanly or loads them,
// never crashes or reads outside its buffers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/LMessageBox.h"
#include "program/ProgramEntry.h"
#include "program/SaveGame.h"

namespace {

int QuietBox(const char*, const char*, int, void*) { return LMessageBox::RESULT_OK; }

const std::string& SaveFile() {
    static const std::string s_path = [] {
        char folder[] = "/tmp/palisade_fuzz_loadgame_XXXXXX";
        const char* made = mkdtemp(folder);
        std::string dir = made ? made : "/tmp";
        g_saveFolderPath.Set(dir.c_str());
        LMessageBox::SetBoxFunction(&QuietBox);
        return dir + "/fuzz.sav";
    }();
    return s_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = SaveFile();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    LoadGame(path.c_str());
    return 0;
}
