// The repair sound of a shipyard: a repair that goes on starts it at once,
// and another within cfg_RepairSoundTime (3 s) does not start it again.
// Played for real through the audio manager on OpenAL's null device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "audio/AudioManager.h"
#include "audio/AudioSound3D.h"
#include "audio/SoundTables.h"
#include "core/LDataTypes.h"
#include "object/GameObjectServices.h"
#include "object/ObjectFixture.h"
#include "rules/Terramap.h"
#include "terrain/Shipyard.h"
#include "terrain/TerrainServices.h"
#include "terrain/TerrainWiring.h"

namespace {

// Used both to place the file and to recognise the sound by name in RepairSounds; the sound
// table's row has to name the same file, or the count stays 0.
constexpr char kRepairFile[] = "vx_shp_repair_1.wav";

// A file that cannot be opened gives an empty string. RowOf then finds nothing, and the test's
// first asserts report it.
std::string SourceFile(const char* name) {
    std::ifstream in(std::string(PALISADE_SOURCE_DIR "/data/") + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The starter data's own row and group of the repair sound.
std::string RowOf(const std::string& table, const char* name) {
    // The newline and the comma tie the match to a whole first column, so a longer name that
    // begins the same is not taken.
    const size_t at = table.find(std::string("\n") + name + ",");
    if (at == std::string::npos) return "";
    const size_t end = table.find('\n', at + 1);
    // The row keeps its newline, so ENDTABLE can follow on a line of its own. In "h\nA,1\nB", at
    // is 1 and end is 5: four characters from 2 on give "A,1\n".
    return table.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
}

// Runs the real sound tables and audio manager, cut down to the one repair sound, around a
// shipyard the test steps by hand.
class ShipyardRepairSound : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        std::vector<std::pair<std::string, std::string>> files;
        for (const char* h : {"DbSoundDefs.h", "DbMusicDefs.h", "DbSoundGroupDefs.h"})
            files.push_back({h, SourceFile(h)});
        m_soundRow = RowOf(SourceFile("dbsound.csv"), "VX_SHP_Repair_1");
        m_groupRow = RowOf(SourceFile("dbsoundgroups.csv"), "VX_GRP_Ship_Repair");
        files.push_back({"dbsound.csv", m_soundRow + "ENDTABLE\n"});
        files.push_back({"dbmusic.csv", "ENDTABLE\n"});
        files.push_back({"dbsoundgroups.csv", m_groupRow + "ENDTABLE\n"});
        // A stub with no sound data: the test counts sounds started and does not listen to them.
        files.push_back({std::string("sounds/effects/") + kRepairFile, "RIFF"});
        files.push_back(
            {"odf/stations/drydock.odf",
             "classLabel = \"shipyard\"\nmaximumCrew = 100\ndockingAreaDimensions = 120, 80, 0\n"});
        return files;
    }
    void SetUp() override {
        // Has to be set before the audio manager is created. The 0 leaves a driver already chosen
        // in the environment as it is.
        setenv("ALSOFT_DRIVERS", "null", 0);
        RegisterDataTypes();
        InstallTerrainHooks();
        ObjectWorld::SetUp();
        GetTerrainServices() = TerrainServices();
        GetTerramap().Set(-5000, -1000, -5000, 5000, 1000, 5000);
        DbDefHeaders::ReadAllHeaders();
        SoundTablesCreate();
        SoundTablesLoad();
        GetGameObjectServices().showAll = [] { return true; };
        ASSERT_TRUE(AudioManager_Win32::Create(nullptr));
    }
    void TearDown() override {
        // Sounds go first, then the manager, and the tables last.
        DeleteAll3DSounds();
        AudioManagerDestroy();
        SoundTablesDestroy();
        GetTerrainServices() = TerrainServices();
        ObjectWorld::TearDown();
    }
    // Counts the 3D sounds in the list that carry the repair file's name. Empty places and other
    // sounds are passed over.
    static int RepairSounds() {
        int n = 0;
        for (int32_t i = 0; i < Audio3DSoundCount(); ++i)
            if (AudioSound3D* s = Audio3DSoundAt(i); s && std::string(s->GetName().c_str()) == kRepairFile)
                ++n;
        return n;
    }

    std::string m_soundRow, m_groupRow;
};

// Each row uses a new yard, plays the sound, lets some time pass and plays it again; the count
// then tells whether the second call was held back.
TEST_F(ShipyardRepairSound, TwoRepairsWithinThreeSecondsSoundOnce) {
    ASSERT_NE(m_soundRow, "") << "the starter sound table lists the repair sound";
    ASSERT_NE(m_groupRow, "") << "the starter groups list VX_GRP_Ship_Repair";
    const struct {
        const char* name;
        float between;  // seconds between the two repairs
        int sounds;
    } rows[] = {
        {"at once again", 0.0f, 1},
        {"a second later", 1.0f, 1},
        {"just short of 3 s", 2.9f, 1},
        {"3 s later", 3.1f, 2},
    };
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("drydock.odf");
    ASSERT_NE(c, nullptr);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Sounds of the row before would otherwise be counted again.
        DeleteAll3DSounds();
        Matrix34 t = Matrix34Identity;
        auto* yard = dynamic_cast<Shipyard*>(c->BuildObject(t, 1, 0, nullptr, false, 0, 0.0f, 2, -1));
        ASSERT_NE(yard, nullptr);
        // A new yard's first repair sounds at once.
        yard->PlayRepairSound();
        EXPECT_EQ(RepairSounds(), 1);
        // Steps of at most 0.1 s, the last one taking what is left; a wait of 0 makes no step at
        // all. The rows use 2.9 and 3.1 because added steps need not come to exactly 3.
        for (float left = row.between; left > 0.0f; left -= 0.1f) yard->Simulate(std::min(left, 0.1f));
        yard->PlayRepairSound();
        // The first sound is still in the list, so 2 means that the second call started one of its
        // own.
        EXPECT_EQ(RepairSounds(), row.sounds);
        yard->Remove();
    }
}

}  // namespace
