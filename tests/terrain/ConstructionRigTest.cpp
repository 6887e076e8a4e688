// Construction rigs, their placeholders, scrap and background objects: the
// doors and the drones' return, a cancelled build, a selected placeholder's
// facility, a derelict rig, the placeholder's name and save form; scrap's
// glow and size by what is left; background objects that do nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "object/ObjectFixture.h"
#include "object/ResourceInterface.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "support/LogCapture.h"
#include "terrain/BuildingEffect.h"
#include "terrain/ConstructionObject.h"
#include "object/WorldEffectHooks.h"
#include "terrain/ConstructionRig.h"
#include "terrain/Scrap.h"
#include "terrain/TerrainServices.h"
#include "terrain/TerrainWiring.h"

namespace {

// Reads a model file whole, in binary mode so that no byte is translated on the way in. A file
// that cannot be opened yields an empty string, not an error, which is why SetUp checks one of the
// models before anything else runs.
std::string StarterModel(const char* name) {
    std::ifstream in(std::string(PALISADE_DATA_DIR) + "/q3d/" + name + ".q3d", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The last object handed to the selectObjectAlone hook. It sits at file scope so that the hook set
// in SetUp needs no capture, and it is cleared before each test so that no pointer from an earlier
// world is left in it.
GameObject* s_selectedAlone = nullptr;

// A world with a graphics engine, the terrain hooks and a handful of definition files. Tests make
// objects with Build or StartedRig, step them by calling Simulate themselves, and then read the
// fields directly, so time passes only as far as a test steps it.
class ConstructionRigs : public ObjectWorld {
protected:
    // The expected numbers below rest on these files: the station takes 10 s to build, and both
    // stores hold 200 metal when full. The rig names two drone bays, of which the second is
    // deliberately absent from its model.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"q3d/concord_mining.q3d", StarterModel("concord_mining")},
            {"q3d/concord_freighter.q3d", StarterModel("concord_freighter")},
            {"q3d/master3.q3d", StarterModel("master3")},
            {"odf/ships/station.odf",
             "classLabel = \"craft\"\nbaseName = \"concord_mining\"\nmaximumCrew = 100\nbuildTime = 10\n"
             "unitName = \"Depot\"\n"},
            {"odf/ships/rig.odf",
             "classLabel = \"constructionrig\"\nbaseName = \"concord_freighter\"\nmaximumCrew = 20\n"
             "buildList = \"station.odf\"\nworkerBeeHardpoints = \"hp_trail_1\" \"no_such_bay\"\n"},
            {"odf/other/mconstph.odf", "classLabel = \"constPlaceholder\"\n"},
            {"odf/other/scrap.odf",
             "classLabel = \"scrap\"\nbaseName = \"master3\"\nresource = \"metal\"\nrotationSpeed = 0.5\n"},
            {"odf/other/forever.odf",
             "classLabel = \"scrap\"\nbaseName = \"master3\"\nresource = \"endless\"\n"},
            {"odf/other/metal.odf", "classLabel = \"resource\"\namtMetal = 200\n"},
            {"odf/other/endless.odf", "classLabel = \"resource\"\namtMetal = 200\nisInfinite = 1\n"},
            {"odf/other/hulk.odf", "classLabel = \"background_obj\"\nbaseName = \"master3\"\n"},
        };
    }
    void SetUp() override {
        ASSERT_FALSE(StarterModel("concord_mining").empty());
        m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
        InstallTerrainHooks();
        ObjectWorld::SetUp();
        // Starts from default services, so that the selection hook set two lines down is the one
        // service this fixture adds.
        GetTerrainServices() = TerrainServices();
        s_selectedAlone = nullptr;
        GetTerrainServices().selectObjectAlone = [](GameObject& o) { s_selectedAlone = &o; };
        GetTerramap().Set(-5000, -1000, -5000, 5000, 1000, 5000);
        // The rules value is a global that the cancelled-build test overwrites. It is kept here
        // and put back in TearDown, so the order in which tests run does not matter.
        m_savedPercent = DECONSTRUCT_PERCENT_TIME;
    }
    void TearDown() override {
        DECONSTRUCT_PERCENT_TIME = m_savedPercent;
        // The scrap test leaves this switch on; clearing it here lets later tests draw the glow
        // again.
        g_DisableScrap = 0;
        GetTerrainServices() = TerrainServices();
        // The world goes first, while the engine still exists, then the engine's databases, then
        // the engine itself.
        ObjectWorld::TearDown();
        m_engine->DestroyAllDatabases();
        delete m_engine;
    }
    // Builds an object for team 1 from a definition file, placed at the point and facing along +Z.
    // The result is null when the class is unknown or the object is not a T, so callers check it
    // before use.
    template <typename T>
    T* Build(const char* file, const Vector3& at = Vector3Zero) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        EXPECT_NE(c, nullptr) << file;
        Matrix34 t;
        Matrix34LookDirection(t, at, Vector3(0, 0, 1));
        return c ? dynamic_cast<T*>(c->BuildObject(t, 1, 0, nullptr, false, 0, 0.0f, 2, -1)) : nullptr;
    }
    static GameObjectClass* ClassOf(const char* file) {
        return GameObjectClass::BuildRuntimeClassByName(file);
    }
    // The rig queued for the station at the point and started.
    ConstructionRig* StartedRig(const Vector3& site) {
        auto* rig = Build<ConstructionRig>("rig.odf");
        EXPECT_NE(rig, nullptr);
        // EXPECT_NE records a failure but carries on, and ASSERT_NE cannot be used in a function
        // that returns a value, hence the return by hand.
        if (!rig) return nullptr;
        rig->Enqueue(ClassOf("station.odf"));
        // The site is written straight into the rig's placement. This has to come before
        // StartBuild, which begins the build where the placement says.
        Matrix34LookDirection(rig->m_pBuildPlacement->buildMatrix, site, Vector3(0, 0, 1));
        EXPECT_TRUE(rig->StartBuild());
        return rig;
    }

