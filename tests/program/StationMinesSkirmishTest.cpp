// The starbases' mine layers and the skarn frigate's target override in the
// starter skirmish, headless. A starbase of the player's, ordered as the
// palette's button orders a weapon that needs no target, lays its mine; a
// skarn cruiser that comes near is run down and struck. The player's skarn
// frigate, ordered at a skarn cruiser, fires its crackling bolt, which
// flies from where it left the frigate and strikes. Each run is the same
// twice and from a save taken while the mine or bolt is live.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MadeCrafts.h"
#include "StillComputer.h"
#include "WeaponsSkirmishFixture.h"
#include "net/AiCmdInfo.h"
#include "net/ModeInfo.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObjectClass.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "program/Program.h"
#include "program/SaveGame.h"
#include "support/LogCapture.h"
#include "tactical/AI.h"
#include "weapons/Mine.h"
#include "weapons/Ordnance.h"
#include "weapons/SpecialMissiles.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

namespace {

constexpr int kCycleMs = 33;
// Orders go out once the crafts a scene makes at cycle 1 have stepped.
constexpr int kOrderAt = 3;

float Health(const GameObject& o) {
    float sum = 0.0f;
    for (int32_t i : {SYSTEM_HULL, SYSTEM_SHIELDS})
        if (const ShipSystem* s = o.GetSystem(i)) sum += s->m_health;
    return sum;
}

WeaponClass* WeaponNamed(const char* name) {
    OdfId id;
    id.SetName(name);
    return WeaponClass::GetWeaponClass(id);
}

class StationMinesSkirmish : public WeaponsSkirmishFixture {
protected:
    void SetUp() override {
        EnterWeaponsSkirmish("palisade_stationmines_");
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(OpenStill());
    }
    void OpenStill() {
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
        HoldComputerStill(*GetGlobalAI(), 2);
    }
    static void CloseGame() {
        g_Program.GameClose();
        GameObjectClass::DeleteAllClassRecords();
    }
    static void OpenSaved(const std::string& saved) {
        CloseGame();
        LogCapture log({&LogDefaultSource(), &LOG_SYSTEM});
        const bool opened = g_Program.GameOpen(saved.c_str(), nullptr, Program::kLoadFlagsGame);
        const std::string lines = log.Finish();
        ASSERT_TRUE(opened) << lines;
    }
    // The map's own starbase of the team and file, or null.
    static Craft* MapStarbase(int32_t team, const char* odf) {
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == team && !c->IsDying() && c->GetCraftClass().m_isStarbase &&
                std::string(c->GetOdfName()) == odf)
                return c;
        return nullptr;
    }
    static void Order(GameObject& carrier, const AiCmdInfo& record) {
        const uint32_t h = carrier.GetHandle();
        NetOrderObjectsCommand(&h, 1, record).Execute(*Transport::GetSessionTransport(), 0);
    }
    template <class Pick>
    static Ordnance* FindLive(Pick&& pick) {
        for (Ordnance* o : OrdnanceLockstepList())
            if (!o->IsDead() && pick(*o)) return o;
        return nullptr;
    }
};

// What a mine run saw.
struct MineRun {
    std::vector<uint32_t> checksums;
    int laidAt = 0, chasingAt = 0, struckAt = 0;
    bool ownedByStation = false, chasedVictim = false;
    float before = 0.0f, after = 0.0f;
    float strikeDistance = 0.0f, victimRadius = 0.0f;
};

struct MineCase {
    const char* station;  // the starbase's file
    bool fromMap;         // the map's own starbase, or one made for the player
    const char* layer;    // the mine layer it carries
    OrdnanceKindTag mineTag;
};

