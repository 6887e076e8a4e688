// The construction effects: what share of a facility's model counts as
// built while a producer builds it, the countdowns of cancels,
// decommissions and dismantles, and what unknown ids do.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/ObjectFixture.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "support/LogCapture.h"
#include "tactical/CraftProcess.h"
#include "terrain/BuildingEffect.h"
#include "terrain/Producer.h"
#include "terrain/TerrainServices.h"
#include "terrain/TerrainWiring.h"

namespace {

// Returns the model's bytes unchanged, or an empty string when the file cannot be opened; SetUp
// checks for that before anything is built.
std::string StarterModel(const char* name) {
    std::ifstream in(std::string(PALISADE_DATA_DIR) + "/q3d/" + name + ".q3d", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tests start effects through the global BuildingEffect, or through a craft or producer, step
// time by hand and read the ConstructionRecord behind an id. station.odf has a real model, so
// shares can be counted in triangles, while bare.odf has none.
class ConstructionEffects : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"q3d/concord_mining.q3d", StarterModel("concord_mining")},
            {"odf/ships/station.odf",
             "classLabel = \"craft\"\nbaseName = \"concord_mining\"\nmaximumCrew = 100\nbuildTime = 10\n"},
            {"odf/ships/bare.odf", "classLabel = \"craft\"\nmaximumCrew = 100\nbuildTime = 20\n"},
            {"odf/stations/yard.odf",
             "classLabel = \"producer\"\nmaximumCrew = 100\nbuildList = \"station.odf\"\n"},
        };
    }
    void SetUp() override {
        ASSERT_FALSE(StarterModel("concord_mining").empty());
        // Made before the world is set up and deleted after it is torn down, so the engine
        // outlives every object and model that uses it.
        m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
        InstallTerrainHooks();
        ObjectWorld::SetUp();
        GetTerrainServices() = TerrainServices();
        GetTerramap().Set(-5000, -1000, -5000, 5000, 1000, 5000);
        // This rule is a global that two tests set to 0.5. TearDown puts the old value back so
        // that the order of tests does not matter.
        m_savedPercent = DECONSTRUCT_PERCENT_TIME;
    }
    void TearDown() override {
        DECONSTRUCT_PERCENT_TIME = m_savedPercent;
        GetTerrainServices() = TerrainServices();
        ObjectWorld::TearDown();
        m_engine->DestroyAllDatabases();
        delete m_engine;
    }
    GameObject* Build(const char* file, const Vector3& at = Vector3Zero) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        EXPECT_NE(c, nullptr) << file;
        Matrix34 t;
        Matrix34LookDirection(t, at, Vector3(0, 0, 1));
        return c ? c->BuildObject(t, 1, 0, nullptr, false, 0, 0.0f, 2, -1) : nullptr;
    }
    static GameObjectClass* ClassOf(const char* file) {
        return GameObjectClass::BuildRuntimeClassByName(file);
    }
    // The reference reads the live record, so a test sees later progress through it, but it must
    // not be used once the effect has ended. An unknown id fails the test and yields an empty
    // record instead of dereferencing null.
    static const ConstructionRecord& Record(int32_t id) {
        const ConstructionRecord* r = GetBuildingEffect().Find(id);
        EXPECT_NE(r, nullptr) << id;
        static ConstructionRecord none;
        return r ? *r : none;
    }

    Quarn3D_GraphicsSettings m_settings;
    Quarn3D_GraphicsEngine* m_engine = nullptr;
    float m_savedPercent = 0.0f;
};