    Quarn3D_GraphicsSettings m_settings;
    Quarn3D_GraphicsEngine* m_engine = nullptr;
    float m_savedPercent = 0.0f;
};

// Calls OnWorkerBeeReturned by hand in place of real drones, so the count alone decides when the
// doors turn: five returns change nothing, the sixth matches m_numberOfWorkerBees and starts the
// closing.
TEST_F(ConstructionRigs, TheDoorsOpenAtTheStartAndCloseOnlyWhenTheSixthDroneIsBack) {
    ConstructionRig* rig = StartedRig(Vector3(400, 0, 0));
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->GetRigClass().m_numberOfWorkerBees, 6) << "six drones unless the file says otherwise";
    EXPECT_EQ(rig->m_doorMode, ConstructionRig::kDoorsOpening);
    // The drones are bound to the same effect the rig is building with, so both ids must agree
    // once the build has started.
    EXPECT_EQ(rig->m_beeBindingId, rig->m_constructionEffectId);
    for (int i = 1; i <= 5; ++i) {
        rig->OnWorkerBeeReturned();
        EXPECT_EQ(rig->m_doorMode, ConstructionRig::kDoorsOpening) << i << " back";
    }
    rig->OnWorkerBeeReturned();
    EXPECT_EQ(rig->m_doorMode, ConstructionRig::kDoorsClosing);

    // Drone n starts at the n-th named bay; a bay the model lacks, or a
    // number past the list, at the model's root (the first with a warning).
    Quarn3D_Database* model = rig->GetRootNode();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(rig->GetWorkerBeeHardpoint(0), model->FindNodeByType("hp_trail_1", QUARN3D_NODE_GROUP));
    // The capture is opened just before the lookup that should warn, and listens to the rig's own
    // log alone.
    LogCapture log({&ConstructionRigLog()});
    EXPECT_EQ(rig->GetWorkerBeeHardpoint(1), model->GetRootNode());
    EXPECT_NE(log.Finish().find("Could not find no_such_bay hardpoint for worker bee."), std::string::npos);
    // Index 5 is a valid drone number with six drones, yet the list names two bays, so the lookup
    // must not read past its end.
    EXPECT_EQ(rig->GetWorkerBeeHardpoint(5), model->GetRootNode());
}

