/*
 * These tests read small class files into GameObjectClass records and check what the records
 * derive from them: flags, lights, hit shares, build times and bounding ellipsoids. Others cover
 * default object names, the save and load of the entity sequence with the label counter, and the
 * shipped starter files. The Classes fixture adds its own class files to the world set up by
 * ObjectWorld. The save test depends on blocks being read in the order they were written.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "ObjectFixture.h"
#include "core/LFileSystem.h"
#include "services/WorldSave.h"
#include "rules/Race.h"
#include "scene/Quarn3D_Light.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "support/LogCapture.h"

namespace {

struct Classes : ObjectWorld {
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        // Each file isolates one rule: a point light with colour, a directional light chosen by
        // base name, hit chances with the SHIP flag, the same build time without either, and a
        // class label that no maker knows.
        return {
            {"odf/ships/lit.odf", "classLabel = \"testobj\"\npointLightColor = 255 128 0\nanimation = 1\n"},
            {"odf/ships/sun.odf", "classLabel = \"testobj\"\nbaseName = \"dlight\"\n"},
            {"odf/ships/hits.odf",
             "classLabel = \"testobj\"\nHullHitChance = 3\nShieldHitChance = 1\nbuildTime = 10\nSHIP = 1\n"},
            {"odf/ships/nohits.odf", "classLabel = \"testobj\"\nbuildTime = 10\n"},
            {"odf/ships/odd.odf", "classLabel = \"unknownlabel\"\n"}};
    }
};

TEST_F(Classes, FlagsAnimationLightsAndHitChances) {
    GameObjectClass* b = GameObjectClass::BuildRuntimeClassByName("testb");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_flags, 0x400001u);
    EXPECT_EQ(b->m_animation, 2);
    GameObjectClass* lit = GameObjectClass::BuildRuntimeClassByName("lit");
    EXPECT_EQ(lit->m_lightKind, GameObjectClass::LIGHT_POINT);
    // Colours are written as 0 to 255 and stored as 0 to 1: 255 gives 1.0 and 128 gives 128 / 255
    // = 0.50196.
    EXPECT_FLOAT_EQ(lit->m_lightColor.x, 1.0f);
    EXPECT_NEAR(lit->m_lightColor.y, 0.50196f, 1e-5f);
    EXPECT_FLOAT_EQ(lit->m_lightColor.z, 0.0f);
    // The class's light carries the colour.
    ASSERT_NE(lit->m_light, nullptr);
    EXPECT_STREQ(lit->m_light->GetName(), "plight");
    EXPECT_FLOAT_EQ(lit->m_light->m_color.r, 1.0f);
    EXPECT_NEAR(lit->m_light->m_color.g, 0.50196f, 1e-5f);
    EXPECT_FLOAT_EQ(lit->m_light->m_color.b, 0.0f);
    EXPECT_EQ(lit->m_animation, 1);
    EXPECT_EQ(GameObjectClass::BuildRuntimeClassByName("sun")->m_lightKind,
              GameObjectClass::LIGHT_DIRECTIONAL);
    EXPECT_EQ(GameObjectClass::BuildRuntimeClassByName("testa")->m_lightKind, GameObjectClass::LIGHT_NONE);
    GameObjectClass* hits = GameObjectClass::BuildRuntimeClassByName("hits");
    // Chances are weights divided by their sum: 3 / (3 + 1) = 0.75 for the hull and 1 / 4 = 0.25
    // for the shield.
    EXPECT_FLOAT_EQ(hits->m_hitChance[GameObjectClass::HIT_HULL], 0.75f);
    EXPECT_FLOAT_EQ(hits->m_hitChance[GameObjectClass::HIT_SHIELD], 0.25f);
    GameObjectClass* none = GameObjectClass::BuildRuntimeClassByName("nohits");
    for (float h : none->m_hitChance) EXPECT_EQ(h, 0.0f);  // nothing to share: all stay 0
    LogCapture log;
    // An unknown class label and a missing file end the same way, in a null record, so callers
    // must test the result.
    EXPECT_EQ(GameObjectClass::BuildRuntimeClassByName("odd"), nullptr);
    EXPECT_EQ(GameObjectClass::BuildRuntimeClassByName("missing"), nullptr);
}

TEST_F(Classes, EllipsoidPaddingAndFlatModels) {
    Matrix34 e, inv;
    Sphere s;
    // This is half the square root of 3. Dividing the box by it makes the unpadded semi-axes round
    // numbers: the z side is 20 / k long and gives 20, x gives 10 and y gives 5.
    const float k = 1.7320508f * 0.5f;
    GameObjectClass::FitEllipsoidToBox(Vector3(-5 / k, -2.5f / k, -10 / k), Vector3(5 / k, 2.5f / k, 10 / k),
                                       0.0, 0.5f, e, inv, s);
    // The padding of 0.5 is added to the longest semi-axis and the others grow in proportion: 20
    // becomes 20.5, a factor of 1.025, so 10 becomes 10.25 and 5 becomes 5.125.
    EXPECT_NEAR(e.m[2][2], 20.5f, 1e-4f);
    EXPECT_NEAR(e.m[0][0], 10.25f, 1e-4f);
    EXPECT_NEAR(e.m[1][1], 5.125f, 1e-4f);
    EXPECT_NEAR(s.radius, 20.5f, 1e-4f);
    // The two matrices stay inverses, offset centre included.
    GameObjectClass::FitEllipsoidToBox(Vector3(0, 0, 0), Vector3(4, 0, 8), 0.0, 0.5f, e, inv, s);
    // A point sent through one matrix and back through the other must return to where it began.
    // The y value is left out of the comparison, as that is the axis with no height.
    Vector3 p(1.5f, -2.0f, 7.0f), q, back;
    Matrix34::TransformPoint(q, p, e);
    Matrix34::TransformPoint(back, q, inv);
    EXPECT_NEAR(back.x, p.x, 1e-4f);
    EXPECT_NEAR(back.z, p.z, 1e-4f);
    // A flat (zero-height) model: no division by zero, a finite inverse.
    EXPECT_GE(e.m[1][1], 0.01f);
    EXPECT_TRUE(std::isfinite(inv.m[1][1]));
    EXPECT_FLOAT_EQ(s.centre.z, 4.0f);
}

TEST_F(Classes, UnnamedObjectsCountFromAThousandEachGame) {
    // The default name is the class name followed by a counter that starts at 1000. A label in the
    // class file or a name passed in takes its place.
    EXPECT_EQ(Make("testa", nullptr)->GetName(), std::string("testa1000"));
    EXPECT_EQ(Make("testa", nullptr)->GetName(), std::string("testa1001"));
    EXPECT_EQ(Make("labelled", nullptr)->GetName(), std::string("Gate"));
    EXPECT_EQ(Make("testa", "Given")->GetName(), std::string("Given"));
    // The newest object heads the list, so GetFirst() is the one just made as "Given".
    EXPECT_EQ(GameObject::FindByLabel("Given"), GameObject::GetFirst()->GetHandle());
    // Closing and reopening the game puts the counter back, so the next unnamed object is
    // testa1000 again and not a later number.
    CloseGame();
    OpenGame();
    EXPECT_EQ(Make("testa", nullptr)->GetName(), std::string("testa1000"));
}

TEST_F(Classes, ComputerTeamsBuildByTheirHandicap) {
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("hits");
    EXPECT_FLOAT_EQ(c->GetBuildTime(1), 10.0f);
    // Team 1 is refused here and keeps the plain 10 seconds. Team 2 reports slot 3 and team 3
    // reports slot 5, which makes the handicap factors 1.2 and 0.5: 12 and 5 seconds.
    GetGameObjectServices().isComputerTeam = [](int32_t team, int32_t& slot) {
        slot = team == 2 ? 3 : 5;
        return team >= 2;
    };
    EXPECT_FLOAT_EQ(c->GetBuildTime(2), 12.0f);
    EXPECT_FLOAT_EQ(c->GetBuildTime(3), 5.0f);
    GetGameObjectServices().buildTimeFactor = [] { return 2.0f; };
    EXPECT_FLOAT_EQ(c->GetBuildTime(1), 20.0f);  // a SHIP class
    // The factor of 2 applies to SHIP classes; this one lacks the flag and stays at 10.
    EXPECT_FLOAT_EQ(GameObjectClass::BuildRuntimeClassByName("nohits")->GetBuildTime(1), 10.0f);
}

// Finds a world block by name and runs one direction of it. The pointer for the other direction is
// never dereferenced and may be null. An unknown name returns false, the same as a failed load.
bool RunBlock(const char* name, bool save, FileWriter* w, FileReader* r) {
    for (const WorldBlock& b : GetWorldBlocks())
        if (std::strcmp(b.name, name) == 0) return save ? b.save(*w) : b.load(*r);
    return false;
}

TEST_F(Classes, SavedSequenceAndLabelCounterComeBackAndBadSequencesFail) {
    Make("testa", nullptr);
    // The process id keeps test processes running side by side from writing the same file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("palisade_eidh_" + std::to_string(getpid()) + ".sav"))
            .string();
    // One ordinary value, the largest valid one, one above the 15-bit range and one negative.
    for (int32_t sequence : {7, 32767, 40000, -1}) {
        {
            // The writer lives in its own scope, so it is gone before the reader opens the same
            // path.
            FileWriterDisk w(path);
            w.SetBinary(false);
            ASSERT_TRUE(FileWriteInt(w, sequence, "EIDHSeq"));
            ASSERT_TRUE(RunBlock("GameObjectValue", true, &w, nullptr));
        }
        // Overwrites the counter so that the 1001 checked below can come only from the file; the
        // one unnamed object made above had moved it from 1000 to 1001.
        GameObjectClass::LabelCounter() = 5;
        FileReader r(path);
        r.SetBinary(false);
        LogCapture log;
        const bool ok = RunBlock("EntityIdSequence", false, nullptr, &r);
        log.Finish();
        EXPECT_EQ(ok, sequence >= 0 && sequence <= 32767) << sequence;
        // A rejected sequence ends the round here, as the block after it is read only when the
        // load goes on.
        if (!ok) continue;
        EXPECT_TRUE(RunBlock("GameObjectValue", false, nullptr, &r));
        EXPECT_EQ(GameObjectClass::LabelCounter(), 1001);
        Entity fresh(false);
        // Bits 15 to 29 of a handle hold the sequence, and a new entity takes the next one: 7
        // leads to 8. After 32767 it wraps to 1, not 0.
        EXPECT_EQ((fresh.GetHandle() >> 15) & 0x7FFF, sequence == 7 ? 8u : 1u);
    }
    std::filesystem::remove(path);
}

// The starter ship files read through the "craft" maker without a warning,
// with their races and flags.
TEST(StarterShips, EveryFileReadsCleanly) {
    // The starter files are found relative to the working directory, so it is switched to the data
    // folder and put back at the end.
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(PALISADE_SOURCE_DIR "/data"), 0);
    {
        LFileSystem data("");
        LFileSystem* saved = g_pDataFileSystem;
        g_pDataFileSystem = &data;
        const int savedPack = g_bUsePackFile;
        g_bUsePackFile = 0;
        // Runs after the file system and pack globals are switched, so that the rebuild works from
        // the data folder's loose files.
        ItemCacheRebuild();
        OpenRaces();
        const char* races[] = {"concord", "varrak", "sorvani", "skarn"};
        const char* kinds[] = {"scout", "frigate", "cruiser", "starbase"};
        // Capturing starts after the races are open, so the empty log expected below speaks for
        // the class files alone.
        LogCapture log;
        std::vector<GameObjectClass*> read;
        for (const char* race : races)
            for (const char* kind : kinds) {
                const std::string name = std::string(race) + "_" + kind;
                GameObjectClass* c = GameObjectClass::FindRuntimeClassByName(name.c_str());
                ASSERT_NE(c, nullptr) << name;
                ASSERT_NE(c->m_race, nullptr) << name;
                EXPECT_STREQ(c->m_race->name, race);
                EXPECT_EQ(c->m_baseName, name);
                // A starbase must be a FACILITY and not a SHIP, and the other three kinds the
                // reverse; all four carry COMBAT.
                const bool base = std::strcmp(kind, "starbase") == 0;
                EXPECT_EQ((c->m_flags & GameObjectClass::FACILITY) != 0, base) << name;
                EXPECT_EQ((c->m_flags & GameObjectClass::SHIP) != 0, !base) << name;
                EXPECT_NE(c->m_flags & GameObjectClass::COMBAT, 0u) << name;
                EXPECT_STREQ(c->m_ambientSound, base ? "station_ambient" : "");
                // Shares add up to 1 only if the file gives at least one hit chance; a file with
                // none would leave a sum of 0 and fail here.
                float sum = 0;
                for (float h : c->m_hitChance) sum += h;
                EXPECT_NEAR(sum, 1.0f, 1e-5f) << name;
                EXPECT_GT(c->m_mapSize, 0);
            }
        GameObjectClass* trader = GameObjectClass::FindRuntimeClassByName("gollari_trader");
        ASSERT_NE(trader, nullptr);
        // Unlike the warships, whose base name equals their file name, the trader's stays at
        // DEFAULT.
        EXPECT_EQ(trader->m_baseName, "DEFAULT");
        ASSERT_NE(trader->m_race, nullptr);
        EXPECT_STREQ(trader->m_race->name, "gollari");
        EXPECT_NE(trader->m_flags & GameObjectClass::CARGO_SHIP, 0u);
        EXPECT_EQ(trader->m_flags & GameObjectClass::COMBAT, 0u);
        EXPECT_EQ(log.Finish(), "");
        // Class records go first because their m_race points at race data, which CloseRaces() then
        // ends.
        GameObjectClass::DeleteAllClassRecords();
        CloseRaces();
        ItemCacheClear();
        g_bUsePackFile = savedPack;
        g_pDataFileSystem = saved;
    }
    ASSERT_EQ(chdir(previous), 0);
}

}  // namespace
