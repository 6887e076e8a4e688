// A weapon kind for tests, as the beam and launcher kinds will be: one
// hardpoint at the owner's own frame (so model-less crafts can fire), a hit
// fires a shot at the target or the target point along the aim, a miss one
// along the miss direction.
#pragma once

#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

#include <vector>

#include "services/OdfId.h"
#include "services/ParameterDB.h"

class TestGun : public Weapon {
public:
    TestGun(WeaponClass* c, GameObject* owner, bool local) : Weapon(c, owner, {}, local) {
        m_hardpoints.emplace_back(nullptr, 0.0f);
    }
    void FireHit(Quarn3D_Node* h, bool local) override {
        Matrix34 frame;
        ShotFrame(h, AimDirection(h, 0.0f), frame);
        if (GetTargetCraft())
            FireAtObject(GetTargetCraft(), h, frame, local);
        else
            FireAtPoint(m_targetPos, h, frame, local);
        ++hits;
    }
    void FireMiss(Quarn3D_Node* h, bool local) override {
        Matrix34 frame;
        ShotFrame(h, MissDirection(h, 0.0f, local), frame);
        FireWithoutTarget(h, frame, local);
        ++misses;
    }
    int hits = 0, misses = 0;
};

// Its prototype ("testgun"); DeriveFromOdf also makes a test-kind record of
// any weapon file, so a starter weapon can be fired as this kind.
class TestGunClass : public WeaponClass {
public:
    TestGunClass() = default;
    TestGunClass(const WeaponClass& base, ParameterDB& file) : WeaponClass(base, file) {}
    ObjectClass* DeriveFromOdf(ParameterDB& file) override { return new TestGunClass(*this, file); }
    const char* GetClassLabel() const override { return "testgun"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>&) override {
        return new TestGun(this, owner, false);
    }
};

// Makes the test-kind record of a weapon file the one every lookup finds
// (a load's too). The file's own record, which the ship classes already
// hold, steps aside and rejoins the registry at Restore, so the registry's
// clean-up deletes it.
class TestGunRecords {
public:
    WeaponClass* Make(TestGunClass& prototype, const char* file) {
        OdfId id;
        id.SetName(file);
        if (WeaponClass* own = WeaponClass::GetWeaponClass(id)) {
            WeaponClass::Unregister(own);
            m_own.push_back(own);
        }
        ParameterDB odf(id);
        return static_cast<WeaponClass*>(prototype.DeriveFromOdf(odf));
    }
    void Restore() {
        for (WeaponClass* own : m_own) WeaponClass::Register(own);
        m_own.clear();
    }

private:
    std::vector<WeaponClass*> m_own;
};