// Runs a build part of the way, cancels it, and checks the two halves of the result separately:
// what the rig forgets at once, and the effect that lives on in the building effect's own list.
TEST_F(ConstructionRigs, ACancelRemovesThePlaceholderAtOnceWhileTheEffectComesDownOverTheRulesShare) {
    DECONSTRUCT_PERCENT_TIME = 0.5f;
    // Without the world's drone features (another test of this binary may
    // have installed them): no drone goes out.
    WorldEffectHooks& hooks = GetWorldEffectHooks();
    // The hooks are global, so the whole set is copied before three of them are cleared, and the
    // copy goes back at the end of the test.
    const WorldEffectHooks saved = hooks;
    hooks.spawnWorkerBees = nullptr;
    hooks.releaseWorkers = nullptr;
    hooks.allowWorkersHome = nullptr;
    ConstructionRig* rig = StartedRig(Vector3(400, 0, 0));
    ASSERT_NE(rig, nullptr);
    auto* placeholder = dynamic_cast<ConstructionObject*>(rig->GetPlaceholder());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->m_rigHandle, rig->GetHandle());
    EXPECT_EQ(placeholder->GetBuildClass(), ClassOf("station.odf"));
    EXPECT_STREQ(placeholder->GetDisplayName(), "Depot") << "named after the facility";
    // 70 steps of 0.1 s make 7 s of the 10 s build, so the effect is 70% up when the cancel comes.
    for (int i = 0; i < 70; ++i) rig->Simulate(0.1f);
    // The id is noted before the cancel, because the effect is looked up by it afterwards, when
    // the rig may no longer be asked for it. The placeholder's pointer was taken early for the
    // same reason.
    const int32_t id = rig->m_constructionEffectId;
    ASSERT_NE(id, -1);
    ASSERT_TRUE(rig->CancelBuild());
    EXPECT_TRUE(placeholder->IsDead()) << "the placeholder goes at once";
    EXPECT_EQ(rig->GetPlaceholder(), nullptr);
    EXPECT_EQ(rig->m_constructionObjectId, 0u);
    const ConstructionRecord* effect = GetBuildingEffect().Find(id);
    ASSERT_NE(effect, nullptr) << "the effect comes down over time";
    EXPECT_FLOAT_EQ(effect->countdownTime, 5.0f) << "0.5 x the 10 s build";
    // Progress is carried over to the shorter countdown in proportion: 7 s of 10 s is 0.7, and 0.7
    // x 5 s is 3.5 s. The tolerance allows for the rounding of 70 added steps.
    EXPECT_NEAR(effect->progress, 3.5f, 0.02f);
    EXPECT_EQ(rig->m_doorMode, ConstructionRig::kDoorsClosing) << "no drone is out: the doors close";
    EXPECT_TRUE(rig->IsQueueEmpty());
    hooks = saved;
}

// Follows a build to its end and checks what passes from the placeholder to the facility that
// takes its place: the selection, the teams that see it, and the position.
TEST_F(ConstructionRigs, AFacilityFinishedFromASelectedPlaceholderEndsSelectedAloneAndSeenByItsWatchers) {
    ConstructionRig* rig = StartedRig(Vector3(-400, 0, 300));
    ASSERT_NE(rig, nullptr);
    GameObject* placeholder = rig->GetPlaceholder();
    ASSERT_NE(placeholder, nullptr);
    placeholder->SetSelected(true);
    // 0x6 sets bits 1 and 2. The same two bits are looked for on the finished facility, under a
    // mask, since other bits may be set there as well.
    placeholder->isVisible = 0x6;
    // 101 steps come to 10.1 s, one step more than the build needs, so rounding in the summed 0.1
    // s steps cannot leave it unfinished. The loop stops as soon as the rig is free.
    for (int i = 0; i < 101 && rig->IsBusy(); ++i) rig->Simulate(0.1f);
    EXPECT_FALSE(rig->IsBusy());
    EXPECT_TRUE(placeholder->IsDead());
    ASSERT_NE(s_selectedAlone, nullptr) << "the facility was selected alone";
    EXPECT_EQ(&s_selectedAlone->GetClass(), ClassOf("station.odf"));
    EXPECT_EQ(s_selectedAlone->isVisible & 0x6u, 0x6u);
    EXPECT_EQ(s_selectedAlone->seen & 0x6u, 0x6u);
    // Row 3 of the matrix is the position. The facility must stand at the site given to
    // StartedRig, not at the rig, which was built at the origin.
    EXPECT_LT((s_selectedAlone->GetMatrix().GetRow(3) - Vector3(-400, 0, 300)).Length(), 0.01);
    EXPECT_EQ(rig->m_constructionEffectId, -1);
}

