// Ship-system tests: a ship class with all five systems, recording captain
// lines, break-offs and destruction effects, and recording weapons that
// note what they were told to fire at.
#pragma once

#include <memory>

#include "ObjectFixture.h"
#include "object/Captain.h"
#include "object/EnergyDistribution.h"
#include "object/EngineSystem.h"
#include "object/SensorSystem.h"
#include "object/ShieldSystem.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "services/DamageInfo.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "weapons/Weapon.h"

// A function-local static inside an inline function gives one vector shared by all test files that
// include this header. The hooks installed in SetUp append to it in call order, and SetUp empties
// it, so a test reads just its own events.
inline std::vector<std::string>& SystemLog() {
    static std::vector<std::string> s_log;
    return s_log;
}

// Stands in for a real weapon: firing bumps a counter and keeps the target, while range, lock and
// the can-fire answer are plain fields that a test sets by hand. The field built keeps the flag
// given at construction, which is how a test tells a weapon made through NewWeapon (false) from a
// local one.
class RecWeapon : public Weapon {
public:
    RecWeapon(WeaponClass* c, GameObject* owner, const std::vector<std::string>& hp, bool flag)
        : Weapon(c, owner, hp, flag), built(flag) {}
    void SetTargetPoint(const Vector3&) override { ++firedAtPoint; }
    void SetTargetObject(GameObject* target) override {
        // A null target counts as a call too, so stopping a weapon by clearing its target also
        // shows up as fired = 1 with lastTarget null.
        ++fired;
        lastTarget = target;
    }
    bool CanFireAtObject(GameObject*) const override { return canFire; }
    float GetRange() const override { return range; }
    float GetHitChance(GameObject*) const override { return lock; }
    int fired = 0, firedAtPoint = 0;
    GameObject* lastTarget = nullptr;
    bool canFire = true, built = false;
    float range = 100.0f, lock = 0.0f;
};

// Fills the class fields directly instead of reading them from a definition file. The name must
// match the weapon file named in the ship definitions, because the id made from it is what a
// lookup goes by.
class RecWeaponClass : public WeaponClass {
public:
    RecWeaponClass(const char* file, int32_t type, bool pulse = false, int32_t capacity = 0) {
        m_odfId.SetName(file);
        m_weaponType = type;
        m_pulse = pulse;
        m_ordnanceCapacity = capacity;
    }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hp) override {
        return Make(owner, hp, false);
    }
    Weapon* NewWeaponLocal(GameObject* owner, const std::vector<std::string>& hp, bool flag) override {
        return Make(owner, hp, flag);
    }
    Weapon* Make(GameObject* owner, const std::vector<std::string>& hp, bool flag) {
        RecWeapon* w = new RecWeapon(this, owner, hp, flag);
        // A new weapon starts with a full magazine: 4 for the torpedo class, 0 for the beams,
        // which pass no capacity.
        w->m_currentOrdnanceCount = m_ordnanceCapacity;
        // One entry per weapon built, in build order, with an empty list when the ship file names
        // no hardpoints. Index i is therefore the i-th weapon made from this class since the last
        // clear, not the weapon's slot on the ship.
        hardpoints.push_back(hp);
        return w;
    }
    std::vector<std::vector<std::string>> hardpoints;
};

