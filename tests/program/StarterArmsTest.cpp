// The starter cruisers carry their own beam banks and torpedo tubes: in a
// headless game two of them, on opposing sides, fire through the orders a
// player's machine sends, and the shots are their weapon kinds'.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "StarterGameFixture.h"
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

    TransportLocal* m_transport = nullptr;
    CampaignState m_state;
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
        if (dynamic_cast<Cannon*>(w)) ++cannons;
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

}  // namespace
