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

// Takes construction rigs through starting, finishing, cancelling and losing a build, using models
// read from the data directory. StartedRig queues the station, places it and starts the build; the
// tests then step Simulate by hand and watch the placeholder object and the record
// GetBuildingEffect keeps under the rig's effect id. Further tests write placeholders and rigs to
// a file and load them again, some with the text edited into older layouts, and the last one draws
// scrap and checks the colour left in a shared sprite. Engine, services and rule values are
// global, so the fixture sets them up and puts them back around each test.
std::string StarterModel(const char* name) {
    std::ifstream in(std::string(PALISADE_DATA_DIR) + "/q3d/" + name + ".q3d", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Written by the selectObjectAlone hook and reset in SetUp, so a test does not see an object of an
// earlier world. It does not own the object.
GameObject* s_selectedAlone = nullptr;

class ConstructionRigs : public ObjectWorld {
protected:
    // The station's build time of 10 s is the base for the step counts and countdowns below. The
    // rig names two drone bays, of which its model has just the first. The two scrap classes
    // differ in their store: both hold 200 metal, but one is infinite.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"q3d/concord_mining.q3d", StarterModel("concord_mining")},
            {"q3d/concord_freighter.q3d", StarterModel("concord_freighter")},
            {"q3d/master3.q3d", StarterModel("master3")},
            {"odf/ships/station.odf",
             "classLabel = \"craft\"\nbaseName = \"concord_mining\"\nmaximumCrew = 100\nbuildTime = 10\n"
             "unitName = \"Depot\"\nweldingSpriteName = \"weldspark\"\n"},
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
        // An empty string means the model could not be read. The fatal check makes gtest skip the
        // test body.
        ASSERT_FALSE(StarterModel("concord_mining").empty());
        // The engine is made before the world and destroyed after it, so it is there for as long
        // as objects with models exist.
        m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
        InstallTerrainHooks();
        ObjectWorld::SetUp();
        GetTerrainServices() = TerrainServices();
        s_selectedAlone = nullptr;
        // Set after the services are reset, since the reset would wipe it.
        GetTerrainServices().selectObjectAlone = [](GameObject& o) { s_selectedAlone = &o; };
        GetTerramap().Set(-5000, -1000, -5000, 5000, 1000, 5000);
        // The share is a global rule value that a test may change; TearDown writes this copy back.
        m_savedPercent = DECONSTRUCT_PERCENT_TIME;
    }
    // The world goes down first, so the objects are gone before the engine's databases are
    // destroyed, and the engine itself is deleted last.
    void TearDown() override {
        DECONSTRUCT_PERCENT_TIME = m_savedPercent;
        g_DisableScrap = 0;
        GetTerrainServices() = TerrainServices();
        ObjectWorld::TearDown();
        m_engine->DestroyAllDatabases();
        delete m_engine;
    }
    // Builds an object of the named class facing along +z. An unknown class is reported and gives
    // null; an object of another type than T also gives null, through the dynamic_cast, so callers
    // check the result.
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
        if (!rig) return nullptr;
        rig->Enqueue(ClassOf("station.odf"));
        // The site is written after the class is queued and before StartBuild, which takes the
        // place of the facility from this matrix. The rig itself stands at the origin.
        Matrix34LookDirection(rig->m_pBuildPlacement->buildMatrix, site, Vector3(0, 0, 1));
        // A refused start is reported as a failure, but the rig is still returned.
        EXPECT_TRUE(rig->StartBuild());
        return rig;
    }

    // The engine is given the address of these settings, so they have to live as long as it does.
    Quarn3D_GraphicsSettings m_settings;
    Quarn3D_GraphicsEngine* m_engine = nullptr;
    float m_savedPercent = 0.0f;
};

TEST_F(ConstructionRigs, TheDoorsOpenAtTheStartAndCloseOnlyWhenTheSixthDroneIsBack) {
    ConstructionRig* rig = StartedRig(Vector3(400, 0, 0));
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->GetRigClass().m_numberOfWorkerBees, 6) << "six drones unless the file says otherwise";
    EXPECT_EQ(rig->m_doorMode, ConstructionRig::kDoorsOpening);
    EXPECT_EQ(rig->m_beeBindingId, rig->m_constructionEffectId);
    // No step is simulated here, so the doors stay in the opening mode and just the count of
    // returned drones can change it. Five returns leave it alone and the sixth turns it to
    // closing.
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
    // Captures the rig's own log. It is read before the request for drone 5, so whether that one
    // warns is not checked.
    LogCapture log({&ConstructionRigLog()});
    EXPECT_EQ(rig->GetWorkerBeeHardpoint(1), model->GetRootNode());
    EXPECT_NE(log.Finish().find("Could not find no_such_bay hardpoint for worker bee."), std::string::npos);
    // The list has two names, so index 5 lies past its end.
    EXPECT_EQ(rig->GetWorkerBeeHardpoint(5), model->GetRootNode());
}

