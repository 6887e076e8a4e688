// Random sprite tables (the format of fonts too) through the sprite-table
// parser into a private database, the same bytes as a text sequence, and a
// slice as a sprite node's light parameters. Nothing may read past the
// text, allocate by an unchecked count, or recurse without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/LLog.h"
#include "render/Quarn3D_SpriteNode.h"
#include "render/Quarn3D_SpriteTable.h"
#include "render/Quarn3D_TextSequence.h"
#include "scene/Quarn3D_Database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    static bool quiet = [] {
        for (LogSource* s = LogSource::GetFirst(); s; s = s->GetNext()) s->SetEnabled(false);
        return true;
    }();
    (void)quiet;
    const char* text = reinterpret_cast<const char*>(data);
    auto* db = new Quarn3D_Database("Fuzz", 1.0f);
    db->AddRef();
    {
        // With and without the header the input may lack.
        Quarn3D_SpriteTableParser parser;
        parser.ParseText(db, text, size, "fuzz.spr");
        const std::string headed = "sprite_table\n" + std::string(text, size);
        Quarn3D_SpriteTableParser second;
        second.ParseText(db, headed.data(), headed.size(), "fuzz2.spr");
    }
    {
        Quarn3D_TextSequence sequence;
        sequence.LoadText(text, size, "fuzz.txt");
    }
    {
        Quarn3D_SpriteNodeData definition(db, "fuzznode");
        definition.ApplyParameters(std::string(text, size).c_str());
        definition.Animate(1.5f, 0.25f);
    }
    db->Release();
    return 0;
}
