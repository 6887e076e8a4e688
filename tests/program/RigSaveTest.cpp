// The starter skirmish with a construction rig building a mining station
// beside the veridium moon: a game saved part way through the build, loaded
// in text and in binary, goes on with the uninterrupted game's checksums
// every cycle, keeps its placeholder and starts the construction effect
// again, and finishes the station in the same cycle. The map's scrap and
// hulk come back with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StarterGameFixture.h"
#include "TwoPlaceCycle.h"
#include "net/AiCmdInfo.h"
#include "net/Replay.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "program/SaveGame.h"
#include "terrain/BuildingEffect.h"
#include "terrain/ConstructionObject.h"
#include "terrain/ConstructionRig.h"
#include "terrain/MiningStation.h"
#include "terrain/Planet.h"
#include "terrain/Scrap.h"
#include "terrain/TerrainServices.h"
#include "weapons/WeaponsWiring.h"

namespace {

// Both tests give the build order just before playing this cycle. A run resumed from the save
// starts at cycle 901 and doesn't give it again, so the rig must take its build from the file.
constexpr int kOrderAt = 5;
// 900 cycles of 33 ms are 29.7 s of game time. The save has to fall while the rig builds, which
// Run() asserts.
constexpr int kSaveAfter = 900;
// 3400 cycles are 112.2 s, which leaves about 22 s for what comes before the build.
constexpr int kCycles = 3400;  // past the 90 s build
constexpr int32_t kCycleMs = 33;

// What one call of Run() records. checksums[0] belongs to the first cycle of that call: cycle 1 in
// the whole run, cycle 901 in a resumed one.
struct RigRun {
    std::vector<uint32_t> checksums;
    float doneAtSave = 0.0f;
    // Stays -1 until a new station is seen, so a station that is never finished also fails the
    // check against kSaveAfter.
    int finishedAt = -1;
};

class RigSaveTest : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_rigsave_");
        // A fatal failure inside EnterSkirmish() returns only from that function, so it has to be
        // asked for here.
        if (!HasFatalFailure()) InstallWeaponHooks();
    }
    void TearDown() override {
        // gtest calls TearDown() even after a fatal failure in SetUp(), so only a skirmish that
        // was entered is left.
        if (m_entered) LeaveSkirmish();
    }
    // Gives the first rig in the list that is not dying, whatever its team, or null if there is
    // none.
    static ConstructionRig* Rig() {
        for (ConstructionRig* r : ConstructionRig::GetRigList())
            if (!r->IsDying()) return r;
        return nullptr;
    }
    // The map's scrap and background objects.
    static int OfKind(uint32_t kind) {
        int n = 0;
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
            if (o->m_kindFlags & kind) ++n;
        return n;
    }
    // Compares the class by address, so the caller passes the very object that
    // BuildRuntimeClassByName() returns.
    static int Stations(const GameObjectClass* c) {
        int n = 0;
        for (Craft* o : Craft::GetCraftList())
            if (&o->GetClass() == c && o->GetTeam() == 1 && !o->IsDying()) ++n;
        return n;
    }
    // A rig of team 1 beside the moon, ordered to build the station there.
    static void OrderStation() {
        const Planet* moon = nullptr;
        // There is no break: with several such planets the last in the list is taken.
        for (const Planet* p : Planet::GetPlanetList())
            if (p->GetClass().m_resourceClass) moon = p;
        ASSERT_NE(moon, nullptr);
        GameObjectClass* rigClass = GameObjectClass::BuildRuntimeClassByName("concord_rig.odf");
        GameObjectClass* station = GameObjectClass::BuildRuntimeClassByName("concord_mining.odf");
        ASSERT_TRUE(rigClass && station);
        // With a moon of radius 300 at the origin, the site is (700, 0, 0) and the rig starts at
        // (700, 0, 250), facing down the z axis towards it.
        const Vector3 site = moon->GetPosition() + Vector3(moon->GetRadius() + 400.0f, 0.0f, 0.0f);
        Matrix34 at;
        Matrix34LookDirection(at, site + Vector3(0.0f, 0.0f, 250.0f), Vector3(0, 0, -1));
        GameObject* rig = rigClass->BuildObject(at, 1, 0, nullptr, false, 0, 0.0f, 2, -1);
        ASSERT_NE(rig, nullptr);
        if (GetTerrainServices().giveProcess) GetTerrainServices().giveProcess(*rig);
        rig->SetCommand(AiCmdInfo(CMD_BUILD, station, site, false));
    }
    // Plays the cycles first to last, both included, with one checksum for each. A failed
    // assertion returns only from here, so callers ask HasFatalFailure().
    void Run(int first, int last, RigRun& run, bool save) {
        const GameObjectClass* station = GameObjectClass::BuildRuntimeClassByName("concord_mining.odf");
        // Counted before the first cycle, so that a station already standing doesn't pass for the
        // new one.
        const int before = Stations(station);
        for (int cycle = first; cycle <= last; ++cycle) {
            if (cycle == kOrderAt) {
                OrderStation();
                if (HasFatalFailure()) return;
            }
            PlayTwoPlaceCycle(cycle, kCycleMs);
            run.checksums.push_back(ComputeStateChecksum());
            if (run.finishedAt < 0 && Stations(station) > before) run.finishedAt = cycle;
            // The checksum of cycle 900 is taken before the save, so the first one that saving
            // could disturb is that of cycle 901.
            if (cycle == kSaveAfter && save) {
                ConstructionRig* rig = Rig();
                ASSERT_NE(rig, nullptr);
                ASSERT_TRUE(rig->IsBusy()) << "the build runs at the save";
                run.doneAtSave = rig->m_buildDoneTime;
                ASSERT_NO_FATAL_FAILURE(SaveTextAndBinary(SavePath(true), SavePath(false), "rig"));
            }
        }
    }
    std::string SavePath(bool text) const { return (m_dir / (text ? "rig_text.sav" : "rig.sav")).string(); }
    void CloseGame() {
        g_Program.GameClose();
        ReleaseGameState();
    }
};

