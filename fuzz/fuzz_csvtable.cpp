// Random text as a CSV table read through the game's data classes (the sound,
// music and sound-group records of the starter headers): rows are refused or
// stored, never read or written past their records.
#include <cstdint>

#include "FuzzTree.h"
#include "core/LDataClass.h"
#include "core/LDataTypes.h"
#include "core/LDatabase.h"
#include "core/LDefHeader.h"
#include "core/LHandParser.h"
#include "core/LSymbolTable.h"

namespace {

const char* const kClasses[] = {"DbSoundInfo", "DbMusicInfo", "DbSoundGroupInfo"};

void ReadStarterHeaders() {
    RegisterDataTypes();
    LFileSystem data(PALISADE_SOURCE_DIR "/data");
    g_pDataFileSystem = &data;
    static LSymbolTableUVal s_defs(101, 0);
    LHandParser parser;
    parser.SetDefinitionTable(&s_defs);
    for (const char* header : {"DbSoundDefs.h", "DbMusicDefs.h", "DbSoundGroupDefs.h"})
        if (!LHandParserDb::ReadHeaderFile(parser, header)) std::abort();
    g_pDataFileSystem = nullptr;
    for (const char* name : kClasses)
        if (!FindDataClassByName(name)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzTree& s_tree = *new FuzzTree("palisade_fuzz_csvtable");
    static const bool s_ready = (ReadStarterHeaders(), true);
    (void)s_ready;
    if (size > 1 << 16) return 0;
    s_tree.Write("fuzz.csv", data, size);
    s_tree.Remount(false);

    for (const char* name : kClasses) {
        LDatabase db("Fuzz", 64);
        db.ReadCsvSetFromFilename("fuzz.csv", FindDataClassByName(name));
        for (int32_t i = 0; i < db.GetCount(); ++i) {
            db.GetObjName(i);
            db.GetObj(i);
        }
        ClearDatabaseList();
    }
    return 0;
}
