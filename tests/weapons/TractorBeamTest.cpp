// The tractor beam switched on by its toggle weapon: which ships it may
// hold, the tow toward the owner down to the held distance, the beam's
// model scale, and the stops.
#include <gtest/gtest.h>

#include "WeaponsFixture.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/ShipSystem.h"
#include "object/GameObjectWiring.h"
#include "object/WeaponSystem.h"
#include "mission/AiMission.h"
#include "rules/GameType.h"
#include "rules/GameTypeModes.h"
#include "terrain/TerrainKindsWiring.h"
#include "terrain/Wormhole.h"
#include "terrain/WormholeQueue.h"
#include "weapons/WeaponsWiring.h"
#include "weapons/ToggleWeapon.h"
#include "weapons/TractorBeam.h"

namespace {

// A tow weapon with one hardpoint at its owner's origin (the ships have no
// model).
struct Tow : ToggleWeapon {
    Tow(WeaponClass* c, GameObject* owner) : ToggleWeapon(c, owner, {}, false) {
        m_hardpoints.emplace_back(nullptr, 0.0f);
    }
};

struct TractorWorld : WeaponsWorld {
    std::vector<std::pair<std::string, std::string>> WeaponFiles() override {
        const std::string ship =
            "classLabel = \"craft\"\nhasWeapons = 1\nweaponsLevel = 2000\nhasEngines = 1\nenginesLevel = "
            "900\n";
        return {
            {"odf/ships/tug.odf", ship},
            {"odf/ships/light.odf", ship + "easyTractorTarget = 1\n"},
            {"odf/ships/base.odf", ship + "is_starbase = 1\n"},
            // With a behaviour process: a wormhole's queue takes it.
            {"odf/ships/traveller.odf", ship + "aiName = \"CraftProcess\"\n"},
            {"odf/other/hole.odf", "classLabel = \"wormhole_obj\"\n"},
            {"odf/weapons/vorlance/tow.odf",
             "classLabel = \"toggleweapon\"\nweaponType = special\nordName = \"towbeam\"\nrange = 400\n"
             "specialDurationTimer = -1\n"},
            {"odf/weapons/vorlance/towbeam.odf",
             "classLabel = \"tractor_bm\"\nlifeSpan = 3600\nshotSpeed = 300\n"},
            {"odf/weapons/vorlance/short_tow.odf",
             "classLabel = \"toggleweapon\"\nweaponType = special\nordName = \"shortbeam\"\nrange = 1000\n"
             "specialDurationTimer = -1\n"},
            {"odf/weapons/vorlance/shortbeam.odf",
             "classLabel = \"tractor_bm\"\nlifeSpan = 3600\nshotSpeed = 300\ntargetRange = 100\n"},
        };
    }
    void TearDown() override {
        OrdnanceShutdown();
        // The processes a test gave its crafts go with the mission.
        GameObject::DeleteAllObjects();
        MissionShutdown();
        WeaponsWorld::TearDown();
    }
    Craft* Ship(const char* file, int32_t team, const Vector3& at) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        EXPECT_NE(c, nullptr) << file;
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        GameObject* o = c ? c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1) : nullptr;
        EXPECT_TRUE(o && o->IsCraft());
        return static_cast<Craft*>(o);
    }
    // The tug's tow weapon switched on at the target; the beam it keeps.
    TractorBeam* SwitchOn(Craft& tug, Craft& target, const char* weapon = "tow.odf") {
        WeaponClass* record = WeaponRecord(weapon);
        EXPECT_NE(record, nullptr);
        if (!record) return nullptr;
        m_tow = new Tow(record, &tug);
        tug.GetWeaponSystem()->m_weapons.push_back(m_tow);
        m_tow->SetTargetObject(&target);
        m_tow->m_triggered = true;
        m_tow->Simulate(0.1f);
        EXPECT_TRUE(m_tow->m_on);
        for (Ordnance* o : OrdnanceLockstepList())
            if (o->GetHandle() == m_tow->mOrdnance) return dynamic_cast<TractorBeam*>(o);
        return nullptr;
    }
    static void Disable(Craft& c) { c.GetSystem(SYSTEM_ENGINES)->m_disabled = true; }
    ToggleWeapon* m_tow = nullptr;
};

