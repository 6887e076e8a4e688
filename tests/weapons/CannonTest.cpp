// The beam cannon's saved fire and fire-all-banks, the launcher's launch
// along the tube, the mine layer's failed roll, the area weapons' choice of
// targets and the toggle weapons' on and off, on crafts without a model
// (each hardpoint fires from the owner's own frame).
#include <algorithm>
#include <cmath>

#include "WeaponsFixture.h"
#include "object/Craft.h"
#include "object/WeaponSystem.h"
#include "support/TestGun.h"
#include "weapons/AreaWeapons.h"
#include "weapons/Cannon.h"
#include "weapons/Launcher.h"
#include "weapons/Ordnance.h"
#include "weapons/SpecialFlag.h"
#include "object/GameObjectServices.h"
#include "services/File.h"
#include "services/FileReader.h"

namespace {

// A kind with hardpoints at the owner's frame.
template <class Kind, class Record>
struct AtOwner : Kind {
    AtOwner(WeaponClass* c, GameObject* owner, int hardpoints)
        : Kind(static_cast<Record*>(c), owner, {}, false) {
        for (int i = 0; i < hardpoints; ++i) this->m_hardpoints.emplace_back(nullptr, 0.0f);
    }
};

struct CannonWorld : WeaponsWorld {
    std::vector<std::pair<std::string, std::string>> WeaponFiles() override {
        const std::string beam = "weaponType = vorlance\nordName = \"tshot\"\nrange = 400\n";
        return {
            {"odf/ships/cruiser.odf",
             "classLabel = \"craft\"\nhasWeapons = 1\nhasEngines = 1\nhasShields = 1\nhasSensors = 1\n"
             "shipSize = 4\npossibleCraftNames = \"A\"\n"},
            {"odf/weapons/vorlance/bank.odf",
             "classLabel = \"cannon\"\nsaveFire = 1\nmaxShots = 3\nshotDelay = 2\n" + beam},
            {"odf/weapons/vorlance/quick.odf",
             "classLabel = \"cannon\"\nsaveFire = 1\nmaxShots = 3\nshotDelay = 0.8\n" + beam},
            {"odf/weapons/vorlance/all.odf", "classLabel = \"cannon\"\nfireAllBanks = 1\n" + beam},
            {"odf/weapons/vorlance/tube.odf",
             "classLabel = \"launcher\"\nweaponType = vexon\nordName = \"tshot\"\nrange = 400\n"
             "ordnanceCapacity = 5\nhitChance = 1\n"},
            {"odf/weapons/vorlance/mines.odf",
             "classLabel = \"minelayer\"\nweaponType = vexon\nordName = \"tshot\"\nrange = 400\n"
             "hitChance = 0\nshotDelay = 3\n"},
            {"odf/weapons/vorlance/area.odf",
             "classLabel = \"areacannon\"\nordName = \"tshot\"\nrange = 400\nmaxTargets = 2\n"},
            {"odf/weapons/vorlance/friends.odf",
             "classLabel = \"areacannon\"\nordName = \"tshot\"\nrange = 400\nhitCondition = 1\n"},
            {"odf/weapons/vorlance/hold.odf",
             "classLabel = \"toggleweapon\"\nordName = \"tshot\"\nrange = 400\n"},
            {"odf/weapons/vorlance/holo.odf",
             "classLabel = \"hologen_weapon\"\nordName = \"tshot\"\nrange = 400\n"},
            {"odf/weapons/vorlance/tshot.odf", "classLabel = \"ordnance\"\nlifeSpan = 20\nshotSpeed = 50\n"},
        };
    }
    void TearDown() override {
        cfg_CalcChanceToHit = 1;
        cfg_HardCodedChanceToHit = m_savedChance;
        OrdnanceShutdown();
        WeaponsWorld::TearDown();
    }
    float m_savedChance = cfg_HardCodedChanceToHit;
    template <class Kind, class Record = WeaponClass>
    Kind& Mount(Craft& c, const char* file, int hardpoints = 1) {
        WeaponClass* record = WeaponRecord(file);
        EXPECT_NE(record, nullptr) << file;
        auto* w = new AtOwner<Kind, Record>(record, &c, hardpoints);
        c.GetWeaponSystem()->m_weapons.push_back(w);
        return *w;
    }
};

TEST_F(CannonWorld, SavedFireBanksWholeDelaysAndFiresThemNoFasterThanTheInterval) {
    Craft* a = Cruiser(1, Vector3(0, 0, 0));
    Craft* b = Cruiser(2, Vector3(0, 0, 200));
    Cannon& bank = Mount<Cannon, CannonClass>(*a, "bank.odf");
    Cannon& quick = Mount<Cannon, CannonClass>(*a, "quick.odf");
    ASSERT_TRUE(static_cast<const CannonClass*>(bank.GetClass())->m_saveFire);
    // Holding a target without a trigger: the shot timer runs down to the bank's floor.
    for (Cannon* c : {&bank, &quick}) {
        c->SetTargetHandle(b);
        for (int i = 0; i < 200; ++i) c->UpdateTimers(0.1f);
    }
    const float step = bank.ScaleTime(0.1f);
    EXPECT_NEAR(bank.m_shotTimer, -6.0f - step, 1e-4f);
    // 0.8 s truncates to no whole delay: nothing banked.
    EXPECT_NEAR(quick.m_shotTimer, -step, 1e-4f);
    quick.m_triggered = false;

    // Three triggers 0.5 s apart each fire; one sooner does not.
    int shots = 0;
    // The interval counts in the weapon's scaled time.
    float last = -1.0f, time = 0.0f;
    for (int cycle = 0; cycle < 16 && shots < 3; ++cycle) {
        const size_t before = OrdnanceLockstepList().size();
        bank.SetTargetObject(b);
        bank.Simulate(0.1f);
        time += bank.ScaleTime(0.1f);
        if (OrdnanceLockstepList().size() > before) {
            if (last >= 0.0f) EXPECT_GE(time - last, 0.5f - 1e-4f);
            last = time;
            ++shots;
        }
    }
    EXPECT_EQ(shots, 3);
    EXPECT_EQ(OrdnanceLockstepList().size(), 3u);
}

TEST_F(CannonWorld, FireAllBanksShootsFromEveryBankWithTheChosenFrame) {
    Craft* a = Cruiser(1, Vector3(0, 0, 0));
    Craft* b = Cruiser(2, Vector3(30, 0, 200));
    Cannon& all = Mount<Cannon, CannonClass>(*a, "all.odf", 4);
    all.m_shotTimer = 0.0f;
    all.SetTargetObject(b);
    all.Simulate(0.1f);
    ASSERT_EQ(OrdnanceLockstepList().size(), 4u);
    const Matrix34& first = OrdnanceLockstepList().front()->GetMatrix();
    EXPECT_GT(first.GetRow(2).x, 0.0f);  // aimed at the target, off the owner's axis
    for (const Ordnance* o : OrdnanceLockstepList()) {
        EXPECT_EQ(o->GetTargetHandle(), b->GetHandle());
        for (int r = 0; r < 4; ++r) {
            EXPECT_FLOAT_EQ(o->GetMatrix().GetRow(r).x, first.GetRow(r).x);
            EXPECT_FLOAT_EQ(o->GetMatrix().GetRow(r).z, first.GetRow(r).z);
        }
    }
}

TEST_F(CannonWorld, TheLauncherLaunchesAlongTheTubeAndTheMineLayerLaysNothingOnAFailedRoll) {
    Craft* a = Cruiser(1, Vector3(0, 0, 0));
    Craft* b = Cruiser(2, Vector3(60, 0, 200));
    Launcher& tube = Mount<Launcher>(*a, "tube.odf");
    tube.SetTargetObject(b);
    tube.Simulate(0.1f);
    ASSERT_EQ(OrdnanceLockstepList().size(), 1u);
    const Ordnance& torpedo = *OrdnanceLockstepList().front();
    // Along the tube (the owner's frame here), not at the target: it homes by itself.
    EXPECT_FLOAT_EQ(torpedo.GetMatrix().GetRow(2).z, a->GetMatrix().GetRow(2).z);
    EXPECT_EQ(torpedo.GetTargetHandle(), b->GetHandle());
    // A miss flies without a target.
    const Ordnance* hit = OrdnanceLockstepList().front();
    tube.FireMiss(nullptr, false);
    ASSERT_EQ(OrdnanceLockstepList().size(), 2u);
    for (const Ordnance* o : OrdnanceLockstepList())
        if (o != hit) EXPECT_NE(o->GetTargetHandle(), b->GetHandle());

    // The fixed chance, here none.
    cfg_CalcChanceToHit = 0;
    cfg_HardCodedChanceToHit = 0.0f;
    MineLayer& mines = Mount<MineLayer>(*a, "mines.odf");
    mines.m_shotTimer = 0.0f;
    mines.SetTargetObject(b);
    mines.Simulate(0.1f);
    EXPECT_EQ(OrdnanceLockstepList().size(), 2u);
    EXPECT_GE(mines.m_shotTimer, 3.0f);
    // Without a target it lays one.
    mines.FireHit(nullptr, false);
    EXPECT_EQ(OrdnanceLockstepList().size(), 3u);
}

TEST_F(CannonWorld, AreaCannonsTakeCraftsInHandleOrderUpToTheirCountAndByTheHitCondition) {
    Craft* a = Cruiser(1, Vector3(0, 0, 0));
    std::vector<Craft*> foes;
    for (int i = 0; i < 5; ++i) foes.push_back(Cruiser(2, Vector3(float(100 - 40 * i), 0, 150)));
    Craft* mate = Cruiser(1, Vector3(-150, 0, 0));
    AreaEffectCannon& area = Mount<AreaEffectCannon>(*a, "area.odf");
    ASSERT_EQ(area.GetClass()->m_kindTag, MakeKindTag("ARCA"));
    area.m_triggered = true;
    area.Simulate(0.1f);
    // The first two by handle (the mate's is above the foes').
    std::vector<EntityHandle> targets;
    for (const Ordnance* o : OrdnanceLockstepList()) targets.push_back(o->GetTargetHandle());
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<EntityHandle>{foes[0]->GetHandle(), foes[1]->GetHandle()}));
    EXPECT_FALSE(area.m_triggered);

    // A rabid owner is hostile to every craft: hit condition 1 fires at none
    // (its one shot goes to a random point).
    a->goneRabid = 1;
    AreaEffectCannon& friends = Mount<AreaEffectCannon>(*a, "friends.odf");
    friends.m_triggered = true;
    friends.Simulate(0.1f);
    ASSERT_EQ(OrdnanceLockstepList().size(), 3u);
    EXPECT_EQ(OrdnanceLockstepList().front()->GetTargetHandle(), 0xFFFFFFFFu);
    a->goneRabid = 0;

    // Nobody in reach and no wave: one shot at full range in the plane.
    for (Craft* c : foes) c->SetPosition(Vector3(0, 0, 5000));
    mate->SetPosition(Vector3(0, 0, -5000));
    area.m_shotTimer = 0.0f;
    area.m_triggered = true;
    const Ordnance* before = OrdnanceLockstepList().front();
    area.Simulate(0.1f);
    ASSERT_EQ(OrdnanceLockstepList().size(), 4u);
    const Ordnance* shot = OrdnanceLockstepList().front();
    ASSERT_NE(shot, before);
    EXPECT_EQ(shot->GetTargetHandle(), 0xFFFFFFFFu);
    EXPECT_NEAR(shot->GetMatrix().GetRow(2).y, 0.0f, 1e-5f);
}

