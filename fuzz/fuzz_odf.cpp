// Random text as a loose object definition file read through the item cache
// and ParameterDB (the pack switched off). The file includes itself and a
// second file holding the same bytes, so includes, cycles and shadowing are
// all reached; every getter stays inside the text.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzTree.h"
#include "core/Vector3.h"
#include "services/ParameterDB.h"
#include "services/ParameterPack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzTree& s_tree = *new FuzzTree("palisade_fuzz_odf");
    if (size > 1 << 16) return 0;
    g_bUsePackFile = 0;
    s_tree.Write("odf/ships/fuzz.odf", data, size);
    s_tree.Write("odf/other/inc.odf", data, size);
    s_tree.Remount(true);

    ParameterDB db("fuzz.odf");
    for (int32_t e = 0; e < db.EntryCount() && e < 256; ++e) {
        const ParameterDB::Entry& row = db.EntryAt(e);
        const char* key = row.m_text + row.m_keyOffset;
        int32_t i = 0;
        float f = 0;
        bool b = false;
        char buffer[32];
        Vector3 v{};
        float rect[4];
        int32_t pair[2];
        std::string s;
        std::vector<std::string> list;
        db.GetInt(key, i);
        db.GetFloat(key, f);
        db.GetBool(key, b);
        db.GetString(key, buffer, sizeof(buffer));
        db.GetStdString(key, s);
        db.GetVector(key, v, v);
        db.GetTriple(key, v, v, true);
        db.GetIntPair(key, pair, pair);
        db.GetRectValues(key, rect);
        db.GetStringList(key, list);
    }
    ItemCacheClear();
    return 0;
}