TEST_F(TractorWorld, TheRecordTakesItsDefaultsAndItsTag) {
    const auto* c = dynamic_cast<const TractorBeamClass*>(OrdnanceRecord("towbeam.odf"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_kindTag, MakeKindTag("TRBM"));
    EXPECT_FLOAT_EQ(c->m_targetRange, 300.0f);
    EXPECT_FLOAT_EQ(c->m_targetSpeed, 2.0f);
    EXPECT_FLOAT_EQ(c->m_lengthScale, 5.0f);
    EXPECT_FLOAT_EQ(c->m_radiusScale, 2.5f);
    EXPECT_FALSE(c->m_omegaType);
    EXPECT_EQ(WeaponRecord("tow.odf")->GetOrdnanceKindTag(), MakeKindTag("TRBM"));
}

// Farther than the held distance the ship is drawn in by what is left; at
// it or nearer its motion is its own. A 100-long beam spans (2.5, 2.5, 20).
TEST_F(TractorWorld, ItPullsOnlyBeyondTheHeldDistance) {
    const struct {
        float distance;
        float pulled;  // the speed toward the tug; -1 untouched
    } cases[] = {{350.0f, 50.0f}, {300.0f, -1.0f}, {100.0f, -1.0f}};
    float x = 0.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        x += 5000.0f;
        Craft* tug = Ship("tug.odf", 1, Vector3(x, 0, 0));
        Craft* towed = Ship("tug.odf", 2, Vector3(x, 0, c.distance));
        Disable(*towed);
        towed->m_velocity = Vector3(1, 2, 3);
        TractorBeam* beam = SwitchOn(*tug, *towed);
        ASSERT_NE(beam, nullptr);
        beam->Simulate(0.1f);
        ASSERT_FALSE(beam->IsDead());
        EXPECT_EQ(towed->m_attachedOrdnance, beam->GetHandle());
        if (c.pulled < 0.0f) {
            EXPECT_FLOAT_EQ(towed->m_velocity.x, 1.0f);
            EXPECT_FLOAT_EQ(towed->m_velocity.z, 3.0f);
        } else {
            EXPECT_NEAR(towed->m_velocity.z, -c.pulled, 1e-3f);
            EXPECT_NEAR(towed->m_velocity.x, 0.0f, 1e-4f);
        }
        EXPECT_TRUE(beam->IsScaled());
        EXPECT_NEAR(beam->GetScale().x, 2.5f, 1e-5f);
        // The beam reaches the point it struck on the held ship's hull.
        Vector3 struck;
        Matrix34::TransformPoint(struck, beam->GetImpact().point, towed->GetMatrix());
        EXPECT_NEAR(beam->GetScale().z, float((struck - tug->GetTransformPosition()).Length()) / 5.0f, 1e-3f);
        EXPECT_LT(beam->GetScale().z, c.distance / 5.0f + 1e-3f);
    }
}

