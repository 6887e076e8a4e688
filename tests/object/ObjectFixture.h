// A headless world for the object-model tests: a temporary data tree with
// the test's definition files, a test class record kind ("testobj") whose
// objects log their steps, and a game opened through the feature passes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
#include "object/GameObjectWiring.h"
#include "rules/ScannerGrid.h"
#include "services/ParameterDB.h"
#include "services/ParameterPack.h"
#include "services/SRandom.h"
#include "support/TempDataTree.h"
#include "weapons/SpecialObjectEffect.h"
#include "object/GameFeature.h"

// Gives a test a small game world of its own: definition files on disk, a class record that builds
// logging objects, and a game opened and closed around the test body. SetUp writes and mounts the
// files before the hooks go in and the game opens, and TearDown closes the game before it drops
// the class records. Objects and effects report through one static list of strings, so a test
// reads the order of steps from it. The synchronised random generator is shared too, and is
// replaced whenever the game is opened.
inline std::vector<std::string>& StepLog() {
    static std::vector<std::string> s_log;
    return s_log;
}

class TestObject : public GameObject {
public:
    TestObject(GameObjectClass& c, bool outside) : GameObject(c, outside) {}
    // Logs before anything else, so the step shows even when the object removes itself in it. With
    // drift on, x moves by one random draw times dt times 10: at dt 0.1 that is the draw itself.
    // The result thus depends on the seed and on the order in which objects draw.
    void Simulate(float dt) override {
        StepLog().push_back("sim " + std::string(GetName() ? GetName() : "?"));
        if (drift && g_syncRandom) {
            Matrix34 t = GetMatrix();
            t.m[3][0] += g_syncRandom->RandSigned() * dt * 10.0f;
            t.m[3][2] += m_velocity.z * dt;
            SetTransform(t);
        }
        // Comes before the base step, which therefore still runs on an object that has asked to be
        // removed.
        if (removeInSimulate) Remove();
        GameObject::Simulate(dt);
    }
    void SimulateResourcesAndEffects(float dt) override {
        StepLog().push_back("effects " + std::string(GetName() ? GetName() : "?"));
        GameObject::SimulateResourcesAndEffects(dt);
    }
    ~TestObject() override { StepLog().push_back("freed"); }
    void MakeCraft() { m_kindFlags |= KIND_CRAFT; }
    void SetCurrentKind(int32_t kind) { m_currentCommand.what = kind; }
    // The voice events the object reports, for tests that record them.
    static inline void (*s_voice)(GameObject& who, int32_t event) = nullptr;
    // Does not pass the event on to the base. The hook is static, so one set by a test stays set
    // for later objects until it is put back to null.
    void PlayCaptainVoice(int32_t event) override {
        if (s_voice) s_voice(*this, event);
    }
    bool removeInSimulate = false;
    bool drift = false;
};

class TestObjectClass : public GameObjectClass {
public:
    TestObjectClass() = default;
    TestObjectClass(const GameObjectClass& base, ParameterDB& file) : GameObjectClass(base, file) {}
    ObjectClass* DeriveFromOdf(ParameterDB& file) override { return new TestObjectClass(*this, file); }
    const char* GetClassLabel() const override { return label; }
    GameObject* NewObject(bool outside) override { return NewPooledObject<TestObject>(*this, outside); }
    // Set anew in a derived record, since the constructor taking a base does not copy it.
    const char* label = "testobj";
};

// Stands in for the special weapons' pause.
class TestPause : public SpecialObjectEffect {
public:
    TestPause(GameObject* victim, int cycles)
        : SpecialObjectEffect(victim, 0, -1, false, false, 0.0f), left(cycles) {
        mRemoveMe = false;
    }
    const char* GetTypeName() const override { return "TimedPause"; }
    // Counts down first and then tests, so 2 cycles log "pause" twice, and a count of 0 or less
    // still logs it once before the effect asks to go.
    void Update(float) override {
        StepLog().push_back("pause");
        if (--left <= 0) mRemoveMe = true;
    }
    int left;
};

class ObjectWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(m_tree.Open("palisade_object"));
        // Kept before it is cleared, because the flag is global and TearDown has to put it back.
        m_savedUsePack = g_bUsePackFile;
        g_bUsePackFile = 0;
        ParameterPackRelease();
        m_tree.Write("odf/ships/testa.odf", "classLabel = \"testobj\"\nbaseName = \"testa\"\n");
        m_tree.Write("odf/ships/testb.odf", "classLabel = \"testobj\"\nCOMBAT = 1\nCAN_GUARD = 0\n");
        m_tree.Write("odf/ships/labelled.odf", "classLabel = \"testobj\"\nlabel = \"Gate\"\n");
        // Must be on disk before the mount and the cache rebuild that follow.
        for (const auto& [name, text] : ExtraFiles()) m_tree.Write(name, text);
        m_tree.Mount();
        ItemCacheRebuild();
        InstallGameObjectHooks();
        // Follows the hooks, so the test starts from default services whatever was set before.
        GetGameObjectServices() = GameObjectServices();
        OpenGame();
        // The list outlives a test; this drops what earlier objects logged, their "freed" lines
        // included.
        StepLog().clear();
    }
    void TearDown() override {
        CloseGame();
        GameObjectClass::DeleteAllClassRecords();
        ParameterPackRelease();
        ItemCacheClear();
        g_bUsePackFile = m_savedUsePack;
        GetGameObjectServices() = GameObjectServices();
        m_tree.Close();
    }
    virtual std::vector<std::pair<std::string, std::string>> ExtraFiles() { return {}; }

    // Can be called again after CloseGame, with another seed if wanted. The generator exists
    // before the feature passes run.
    void OpenGame(int32_t seed = 7) {
        delete g_syncRandom;
        g_syncRandom = new SRandom(seed, true);
        GameFeaturesGameOpenPreLoad();
        GameFeaturesGameOpenPostLoad();
    }
    void CloseGame() {
        GameFeaturesGameClosePre();
        GameObject::DeleteAllObjects();
        GameObjectClass::ReleaseAllModels();
        GameFeaturesGameClose();
        delete g_syncRandom;
        // Simulate tests this pointer, and a second CloseGame then deletes only null.
        g_syncRandom = nullptr;
    }
    // The cast is unchecked, so the file's classLabel must be "testobj"; use BuildAt for other
    // classes.
    TestObject* Make(const char* file, const char* label, int32_t team = 1, const Vector3& at = Vector3Zero) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        EXPECT_NE(c, nullptr) << file;
        // EXPECT_NE records the failure but carries on, hence the separate test for null.
        if (!c) return nullptr;
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        return static_cast<TestObject*>(c->BuildObject(t, team, 0, label, false, 0, 0.0f, 2, -1));
    }
    // An object of any class, unnamed, at the point.
    GameObject* BuildAt(const char* file, int32_t team, const Vector3& at) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        EXPECT_NE(c, nullptr) << file;
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        return c ? c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1) : nullptr;
    }
    static void Cycle(float dt = 0.1f) {
        GameObject::BeginCycleAll(dt);
        GameObject::SimulateAll(dt);
        GameObject::EndCycleAll(dt);
    }

    // As a member it is there before SetUp and until after TearDown.
    TestObjectClass m_prototype;
    TempDataTree m_tree;
    int m_savedUsePack = 0;
};