// Unlike a cancel, which empties the queue and lets the effect come down slowly, this path drops
// the effect immediately and leaves the order queued.
TEST_F(ConstructionRigs, ADerelictRigLosesItsRunningBuildButKeepsTheOrder) {
    ConstructionRig* rig = StartedRig(Vector3(400, 0, 0));
    ASSERT_NE(rig, nullptr);
    // Taken as a difference, so effects left by anything else do not disturb the check.
    const int32_t count = GetBuildingEffect().GetCount();
    // Setting the flag does nothing by itself; the rig acts on it in the next Simulate.
    rig->m_derelict = true;
    rig->Simulate(0.1f);
    EXPECT_FALSE(rig->IsBusy());
    EXPECT_EQ(rig->GetPlaceholder(), nullptr);
    EXPECT_EQ(rig->m_constructionEffectId, -1);
    EXPECT_EQ(GetBuildingEffect().GetCount(), count - 1) << "the effect was shattered at once";
    EXPECT_EQ(rig->GetQueueLength(), 1);
}

// Goes through four round trips: with a facility and without one, each in text and in binary form.
TEST_F(ConstructionRigs, APlaceholderSavesItsFacilityAndTheEmptyIdWithoutOne) {
    const std::string path = (m_tree.Root() / "placeholder.sav").string();
    auto* placeholder = Build<ConstructionObject>("mconstph.odf");
    ASSERT_NE(placeholder, nullptr);
    for (GameObjectClass* project : {ClassOf("station.odf"), static_cast<GameObjectClass*>(nullptr)}) {
        for (const bool binary : {false, true}) {
            placeholder->SetBuildClass(project);
            placeholder->m_rigHandle = 0x1234;
            {
                // The writer lives in its own block so that it is closed before the reader opens
                // the same path.
                FileWriterDisk w(path);
                w.SetSavedGame(true);
                w.SetBinary(binary);
                ASSERT_TRUE(placeholder->Save(w));
            }
            // Puts other values in place before loading, so a match afterwards can only come from
            // the file. In the null case this also proves that Load clears a facility that was
            // set.
            placeholder->SetBuildClass(ClassOf("rig.odf"));
            placeholder->m_rigHandle = 0;
            FileReader r(path);
            r.SetSavedGame(true);
            // The reader has to be set to the same form as the writer, as the test chooses it
            // rather than the file.
            r.SetBinary(binary);
            r.SetVersion(kSaveCurrentVersion);
            ASSERT_TRUE(placeholder->Load(r)) << binary;
            EXPECT_EQ(placeholder->GetBuildClass(), project) << binary;
            EXPECT_EQ(placeholder->m_rigHandle, 0x1234u) << binary;
        }
    }
    // A project that is no craft class stands for none.
    placeholder->SetBuildClass(ClassOf("hulk.odf"));
    EXPECT_EQ(placeholder->GetBuildClass(), nullptr);
}

