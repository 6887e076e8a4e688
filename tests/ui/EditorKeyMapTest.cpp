// The starter key map gives each editor control a chord of its own: no
// other block of the map can fire on a key state that fires an editor
// control (one binding per key and chord), read from the file's text.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Block {
    std::string name;
    std::map<std::string, bool> keys;  // device and key: held (+) or up (-)
};

std::vector<Block> ReadBlocks(const std::string& text) {
    std::vector<Block> blocks;
    std::istringstream in(text);
    std::string line;
    Block* open = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line.size() > 1 && line.substr(line.size() - 1) == "{") {
            blocks.push_back({line.substr(0, line.find_first_of(" \t")), {}});
            open = &blocks.back();
            continue;
        }
        if (line[0] == '}') {
            open = nullptr;
            continue;
        }
        std::istringstream words(line);
        std::string sign, device, key;
        if (open && (words >> sign >> device >> key)) open->keys[device + " " + key] = sign == "+";
    }
    return blocks;
}

// Some key state holds both chords: no key one needs down the other needs
// up.
bool BothCanHold(const Block& a, const Block& b) {
    for (const auto& [key, held] : a.keys) {
        const auto other = b.keys.find(key);
        if (other != b.keys.end() && other->second != held) return false;
    }
    // And they share a key other than a modifier that both need down (else
    // they are other keys).
    for (const auto& [key, held] : a.keys)
        if (held && key != "keyboard Control" && key != "keyboard Shift" && key != "keyboard Alt" &&
            b.keys.count(key) && b.keys.at(key))
            return true;
    return false;
}

TEST(EditorKeyMap, EveryEditorControlHasAChordNoOtherBlockShares) {
    std::ifstream in(std::string(PALISADE_SOURCE_DIR) + "/data/input.map", std::ios::binary);
    ASSERT_TRUE(in);
    const std::vector<Block> blocks =
        ReadBlocks(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    const char* const editor[] = {"toggle_tactical",
                                  "all_objects",
                                  "change_map",
                                  "cut",
                                  "copy",
                                  "paste",
                                  "object_dialog",
                                  "restore",
                                  "restoreAll",
                                  "erase",
                                  "deleteAllPathPoints",
                                  "raise_object",
                                  "lower_object",
                                  "menu_back",
                                  "saveMission",
                                  "toggle_edit_mode",
                                  "team_up",
                                  "team_down",
                                  "toggleEditGrid",
                                  "edit_spawn_particles",
                                  "toggleEditModeLines",
                                  "topToBottom"};
    for (const char* name : editor) {
        int found = 0;
        for (const Block& a : blocks) {
            if (a.name != name) continue;
            ++found;
            const bool control = a.keys.count("keyboard Control") && a.keys.at("keyboard Control");
            const bool alt = a.keys.count("keyboard Alt") && a.keys.at("keyboard Alt");
            EXPECT_TRUE(control || alt) << name << ": the editor's keys go with Control or Alt";
            for (const Block& b : blocks)
                // The modifiers' own controls are held with any chord.
                if (&b != &a && b.name != a.name && b.name != "control" && b.name != "shift" &&
                    b.name != "alt")
                    EXPECT_FALSE(BothCanHold(a, b)) << name << " and " << b.name << " fire on one chord";
        }
        EXPECT_EQ(found, 1) << name;
    }
}

}  // namespace

namespace {

// The editor menu's entry keys: F1 to F11, alone; in editor mode the play
// actions on F2 to F11 yield to them (the input layer), so they may share.
TEST(EditorKeyMap, TheMenuEntriesAreFOneToFEleven) {
    std::ifstream in(std::string(PALISADE_SOURCE_DIR) + "/data/input.map", std::ios::binary);
    ASSERT_TRUE(in);
    const std::vector<Block> blocks =
        ReadBlocks(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    for (int i = 0; i <= 11; ++i) {
        const std::string name = "mode_select_" + std::to_string(i);
        int found = 0;
        for (const Block& b : blocks) {
            if (b.name != name) continue;
            ++found;
            const std::string key = "keyboard F" + std::to_string(i + 1);
            EXPECT_TRUE(b.keys.count(key) && b.keys.at(key)) << name;
            EXPECT_FALSE(b.keys.at("keyboard Control")) << name;
        }
        EXPECT_EQ(found, i <= 10 ? 1 : 0) << name << ": only entries 1 to 11 have keys";
    }
    for (const Block& b : blocks) EXPECT_NE(b.name, "INVALID") << "INVALID stays unbound";
}

}  // namespace