TEST_F(ConstructionEffects, TheBuiltShareShowsNothingInTheFirstFourSecondsOfALongBuild) {
    BuildingEffect& effects = GetBuildingEffect();
    GameObject* yard = Build("yard.odf");
    ASSERT_NE(yard, nullptr);
    // A build longer than four seconds spends the first four showing nothing, so its share is
    // (progress - 4) / (time - 4). The 4-second build has no such wait and shows progress / time.
    // A build of no time counts as complete, which also avoids dividing by zero.
    const struct {
        const char* rule;
        float buildTime, progress;
        float share;  // of the model's triangles
    } rows[] = {
        {"10 s at 7 s: (7 - 4) / 6, half", 10.0f, 7.0f, 0.5f},
        {"10 s at 3 s: nothing yet", 10.0f, 3.0f, 0.0f},
        {"10 s at 4 s: nothing yet", 10.0f, 4.0f, 0.0f},
        {"4 s at 1 s: a quarter, no grace", 4.0f, 1.0f, 0.25f},
        {"progress past the build time is the build time", 10.0f, 15.0f, 1.0f},
        {"a build of no time is built", 0.0f, 0.0f, 1.0f},
    };
    for (const auto& row : rows) {
        const int32_t id =
            effects.StartConstruction(yard, ClassOf("station.odf"), yard->GetMatrix(), row.buildTime);
        const ConstructionRecord& r = Record(id);
        // With too few triangles, rounding would hide the difference between the shares.
        ASSERT_GT(r.totalTriangles, 100) << "the starter station's model";
        // Even the build of no time starts at zero; the count changes when progress is set.
        EXPECT_EQ(r.builtTriangles, 0) << row.rule;
        effects.SetConstructionProgress(id, row.progress);
        // The count is cut down, not rounded: half of 101 triangles would be 50.
        EXPECT_EQ(r.builtTriangles, int32_t(row.share * float(r.totalTriangles))) << row.rule;
        // Progress is held at the build time, so 15 s on a 10 s build is stored as at most 10.
        EXPECT_LE(r.progress, std::max(row.buildTime, 0.0f)) << row.rule;
        // This ends the record that r refers to, so only the id is used afterwards.
        effects.StopConstruction(id);
        EXPECT_EQ(effects.Find(id), nullptr) << row.rule;
    }
}

TEST_F(ConstructionEffects, ACancelLeavesTheModelForItsBuiltShareOfTheSecondsThenItGoes) {
    BuildingEffect& effects = GetBuildingEffect();
    GameObject* yard = Build("yard.odf");
    ASSERT_NE(yard, nullptr);
    // Three quarters of a 4-second build, cancelled over 2 seconds: 1.5 s.
    const int32_t id = effects.StartConstruction(yard, ClassOf("station.odf"), yard->GetMatrix(), 4.0f);
    effects.SetConstructionProgress(id, 3.0f);
    effects.CancelConstruction(id, 2.0f);
    EXPECT_FLOAT_EQ(Record(id).progress, 1.5f);
    // A cancelled effect has its build time set to -1, and from then on progress holds the seconds
    // left and runs down.
    EXPECT_FLOAT_EQ(Record(id).buildTime, -1.0f);
    // 14 steps make 1.4 s, just short of the 1.5 s left. Two more reach 1.6 s rather than 1.5,
    // because summed steps of 0.1 may land on either side of the exact end.
    for (int i = 0; i < 14; ++i) effects.Simulate(0.1f);
    ASSERT_NE(effects.Find(id), nullptr) << "still there after 1.4 s";
    EXPECT_GT(Record(id).builtTriangles, 0);
    effects.Simulate(0.1f);
    effects.Simulate(0.1f);
    EXPECT_EQ(effects.Find(id), nullptr) << "gone after 1.6 s";

    // A countdown of no time (every cancel while the rule's fraction is its
    // default 0) goes in the next step instead of staying for ever.
    const int32_t zero = effects.StartConstruction(yard, ClassOf("station.odf"), yard->GetMatrix(), 10.0f);
    effects.CancelConstruction(zero, 0.0f);
    const int32_t decommission =
        effects.StartDeconstruction(yard, ClassOf("station.odf"), yard->GetMatrix(), 0.0f);
    // One step must clear both the cancel and the decommission, though neither has any time to
    // count down.
    effects.Simulate(0.1f);
    EXPECT_EQ(effects.Find(zero), nullptr);
    EXPECT_EQ(effects.Find(decommission), nullptr);
}