TEST_F(ConstructionRigs, TheEffectHoldsTheFacilitysWeldingSpriteWhenTheEngineHasOne) {
    // The database is made here just when the engine has none yet; the reference keeps it alive
    // for the sprite.
    if (!m_engine->m_globalDatabase) {
        m_engine->m_globalDatabase = new Quarn3D_Database("Global", 1.0f);
        m_engine->m_globalDatabase->AddRef();
    }
    // The sprite has to exist before the rig starts, because the effect looks it up by name when
    // construction begins.
    auto* spark = new Quarn3D_Sprite(m_engine->m_globalDatabase, "weldspark");
    ConstructionRig* rig = StartedRig(Vector3(400, 0, 0));
    ASSERT_NE(rig, nullptr);
    const ConstructionRecord* effect = GetBuildingEffect().Find(rig->m_constructionEffectId);
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(effect->weldingSprite, nullptr) << "the station names \"weldspark\"";
    EXPECT_EQ(effect->weldingSprite->m_sprite, spark);
    // The rig's class keeps the default name, which no sprite has.
    const int32_t none =
        GetBuildingEffect().StartConstruction(nullptr, ClassOf("rig.odf"), Matrix34Identity, 5.0f);
    ASSERT_NE(GetBuildingEffect().Find(none), nullptr);
    EXPECT_EQ(GetBuildingEffect().Find(none)->weldingSprite, nullptr);
    // This effect was started by hand without a rig, so no rig will stop it.
    GetBuildingEffect().StopConstruction(none);
}

TEST_F(ConstructionRigs, ACancelRemovesThePlaceholderAtOnceWhileTheEffectComesDownOverTheRulesShare) {
    DECONSTRUCT_PERCENT_TIME = 0.5f;
    // Without the world's drone features (another test of this binary may
    // have installed them): no drone goes out.
    WorldEffectHooks& hooks = GetWorldEffectHooks();
    // The hooks are global to the test binary, so a full copy is kept and written back at the end.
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
    // 70 steps of 0.1 s bring the 10 s build to 7 s.
    for (int i = 0; i < 70; ++i) rig->Simulate(0.1f);
    // Copied before the cancel, so the record can still be looked up whatever the rig does with
    // its own id.
    const int32_t id = rig->m_constructionEffectId;
    ASSERT_NE(id, -1);
    ASSERT_TRUE(rig->CancelBuild());
    // The placeholder is marked dead but can still be read through this pointer, as no world cycle
    // has run since.
    EXPECT_TRUE(placeholder->IsDead()) << "the placeholder goes at once";
    EXPECT_EQ(rig->GetPlaceholder(), nullptr);
    EXPECT_EQ(rig->m_constructionObjectId, 0u);
    const ConstructionRecord* effect = GetBuildingEffect().Find(id);
    ASSERT_NE(effect, nullptr) << "the effect comes down over time";
    EXPECT_FLOAT_EQ(effect->countdownTime, 5.0f) << "0.5 x the 10 s build";
    // The progress is carried over as a share: 7 of 10 s is 0.7, and 0.7 of the 5 s countdown is
    // 3.5. The tolerance covers the rounding of 70 added steps.
    EXPECT_NEAR(effect->progress, 3.5f, 0.02f);
    EXPECT_EQ(rig->m_doorMode, ConstructionRig::kDoorsClosing) << "no drone is out: the doors close";
    EXPECT_TRUE(rig->IsQueueEmpty());
    hooks = saved;
}