TEST_F(RigSaveTest, AGameSavedMidConstructionGoesOnAsTheUninterruptedGame) {
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    EXPECT_EQ(OfKind(Scrap::KIND_SCRAP), 2) << "the starter map's two pieces of scrap";
    EXPECT_EQ(OfKind(BackgroundObject::KIND_BACKGROUND_OBJECT), 1) << "and its distant hulk";
    RigRun whole;
    Run(1, kCycles, whole, true);
    ASSERT_FALSE(HasFatalFailure());
    // Had it been finished earlier, a resumed run would count it in its starting number and leave
    // finishedAt at -1.
    ASSERT_GT(whole.finishedAt, kSaveAfter) << "the station was finished after the save";
    CloseGame();

    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        ASSERT_TRUE(g_Program.GameOpen(SavePath(text).c_str(), nullptr, Program::kLoadFlagsGame));
        EXPECT_EQ(OfKind(Scrap::KIND_SCRAP), 2);
        EXPECT_EQ(OfKind(BackgroundObject::KIND_BACKGROUND_OBJECT), 1);
        ConstructionRig* rig = Rig();
        ASSERT_NE(rig, nullptr);
        EXPECT_TRUE(rig->IsBusy());
        // Compared before any cycle is played, so this is the value as loaded, not one the build
        // has moved on.
        EXPECT_FLOAT_EQ(rig->m_buildDoneTime, whole.doneAtSave);
        auto* placeholder = dynamic_cast<ConstructionObject*>(rig->GetPlaceholder());
        ASSERT_NE(placeholder, nullptr) << "the placeholder came back with its rig";
        EXPECT_EQ(placeholder->m_rigHandle, rig->GetHandle());
        EXPECT_EQ(placeholder->GetBuildClass(),
                  GameObjectClass::BuildRuntimeClassByName("concord_mining.odf"));
        EXPECT_NE(GetBuildingEffect().Find(rig->m_constructionEffectId), nullptr)
            << "the effect starts again";
        RigRun after;
        Run(kSaveAfter + 1, kCycles, after, false);
        ASSERT_FALSE(HasFatalFailure());
        // after.checksums[0] and whole.checksums[900] both belong to cycle 901, hence the offset
        // of kSaveAfter.
        ExpectChecksumsGoOnFrom(after.checksums, whole.checksums, kSaveAfter);
        EXPECT_EQ(after.finishedAt, whole.finishedAt);
        CloseGame();
    }
}

}  // namespace

namespace {

// Orders while the rig builds: a move is refused and the build goes on; a
// stop gives the build up (placeholder gone at once, the effect coming down
// over no time with the rule's default fraction) and the rig stands.
TEST_F(RigSaveTest, AMoveWhileTheRigBuildsIsRefusedAndAStopGivesTheBuildUp) {
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    ConstructionRig* rig = nullptr;
    // Stops at the first cycle that shows the rig building, or after 1200 cycles (39.6 s). The rig
    // is looked up again after each cycle because there is none before the order.
    for (int cycle = 1; cycle <= 1200 && !(rig && rig->IsBusy()); ++cycle) {
        if (cycle == kOrderAt) ASSERT_NO_FATAL_FAILURE(OrderStation());
        PlayTwoPlaceCycle(cycle, kCycleMs);
        rig = Rig();
    }
    ASSERT_TRUE(rig && rig->IsBusy()) << "the rig began its build";
    GameObject* placeholder = rig->GetPlaceholder();
    ASSERT_NE(placeholder, nullptr);
    // Kept aside because the rig's own id goes back to -1 on the stop, and the effect must still
    // be looked up afterwards.
    const int32_t effect = rig->m_constructionEffectId;
    const Vector3 at = rig->GetPosition();
    rig->SetCommand(AiCmdInfo(CMD_GO, at + Vector3(-800.0f, 0.0f, 0.0f), 0, false));
    for (int i = 0; i < 60; ++i) g_Program.GameCycle(kCycleMs);
    EXPECT_TRUE(rig->IsBusy()) << "a building rig does not move off";
    // The refused goal lies 800 units away. After 60 cycles, about 2 s, a drift of less than 20
    // still counts as staying.
    EXPECT_LT((rig->GetPosition() - at).Length(), 20.0);
    EXPECT_EQ(rig->GetPlaceholder(), placeholder);

    rig->SetCommand(AiCmdInfo(CMD_STOP));
    for (int i = 0; i < 3; ++i) g_Program.GameCycle(kCycleMs);
    EXPECT_FALSE(rig->IsBusy()) << "the build was given up";
    EXPECT_TRUE(rig->IsQueueEmpty());
    EXPECT_EQ(rig->GetPlaceholder(), nullptr);
    EXPECT_EQ(rig->m_constructionEffectId, -1);
    EXPECT_EQ(GetBuildingEffect().Find(effect), nullptr) << "a countdown of no time goes at once";
    // The workers fly home; the doors close behind the last.
    for (int i = 0; i < 600 && rig->m_doorMode != ConstructionRig::kDoorsClosing; ++i)
        g_Program.GameCycle(kCycleMs);
    // The wait ends at the first cycle that shows the doors closing; if 600 cycles (19.8 s) pass
    // without it, this check fails.
    EXPECT_EQ(rig->m_doorMode, ConstructionRig::kDoorsClosing);
    g_Program.GameClose();
    ReleaseGameState();
}

}  // namespace
