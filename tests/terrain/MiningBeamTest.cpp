// The freighters' mining beam of the starter files: the rate by race and by
// the game's difficulty, the beam that ends at a source of another kind,
// the ship that is no freighter, the end on a planet's surface and the
// distress call of a hostile source.
#include <gtest/gtest.h>

#include "net/TransportLocal.h"
#include "object/GameObjectServices.h"
#include "object/ResourceInterface.h"
#include "object/WeaponSystem.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/CampaignState.h"
#include "net/GameSetup.h"
#include "terrain/Freighter.h"
#include "terrain/TerrainWiring.h"
#include "weapons/MiningBeam.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponsFixture.h"

namespace {

// Builds freighters, a gunship and minable objects from small object files and checks what a
// mining beam does to the hold, to the source and to itself. WeaponFiles supplies the definitions,
// and SetUp puts in a local transport whose slot 0 is a human on team 1, so that team's rate
// follows the difficulty. Switch fires a beam and points it at a source, after which the tests
// step it by hand: the first step makes contact and later ones mine. Distress calls land in the
// static s_calls, and TearDown puts the replaced hook and session transport back.
struct MiningBeams : WeaponsWorld {
    std::vector<std::pair<std::string, std::string>> WeaponFiles() override {
        std::vector<std::pair<std::string, std::string>> files;
        for (const char* f : {"mining_laser", "mining_beam"}) {
            const std::string path = std::string("odf/special_weapons/") + f + ".odf";
            files.emplace_back(path, WeaponsSourceFile(path.c_str()));
        }
        const std::string ship =
            "maximumCrew = 10\nhasWeapons = 1\nweaponsLevel = 1000\n"
            "weapon1 = \"mining_laser\"\n";
        // The hold takes both kinds, so when a beam on aurex ends later, the cause is the veridium
        // already aboard and not a freighter unable to carry aurex.
        files.emplace_back("odf/ships/hauler.odf", "classLabel = \"freighter\"\n" + ship +
                                                       "maxVeridium = 1000\nmaxAurex = 1000\n"
                                                       "resourcesCanHandle = \"Veridium\" \"Aurex\"\n");
        files.emplace_back("odf/ships/gunship.odf", "classLabel = \"craft\"\n" + ship);
        files.emplace_back("odf/stations/ore.odf",
                           "classLabel = \"resource\"\namtVeridium = 5000\nminingRate = 10\n");
        files.emplace_back("odf/stations/gold.odf",
                           "classLabel = \"resource\"\namtAurex = 5000\nminingRate = 10\n");
        files.emplace_back("odf/stations/rock.odf", "classLabel = \"testobj\"\nresource = \"ore\"\n");
        files.emplace_back("odf/stations/nugget.odf", "classLabel = \"testobj\"\nresource = \"gold\"\n");
        files.emplace_back("odf/stations/moon.odf",
                           "classLabel = \"planet\"\nmaximumCrew = 0\nradius = 200\n"
                           "HAS_RESOURCE = 1\nresource = \"ore\"\n");
        return files;
    }
    void SetUp() override {
        InstallTerrainHooks();
        // A fatal assertion inside the base SetUp returns from that function alone; the wrapper
        // stops this one too, before it uses a half-built world.
        ASSERT_NO_FATAL_FAILURE(WeaponsWorld::SetUp());
        InstallTeamHooks();
        CreateTeams();
        GetTerramap().Set(-5000.0f, -5000.0f, -5000.0f, 5000.0f, 5000.0f, 5000.0f);
        // The transport below is a member and dies with the fixture, so the earlier session
        // pointer is kept for TearDown to put back.
        m_saved = Transport::GetSessionTransport();
        m_transport.CreateGameSetup(true, 0, 0);
        GameSetupDetails& d = m_transport.GetGameSetup()->GetDetails();
        d.m_slots[0].m_type = SetupSlotType::Human;
        d.m_slots[0].m_team = 1;
        Transport::SetSessionTransport(&m_transport);
        // The list is static and outlives each fixture, so calls left by an earlier test are
        // dropped here.
        s_calls.clear();
        // The hook is a plain function pointer, which a lambda with captures would not fit; that
        // is why s_calls is static.
        GetGameObjectServices().sendDistressCall = [](GameObject& victim, uint32_t attacker) {
            s_calls.push_back({victim.GetHandle(), attacker});
        };
    }
    void TearDown() override {
        GetGameObjectServices().sendDistressCall = m_savedCall;
        Transport::SetSessionTransport(m_saved);
        OrdnanceShutdown();
        WeaponsWorld::TearDown();
        DestroyTeams();
    }
    void SetDifficulty(int32_t difficulty) {
        auto* state = new CampaignState();
        state->SetDifficulty(difficulty);
        m_transport.SetSlotCampaignState(0, state);
    }
    GameObject* Object(const char* file, int32_t team, const Vector3& at) {
        GameObject* o = BuildAt(file, team, at);
        EXPECT_NE(o, nullptr) << file;
        return o;
    }
    // Fires the ordnance class of the ship's first weapon directly, so the ship must have a weapon
    // in slot 0. The launch direction is +z even for a source behind the ship, since SetTarget is
    // what names the source. Gives null, with a failure noted, when the ordnance is no mining
    // beam.
    static MiningBeam* Switch(GameObject& ship, GameObject& source) {
        Weapon* weapon = static_cast<WeaponSystem*>(ship.GetSystem(SYSTEM_WEAPONS))->m_weapons[0];
        Matrix34 t;
        Matrix34LookDirection(t, ship.GetTransformPosition(), Vector3(0, 0, 1));
        auto* beam = dynamic_cast<MiningBeam*>(weapon->GetOrdnanceClass()->Fire(nullptr, t, weapon, false));
        EXPECT_NE(beam, nullptr);
        if (beam) beam->SetTarget(source.GetHandle());
        return beam;
    }
    // What one second of mining (ten steps after the contact) puts in the hold.
    static float MinedInASecond(Freighter& f, GameObject& source) {
        MiningBeam* beam = Switch(f, source);
        if (!beam) return -1.0f;
        // The contact step mines nothing, so it goes before the first reading; the ten steps after
        // it make 10 x 0.1 = 1 second.
        beam->Simulate(0.1f);
        const float before = f.GetCargoAmount(2);
        for (int i = 0; i < 10; ++i) beam->Simulate(0.1f);
        beam->Remove();
        return f.GetCargoAmount(2) - before;
    }

