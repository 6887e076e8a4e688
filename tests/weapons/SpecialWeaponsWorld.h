// The weapons world for the special weapons' tests: teams, the map's box,
// crafts of the test's own class that every side sees, and shots fired from
// a craft's weapon along +z.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "WeaponsFixture.h"
#include "object/Scanner.h"
#include "object/WeaponSystem.h"
#include "rules/Team.h"
#include "object/GameObjectWiring.h"
#include "rules/Terramap.h"
#include "weapons/Weapon.h"

class SpecialWeaponsWorld : public WeaponsWorld {
protected:
    using Files = std::vector<std::pair<std::string, std::string>>;

    // Starter files of data/odf/<folder> by name, as the data has them.
    static void AddStarterFiles(Files& files, std::initializer_list<const char*> names,
                                const char* folder = "special_weapons") {
        for (const char* name : names) {
            const std::string path = std::string("odf/") + folder + "/" + name + ".odf";
            files.emplace_back(path, WeaponsSourceFile(path.c_str()));
        }
    }
    // Teams, the detection pass when asked for, and a map 10000 across.
    void OpenTeamsAndMap(bool scanners) {
        InstallTeamHooks();
        CreateTeams();
        if (scanners) OpenScanners();
        m_scanners = scanners;
        GetTerramap().Set(-5000.0f, -5000.0f, -5000.0f, 5000.0f, 5000.0f, 5000.0f);
    }
    void TearDown() override {
        OrdnanceShutdown();
        WeaponsWorld::TearDown();
        if (m_scanners) CloseScanners();
        DestroyTeams();
    }
    // A craft of file (the test's ship when none is named) that every side sees.
    Craft* Ship(int32_t team, const Vector3& at, const char* file = nullptr) {
        GameObject* o = BuildAt(file ? file : m_shipFile, team, at);
        EXPECT_TRUE(o && o->IsCraft());
        Craft* c = static_cast<Craft*>(o);
        c->isVisible = 0x1ff;
        return c;
    }
    static Weapon* WeaponOf(GameObject& o, size_t i) {
        return static_cast<WeaponSystem*>(o.GetSystem(SYSTEM_WEAPONS))->m_weapons[i];
    }
    // Fired along +z from the owner, at the target and, when given, the point.
    template <class T>
    static T* Shoot(Weapon* weapon, GameObject* target, std::optional<Vector3> point = std::nullopt) {
        GameObject* owner = weapon->GetOwnerCraft();
        Matrix34 t;
        Matrix34LookDirection(t, owner->GetTransformPosition(), Vector3(0, 0, 1));
        auto* s = dynamic_cast<T*>(weapon->GetOrdnanceClass()->Fire(nullptr, t, weapon, false));
        EXPECT_NE(s, nullptr);
        if (!s) return nullptr;
        if (target) {
            s->SetTarget(target->GetHandle());
            s->InitDamage(target, nullptr, false);
        }
        if (point) s->SetTargetLocation(point->x, point->y, point->z);
        return s;
    }

    const char* m_shipFile = "raider.odf";
    bool m_scanners = false;
};
