/*
 * Checks the save folder code against real files in a temporary directory: how paths are named and
 * recognised, when saving is blocked and how the folder is listed. The fixture points the global
 * folder path there, swaps in a text lookup stub and puts the process-wide state back after each
 * test. The listing test writes saves in older forms by hand and one through SaveGame, scans the
 * folder, then looks its entries up by file name. The entries belong to the shared listing, so
 * they are read before the next scan.
 */
#include "program/SaveFileList.h"
#include "services/SaveFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/LFileSystem.h"
#include "net/MPMapDescriptor.h"
#include "program/SaveGame.h"
#include "services/SavedGameDetails.h"
#include "services/WorldSave.h"

namespace {

namespace fs = std::filesystem;

// Wraps a key as <key> so a description shows which text was asked for, and cuts the date format
// to the year, so a date prints as 2007. The returned pointer holds only until the next call with
// another key, since s_text is reused.
const char* Translate(const char* key) {
    static std::string s_text;
    if (std::strcmp(key, "GUI_DATE_TIME_FORMAT") == 0) return "%Y";
    s_text = std::string("<") + key + ">";
    return s_text.c_str();
}

class SaveFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("palisade_savefolder_" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        // Named but not created: the path test relies on the folder being absent until a save path
        // is made.
        m_folder = m_root / "VXPSave";
        m_saved = g_saveFolderPath;
        g_saveFolderPath.Set(m_folder.string().c_str());
        m_dataFs = g_pDataFileSystem;
        m_saveFs = g_pSaveFileSystem;
        g_pDataFileSystem = nullptr;
        g_pSaveFileSystem = nullptr;
        m_net = GetNetSetupServices();
        GetNetSetupServices().lookupText = &Translate;
        m_services = GetSaveGameServices();
        // The mission scripts' block an earlier game of the process installed
        // saves the main screen's groups: there is none here (the table comes
        // back at the tear-down).
        m_blocks = GetWorldBlocks();
        SetWorldBlock("ScriptUtils", nullptr, nullptr);
    }
    void TearDown() override {
        // The listing is global, so entries left here would still be there for the next test.
        FreeSaveList();
        GetWorldBlocks() = m_blocks;
        GetSaveGameServices() = m_services;
        GetNetSetupServices() = m_net;
        g_pDataFileSystem = m_dataFs;
        g_pSaveFileSystem = m_saveFs;
        g_saveFolderPath.Set(m_saved.c_str());
        fs::remove_all(m_root);
    }

    // An old file: version, form, the record, and a descriptor when it has one.
    std::vector<WorldBlock> m_blocks;

    void WriteOld(const char* name, const SaveDetails& details) {
        FileWriterDisk w((m_folder / name).string());
        WriteSaveHeader(w, true, 2250);
        details.Write(w);
        if (details.HasMapDescriptor()) MPMapDescriptor().Write(w);
    }

    fs::path m_root;
    fs::path m_folder;
    LStr m_saved;
    LFileSystem* m_dataFs = nullptr;
    LFileSystem* m_saveFs = nullptr;
    NetSetupServices m_net;
    SaveGameServices m_services;
};

TEST_F(SaveFolderTest, PathsAreBuiltInTheSaveFolder) {
    EXPECT_FALSE(fs::exists(m_folder));
    // 2007-05-04 13:02:09 local time.
    LCalendarTime t{9, 2, 13, 4, 4, 107, 5, 123, 0};
    // Month 4 prints as 05 and year 107 as 2007: months count from zero and years from 1900, as in
    // struct tm. Making the path also creates the folder, which the next line checks.
    const fs::path inGame = MakeSaveGamePath(true, t);
    EXPECT_TRUE(fs::is_directory(m_folder));
    EXPECT_EQ(inGame.filename().string(), "IG_2007_05_04_(13_02_09).sav");
    EXPECT_EQ(fs::equivalent(inGame.parent_path(), m_folder), true);
    EXPECT_EQ(fs::path(MakeSaveGamePath(false, t)).filename().string(), "P_2007_05_04_(13_02_09).sav");
    EXPECT_EQ(fs::path(GetAutosavePath()).filename().string(), "Autosave.sav");
    EXPECT_EQ(fs::path(MakeSaveGamePath(true)).filename().string().rfind("IG_", 0), 0u);

    EXPECT_TRUE(IsInSaveFolder(GetAutosavePath().c_str()));
    EXPECT_FALSE(IsInSaveFolder((m_folder / "sub" / "x.sav").string().c_str()));
    EXPECT_FALSE(IsInSaveFolder((m_folder / ".hidden").string().c_str()));
    EXPECT_FALSE(IsInSaveFolder((m_root / "x.sav").string().c_str()));
    // This sibling folder begins with the same characters as the save folder, so comparing bare
    // string prefixes would wrongly accept it.
    EXPECT_FALSE(IsInSaveFolder((m_folder.string() + "Other/x.sav").c_str()));
}