// A ship in a wormhole's queue goes through, not to the tug: it is never
// pulled, and once it is more than 300 from the tug surface to surface the
// beam reaches through to the wormhole's partner. A wormhole without a
// partner leaves the beam on the ship; a dead one no longer holds it.
TEST_F(TractorWorld, AShipQueuedAtAWormholeIsNotPulledAndTheBeamReachesThePartner) {
    InstallTerrainKindHooks();
    enum End { kPartner, kShip, kPulled };
    const struct {
        const char* what;
        float distance;  // tug to ship, along z; the beam holds at 100
        bool partner, holeDead;
        End end;
    } rows[] = {
        {"far, paired", 600.0f, true, false, kPartner},
        {"near, paired", 250.0f, true, false, kShip},
        {"far, alone", 600.0f, false, false, kShip},
        {"far, the wormhole dead", 600.0f, true, true, kPulled},
    };
    float x = 0.0f;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        x += 5000.0f;
        Craft* tug = Ship("tug.odf", 1, Vector3(x, 0, 0));
        Craft* ship = Ship("traveller.odf", 2, Vector3(x, 0, r.distance));
        GetOrCreateMission()->AddProcessFor(ship, 0);
        ASSERT_NE(ship->GetCraftProcess(), nullptr);
        Disable(*ship);
        Matrix34 at = Matrix34Identity;
        at.SetRow(3, Vector3(x, 0, r.distance + 400.0f));
        GameObjectClass* kind = GameObjectClass::BuildRuntimeClassByName("hole.odf");
        ASSERT_NE(kind, nullptr);
        Wormhole* hole = AsWormhole(kind->BuildObject(at, 0, 0, nullptr, false, 0, 0.0f, 2, -1));
        ASSERT_NE(hole, nullptr);
        Wormhole* partner = nullptr;
        if (r.partner) {
            at.SetRow(3, Vector3(x + 2000.0f, 0, -3000.0f));
            partner = AsWormhole(kind->BuildObject(at, 0, 0, nullptr, false, 0, 0.0f, 2, -1));
            ASSERT_NE(partner, nullptr);
            hole->SetPartner(partner);
        }
        hole->GetEntryQueue()->Add(*ship);
        ASSERT_EQ(ship->queueStage, 1);
        ASSERT_EQ(ship->queueDestination, static_cast<void*>(static_cast<GameObject*>(hole)));
        if (r.holeDead) hole->Remove();
        TractorBeam* beam = SwitchOn(*tug, *ship, "short_tow.odf");
        ASSERT_NE(beam, nullptr);
        ship->m_velocity = Vector3(1, 2, 3);
        beam->Simulate(0.1f);
        ASSERT_FALSE(beam->IsDead());
        EXPECT_EQ(ship->m_attachedOrdnance, beam->GetHandle()) << "the beam holds it all the same";
        Vector3 struck;
        Matrix34::TransformPoint(struck, beam->GetImpact().point, ship->GetMatrix());
        const Vector3 expected = r.end == kPartner ? partner->GetPosition() : struck;
        EXPECT_NEAR((beam->GetEndPos() - expected).Length(), 0.0, 1e-3);
        EXPECT_NEAR(beam->GetScale().z, float((expected - tug->GetTransformPosition()).Length()) / 5.0f,
                    1e-2f)
            << "the beam's model spans to where it points";
        if (r.end == kPulled) {
            EXPECT_NEAR(ship->m_velocity.z, -(r.distance - 100.0f), 1e-2f);
        } else {
            EXPECT_FLOAT_EQ(ship->m_velocity.x, 1.0f) << "a queued ship is not pulled";
            EXPECT_FLOAT_EQ(ship->m_velocity.z, 3.0f) << "a queued ship is not pulled";
        }
        hole->GetEntryQueue()->Remove(*ship);
        ship->LeaveQueue();
    }
}

// An easy target's working engines are disabled at the first step and it is
// towed; working engines of another ship, a starbase, a ship held by another
// beam, a ship gone too far and a weapon switched off end the beam.
TEST_F(TractorWorld, WhatItHoldsAndWhenItStops) {
    Craft* tug = Ship("tug.odf", 1, Vector3(0, 0, 0));
    Craft* light = Ship("light.odf", 2, Vector3(0, 0, 500));
    TractorBeam* beam = SwitchOn(*tug, *light);
    ASSERT_NE(beam, nullptr);
    beam->Simulate(0.1f);
    EXPECT_FALSE(beam->IsDead());
    EXPECT_TRUE(light->GetSystem(SYSTEM_ENGINES)->m_disabled);
    EXPECT_LT(light->m_velocity.z, 0.0f);
    // Switched off, the next step ends it and the link goes with it.
    m_tow->m_on = false;
    beam->Simulate(0.1f);
    EXPECT_TRUE(beam->IsDead());
    OrdnancePurgeRemoved();
    EXPECT_EQ(light->m_attachedOrdnance, 0u);

    const struct {
        const char* what;
        const char* file;
        float distance;
        bool disable, heldElsewhere;
    } stops[] = {
        {"working engines", "tug.odf", 200.0f, false, false},
        {"a starbase", "base.odf", 200.0f, true, false},
        {"held by another beam", "tug.odf", 200.0f, true, true},
        {"beyond 2.5 ranges once caught", "tug.odf", 1001.0f, true, false},
    };
    float x = 0.0f;
    for (const auto& s : stops) {
        SCOPED_TRACE(s.what);
        x += 5000.0f;
        Craft* owner = Ship("tug.odf", 1, Vector3(x, 0, 0));
        Craft* target = Ship(s.file, 2, Vector3(x, 0, 200));
        if (s.disable) Disable(*target);
        TractorBeam* other = nullptr;
        if (s.heldElsewhere) {
            Craft* rival = Ship("tug.odf", 3, Vector3(x, 0, 400));
            other = SwitchOn(*rival, *target);
            ASSERT_NE(other, nullptr);
            other->Simulate(0.1f);
            ASSERT_EQ(target->m_attachedOrdnance, other->GetHandle());
        }
        TractorBeam* mine = SwitchOn(*owner, *target);
        ASSERT_NE(mine, nullptr);
        ASSERT_NE(mine, other);
        target->SetPosition(Vector3(x, 0, s.distance));
        mine->Simulate(0.1f);
        EXPECT_TRUE(mine->IsDead());
        EXPECT_FALSE(m_tow->mOrdnance) << "the weapon is told its beam ended";
        if (other) EXPECT_EQ(target->m_attachedOrdnance, other->GetHandle());
    }
}