    TransportLocal m_transport;
    Transport* m_saved = nullptr;
    void (*m_savedCall)(GameObject&, uint32_t) = GetGameObjectServices().sendDistressCall;
    static inline std::vector<std::pair<uint32_t, uint32_t>> s_calls;
};

// The local player's freighter mines at twice the rate on difficulty 1 and
// half on 2; another team's mines at the race's rate whatever the setting.
TEST_F(MiningBeams, TheGamesDifficultyScalesTheLocalTeamsRate) {
    // The ore's miningRate is 10: difficulty 1 gives team 1 10 x 2 = 20 and difficulty 2 gives 10
    // x 0.5 = 5, while team 2 stays at 10.
    const struct {
        int32_t difficulty, team;
        float perSecond;
    } cases[] = {{0, 1, 10.0f}, {1, 1, 20.0f}, {2, 1, 5.0f}, {1, 2, 10.0f}, {2, 2, 10.0f}};
    float x = 0.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "difficulty " << c.difficulty << " team " << c.team);
        SetDifficulty(c.difficulty);
        // Each pair stands 1000 from the last, well beyond the 100 between a ship and its own
        // rock.
        x += 1000.0f;
        auto* f = dynamic_cast<Freighter*>(Object("hauler.odf", c.team, Vector3(x, 0, 0)));
        GameObject* rock = Object("rock.odf", 0, Vector3(x, 0, 100));
        ASSERT_TRUE(f && rock);
        EXPECT_NEAR(MinedInASecond(*f, *rock), c.perSecond, 1e-3f);
    }
}

// A hold of veridium ends the beam at its first step on aurex; a ship that
// is no freighter never mines.
TEST_F(MiningBeams, AnotherKindEndsTheBeamAndANonFreighterNeverMines) {
    auto* f = dynamic_cast<Freighter*>(Object("hauler.odf", 2, Vector3(0, 0, 0)));
    GameObject* rock = Object("rock.odf", 0, Vector3(0, 0, 100));
    GameObject* nugget = Object("nugget.odf", 0, Vector3(0, 0, -100));
    ASSERT_TRUE(f && rock && nugget);
    // Puts veridium in the hold first; with an empty hold the aurex below would not be another
    // kind.
    ASSERT_GT(MinedInASecond(*f, *rock), 0.0f);
    MiningBeam* beam = Switch(*f, *nugget);
    beam->Simulate(0.1f);
    EXPECT_TRUE(beam->HasHit());
    EXPECT_FALSE(beam->IsDead()) << "the contact step mines nothing";
    beam->Simulate(0.1f);
    EXPECT_TRUE(beam->IsDead());
    EXPECT_EQ(f->GetCargoKind(), 2);

    GameObject* gun = Object("gunship.odf", 2, Vector3(500, 0, 0));
    GameObject* other = Object("rock.odf", 0, Vector3(500, 0, 100));
    const float left = other->GetResources()->GetAmount(2);
    MiningBeam* idle = Switch(*gun, *other);
    for (int i = 0; i < 10; ++i) idle->Simulate(0.1f);
    EXPECT_FALSE(idle->IsDead());
    EXPECT_FLOAT_EQ(other->GetResources()->GetAmount(2), left);
}

// On a planet the beam ends on the surface; a hostile source calls for help
// at the first contact.
TEST_F(MiningBeams, APlanetsBeamEndsOnItsSurfaceAndAHostileSourceCallsForHelp) {
    auto* f = dynamic_cast<Freighter*>(Object("hauler.odf", 2, Vector3(0, 0, 0)));
    GameObject* moon = Object("moon.odf", 0, Vector3(0, 0, 500));
    ASSERT_TRUE(f && moon);
    ASSERT_TRUE(moon->IsPlanet());
    MiningBeam* beam = Switch(*f, *moon);
    beam->Simulate(0.1f);
    // The ship sits at the origin and the planet's centre at z = 500, so the near surface is at
    // 500 - radius; a radius of 200 would give 300.
    const float radius = float(moon->GetSphere().radius);
    EXPECT_NEAR(beam->GetEndPos().z, 500.0f - radius, 1e-2f);

    s_calls.clear();
    GameObject* own = Object("rock.odf", 2, Vector3(0, 0, 100));
    Switch(*f, *own)->Simulate(0.1f);
    EXPECT_TRUE(s_calls.empty()) << "its own side's source";
    GameObject* held = Object("rock.odf", 1, Vector3(0, 0, -100));
    MiningBeam* raid = Switch(*f, *held);
    raid->Simulate(0.1f);
    ASSERT_EQ(s_calls.size(), 1u);
    // The source is reported as the victim and the ship, not its beam, as the attacker.
    EXPECT_EQ(s_calls[0].first, held->GetHandle());
    EXPECT_EQ(s_calls[0].second, f->GetHandle());
    raid->Simulate(0.1f);
    EXPECT_EQ(s_calls.size(), 1u) << "at the first contact only";
}

}  // namespace