TEST_F(ConstructionRigs, AFacilityFinishedFromASelectedPlaceholderEndsSelectedAloneAndSeenByItsWatchers) {
    ConstructionRig* rig = StartedRig(Vector3(-400, 0, 300));
    ASSERT_NE(rig, nullptr);
    GameObject* placeholder = rig->GetPlaceholder();
    ASSERT_NE(placeholder, nullptr);
    placeholder->SetSelected(true);
    // Bits 1 and 2 are set, so that the facility can be seen to take them over from the
    // placeholder.
    placeholder->isVisible = 0x6;
    // 100 steps make up the 10 s; one more is allowed because 0.1 has no exact float form and the
    // sum may fall just short. The loop ends as soon as the rig is no longer busy.
    for (int i = 0; i < 101 && rig->IsBusy(); ++i) rig->Simulate(0.1f);
    EXPECT_FALSE(rig->IsBusy());
    EXPECT_TRUE(placeholder->IsDead());
    // The finished facility is reached through the selection hook, so a missing selection would
    // also leave nothing to check below.
    ASSERT_NE(s_selectedAlone, nullptr) << "the facility was selected alone";
    EXPECT_EQ(&s_selectedAlone->GetClass(), ClassOf("station.odf"));
    // Masked, because other bits may be set on the facility as well.
    EXPECT_EQ(s_selectedAlone->isVisible & 0x6u, 0x6u);
    EXPECT_EQ(s_selectedAlone->seen & 0x6u, 0x6u);
    EXPECT_LT((s_selectedAlone->GetMatrix().GetRow(3) - Vector3(-400, 0, 300)).Length(), 0.01);
    EXPECT_EQ(rig->m_constructionEffectId, -1);
}

TEST_F(ConstructionRigs, ADerelictRigLosesItsRunningBuildButKeepsTheOrder) {
    ConstructionRig* rig = StartedRig(Vector3(400, 0, 0));
    ASSERT_NE(rig, nullptr);
    // Taken with the effect running, so that its removal shows as one fewer.
    const int32_t count = GetBuildingEffect().GetCount();
    rig->m_derelict = true;
    rig->Simulate(0.1f);
    EXPECT_FALSE(rig->IsBusy());
    EXPECT_EQ(rig->GetPlaceholder(), nullptr);
    EXPECT_EQ(rig->m_constructionEffectId, -1);
    // Unlike a cancel, where the record stays and counts down, here it is gone after the single
    // step. The order remains in the queue, as the length of 1 below shows.
    EXPECT_EQ(GetBuildingEffect().GetCount(), count - 1) << "the effect was shattered at once";
    EXPECT_EQ(rig->GetQueueLength(), 1);
}