// The amounts are written straight into the store, and the outcome is read in two places:
// GetFullness for the size, and the shared glow sprite's colour for the drawing.
TEST_F(ConstructionRigs, ScrapShrinksAndDarkensAsItEmptiesAndBackgroundObjectsNeverStep) {
    auto* scrap = Build<Scrap>("scrap.odf", Vector3(100, 0, 0));
    auto* forever = Build<Scrap>("forever.odf", Vector3(200, 0, 0));
    auto* hulk = Build<BackgroundObject>("hulk.odf", Vector3(300, 0, 0));
    ASSERT_TRUE(scrap && forever && hulk);
    EXPECT_TRUE(scrap->IsScrap());
    EXPECT_TRUE(scrap->m_kindFlags & Scrap::KIND_SCRAP);
    EXPECT_TRUE(hulk->m_kindFlags & BackgroundObject::KIND_BACKGROUND_OBJECT);
    EXPECT_TRUE(hulk->IsIgnoredByCursor());
    ASSERT_NE(scrap->GetResources(), nullptr);
    // The glow sprite the engine's global database holds.
    if (!m_engine->m_globalDatabase) {
        // Made only when the engine has none yet, with a reference taken on the engine's behalf.
        m_engine->m_globalDatabase = new Quarn3D_Database("Global", 1.0f);
        m_engine->m_globalDatabase->AddRef();
    }
    // Drawing scrap recolours this one sprite, so its colour shows what the last DrawObject that
    // touched it did.
    auto* glow = new Quarn3D_Sprite(m_engine->m_globalDatabase, "glowdmoon");

    const struct {
        const char* rule;
        float metal;
        float fullness;  // the model's size is half of it plus a half
        float blue;
    } rows[] = {
        {"full: full size, full glow", 200.0f, 1.0f, 1.0f},
        {"half: three quarters size, half glow", 100.0f, 0.5f, 0.5f},
        {"emptied: half size and black", 0.0f, 0.0f, 0.0f},
    };
    for (const auto& row : rows) {
        // Slot 4 holds the metal. With 100 of 200 left the fullness is 0.5, the size 0.5 x 0.5 +
        // 0.5 = 0.75, and the glow 0.5 blue with 0.25 green and no red.
        scrap->GetResources()->m_amounts[4] = row.metal;
        scrap->Simulate(0.1f);
        EXPECT_FLOAT_EQ(scrap->GetFullness(), row.fullness) << row.rule;
        scrap->DrawObject(nullptr);
        EXPECT_FLOAT_EQ(glow->GetColor().b, row.blue) << row.rule;
        EXPECT_FLOAT_EQ(glow->GetColor().g, row.blue * 0.5f) << row.rule;
        EXPECT_FLOAT_EQ(glow->GetColor().r, 0.0f) << row.rule;
    }
    // An endless store leaves the glow as it was; its size still follows.
    forever->GetResources()->m_amounts[4] = 50.0f;
    forever->Simulate(0.1f);
    forever->DrawObject(nullptr);
    // The zero is left from the emptied row above. At 50 of 200 a finite store would have given
    // 0.25.
    EXPECT_FLOAT_EQ(glow->GetColor().b, 0.0f);
    EXPECT_FLOAT_EQ(forever->GetFullness(), 0.25f);
    // "g_DisableScrap": no glow at all.
    scrap->GetResources()->m_amounts[4] = 200.0f;
    g_DisableScrap = 1;
    scrap->DrawObject(nullptr);
    EXPECT_FLOAT_EQ(glow->GetColor().b, 0.0f);

    // Scrap spins; a background object stays as placed.
    const Matrix34 spunBefore = scrap->GetMatrix();
    const Matrix34 hulkBefore = hulk->GetMatrix();
    // One second in ten steps. The matrices are compared byte by byte, so the background object
    // must not move by even a rounding error.
    for (int i = 0; i < 10; ++i) {
        scrap->Simulate(0.1f);
        hulk->Simulate(0.1f);
    }
    EXPECT_NE(std::memcmp(&spunBefore, &scrap->GetMatrix(), sizeof(Matrix34)), 0) << "the scrap spins";
    EXPECT_EQ(std::memcmp(&hulkBefore, &hulk->GetMatrix(), sizeof(Matrix34)), 0);
}

}  // namespace