TEST_F(CannonWorld, ToggleWeaponsSwitchOnAtTheTargetOrTheOwnerAndOffAgain) {
    Craft* a = Cruiser(1, Vector3(0, 0, 0));
    Craft* b = Cruiser(2, Vector3(0, 0, 150));
    ToggleWeapon& hold = Mount<ToggleWeapon>(*a, "hold.odf");
    EXPECT_TRUE(hold.GetClass()->m_toggle);
    // A handle that names nothing: it stays off.
    hold.m_targetHandle = 0x7FFF1234u;
    hold.m_triggered = true;
    hold.Simulate(0.1f);
    EXPECT_FALSE(hold.m_on);
    EXPECT_TRUE(OrdnanceLockstepList().empty());
    // No handle: held on the owner.
    hold.m_targetHandle = 0;
    hold.m_triggered = true;
    hold.Simulate(0.1f);
    EXPECT_TRUE(hold.m_on);
    ASSERT_EQ(OrdnanceLockstepList().size(), 1u);
    EXPECT_EQ(OrdnanceLockstepList().front()->GetTargetHandle(), a->GetHandle());
    EXPECT_EQ(hold.mOrdnance, OrdnanceLockstepList().front()->GetHandle());
    // Off: the kept ordnance goes.
    hold.m_triggered = true;
    hold.Simulate(0.1f);
    EXPECT_FALSE(hold.m_on);
    EXPECT_EQ(hold.mOrdnance, 0u);

    // The hologram generator: on, its beam has not struck: it waits on;
    // off, the look is cleared.
    HoloGenWeapon& holo = Mount<HoloGenWeapon>(*a, "holo.odf");
    holo.SetTargetObject(b);
    holo.Simulate(0.1f);
    EXPECT_TRUE(holo.m_on);
    EXPECT_FALSE(holo.HitTarget);
    EXPECT_EQ(holo.m_desiredLook.Get(), b->GetClass().GetOdfId().Get());
    EXPECT_EQ(holo.m_holoTeam, 2);
    for (int i = 0; i < 5; ++i) holo.Simulate(0.1f);
    EXPECT_TRUE(holo.m_on);
    holo.m_triggered = true;
    holo.Simulate(0.1f);
    EXPECT_FALSE(holo.m_on);
    EXPECT_EQ(holo.m_desiredLook.Get(), 0u);
    EXPECT_EQ(holo.m_holoTeam, -1);
}