class StationMineCases : public StationMinesSkirmish, public ::testing::WithParamInterface<MineCase> {
protected:
    bool IsCaseMine(const Ordnance& o) const {
        return (o.m_kindFlags & Ordnance::KIND_MINE) && o.GetOrdnanceClass().m_kindTag == GetParam().mineTag;
    }
    // Cycle 1 makes the scene and a later cycle orders the mine; once it is
    // laid a skarn cruiser of the computer's comes within its reach, off the
    // station's side.
    void Play(int first, int last, int saveAt, const std::string& saved, MineRun& run) {
        const MineCase& c = GetParam();
        for (int cycle = first; cycle <= last; ++cycle) {
            if (cycle == 1) {
                Craft* station = c.fromMap ? MapStarbase(1, c.station) : nullptr;
                if (!c.fromMap) {
                    Craft* home = MapStarbase(1, "concord_starbase.odf");
                    ASSERT_NE(home, nullptr);
                    station = MakeStarterCraft(
                        c.station, 1, home->GetPosition() + Vector3(0.0f, 0.0f, -1500.0f), Vector3(0, 0, 1));
                }
                ASSERT_NE(station, nullptr) << c.station;
                m_station = station->GetHandle();
                WeaponClass* layer = WeaponNamed(c.layer);
                ASSERT_NE(layer, nullptr);
                // The layer's own starter file; the starter starbases do not
                // carry it yet (every starter game changes with it).
                WeaponSystem& ws = *station->GetWeaponSystem();
                if (!ws.FindWeapon(*layer)) {
                    ws.m_weapons.push_back(layer->NewWeapon(station, {"hp_weapon_1"}));
                    ws.RebuildRangeStats();
                }
                ASSERT_NE(ws.FindWeapon(*layer), nullptr);
                ASSERT_EQ(layer->m_weaponType, WeaponClass::SPECIAL) << "a palette button";
                ASSERT_FALSE(layer->m_needTarget) << "its button fires at once";
                // Far off until the mine waits for it.
                Craft* victim =
                    MakeStarterCraft("skarn_cruiser", 2,
                                     station->GetPosition() + Vector3(2500.0f, 0.0f, 0.0f), Vector3(0, 0, 1));
                ASSERT_NE(victim, nullptr);
                victim->SetCommand(AiCmdInfo(CMD_STOP));
                m_victim = victim->GetHandle();
            }
            // Once the crafts made at cycle 1 have taken their first step.
            if (cycle == kOrderAt) {
                GameObject* station = HandleToLiveGameObject(m_station);
                ASSERT_NE(station, nullptr);
                // As the palette's button sends it: no target, no point.
                Order(*station, AiCmdInfo(CMD_SPECIAL_ATTACK, nullptr, nullptr, WeaponNamed(c.layer), true,
                                          nullptr, true));
            }
            g_Program.GameCycle(kCycleMs);
            run.checksums.push_back(ComputeStateChecksum());
            GameObject* station = HandleToGameObject(m_station);
            GameObject* victim = HandleToLiveGameObject(m_victim);
            auto* mine = static_cast<Mine*>(FindLive([this](const Ordnance& o) { return IsCaseMine(o); }));
            // A loaded game goes on from its save: the scene stands.
            if (mine && !run.laidAt && first == 1) {
                run.laidAt = cycle;
                run.ownedByStation = mine->GetOwnerHandle() == m_station;
                ASSERT_NE(station, nullptr);
                ASSERT_NE(victim, nullptr);
                // Off the station's side, within the mine's reach.
                const Vector3 at = mine->GetTransformPosition();
                Vector3 out = at - station->GetPosition();
                out.y = 0.0f;
                out = out.Length() > 1.0 ? Vector3Normalized(out) : Vector3(1.0f, 0.0f, 0.0f);
                PlaceFacing(*victim, at + out * (victim->GetRadius() + 25.0f), Vector3(0, 0, 1));
                victim->SetCommand(AiCmdInfo(CMD_STOP));
            }
            if (mine && mine->GetStatus() == Mine::ATTACKING && !run.chasingAt) {
                run.chasingAt = cycle;
                run.chasedVictim = mine->GetTargetHandle() == m_victim;
            }
            if (mine && victim) {
                run.before = Health(*victim);
                run.strikeDistance = float((mine->GetTransformPosition() - victim->GetPosition()).Length());
                run.victimRadius = victim->GetRadius();
            }
            if (!mine && run.chasingAt && !run.struckAt) {
                run.struckAt = cycle;
                run.after = victim ? Health(*victim) : 0.0f;
            }
            if (cycle == saveAt) {
                ASSERT_TRUE(mine && mine->GetStatus() == Mine::ATTACKING) << "the save is taken mid-chase";
                ASSERT_EQ(SaveGame(saved.c_str(), "mine", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
            }
        }
    }
    EntityHandle m_station = 0, m_victim = 0;
};

TEST_P(StationMineCases, ThePlayersStarbaseLaysItsMineWhichRunsDownASkarnCruiser) {
    const std::string saved = (m_dir / "mine.sav").string();
    constexpr int kCycles = 300;
    MineRun first;
    ASSERT_NO_FATAL_FAILURE(Play(1, kCycles, -1, saved, first));
    ASSERT_GT(first.laidAt, 0) << "the order laid no mine";
    EXPECT_TRUE(first.ownedByStation);
    ASSERT_GT(first.chasingAt, first.laidAt) << "the mine never went for the cruiser";
    EXPECT_TRUE(first.chasedVictim);
    ASSERT_GT(first.struckAt, first.chasingAt) << "the mine never struck";
    // Struck, not expired: it ends at the cruiser, which takes the layer's
    // damage (the station's beams have not reached it yet).
    EXPECT_LT(first.strikeDistance, first.victimRadius + 20.0f);
    const WeaponClass* layer = WeaponNamed(GetParam().layer);
    ASSERT_NE(layer, nullptr);
    EXPECT_GT(first.before - first.after, 0.5f * layer->m_weaponDamage);

    CloseGame();
    ASSERT_NO_FATAL_FAILURE(OpenStill());
    MineRun second;
    const int saveAt = first.chasingAt;
    ASSERT_NO_FATAL_FAILURE(Play(1, kCycles, saveAt, saved, second));
    EXPECT_EQ(second.checksums, first.checksums);

    ASSERT_NO_FATAL_FAILURE(OpenSaved(saved));
    MineRun loaded;
    ASSERT_NO_FATAL_FAILURE(Play(saveAt + 1, kCycles, -1, saved, loaded));
    ExpectChecksumsGoOnFrom(loaded.checksums, first.checksums, saveAt);
    EXPECT_EQ(loaded.struckAt, first.struckAt);
}

INSTANTIATE_TEST_SUITE_P(Starbases, StationMineCases,
                         ::testing::Values(
                             // The player's own starbase of the starter map.
                             MineCase{"concord_starbase.odf", true, "concord_antimine",
                                      AntiMatterMineClass::kTag},
                             // A skarn starbase in the player's hands.
                             MineCase{"skarn_starbase.odf", false, "skarn_gravmine", GravityMineClass::kTag}),
                         [](const ::testing::TestParamInfo<MineCase>& info) {
                             return std::string(info.param.fromMap ? "ConcordAntiMatter" : "SkarnGravity");
                         });

// The player's skarn frigate, ordered at a skarn cruiser as the palette
// orders a targeted special: the bolt leaves from the frigate, flies at the
// cruiser and strikes it within its second of life.
TEST_F(StationMinesSkirmish, ThePlayersSkarnFrigateStrikesASkarnCruiserWithItsTargetOverride) {
    const std::string saved = (m_dir / "bolt.sav").string();
    constexpr int kCycles = 90;
    struct Run {
        std::vector<uint32_t> checksums;
        int firedAt = 0, goneAt = 0;
        float originToFrigate = 1e9f, radius = 0.0f, lastToCruiser = 1e9f;
        uint64_t hitsBefore = 0, hitsAfter = 0;
        float cruiserBefore = 0.0f, cruiserAfter = 0.0f;
    };
    EntityHandle frigateHandle = 0, cruiserHandle = 0;
    WeaponClass* bolt = WeaponNamed("skarn_targetov");
    ASSERT_NE(bolt, nullptr);
    const auto isBolt = [](const Ordnance& o) { return dynamic_cast<const TargetOverride*>(&o) != nullptr; };
    const auto play = [&](int first, int saveAt, Run& run) {
        for (int cycle = first; cycle <= kCycles; ++cycle) {
            if (cycle == 1) {
                Craft* home = MapStarbase(1, "concord_starbase.odf");
                ASSERT_NE(home, nullptr);
                const Vector3 post = home->GetPosition() + Vector3(0.0f, 0.0f, -1500.0f);
                Craft* frigate = MakeStarterCraft("skarn_frigate", 1, post, Vector3(0, 0, -1));
                ASSERT_NE(frigate, nullptr);
                ASSERT_NE(frigate->GetWeaponSystem()->FindWeapon(*bolt), nullptr)
                    << "the starter skarn frigate carries the target override";
                frigate->SetCommand(AiCmdInfo(CMD_STOP));
                Craft* cruiser = MakeStarterCraft("skarn_cruiser", 2, post + Vector3(0.0f, 0.0f, -150.0f),
                                                  Vector3(1, 0, 0));
                ASSERT_NE(cruiser, nullptr);
                cruiser->SetCommand(AiCmdInfo(CMD_STOP));
                frigateHandle = frigate->GetHandle();
                cruiserHandle = cruiser->GetHandle();
            }
            if (cycle == kOrderAt) {
                GameObject* frigate = HandleToLiveGameObject(frigateHandle);
                GameObject* cruiser = HandleToLiveGameObject(cruiserHandle);
                ASSERT_TRUE(frigate && cruiser);
                ModeInfo request;
                request.m_modeType = Craft::kRequestWeaponClass;
                request.m_weaponClass = bolt;
                ASSERT_EQ(frigate->DefaultCommandForObject(request, *cruiser, false),
                          int32_t(CMD_SPECIAL_ATTACK));
                Order(*frigate, AiCmdInfo(CMD_SPECIAL_ATTACK, cruiser, nullptr, bolt, true, nullptr, true));
            }
            const uint64_t hits = Ordnance::CreditedHitCount();
            g_Program.GameCycle(kCycleMs);
            run.checksums.push_back(ComputeStateChecksum());
            GameObject* frigate = HandleToLiveGameObject(frigateHandle);
            GameObject* cruiser = HandleToLiveGameObject(cruiserHandle);
            auto* shot = static_cast<TargetOverride*>(FindLive(isBolt));
            if (shot && !run.firedAt) {
                run.firedAt = cycle;
                run.hitsBefore = hits;
                run.radius = shot->m_radius;
                if (frigate) run.originToFrigate = float((shot->m_origin - frigate->GetPosition()).Length());
                if (cruiser) run.cruiserBefore = Health(*cruiser);
            }
            if (shot && cruiser)
                run.lastToCruiser = float((shot->GetTransformPosition() - cruiser->GetPosition()).Length());
            if (!shot && run.firedAt && !run.goneAt) {
                run.goneAt = cycle;
                run.hitsAfter = Ordnance::CreditedHitCount();
                run.cruiserAfter = cruiser ? Health(*cruiser) : 0.0f;
            }
            if (cycle == saveAt) {
                ASSERT_NE(shot, nullptr) << "the save is taken while the bolt flies";
                ASSERT_EQ(SaveGame(saved.c_str(), "bolt", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
            }
        }
    };
    Run first;
    ASSERT_NO_FATAL_FAILURE(play(1, -1, first));
    ASSERT_GT(first.firedAt, 0) << "the order fired no bolt";
    ASSERT_GT(first.goneAt, first.firedAt);
    // From the frigate's own hardpoint, the drawing's radius from the record.
    EXPECT_LT(first.originToFrigate, 60.0f);
    auto* record = dynamic_cast<TargetOverrideClass*>(bolt->m_ordnanceClass);
    ASSERT_NE(record, nullptr);
    EXPECT_FLOAT_EQ(first.radius, std::sqrt(record->m_segmentRadius * record->m_segmentRadius +
                                            record->m_segmentLength * record->m_segmentLength / 4.0f +
                                            record->m_segmentVariance * record->m_segmentVariance));
    // Ended at the cruiser within its life, which took the hit.
    EXPECT_LT(float(first.goneAt - first.firedAt) * float(kCycleMs) / 1000.0f, record->m_lifeSpan + 0.1f);
    EXPECT_LT(first.lastToCruiser, 120.0f);
    EXPECT_GT(first.hitsAfter, first.hitsBefore);
    EXPECT_LT(first.cruiserAfter, first.cruiserBefore);

    CloseGame();
    ASSERT_NO_FATAL_FAILURE(OpenStill());
    Run second;
    const int saveAt = first.firedAt + 3;
    ASSERT_LT(saveAt, first.goneAt);
    ASSERT_NO_FATAL_FAILURE(play(1, saveAt, second));
    EXPECT_EQ(second.checksums, first.checksums);

    ASSERT_NO_FATAL_FAILURE(OpenSaved(saved));
    Run loaded;
    ASSERT_NO_FATAL_FAILURE(play(saveAt + 1, -1, loaded));
    ExpectChecksumsGoOnFrom(loaded.checksums, first.checksums, saveAt);
}

}  // namespace
