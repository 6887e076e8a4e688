// The sprite-table, text-sequence and light-parameter readers over
// thousands of damaged copies of the starter table and a baked font: cut,
// flipped, duplicated and numbers blown up. Under the sanitizers nothing
// may read past the text or allocate by an unchecked count.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "render/Quarn3D_SpriteNode.h"
#include "render/Quarn3D_SpriteTable.h"
#include "render/Quarn3D_TextSequence.h"
#include "scene/Quarn3D_Database.h"

namespace {

// Binary mode keeps CR LF pairs as they stand in the file. A file that won't open gives an empty
// string rather than an error, which is why the test checks the seed sizes first.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes one to eight edits, each on the result of the one before. The loop also stops once a cut
// has emptied the string, since taking the position modulo a size of zero would be undefined.
std::string Mutate(std::string s, std::mt19937& random) {
    const int edits = 1 + int(random() % 8);
    for (int i = 0; i < edits && !s.empty(); ++i) {
        const size_t at = random() % s.size();
        switch (random() % 6) {
            case 0:
                s[at] = char(random() & 0xFF);
                break;
            case 1:
                s.resize(at);
                break;
            case 2:
                // substr stops at the end of the text, so this repeats 0 to 63 characters, fewer
                // near the end.
                s.insert(at, s.substr(at, random() % 64));
                break;
            case 3:
                s.insert(at, "999999999");
                break;
            case 4:
                s.insert(at, random() % 2 ? "\n@animation x\noffset 5000 1 linear\n@auto square\n"
                                          : "@include x\n");
                break;
            default:
                s.insert(at, std::string(300, 'q'));
                break;
        }
    }
    return s;
}

}  // namespace

TEST(SpriteTableMutation, DamagedTablesAreReadWithoutFaults) {
    const std::string seeds[] = {
        ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/sprites.spr"),
        ReadAll(std::string(PALISADE_DATA_DIR) + "/fonts/FontFinal4_10.spr").substr(0, 4000),
        "@hold 3\r\n@color (1,0.5,0)\r\n@loc (1,2)\r\nCredits\r\n\r\nline\r\n@cls\r\n",
        "lcolor_255_128_0_2;lintensity_2;lpattern_2_0_0.5_0.5_0.25",
    };
    ASSERT_GT(seeds[0].size(), 100u);
    ASSERT_GT(seeds[1].size(), 100u);
    // The fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(20261219);
    int parsed = 0;
    for (int round = 0; round < 1500; ++round) {
        const std::string text = Mutate(seeds[round % 4], random);
        auto* db = new Quarn3D_Database("Mutated", 1.0f);
        // This reference is held for the whole round and given back by the Release at its end.
        db->AddRef();
        Quarn3D_SpriteTableParser parser;
        if (parser.ParseText(db, text.data(), text.size(), "mutated.spr") == 0) ++parsed;
        Quarn3D_TextSequence sequence;
        sequence.LoadText(text.data(), text.size(), "mutated.txt");
        for (int i = 0; i < sequence.GetPageCount(); ++i)
            EXPECT_LE(sequence.GetPage(i).m_text.size(), Quarn3D_TextSequence_Parser::kMaxPageText);
        {
            // The inner scope destroys the node before the database it was made with is released.
            Quarn3D_SpriteNodeData node(db, "mutated_node");
            node.ApplyParameters(text.c_str());
            node.Animate(0.7f, 0.1f);
        }
        db->Release();
    }
    EXPECT_GT(parsed, 100) << "most damaged tables keep their header";
}