TEST_F(SaveFolderTest, SaveBlockReasons) {
    struct Case {
        int32_t difficulty;
        int32_t camera;
        bool scriptOff;
        int32_t reason;
    };
    // The service lambdas capture nothing, so they can reach the current case only through a
    // static.
    static Case s_case;
    SaveGameServices& s = GetSaveGameServices();
    s.profileDifficulty = [] { return s_case.difficulty; };
    s.cameraKind = [] { return s_case.camera; };
    s.scriptSavingOff = [] { return s_case.scriptOff; };
    // Difficulty 3 wins over the other causes: {3, 8, true} gives 1, not 2. Camera 7 does not
    // block by itself; it gives 2 in the case where scripts have switched saving off.
    for (const Case c : {Case{0, 0, false, 0}, Case{3, 0, false, 1}, Case{3, 8, true, 1},
                         Case{2, 8, false, 2}, Case{1, 7, true, 2}, Case{2, 7, false, 0}}) {
        s_case = c;
        EXPECT_EQ(GetSaveBlockReason(), c.reason) << c.difficulty << " " << c.camera << " " << c.scriptOff;
    }
}

TEST_F(SaveFolderTest, ListingDescribesEachFile) {
    fs::create_directories(m_folder / "folder.sav");
    const int32_t stamp = 1183000000;  // mid 2007 in every time zone
    WriteOld("replay.sav", SaveDetailsReplay(stamp, "Final", "chapter", false));
    WriteOld("ia.sav", SaveDetailsInstantAction(stamp, "Quick"));
    const uint8_t id[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    WriteOld("mp.sav", SaveDetailsMultiplayer(stamp, "Duel", id, 31, "x"));
    WriteOld("none.sav", SaveDetailsNone());
    WriteOld("mission.sav", SaveDetailsMission(stamp, "Landing", 1, 2));
    WriteOld("campaign.sav", SaveDetailsPersistentCampaign(stamp, "War", 1, 2));
    std::ofstream((m_folder / "broken.sav").string()) << "not a save";
    std::ofstream((m_folder / "notes.txt").string()) << "skip me";
    GetSaveGameServices().timeNow = [] { return int64_t(1183000000); };
    ASSERT_EQ(SaveGame((m_folder / "current.sav").string().c_str(), "Now", SAVEGAME_SAVED_GAME), SAVEGAME_OK);

    ScanSaveGames();
    // The map keeps pointers into the listing itself, so it must not be used after the second
    // scan.
    std::map<std::string, const savefileinfo*> byName;
    for (int i = 0; i < GetSaveListCount(); ++i) {
        const savefileinfo* e = GetSaveListEntry(i);
        ASSERT_NE(e, nullptr);
        byName[fs::path(e->path).filename().string()] = e;
    }
    // Six old saves, the broken one and the current one. The directory is skipped despite its .sav
    // name, while an unreadable .sav file is still listed, marked as not loadable.
    EXPECT_EQ(GetSaveListCount(), 8);
    EXPECT_EQ(byName.count("folder.sav"), 0u);
    EXPECT_EQ(byName.count("notes.txt"), 0u);
    struct Expect {
        const char* name;
        const char* description;
        bool loadable;
        bool multiplayer;
    };
    for (const Expect& x : {
             Expect{"replay.sav", "<save_gamegame_type_replay>Final 2007", true, false},
             Expect{"ia.sav", "<save_gamegame_type_instant_action>Quick 2007", true, false},
             Expect{"mp.sav", "<save_gamegame_type_multiplayer>Duel 2007", true, true},
             Expect{"none.sav", "No Known Description", true, false},
             Expect{"mission.sav", "Landing 2007", true, false},
             Expect{"campaign.sav", "War 2007", true, false},
             Expect{"broken.sav", "<save_gamegame_type_unloadable>", false, false},
             Expect{"current.sav", "Now 2007", true, false},
         }) {
        SCOPED_TRACE(x.name);
        // Stops here for a missing name; operator[] below would otherwise insert a null pointer
        // and dereference it.
        ASSERT_EQ(byName.count(x.name), 1u);
        const savefileinfo& e = *byName[x.name];
        // The date comes from the one date formatter (its year first).
        EXPECT_EQ(e.description.substr(0, std::strlen(x.description)), x.description);
        EXPECT_EQ(e.loadable, x.loadable);
        EXPECT_EQ(e.multiplayer, x.multiplayer);
    }
    // The id has a zero byte at index 9, so all 16 bytes are compared raw; a string comparison
    // would stop there.
    EXPECT_EQ(std::memcmp(byName["mp.sav"]->multiplayerId, id, 16), 0);
    EXPECT_EQ(byName["mp.sav"]->value, 31);

    EXPECT_EQ(GetSaveListEntry(-1), nullptr);
    EXPECT_EQ(GetSaveListEntry(8), nullptr);
    // A new scan starts from an empty listing.
    fs::remove(m_folder / "broken.sav");
    // Seven, not fifteen, entries must follow: the old listing is dropped rather than added to.
    ScanSaveGames();
    EXPECT_EQ(GetSaveListCount(), 7);
    FreeSaveList();
    EXPECT_EQ(GetSaveListCount(), 0);
    EXPECT_EQ(GetSaveListEntry(0), nullptr);
}

}  // namespace
