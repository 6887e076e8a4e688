// The starter cruisers carry their own beam banks and torpedo tubes: in a
// headless game two of them, on opposing sides, fire through the orders a
// player's machine sends, and the shots are their weapon kinds'. The duel
// goes the same way twice and from a save, a target astern draws the aft
// tube, the target's hull falls, and no starter ship misses a hardpoint.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "StarterGameFixture.h"
#include "net/Replay.h"
#include "object/ShipSystem.h"
#include "program/SaveGame.h"
#include "support/LogCapture.h"
#include "net/GameSetup.h"
#include "net/NetOrderTypes.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/WeaponSystem.h"
#include "program/InstantAction.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/CampaignState.h"
#include "tactical/CraftProcess.h"
#include "weapons/Cannon.h"
#include "weapons/Launcher.h"
#include "weapons/Ordnance.h"
#include "weapons/WeaponsWiring.h"

namespace {

const CampaignState* s_state = nullptr;

class StarterArmsTest : public StarterGameFixture {
protected:
    void SetUp() override {
        Enter("palisade_starter_arms_");
        if (HasFatalFailure()) return;
        InstallWeaponHooks();
        m_transport = new TransportLocal();
        Transport::SetSessionTransport(m_transport);
        m_transport->CreateGameSetup(true, 0, 0);
        GameSetupDetails& d = m_transport->GetGameSetup()->GetDetails();
        d.m_slots[0].m_type = SetupSlotType::Human;
        d.m_slots[0].m_team = 1;
        d.m_gameType = GAMETYPE_TEAMS;
        std::vector<FleetClassInfo> classes;
        GetInstantActionServices().listCraftClasses(classes);
        m_state.SetTeam(1);
        for (const FleetClassInfo& c : classes) {
            const std::string name = c.id.GetName();
            if (name != "concord_cruiser.odf" && name != "skarn_cruiser.odf") continue;
            auto* ship = new FleetObject;
            ship->SetPrjID(c.id);
            m_state.GetFleet().Add(ship);
        }
        s_state = &m_state;
        Transport::SetProfileCampaignStateSource([]() -> const CampaignState* { return s_state; });
    }
    void TearDown() override {
        if (!m_entered) return;
        g_Program.GameClose();
        Transport::SetProfileCampaignStateSource(nullptr);
        Transport::SetSessionTransport(nullptr);
        delete m_transport;
        ClearWeaponClassRegistries();
        Leave();
    }

    // The game with the two cruisers 150 apart, face to face, on opposing
    // sides.
    void OpenDuel(Craft*& a, Craft*& b) {
        ASSERT_TRUE(g_Program.GameOpen("no_such_map.sol", nullptr, Program::kLoadFlagsGame));
        a = b = nullptr;
        for (Craft* c : Craft::GetCraftList()) {
            const std::string name = c->GetClass().GetOdfId().GetName();
            if (!a && name == "concord_cruiser.odf") a = c;
            if (!b && name == "skarn_cruiser.odf") b = c;
        }
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // A map box that holds both: positions are kept in it.
        Terramap& map = GetTerramap();
        map.minX = map.minY = map.minZ = map.playMinX = map.playMinY = map.playMinZ = -30000.0f;
        map.maxX = map.maxY = map.maxZ = map.playMaxX = map.playMaxY = map.playMaxZ = 30000.0f;
        b->ChangeTeam(2);
        b->SetPerceivedTeam(2);
        GetTeam(1)->SetRelation(2, Team::ENEMY);
        GetTeam(2)->SetRelation(1, Team::ENEMY);
        Place(*a, Vector3(0, 0, 0), Vector3(0, 0, 1));
        Place(*b, Vector3(0, 0, 150), Vector3(0, 0, -1));
        a->GetWeaponSystem()->m_energyPool = 1.0f;
    }
    static void Place(Craft& c, const Vector3& at, const Vector3& facing) {
        Matrix34 t;
        Matrix34LookDirection(t, at, facing);
        c.SetTransform(t);
    }
    static Craft* Named(const char* file) {
        for (Craft* c : Craft::GetCraftList())
            if (c->GetClass().GetOdfId().GetName() == std::string(file)) return c;
        return nullptr;
    }
    // The player's machine: focus, target, beams and torpedoes (orders 16,
    // 22, 18) every 40 cycles.
    void Orders(Craft& a, Craft& b, int cycle) {
        if (cycle % 40 != 1) return;
        NetOrderSetPlayerFocusEntity(a.GetHandle(), true).Execute(*m_transport, 0);
        NetOrderSetCurrentTarget(a.GetHandle(), b.GetHandle()).Execute(*m_transport, 0);
        NetOrderFireWeapon(a.GetHandle(), int32_t(CraftProcess::KindTag("VORL")), true, false)
            .Execute(*m_transport, 0);
        NetOrderFireWeapon(a.GetHandle(), int32_t(CraftProcess::KindTag("VXTP")), true, false)
            .Execute(*m_transport, 0);
    }