class SystemsWorld : public ObjectWorld {
protected:
    // Pairs of path and file content. A derived fixture adds its own ships by calling this version
    // and appending to the result.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        // The weapon order in armed matters: four beams in slots 0 to 3, the pulse beam last,
        // hardpoints for the first slot alone and a limit of two beams. In tubes the two launchers
        // come first, fore then aft, followed by one beam.
        return {
            {"odf/ships/full.odf",
             "classLabel = \"testobj\"\nhasHull = 1\nhasShields = 1\nhasEngines = 1\nhasSensors = 1\n"
             "hasWeapons = 1\nengineSound = \"engine_hum\"\nSensorBreakNodes = \"s0\" \"s1\" \"s2\"\n"
             "HullDestructionEffect = \"boom.odf\"\nHullDestructionHardpoints = \"hp_a\" \"hp_b\"\n"},
            {"odf/ships/bare.odf", "classLabel = \"testobj\"\n"},
            {"odf/ships/curve.odf",
             "classLabel = \"testobj\"\nhasHull = 1\nhasEngines = 1\nenginesMinLevel = 500\n"
             "enginesMaxLevel = 1500\n"},
            {"odf/ships/four.odf",
             "classLabel = \"testobj\"\nhasHull = 1\nHullBreakNodes = \"a\" \"b\" \"c\" \"d\"\n"},
            {"odf/ships/armed.odf",
             "classLabel = \"testobj\"\nhasHull = 1\nhasShields = 1\nhasEngines = 1\nhasWeapons = 1\n"
             "numberOfVorlanceBeams = 2\nweapon1 = \"tbeam.odf\"\nweaponHardpoints1 = \"hp_1\"\n"
             "weapon2 = \"tbeam.odf\"\nweapon3 = \"tbeam.odf\"\nweapon4 = \"tbeam.odf\"\n"
             "weapon5 = \"tpulse.odf\"\n"},
            {"odf/ships/tubes.odf",
             "classLabel = \"testobj\"\nhasHull = 1\nhasWeapons = 1\nweapon1 = \"ttorp.odf\"\n"
             "weaponHardpoints1 = \"fore\"\nweapon2 = \"ttorp.odf\"\nweaponHardpoints2 = \"aft\"\n"
             "weapon3 = \"tbeam.odf\"\n"},
            {"odf/weapons/vorlance/tbeam.odf", "classLabel = \"beam\"\n"},
            {"odf/weapons/pulse/tpulse.odf", "classLabel = \"beam\"\n"},
            {"odf/weapons/vexon/ttorp.odf", "classLabel = \"launcher\"\n"},
            {"odf/explosions/boom.odf", "classLabel = \"particles\"\n"},
        };
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        SystemLog().clear();
        ShipSystemServices& s = GetShipSystemServices();
        // Drops whatever hooks were set before. This has to come ahead of the assignments below,
        // which it would otherwise wipe out.
        s = ShipSystemServices();
        // Logs entries of the form "name:event", with "?" for an object whose name is null, since
        // building a std::string from a null pointer is undefined.
        TestObject::s_voice = [](GameObject& who, int32_t e) {
            SystemLog().push_back(std::string(who.GetName() ? who.GetName() : "?") + ":" + VoiceEventName(e));
        };
        s.breakNode = [](GameObject&, const char* n) { SystemLog().push_back(std::string("break ") + n); };
        s.reattachNode = [](GameObject&, const char* n) {
            SystemLog().push_back(std::string("attach ") + n);
        };
        s.createDestructionEffect = [](GameObject&, OdfId, const char* hp, float) {
            SystemLog().push_back(std::string("effect ") + hp);
            return 7;
        };
        // Weapon classes an earlier test loaded from the starter ships would
        // answer for these files' ids.
        ClearWeaponClassRegistries();
        // New class objects for each test, so hardpoints starts empty and a changed kind tag does
        // not carry over into the next test.
        beam = std::make_unique<RecWeaponClass>("tbeam.odf", WeaponClass::BEAM);
        pulse = std::make_unique<RecWeaponClass>("tpulse.odf", WeaponClass::BEAM, true);
        torp = std::make_unique<RecWeaponClass>("ttorp.odf", WeaponClass::TORPEDO_LAUNCHER, false, 4);
        WeaponClass::Register(beam.get());
        WeaponClass::Register(pulse.get());
        WeaponClass::Register(torp.get());
    }
    void TearDown() override {
        // Cleared before the base teardown, so captain lines spoken while the world comes down no
        // longer reach the log.
        TestObject::s_voice = nullptr;
        ObjectWorld::TearDown();
        // Comes after the base teardown because weapons are constructed with a pointer to their
        // class. It must still happen here: Register was given raw pointers, and the unique_ptrs
        // free the classes when the fixture is destroyed.
        WeaponClass::Unregister(beam.get());
        WeaponClass::Unregister(pulse.get());
        WeaponClass::Unregister(torp.get());
        GetShipSystemServices() = ShipSystemServices();
    }
    // Passes on a null result from Make, so the caller can assert on it.
    TestObject* Craft(const char* file, const char* label) {
        TestObject* o = Make(file, label);
        if (o) o->MakeCraft();
        return o;
    }
    // The cast is unchecked. It holds because the ships' weapon files resolve to the recording
    // classes registered in SetUp; the index must be below m_weapons.size().
    static RecWeapon& W(WeaponSystem& ws, size_t i) { return *static_cast<RecWeapon*>(ws.m_weapons[i]); }
    template <typename T>
    static T& Sys(GameObject& o, int32_t i) {
        // Neither the type nor the pointer is checked: T must be the class of system i, and the
        // ship must have that system. For a ship that may lack it, call GetSystem and compare with
        // null instead.
        return *static_cast<T*>(o.GetSystem(i));
    }

    std::unique_ptr<RecWeaponClass> beam, pulse, torp;
};
