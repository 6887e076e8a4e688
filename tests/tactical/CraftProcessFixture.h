// A world of crafts with their processes for the craft process tests: the
// definitions of a plain ship, a scout, a starbase, a craft on the smooth
// flight model and a planet, the mission, and one mission update per tick.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mission/AiMission.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/EngineSystem.h"
#include "object/ObjectFixture.h"
#include "support/SmoothPhysics.h"
#include "tactical/CraftProcess.h"

namespace craft_process_test {

// What the logging process of the tests records, cleared for every test.
inline std::vector<std::string>& UpdateLog() {
    // A static inside an inline function is one object for the whole program, so the process that
    // writes and the test that reads share the same log. It is built on first use.
    static std::vector<std::string> log;
    return log;
}

class PlanetObject : public TestObject {
public:
    using TestObject::TestObject;
    bool IsPlanet() const override { return true; }
};
class PlanetClass : public TestObjectClass {
public:
    // This label is the one world.odf names as its classLabel. A test keeps a PlanetClass of its
    // own alive before it spawns that file.
    PlanetClass() { label = "testplanet"; }
    PlanetClass(const GameObjectClass& base, ParameterDB& file) : TestObjectClass(base, file) {
        label = "testplanet";
    }
    // Hands this class over as the base, so the new class starts from its values and then reads
    // the file.
    ObjectClass* DeriveFromOdf(ParameterDB& file) override { return new PlanetClass(*this, file); }
    GameObject* NewObject(bool outside) override { return NewPooledObject<PlanetObject>(*this, outside); }
};

// The service hooks read these three at the moment of the call, so a test can flip one after SetUp
// and the next question gets the new answer.
inline bool g_computerTeam2 = false;
inline bool g_producer = false;
inline bool g_building = false;

class CraftProcessWorld : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        const std::string ship =
            "classLabel = \"craft\"\naiName = \"CraftProcess\"\nhasEngines = 1\n"
            "enginesLevel = 900\nhasWeapons = 1\nhasSensors = 1\nsensorsLevel = 1500\n";
        // Variants append one line to the shared text. The lower, noai and unknown files differ
        // from a working craft in their aiName.
        return {
            {"odf/ships/ship.odf", ship},
            {"odf/ships/scoutship.odf", ship + "scout = 1\n"},
            {"odf/ships/base.odf", ship + "is_starbase = 1\n"},
            {"odf/ships/lower.odf", "classLabel = \"craft\"\naiName = \"craftprocess\"\n"},
            {"odf/ships/noai.odf", "classLabel = \"craft\"\n"},
            {"odf/ships/unknown.odf", "classLabel = \"craft\"\naiName = \"NoSuchProcess\"\n"},
            {"odf/ships/logged.odf", "classLabel = \"testobj\"\naiName = \"TestLoggingProcess\"\n"},
            {"odf/ships/world.odf", "classLabel = \"testplanet\"\n"},
            {"odf/physics/flp_smooth.odf", kSmoothPhysics},
            {"odf/ships/flyer.odf", ship + "physicsFile = \"flp_smooth.odf\"\n"},
        };
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        // Assigning a fresh object replaces the whole set of hooks, so this has to come before the
        // test hooks are put in below.
        GetCraftServices() = CraftServices();
        GetCraftProcessServices() = CraftProcessServices();
        g_computerTeam2 = g_producer = g_building = false;
        GetGameObjectServices().isTeamAiControlled = [](int32_t team) {
            return g_computerTeam2 && team == 2;
        };
        GetCraftProcessServices().isProducer = [](const GameObject&) { return g_producer; };
        GetCraftProcessServices().producerBuilding = [](const GameObject&) { return g_building; };
        // Opening a game restarts the command counter, so the first command of a test has serial
        // 0.
        MissionGameOpen();
        FindMissionClass("test");
        UpdateLog().clear();
    }
    void TearDown() override {
        // The objects go while the mission and the hooks are still in place.
        GameObject::DeleteAllObjects();
        MissionShutdown();
        GetCraftServices() = CraftServices();
        GetCraftProcessServices() = CraftProcessServices();
        ObjectWorld::TearDown();
    }
    GameObject* Spawn(const char* file, int32_t team = 1, const char* label = nullptr,
                      const Vector3& at = Vector3Zero) {
        // An unknown file is reported as a failure and gives null, so callers that need the object
        // check it.
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        EXPECT_NE(c, nullptr) << file;
        if (!c) return nullptr;
        Matrix34 t = Matrix34Identity;
        // Row 3 of the matrix holds the position.
        t.SetRow(3, at);
        GameObject* o = c->BuildObject(t, team, 0, label, false, 0, 0.0f, 2, -1);
        // Objects built here get their process by this call; a class without a known aiName stays
        // without one.
        AiMission::GetCurrent()->AddProcessFor(o, 0);
        return o;
    }
    Craft* Ship(const char* file = "ship.odf", int32_t team = 1, const char* label = nullptr) {
        GameObject* o = Spawn(file, team, label);
        // This only reports; the cast below is unchecked, so the file must describe a craft.
        EXPECT_TRUE(o && o->IsCraft());
        return static_cast<Craft*>(o);
    }
    // The object must have a process: the pointer is dereferenced unchecked.
    static CraftProcess& P(GameObject* o) { return *o->GetCraftProcess(); }
    // One mission update, as the game cycle gives it.
    static void Tick(float dt = 0.1f) { MissionUpdate(dt); }
    // One game cycle of the processes only: the crafts stay where they are.
    static void Step(Craft* c, float dt = 0.033f) {
        // The control is cleared before the update, so what the process sets in it is still there
        // afterwards.
        c->ResetControl(dt);
        Tick(dt);
    }
    static void Place(GameObject* c, const Vector3& at) {
        Matrix34 t = c->GetMatrix();
        t.SetRow(3, at);
        c->SetTransform(t);
    }
    // The craft's top impulse speed.
    static float Top(const Craft* c) {
        // The craft needs engines, as the result of the lookup is used unchecked.
        return static_cast<const EngineSystem*>(c->GetSystem(SYSTEM_ENGINES))->GetMaxSpeed(10000, true);
    }
};

}  // namespace craft_process_test