    TransportLocal* m_transport = nullptr;
    CampaignState m_state;
};

constexpr int kDuelCycles = 600;
constexpr int kDuelSaveAt = 300;
// From this cycle on the target lies astern.
constexpr int kAsternFrom = 200;

struct DuelRun {
    std::vector<uint32_t> checksums;  // after each cycle, 1-based
    int noseLaunches = 0, sternLaunches = 0;
    float hullAtStart = 0.0f, hullAtEnd = 0.0f;
};

TEST_F(StarterArmsTest, CruisersFireTheirOwnBeamsAndTorpedoes) {
    ASSERT_TRUE(g_Program.GameOpen("no_such_map.sol", nullptr, Program::kLoadFlagsGame));
    Craft *a = nullptr, *b = nullptr;
    for (Craft* c : Craft::GetCraftList()) {
        const std::string name = c->GetClass().GetOdfId().GetName();
        if (!a && name == "concord_cruiser.odf") a = c;
        if (!b && name == "skarn_cruiser.odf") b = c;
    }
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The ships' own banks and tubes, from their files.
    int cannons = 0, launchers = 0;
    Launcher* tube = nullptr;
    for (Weapon* w : a->GetWeaponSystem()->GetWeapons()) {
        if (dynamic_cast<Cannon*>(w) && !w->IsSpecial()) ++cannons;
        if (auto* l = dynamic_cast<Launcher*>(w)) {
            ++launchers;
            tube = l;
            EXPECT_EQ(l->GetHardpoints().size(), 2u);
        }
        EXPECT_FALSE(w->GetHardpoints().empty());
    }
    EXPECT_EQ(cannons, 3);
    ASSERT_EQ(launchers, 1);
    const int32_t loaded = tube->m_currentOrdnanceCount;
    EXPECT_GT(loaded, 0);

    // A map box that holds both: positions are kept in it.
    Terramap& map = GetTerramap();
    map.minX = map.minY = map.minZ = map.playMinX = map.playMinY = map.playMinZ = -30000.0f;
    map.maxX = map.maxY = map.maxZ = map.playMaxX = map.playMaxY = map.playMaxZ = 30000.0f;
    b->ChangeTeam(2);
    b->SetPerceivedTeam(2);
    GetTeam(1)->SetRelation(2, Team::ENEMY);
    GetTeam(2)->SetRelation(1, Team::ENEMY);
    Matrix34 t;
    Matrix34LookDirection(t, Vector3(0, 0, 0), Vector3(0, 0, 1));
    a->SetTransform(t);
    Matrix34LookDirection(t, Vector3(0, 0, 150), Vector3(0, 0, -1));
    b->SetTransform(t);
    a->GetWeaponSystem()->m_energyPool = 1.0f;

    std::set<const WeaponClass*> fired;
    for (int cycle = 1; cycle <= 150; ++cycle) {
        if (cycle % 40 == 1) {
            NetOrderSetPlayerFocusEntity(a->GetHandle(), true).Execute(*m_transport, 0);
            NetOrderSetCurrentTarget(a->GetHandle(), b->GetHandle()).Execute(*m_transport, 0);
            NetOrderFireWeapon(a->GetHandle(), int32_t(CraftProcess::KindTag("VORL")), true, false)
                .Execute(*m_transport, 0);
            NetOrderFireWeapon(a->GetHandle(), int32_t(CraftProcess::KindTag("VXTP")), true, false)
                .Execute(*m_transport, 0);
        }
        g_Program.GameCycle(33);
        for (const Ordnance* o : OrdnanceLockstepList())
            if (o->GetWeapon() && o->GetWeapon()->GetOwnerHandle() == a->GetHandle())
                fired.insert(o->GetWeaponClass());
    }
    bool beam = false, torpedo = false;
    for (const WeaponClass* c : fired) {
        beam = beam || c->m_kindTag == MakeKindTag("CANN");
        torpedo = torpedo || c->m_kindTag == MakeKindTag("LNCH");
    }
    EXPECT_TRUE(beam);
    EXPECT_TRUE(torpedo);
    EXPECT_LT(tube->m_currentOrdnanceCount, loaded);
    // The beams struck.
    EXPECT_EQ(b->WhoShotMe, a->GetHandle());
}

// The varrak cruiser carries a pulse cannon on its right flank and a mine
// layer in its aft tube besides its beams and tubes; every mount is found.
TEST_F(StarterArmsTest, TheVarrakCruiserMountsAPulseCannonAndAMineLayer) {
    std::vector<FleetClassInfo> classes;
    GetInstantActionServices().listCraftClasses(classes);
    for (const FleetClassInfo& c : classes) {
        if (std::string(c.id.GetName()) != "varrak_cruiser.odf") continue;
        auto* ship = new FleetObject;
        ship->SetPrjID(c.id);
        m_state.GetFleet().Add(ship);
    }
    LogCapture missing({LogCapture::FindSource("MissingHardPoints")});
    ASSERT_TRUE(g_Program.GameOpen("no_such_map.sol", nullptr, Program::kLoadFlagsGame));
    const std::string lines = missing.Finish();
    EXPECT_EQ(lines.find("Missing hardpoint"), std::string::npos) << lines;
    Craft* v = Named("varrak_cruiser.odf");
    ASSERT_NE(v, nullptr);
    int pulses = 0, layers = 0;
    for (Weapon* w : v->GetWeaponSystem()->GetWeapons()) {
        EXPECT_FALSE(w->GetHardpoints().empty());
        if (dynamic_cast<Cannon*>(w) && std::string(w->GetClass()->m_weaponName) == "Pulse") ++pulses;
        if (dynamic_cast<MineLayer*>(w)) {
            ++layers;
            EXPECT_GT(w->m_currentOrdnanceCount, 0);
            EXPECT_NE(w->GetClass()->m_ordnanceClass, nullptr) << "its mines";
        }
    }
    EXPECT_EQ(pulses, 1);
    EXPECT_EQ(layers, 1);
}

// The duel of orders 16, 22 and 18 (beams, then torpedoes) run from cycle
// first to the end: the target moves astern at kAsternFrom, a save is
// made at kDuelSaveAt when asked.
class StarterDuel : public StarterArmsTest {
protected:
    void Run(int first, DuelRun& run, bool save) {
        Craft* a = Named("concord_cruiser.odf");
        Craft* b = Named("skarn_cruiser.odf");
        ASSERT_TRUE(a && b);
        run.hullAtStart = b->GetSystem(SYSTEM_HULL)->m_health;
        // By handle: a shot's slot is taken again by a later one.
        std::set<uint32_t> seen;
        for (const Ordnance* o : OrdnanceLockstepList()) seen.insert(o->GetHandle());
        for (int cycle = first; cycle <= kDuelCycles; ++cycle) {
            if (cycle == kAsternFrom) Place(*b, Vector3(0, 0, -150), Vector3(0, 0, 1));
            Orders(*a, *b, cycle);
            g_Program.GameCycle(33);
            run.checksums.push_back(ComputeStateChecksum());
            for (const Ordnance* o : OrdnanceLockstepList()) {
                if (!seen.insert(o->GetHandle()).second || !o->GetWeaponClass() ||
                    o->GetWeaponClass()->m_kindTag != MakeKindTag("LNCH") || !o->GetWeapon() ||
                    o->GetWeapon()->GetOwnerHandle() != a->GetHandle())
                    continue;
                // Ahead of the ship's middle: the nose tube; behind it: the stern's.
                const Vector3 d = o->GetTransformPosition() - a->GetTransformPosition();
                const Vector3 f = a->GetMatrix().GetRow(2);
                const float along = d.x * f.x + d.y * f.y + d.z * f.z;
                ++(along > 0.0f ? run.noseLaunches : run.sternLaunches);
            }
            if (save && cycle == kDuelSaveAt) {
                cfg_LoadSaveText = 1;
                ASSERT_EQ(SaveGame(SavePath(true).c_str(), "duel", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
                cfg_LoadSaveText = 0;
                ASSERT_EQ(SaveGame(SavePath(false).c_str(), "duel", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
            }
        }
        run.hullAtEnd = b->GetSystem(SYSTEM_HULL)->m_health;
    }
    std::string SavePath(bool text) const { return (m_dir / (text ? "duel_text.sav" : "duel.sav")).string(); }
};

TEST_F(StarterDuel, TheDuelGoesTheSameWayTwiceAndFromASaveAtCycle300) {
    LogCapture missing({LogCapture::FindSource("MissingHardPoints")});
    Craft *a = nullptr, *b = nullptr;
    // The first opening in a process draws the lockstep generator once more
    // than later ones: a game opened and closed first puts both runs on the
    // same footing.
    ASSERT_NO_FATAL_FAILURE(OpenDuel(a, b));
    g_Program.GameClose();
    GameObjectClass::DeleteAllClassRecords();
    ASSERT_NO_FATAL_FAILURE(OpenDuel(a, b));
    DuelRun first;
    ASSERT_NO_FATAL_FAILURE(Run(1, first, true));
    g_Program.GameClose();
    const std::string lines = missing.Finish();
    EXPECT_EQ(lines.find("Missing hardpoint"), std::string::npos) << lines;
    EXPECT_GT(first.noseLaunches, 0) << "a target ahead: the nose tube";
    EXPECT_GT(first.sternLaunches, 0) << "a target astern: the aft tube";
    EXPECT_LT(first.hullAtEnd, first.hullAtStart) << "the skarn hull falls";

    GameObjectClass::DeleteAllClassRecords();
    ASSERT_NO_FATAL_FAILURE(OpenDuel(a, b));
    DuelRun second;
    ASSERT_NO_FATAL_FAILURE(Run(1, second, false));
    g_Program.GameClose();
    ASSERT_EQ(second.checksums, first.checksums);

    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        GameObjectClass::DeleteAllClassRecords();
        ASSERT_TRUE(g_Program.GameOpen(SavePath(text).c_str(), nullptr, Program::kLoadFlagsGame));
        DuelRun loaded;
        ASSERT_NO_FATAL_FAILURE(Run(kDuelSaveAt + 1, loaded, false));
        ExpectChecksumsGoOnFrom(loaded.checksums, first.checksums, kDuelSaveAt);
        g_Program.GameClose();
    }
}

}  // namespace