TEST_F(ConstructionEffects, UnknownIdsWarnOrDoNothingAndADestroyAlwaysClearsTheCallersId) {
    BuildingEffect& effects = GetBuildingEffect();
    GameObject* yard = Build("yard.odf");
    ASSERT_NE(yard, nullptr);
    // The warning quotes the owner's name, so it needs a known one.
    yard->SetName("yard_1");
    const int32_t count = effects.GetCount();
    LogCapture log;
    int32_t none = -1;
    effects.DestroyConstruction(none, yard, "Test");
    effects.CancelConstruction(-1, 1.0f);
    effects.StopConstruction(-1);
    effects.SetConstructionProgress(-1, 1.0f);
    // Setting progress on an id that never existed is silent, unlike the other three calls, which
    // warn for 9999 below.
    effects.SetConstructionProgress(9999, 1.0f);
    EXPECT_EQ(log.Finish(), "") << "-1 names no effect and says nothing";
    EXPECT_EQ(none, -1);

    LogCapture warnings;
    int32_t gone = 9999;
    // The id goes in by reference and comes back as -1 even though no effect was found, so a
    // caller cannot keep a stale id.
    effects.DestroyConstruction(gone, yard, "Test::Caller");
    effects.CancelConstruction(9999, 1.0f);
    effects.StopConstruction(9999);
    const std::string text = warnings.Finish();
    EXPECT_EQ(gone, -1);
    EXPECT_NE(text.find("Invalid ID (9999) for DestroyConstruction, called by yard_1 from Test::Caller."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Unable to cancel construction on 9999"), std::string::npos) << text;
    EXPECT_NE(text.find("Unable to stop construction on 9999"), std::string::npos) << text;
    EXPECT_EQ(effects.GetCount(), count);

    // A live effect shatters and the id clears.
    int32_t live = effects.StartConstruction(yard, ClassOf("station.odf"), yard->GetMatrix(), 4.0f);
    effects.SetConstructionProgress(live, 2.0f);
    // The call clears live, so a copy is needed to look the effect up afterwards.
    const int32_t kept = live;
    effects.DestroyConstruction(live, yard, "Test");
    EXPECT_EQ(live, -1);
    EXPECT_EQ(effects.Find(kept), nullptr);
}

TEST_F(ConstructionEffects, WorkPointsLieOnTheModelAndAModelWithoutFacesGivesTheEffectsPosition) {
    BuildingEffect& effects = GetBuildingEffect();
    // The yard stands 500 units from the effect, so points taken around the owner by mistake would
    // fail the distance check.
    GameObject* yard = Build("yard.odf", Vector3(500, 0, 0));
    ASSERT_NE(yard, nullptr);
    Matrix34 at;
    Matrix34LookDirection(at, Vector3(1000, 20, 0), Vector3(0, 0, 1));
    const int32_t id = effects.StartConstruction(yard, ClassOf("station.odf"), at, 10.0f);
    const float radius = ClassOf("station.odf")->GetRadius();
    ASSERT_GT(radius, 1.0f);
    // The lockstep generator must not move: work points only serve the picture, and a draw here
    // would put machines out of step.
    const uint32_t before = g_syncRandom->GetState();
    for (int i = 0; i < 20; ++i) {
        const Vector3 p = effects.GetConstructionWorkPoint(id);
        EXPECT_LT((p - Vector3(1000, 20, 0)).Length(), 2.0 * radius) << i;
    }
    EXPECT_EQ(g_syncRandom->GetState(), before) << "work points draw from the free-running generator";
    const int32_t bare = effects.StartConstruction(yard, ClassOf("bare.odf"), at, 10.0f);
    // bare.odf names no model, so there is no face to pick a point on and the effect's own
    // position is returned exactly.
    EXPECT_EQ(Record(bare).totalTriangles, 0);
    const Vector3 p = effects.GetConstructionWorkPoint(bare);
    EXPECT_EQ(p.x, 1000.0f);
    EXPECT_EQ(p.y, 20.0f);
    effects.StopConstruction(id);
    effects.StopConstruction(bare);
}

TEST_F(ConstructionEffects, ADismantleStaysWhereTheCraftWasAndADecommissionEndsTheCraft) {
    BuildingEffect& effects = GetBuildingEffect();
    auto* craft = dynamic_cast<Craft*>(Build("station.odf", Vector3(300, 0, 0)));
    ASSERT_NE(craft, nullptr);
    ASSERT_NE(GetCraftServices().startDeconstruction, nullptr) << "the terrain wiring installs the dismantle";
    const int32_t count = effects.GetCount();
    const int32_t dismantle =
        effects.StartDeconstruction(craft, &craft->GetClass(), craft->GetMatrix(), 3.0f);
    // This first effect is started only to learn its id. Ids are handed out in order, so the
    // dismantle started next has the following one.
    effects.StopConstruction(dismantle);
    GetCraftServices().startDeconstruction(*craft, 3.0f);
    ASSERT_EQ(effects.GetCount(), count + 1);
    const ConstructionRecord& r = Record(dismantle + 1);
    EXPECT_TRUE(r.followsOwner);
    // With its owner removed, the effect must carry on by itself from the last place it followed
    // the craft to.
    craft->Remove();
    for (int i = 0; i < 10; ++i) effects.Simulate(0.1f);
    EXPECT_EQ(effects.GetCount(), count + 1) << "3 s: still counting down after 1 s";
    EXPECT_EQ(r.instance.m_transform.GetRow(3).x, 300.0f) << "it stays where the craft was";
    // After 1 s of 3 s, two seconds are left, so two thirds of the triangles still show.
    EXPECT_NEAR(float(r.builtTriangles) / float(r.totalTriangles), 2.0f / 3.0f, 0.01f);
    // With the ten steps before, 31 steps make 3.1 s, one step past the end to allow for rounding.
    for (int i = 0; i < 21; ++i) effects.Simulate(0.1f);
    EXPECT_EQ(effects.GetCount(), count) << "gone after 3 s";

    // Decommissioning over half the 10-second build time: the craft goes
    // when its countdown runs out, and the effect with it.
    InstallCraftProcessHooks();
    ASSERT_NE(GetCraftProcessServices().startDecommission, nullptr);
    DECONSTRUCT_PERCENT_TIME = 0.5f;
    auto* ship = dynamic_cast<Craft*>(Build("station.odf", Vector3(-300, 0, 0)));
    ASSERT_NE(ship, nullptr);
    GetCraftProcessServices().startDecommission(*ship);
    ASSERT_NE(ship->m_decommissionID, -1);
    const int32_t id = ship->m_decommissionID;
    EXPECT_FLOAT_EQ(Record(id).countdownTime, 5.0f);
    // A decommission starts from the whole model and takes it away from there.
    EXPECT_EQ(Record(id).builtTriangles, Record(id).totalTriangles);
    float t = 0.0f;
    // The limit of 6 s makes a countdown that never ends fail the test rather than hang it.
    while (!ship->IsDead() && t < 6.0f) {
        ship->Simulate(0.1f);
        effects.Simulate(0.1f);
        t += 0.1f;
    }
    EXPECT_TRUE(ship->IsDead());
    // Half of the 10 s build time is 5 s; the margin allows one step and a half either way.
    EXPECT_NEAR(t, 5.0f, 0.15f);
    EXPECT_EQ(effects.Find(id), nullptr);
    EXPECT_EQ(ship->m_decommissionID, -1);
}

TEST_F(ConstructionEffects, AProducersBuildShowsItsEffectAndACancelTakesItDownOverTheRulesShare) {
    DECONSTRUCT_PERCENT_TIME = 0.5f;
    auto* yard = dynamic_cast<Producer*>(Build("yard.odf"));
    ASSERT_NE(yard, nullptr);
    yard->Enqueue(ClassOf("station.odf"));
    ASSERT_TRUE(yard->StartBuild());
    // Copied because CancelBuild resets the yard's own id to -1 while the effect lives on under
    // this number.
    const int32_t id = yard->m_constructionEffectId;
    ASSERT_NE(id, -1);
    for (int i = 0; i < 70; ++i) yard->Simulate(0.1f);
    // 70 steps bring the build to 7 s of 10 s, and the first four show nothing, so (7 - 4) / 6
    // gives half the model.
    EXPECT_NEAR(float(Record(id).builtTriangles) / float(Record(id).totalTriangles), 0.5f, 0.02f);
    yard->CancelBuild();
    EXPECT_EQ(yard->m_constructionEffectId, -1);
    // 10 s x 0.5 = 5 s, of which seven tenths is built: 3.5 s left.
    EXPECT_NEAR(Record(id).progress, 3.5f, 0.02f);
    // The full five seconds stay here while progress holds what is left of them. The cancel goes
    // by the time built, 7 / 10, and not by the half of the model shown at that moment.
    EXPECT_FLOAT_EQ(Record(id).countdownTime, 5.0f);
}

}  // namespace