// A saved game keeps the beam, past its first step, at the same target.
TEST_F(TractorWorld, ABeamPastItsFirstStepComesBackSo) {
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        Craft* tug = Ship("tug.odf", 1, Vector3(0, 0, 0));
        Craft* towed = Ship("tug.odf", 2, Vector3(0, 0, 350));
        Disable(*towed);
        TractorBeam* beam = SwitchOn(*tug, *towed);
        ASSERT_NE(beam, nullptr);
        EXPECT_TRUE(beam->IsFirstTime());
        beam->Simulate(0.1f);
        ASSERT_FALSE(beam->IsFirstTime());
        const EntityHandle target = towed->GetHandle();
        const std::string path = (m_tree.Root() / (binary ? "tow.bin" : "tow.txt")).string();
        ASSERT_TRUE(SaveShotsTo(path, binary));
        ASSERT_TRUE(LoadShotsFrom(path, binary));
        ASSERT_EQ(OrdnanceLockstepList().size(), 1u);
        const auto* loaded = dynamic_cast<const TractorBeam*>(OrdnanceLockstepList().front());
        ASSERT_NE(loaded, nullptr);
        EXPECT_FALSE(loaded->IsFirstTime());
        EXPECT_EQ(loaded->GetTargetHandle(), target);
        OrdnanceShutdown();
        CloseGame();
        OpenGame();
    }
}

// What capture the flag asks of the weapons and the object model, through
// their own wirings: who tows a ship and cutting the tow (the tug told STOP).
// The nearest starbase is the terrain wiring's (StarbaseFlagTest).
TEST_F(TractorWorld, TheGameTypeAsksWhoTowsAndCutsTheTow) {
    const GameTypeServices saved = GetGameTypeServices();
    InstallWeaponHooks();
    InstallGameTypeObjectHooks();
    const GameTypeServices& g = GetGameTypeServices();
    ASSERT_TRUE(g.towedBy && g.releaseTow);
    Craft* tug = Ship("tug.odf", 1, Vector3(0, 0, 0));
    Craft* towed = Ship("tug.odf", 2, Vector3(0, 0, 200));
    Craft* loose = Ship("tug.odf", 2, Vector3(900, 0, 0));
    Disable(*towed);
    TractorBeam* beam = SwitchOn(*tug, *towed);
    ASSERT_NE(beam, nullptr);
    beam->Simulate(0.1f);  // it takes hold
    ASSERT_EQ(towed->m_attachedOrdnance, beam->GetHandle());
    // The towed ship's step gives interaction flag 3 to the tug.
    towed->GameObject::Simulate(0.1f);
    EXPECT_TRUE(towed->GetUseFlag(3).m_used);
    EXPECT_EQ(towed->GetUseFlag(3).m_userId, tug->GetHandle());
    uint32_t tower = 7;
    EXPECT_TRUE(g.towedBy(towed->GetHandle(), tower));
    EXPECT_EQ(tower, tug->GetHandle());
    EXPECT_FALSE(g.towedBy(loose->GetHandle(), tower));
    EXPECT_EQ(tower, 0u);
    g.releaseTow(towed->GetHandle(), tug->GetHandle());
    EXPECT_TRUE(beam->IsDead());
    EXPECT_FALSE(g.towedBy(towed->GetHandle(), tower)) << "no live beam holds it";
    EXPECT_EQ(tug->GetNewOrder().what, CMD_STOP);

    // A team left with nothing but its flag is not kept alive by it.
    Craft* flag = Ship("tug.odf", 5, Vector3(-900, 0, 0));
    EXPECT_TRUE(g.teamHasCraft(5, false)) << "a plain craft counts";
    auto* ctf = new GameTypeCaptureTheFlag();
    GameType* previous = ReplaceGameType(ctf);
    ctf->flagHandle[5] = flag->GetHandle();
    EXPECT_FALSE(g.teamHasCraft(5, false));
    EXPECT_TRUE(g.teamHasCraft(2, false));
    delete ReplaceGameType(previous);
    GetGameTypeServices() = saved;
}

}  // namespace