TEST_F(CannonWorld, SpecialFlagsPassByTheirRestrictionsAndKeepThemThroughASave) {
    GameObjectServices& services = GetGameObjectServices();
    const GameObjectServices saved = services;
    services.passSpecialFlag = &SpecialFlagTryPass;
    services.deleteSpecialFlag = &SpecialFlagDeleteHeld;
    SpecialFlag::ResetNextHandle();
    Craft* a = Cruiser(1, Vector3(0, 0, 0));
    Craft* mate = Cruiser(1, Vector3(50, 0, 0));
    Craft* foe = Cruiser(2, Vector3(-50, 0, 0));
    Craft* far = Cruiser(1, Vector3(5000, 0, 0));

    struct Case {
        uint32_t mask;
        Craft* other;
        bool passes;
    };
    const Case cases[] = {
        {0, far, false},  // out of reach
        {0, foe, true},   // an empty mask: anybody flagless
        {0x040, mate, false}, {0x041, foe, false}, {0x041, mate, true}, {0x400, mate, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        const uint32_t handle = ScriptCreateSpecialFlag(a->GetHandle(), "banner");
        ASSERT_NE(handle, 0u);
        ASSERT_TRUE(ScriptAddSpecialFlagRestrictions(handle, c.mask));
        a->TouchSpecialFlag(*c.other);
        EXPECT_EQ(ScriptSpecialFlagHolder(handle), (c.passes ? c.other : a)->GetHandle());
        SpecialFlagDeleteHeld(*(c.passes ? c.other : a));
        EXPECT_EQ(SpecialFlag::Find(handle), nullptr);
    }
    // A holder refuses: the other carries one already.
    const uint32_t first = ScriptCreateSpecialFlag(a->GetHandle(), "one");
    const uint32_t second = ScriptCreateSpecialFlag(mate->GetHandle(), "two");
    a->TouchSpecialFlag(*mate);
    EXPECT_EQ(ScriptSpecialFlagHolder(first), a->GetHandle());
    SpecialFlagDeleteHeld(*mate);
    (void)second;

    // A capital name without a dot matches the class file; a name longer
    // than the saved field keeps is refused.
    SpecialFlag* flag = SpecialFlag::Find(first);
    ASSERT_NE(flag, nullptr);
    EXPECT_FALSE(flag->AddOdfRestriction(0x010, "an_object_definition_name_of_40_chars"));
    ASSERT_TRUE(flag->AddOdfRestriction(0x010, "CRUISER"));
    flag->AddHandleRestriction(0x020, far->GetHandle());
    flag->SetName("renamed %s %n");
    a->TouchSpecialFlag(*mate);
    EXPECT_EQ(ScriptSpecialFlagHolder(first), mate->GetHandle());

    // The round trip: handle, mask and lists stay, the name goes, the
    // counter goes on above every loaded handle.
    const std::string path = (m_tree.Root() / "flag.txt").string();
    {
        FileWriterDisk w(path);
        w.SetBinary(false);
        ASSERT_TRUE(SpecialFlagSaveHeld(*mate, w));
        ASSERT_TRUE(SpecialFlag::SaveNextHandle(w));
    }
    SpecialFlagDeleteHeld(*mate);
    SpecialFlag::ResetNextHandle();
    {
        FileReader r(path);
        r.SetBinary(false);
        int32_t handle = 0;
        ASSERT_TRUE(FileReadInt(r, handle));
        EXPECT_EQ(uint32_t(handle), first);
        ASSERT_TRUE(SpecialFlagLoadHeld(*foe, r, handle));
        ASSERT_TRUE(SpecialFlag::LoadNextHandle(r));
    }
    const SpecialFlag* loaded = SpecialFlag::Find(first);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetHolder(), foe);
    EXPECT_EQ(loaded->GetRestrictions(), 0x030u);
    EXPECT_EQ(loaded->GetOdfRestrictions(), std::vector<std::string>{"CRUISER"});
    EXPECT_EQ(loaded->GetHandleRestrictions(), std::vector<EntityHandle>{far->GetHandle()});
    EXPECT_TRUE(loaded->GetName().empty());
    EXPECT_GT(SpecialFlag::NextHandle(), first);
    // The same handle loaded again fails the load.
    {
        FileReader r(path);
        r.SetBinary(false);
        int32_t handle = 0;
        ASSERT_TRUE(FileReadInt(r, handle));
        EXPECT_FALSE(SpecialFlagLoadHeld(*a, r, handle));
    }
    EXPECT_EQ(a->m_specialFlag, nullptr);
    SpecialFlagDeleteHeld(*foe);
    services = saved;
}

// The holder's cycle steps its flag.
TEST_F(CannonWorld, TheHoldersCycleUpdatesItsFlag) {
    struct CountingFlag : SpecialFlag {
        void Update(float dt) override { seconds += dt; }
        float seconds = 0.0f;
    };
    GameObjectServices& services = GetGameObjectServices();
    const GameObjectServices saved = services;
    services.updateSpecialFlag = &SpecialFlagUpdateHeld;
    Craft* a = Cruiser(1, Vector3(0, 0, 0));
    auto* flag = new CountingFlag;
    flag->AttachTo(*a);
    a->Simulate(0.25f);
    a->Simulate(0.5f);
    EXPECT_FLOAT_EQ(flag->seconds, 0.75f);
    SpecialFlagDeleteHeld(*a);
    services = saved;
}

}  // namespace