TEST_F(ConstructionRigs, APlaceholderSavesItsFacilityAndTheEmptyIdWithoutOne) {
    const std::string path = (m_tree.Root() / "placeholder.sav").string();
    auto* placeholder = Build<ConstructionObject>("mconstph.odf");
    ASSERT_NE(placeholder, nullptr);
    // The null needs the cast because a braced list in a range-for must hold a single type. With
    // two projects and two file forms the body runs four times.
    for (GameObjectClass* project : {ClassOf("station.odf"), static_cast<GameObjectClass*>(nullptr)}) {
        for (const bool binary : {false, true}) {
            placeholder->SetBuildClass(project);
            placeholder->m_rigHandle = 0x1234;
            {
                // The writer lives in its own block, so it is gone before the reader opens the
                // same file.
                FileWriterDisk w(path);
                w.SetSavedGame(true);
                w.SetBinary(binary);
                ASSERT_TRUE(placeholder->Save(w));
            }
            // Both fields are set to values the file does not hold. A load that skipped one would
            // otherwise pass on what was left from before, above all in the case without a
            // facility, where null must be written.
            placeholder->SetBuildClass(ClassOf("rig.odf"));
            placeholder->m_rigHandle = 0;
            FileReader r(path);
            r.SetSavedGame(true);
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

// Old files, as a map of those versions holds them: the text of today's
// form given the fields the older layout of every level carries.
std::string ReadText(const std::string& path) {
    // Opened as binary so that the line ends stay as written; the edits below insert their lines
    // with a carriage return too.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Replaces the whole file. The temporary stream closes with the statement, so a reader can open
// the file straight after the call.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}
// The entry of the key (its header line and value lines) cut out.
void CutEntry(std::string& text, const std::string& key, int valueLines) {
    // The newline before and the space after the key keep it from matching part of a longer name.
    // A key on the very first line is not found.
    const size_t at = text.find("\n" + key + " ");
    ASSERT_NE(at, std::string::npos) << key;
    size_t end = text.find('\n', at + 1);
    for (int i = 0; i < valueLines; ++i) end = text.find('\n', end + 1);
    // The newline before the entry stays and the one after its last value goes. With one value
    // line, exactly two lines are removed and the neighbours join cleanly.
    text.erase(at + 1, end - at);
}
// Before 2190 an object carries six floats after "Invincible" and a craft a
// float before its crew.
void MakeOlderThan2190(std::string& text, bool craft) {
    // The assertions in this helper return from the helper alone, which is why the callers wrap it
    // in ASSERT_NO_FATAL_FAILURE.
    size_t at = text.find("\nInvincible ");
    ASSERT_NE(at, std::string::npos);
    // The inner search finds the end of the header line and the outer one the end of its value
    // line, so the six floats go in at the start of the next entry.
    at = text.find('\n', text.find('\n', at + 1) + 1);
    text.insert(at + 1, "old [6] =\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
    if (!craft) return;
    at = text.find("\nm_curCrew ");
    ASSERT_NE(at, std::string::npos);
    // Goes in front of the crew's header line, so the old float is read before the crew.
    text.insert(at + 1, "oldCrew [1] =\r\n9\r\n");
}

TEST_F(ConstructionRigs, OldFilesGiveARigItsLeadingMatrixAndAPlaceholderNoRig) {
    const std::string path = (m_tree.Root() / "old.ias").string();
    // Runs the given save function on a text writer in map form, not saved-game form, and returns
    // the file's content. The inner block ends the writer before the file is read back.
    const auto writeText = [&](auto&& write) {
        {
            FileWriterDisk w(path);
            w.SetSavedGame(false);
            w.SetBinary(false);
            EXPECT_TRUE(write(w));
        }
        return ReadText(path);
    };
    // Reuses the same file for each text. The version is set on the reader by hand, so one text
    // can be loaded as different versions.
    const auto load = [&](GameObject& o, int32_t version, const std::string& text) {
        WriteText(path, text);
        FileReader r(path);
        r.SetSavedGame(false);
        r.SetBinary(false);
        r.SetVersion(version);
        return o.Load(r);
    };

    // A rig of 2145 or older: a matrix first, read and dropped; later ones
    // begin with the drop class.
    ConstructionRig* rig = Build<ConstructionRig>("rig.odf", Vector3(700, 0, 0));
    ASSERT_NE(rig, nullptr);
    // A value to recognise after loading: were the leading matrix not read, or read when absent,
    // the fields behind it would be out of step.
    rig->m_buildDoneTime = 2.5f;
    Matrix34 far;
    // Far from the rig's own place at (700, 0, 0), so a loader that kept this matrix instead of
    // dropping it would show in the position check.
    Matrix34LookDirection(far, Vector3(-900, 0, 900), Vector3(1, 0, 0));
    const std::string matrix = writeText([&](FileWriter& w) { return FileWriteMatrix(w, far, "oldMatrix"); });
    std::string today = writeText([&](FileWriter& w) { return rig->Save(w); });
    ASSERT_NO_FATAL_FAILURE(MakeOlderThan2190(today, true));
    // The upgrade level came in 2194.
    ASSERT_NO_FATAL_FAILURE(CutEntry(today, "Upgradelevel", 1));
    // 2145 and 2146 are the two sides of the change; 2100 shows that the matrix is not tied to one
    // version.
    const struct {
        const char* what;
        int32_t version;
        bool leadingMatrix;
    } rigRows[] = {
        {"2145 holds the matrix", 2145, true},
        {"2100 holds it too", 2100, true},
        {"2146 has none", 2146, false},
    };
    for (const auto& row : rigRows) {
        SCOPED_TRACE(row.what);
        // Built away from the saved rig, so the position compared below must come from the file.
        ConstructionRig* loaded = Build<ConstructionRig>("rig.odf", Vector3(100, 0, 100));
        ASSERT_NE(loaded, nullptr);
        ASSERT_TRUE(load(*loaded, row.version, row.leadingMatrix ? matrix + today : today));
        EXPECT_FLOAT_EQ(loaded->m_buildDoneTime, 2.5f) << "the producer's fields follow";
        EXPECT_LT((loaded->GetPosition() - rig->GetPosition()).Length(), 0.01) << "the object's fields too";
    }

    // A placeholder before 2140 has no rig handle: 0.
    auto* placeholder = Build<ConstructionObject>("mconstph.odf", Vector3(300, 0, 300));
    ASSERT_NE(placeholder, nullptr);
    placeholder->SetBuildClass(ClassOf("station.odf"));
    placeholder->m_rigHandle = 0x1234;
    std::string withRig = writeText([&](FileWriter& w) { return placeholder->Save(w); });
    ASSERT_NO_FATAL_FAILURE(MakeOlderThan2190(withRig, false));
    // Two texts from one save: this copy loses the handle's entry, the other keeps it. The table
    // below refers to both strings, so they must outlive it.
    std::string withoutRig = withRig;
    ASSERT_NO_FATAL_FAILURE(CutEntry(withoutRig, "m_rigHandle", 1));
    const struct {
        const char* what;
        int32_t version;
        const std::string& text;
        EntityHandle rigHandle;
    } placeholderRows[] = {
        {"2139 has no rig handle", 2139, withoutRig, 0u},
        {"2140 reads it", 2140, withRig, 0x1234u},
    };
    for (const auto& row : placeholderRows) {
        SCOPED_TRACE(row.what);
        auto* loaded = Build<ConstructionObject>("mconstph.odf");
        ASSERT_NE(loaded, nullptr);
        // Neither of the expected values, so the 0 for version 2139 has to be written by the load
        // and cannot be a leftover.
        loaded->m_rigHandle = 0x77;
        ASSERT_TRUE(load(*loaded, row.version, row.text));
        EXPECT_EQ(loaded->m_rigHandle, row.rigHandle);
        EXPECT_EQ(loaded->GetBuildClass(), ClassOf("station.odf"));
        EXPECT_LT((loaded->GetPosition() - placeholder->GetPosition()).Length(), 0.01);
    }
}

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
        m_engine->m_globalDatabase = new Quarn3D_Database("Global", 1.0f);
        m_engine->m_globalDatabase->AddRef();
    }
    // The scrap was built before this sprite existed, so it has to find the glow in a later call,
    // not while it is built.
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
        // Slot 4 holds the metal, and the class's 200 is the full amount, so 100 gives a fullness
        // of 0.5.
        scrap->GetResources()->m_amounts[4] = row.metal;
        scrap->Simulate(0.1f);
        EXPECT_FLOAT_EQ(scrap->GetFullness(), row.fullness) << row.rule;
        // Drawing writes the colour into the shared sprite, where it stays until something changes
        // it. At half full that is blue 0.5, green 0.25 and red 0.
        scrap->DrawObject(nullptr);
        EXPECT_FLOAT_EQ(glow->GetColor().b, row.blue) << row.rule;
        EXPECT_FLOAT_EQ(glow->GetColor().g, row.blue * 0.5f) << row.rule;
        EXPECT_FLOAT_EQ(glow->GetColor().r, 0.0f) << row.rule;
    }
    // An endless store leaves the glow as it was; its size still follows.
    forever->GetResources()->m_amounts[4] = 50.0f;
    forever->Simulate(0.1f);
    forever->DrawObject(nullptr);
    // The last row left the glow black. Had the endless store written its own 50 / 200 = 0.25,
    // blue would no longer be 0.
    EXPECT_FLOAT_EQ(glow->GetColor().b, 0.0f);
    EXPECT_FLOAT_EQ(forever->GetFullness(), 0.25f);
    // "g_DisableScrap": no glow at all.
    scrap->GetResources()->m_amounts[4] = 200.0f;
    // A global switch, set back to 0 in TearDown.
    g_DisableScrap = 1;
    scrap->DrawObject(nullptr);
    EXPECT_FLOAT_EQ(glow->GetColor().b, 0.0f);

    // Scrap spins; a background object stays as placed.
    const Matrix34 spunBefore = scrap->GetMatrix();
    // Copies, because GetMatrix returns a reference to the live matrix, which would change along
    // with the object.
    const Matrix34 hulkBefore = hulk->GetMatrix();
    for (int i = 0; i < 10; ++i) {
        scrap->Simulate(0.1f);
        hulk->Simulate(0.1f);
    }
    EXPECT_NE(std::memcmp(&spunBefore, &scrap->GetMatrix(), sizeof(Matrix34)), 0) << "the scrap spins";
    // Compared byte by byte, so even a change as small as rounding during the ten steps would
    // count as movement.
    EXPECT_EQ(std::memcmp(&hulkBefore, &hulk->GetMatrix(), sizeof(Matrix34)), 0);
}

}  // namespace
