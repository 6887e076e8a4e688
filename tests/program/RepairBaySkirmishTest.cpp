// A shipyard's repair bay in the starter skirmish, headless: a concord
// shipyard built for the player beside a damaged cruiser; the cruiser sent
// to dock there joins the bay's line, docks at "dock", is repaired to full
// health and leaves by the exit for the rally point. UNDOCK on the yard
// lets a ship go before its repair is over (and is offered only while a
// ship is docked), and a game saved while a ship sits in the bay goes on
// with the same checksums. Ships dock only at their own team's yards with a
// bay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WeaponsSkirmishFixture.h"
#include "TwoPlaceCycle.h"
#include "net/AiCmdInfo.h"
#include "../ui/UITestSupport.h"
#include "command/GameObjectFilter.h"
#include "net/ModeInfo.h"
#include "object/Craft.h"
#include "object/GameObjectClass.h"
#include "object/ShipSystem.h"
#include "program/Program.h"
#include "program/SaveGame.h"
#include "rules/Terramap.h"
#include "terrain/QueueManager.h"
#include "terrain/Shipyard.h"
#include "terrain/TerrainServices.h"
#include "terrain/TerrainWiring.h"

namespace {

constexpr int32_t kCycleMs = 33;
constexpr int kCycles = 3000;

struct BayRun {
    std::vector<uint32_t> checksums;
    int queuedAt = 0, dockedAt = 0, repairedAt = 0, leftAt = 0, ralliedAt = 0, savedAt = 0;
    float leftWithHealth = 0.0f;  // share of the systems' whole health as it left the bay
    bool marksClearedOnLeaving = false;
    // UNDOCK offered by the yard: while the ship is docked, and otherwise.
    bool undockWhileDocked = false, undockOtherwise = false;
};

// The weapons' save blocks too: the freighters' mining beams are saved.
class RepairBaySkirmish : public WeaponsSkirmishFixture {
protected:
    void SetUp() override {
        EnterWeaponsSkirmish("palisade_repairbay_");
        // As the game systems do: the terrain's hooks, the repair bays' among them.
        if (!HasFatalFailure()) InstallTerrainHooks();
    }

    static float HealthShare(const Craft& c) {
        float health = 0.0f, max = 0.0f;
        for (int32_t i = 0; i < SYSTEM_COUNT; ++i)
            if (const ShipSystem* s = c.GetSystem(i)) {
                health += s->m_health;
                max += s->m_maxHealth;
            }
        return max > 0.0f ? health / max : 1.0f;
    }

    // The player's yard behind its fleet and a cruiser 1400 ahead of it,
    // every system at a third, sent to dock.
    void Place() {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("concord_shipyard.odf");
        ASSERT_NE(c, nullptr);
        // Behind the player's fleet at its start, where no enemy draws the
        // cruiser away.
        const std::vector<Craft*> cruisers = CraftsOf(1, "concord_cruiser.odf");
        ASSERT_FALSE(cruisers.empty());
        const Vector3 start = cruisers[0]->GetPosition();
        const Vector3 open = start + Vector3Normalized(start - GetTerramap().GetActualCentre()) * 1500.0f;
        Matrix34 at;
        Matrix34LookDirection(at, open, Vector3(0, 0, 1));
        GameObject* o = c->BuildObject(at, 1, 0, "Test Yard", false, 0, 0.0f, 2, -1);
        ASSERT_NE(o, nullptr);
        ASSERT_TRUE(o->m_kindFlags & Shipyard::KIND_SHIPYARD);
        // Its behaviour process from the running mission, as a built yard gets it.
        ASSERT_NE(GetTerrainServices().giveProcess, nullptr);
        GetTerrainServices().giveProcess(*o);
        ASSERT_NE(o->GetCraftProcess(), nullptr);
        m_yard = o->GetHandle();
        ASSERT_NE(Yard()->GetRepairQueue(), nullptr);
        Craft* cruiser = cruisers.back();
        m_ship = cruiser->GetHandle();
        Matrix34LookDirection(at, open + Vector3(0.0f, 0.0f, 1400.0f), Vector3(0, 0, -1));
        cruiser->SetTransform(at);
        for (int32_t i = 0; i < SYSTEM_COUNT; ++i)
            if (ShipSystem* s = cruiser->GetSystem(i)) s->m_health = s->m_maxHealth / 3.0f;
        cruiser->SetCommand(AiCmdInfo(CMD_DOCK, o, 0, false));
    }
    Shipyard* Yard() const { return static_cast<Shipyard*>(HandleToLiveGameObject(m_yard)); }
    Craft* Ship() const {
        GameObject* o = HandleToLiveGameObject(m_ship);
        return o && o->IsCraft() ? static_cast<Craft*>(o) : nullptr;
    }

    // undockAfter > 0: UNDOCK goes to the yard that many cycles after the
    // ship docked. saveAfter > 0: saved (text and binary) that many cycles
    // after it docked. Only a run that neither saves nor goes on from a save stops
    // a second after the rally order.
    void Run(int first, BayRun& run, int undockAfter, int saveAfter) {
        for (int cycle = first; cycle <= kCycles; ++cycle) {
            PlayTwoPlaceCycle(cycle, kCycleMs);
            run.checksums.push_back(ComputeStateChecksum());
            Shipyard* yard = Yard();
            Craft* ship = Ship();
            ASSERT_NE(yard, nullptr);
            ASSERT_NE(ship, nullptr);
            const bool inBay = yard->GetRepairQueue()->Contains(m_ship);
            if (!run.queuedAt && inBay) run.queuedAt = cycle;
            if (!run.dockedAt && yard->GetDockedShip() == m_ship) run.dockedAt = cycle;
            if (!run.repairedAt && HealthShare(*ship) >= 0.999f) run.repairedAt = cycle;
            const bool docked = yard->GetDockedShip() == m_ship;
            (docked ? run.undockWhileDocked : run.undockOtherwise) |= yard->CanAcceptCommand(CMD_UNDOCK);
            if (run.dockedAt && !run.leftAt && !inBay) {
                run.leftAt = cycle;
                run.leftWithHealth = HealthShare(*ship);
                run.marksClearedOnLeaving = !ship->m_repairSprite && !ship->m_repairingShipyard;
            }
            if (run.leftAt && !run.ralliedAt && ship->GetCurrentCommand().what == CMD_GORALLY)
                run.ralliedAt = cycle;
            if (undockAfter > 0 && run.dockedAt && cycle == run.dockedAt + undockAfter)
                yard->SetCommand(AiCmdInfo(CMD_UNDOCK));
            if (saveAfter > 0 && run.dockedAt && cycle == run.dockedAt + saveAfter) {
                run.savedAt = cycle;
                cfg_LoadSaveText = 1;
                ASSERT_EQ(SaveGame(SavePath(true).c_str(), "bay", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
                cfg_LoadSaveText = 0;
                ASSERT_EQ(SaveGame(SavePath(false).c_str(), "bay", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
            }
            if (saveAfter == 0 && run.ralliedAt && cycle >= run.ralliedAt + 30) return;
        }
    }
    std::string SavePath(bool text) const { return (m_dir / (text ? "bay_text.sav" : "bay.sav")).string(); }
    void CloseGame() {
        g_Program.GameClose();
        ReleaseGameState();
    }

    uint32_t m_yard = 0, m_ship = 0;
};

// A right-click of the player's ship proposes DOCK on an own yard with a
// bay, not on the own starbase (no bay) nor on the enemy's; the "IsShipyard"
// filter takes only yards with a bay.
TEST_F(RepairBaySkirmish, ShipsDockOnlyAtOwnYardsWithABay) {
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    ASSERT_NO_FATAL_FAILURE(Place());
    Starbase* ownBase = nullptr;
    Starbase* enemyBase = nullptr;
    for (Starbase* b : Starbase::GetStarbaseList()) (b->GetTeam() == 1 ? ownBase : enemyBase) = b;
    ASSERT_TRUE(ownBase && enemyBase) << "a starbase for each team on the starter map";
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("concord_shipyard.odf");
    Matrix34 at;
    Matrix34LookDirection(at, enemyBase->GetPosition() + Vector3(0.0f, 0.0f, 2500.0f), Vector3(0, 0, 1));
    GameObject* enemyYard = c->BuildObject(at, 2, 0, "Enemy Yard", false, 0, 0.0f, 2, -1);
    ASSERT_NE(enemyYard, nullptr);
    Craft* ship = Ship();
    ASSERT_NE(ship, nullptr);
    const ModeInfo plain;  // DEFAULT: what a plain right-click asks
    EXPECT_EQ(ship->DefaultCommandForObject(plain, *Yard(), false), CMD_DOCK);
    EXPECT_NE(ship->DefaultCommandForObject(plain, *ownBase, false), CMD_DOCK);
    EXPECT_NE(ship->DefaultCommandForObject(plain, *enemyYard, false), CMD_DOCK);
    ModeInfo dock;
    dock.Reset(CMD_DOCK);
    EXPECT_EQ(ship->DefaultCommandForObject(dock, *Yard(), false), CMD_DOCK);
    EXPECT_NE(ship->DefaultCommandForObject(dock, *ownBase, false), CMD_DOCK);

    const struct {
        const char* xml;
        bool yard, starbase, ship;
    } cases[] = {
        {"<F><Include><IsShipyard>true</IsShipyard></Include></F>", true, false, false},
        {"<F><Include><IsShipyard>false</IsShipyard></Include></F>", false, true, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.xml);
        auto document = ParseXml(k.xml);
        GameObjectFilter filter;
        filter.ReadXml(document->FirstChildElement());
        EXPECT_EQ(filter.Accepts(Yard()), k.yard);
        EXPECT_EQ(filter.Accepts(ownBase), k.starbase);
        EXPECT_EQ(filter.Accepts(ship), k.ship);
    }
    CloseGame();
}

TEST_F(RepairBaySkirmish, ADamagedCruiserDocksIsRepairedInTheBayAndLeavesForTheRallyPoint) {
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    ASSERT_NO_FATAL_FAILURE(Place());
    BayRun run;
    Run(1, run, 0, 0);
    ASSERT_FALSE(HasFatalFailure());
    CloseGame();
    ASSERT_GT(run.queuedAt, 0) << "the cruiser never joined the bay's line";
    ASSERT_GT(run.dockedAt, run.queuedAt) << "the cruiser never docked";
    ASSERT_GT(run.repairedAt, run.dockedAt) << "the cruiser was not repaired in the bay";
    EXPECT_GE(run.leftAt, run.repairedAt);
    EXPECT_GT(run.leftWithHealth, 0.999f);
    EXPECT_TRUE(run.marksClearedOnLeaving);
    EXPECT_GT(run.ralliedAt, 0) << "the exit did not send the cruiser to the rally point";
    EXPECT_TRUE(run.undockWhileDocked) << "UNDOCK is offered while a ship is docked";
    EXPECT_FALSE(run.undockOtherwise) << "and only then";
}

TEST_F(RepairBaySkirmish, UndockLetsTheShipGoHalfRepairedAndASavedBayGoesOn) {
    // UNDOCK a second after docking: out before the repair is over.
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    ASSERT_NO_FATAL_FAILURE(Place());
    BayRun undocked;
    Run(1, undocked, 30, 0);
    ASSERT_FALSE(HasFatalFailure());
    CloseGame();
    ASSERT_GT(undocked.leftAt, 0) << "UNDOCK did not let the ship go";
    EXPECT_LT(undocked.leftWithHealth, 0.99f);
    EXPECT_GT(undocked.leftWithHealth, 1.0f / 3.0f);
    EXPECT_TRUE(undocked.marksClearedOnLeaving);

    // Saved while the ship sits in the bay: text and binary go on alike.
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    ASSERT_NO_FATAL_FAILURE(Place());
    BayRun whole;
    Run(1, whole, 0, 20);
    ASSERT_FALSE(HasFatalFailure());
    CloseGame();
    ASSERT_GT(whole.savedAt, 0);
    ASSERT_GT(whole.repairedAt, whole.savedAt);
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        ASSERT_TRUE(g_Program.GameOpen(SavePath(text).c_str(), nullptr, Program::kLoadFlagsGame));
        ASSERT_NE(Yard(), nullptr);
        EXPECT_EQ(Yard()->GetDockedShip(), m_ship);
        EXPECT_TRUE(Yard()->GetRepairQueue()->Contains(m_ship)) << "the bay's line was not saved";
        BayRun after;
        after.dockedAt = whole.dockedAt;
        after.queuedAt = whole.queuedAt;
        Run(whole.savedAt + 1, after, 0, -1);
        ASSERT_FALSE(HasFatalFailure());
        ExpectChecksumsGoOnFrom(after.checksums, whole.checksums, whole.savedAt);
        EXPECT_EQ(after.repairedAt, whole.repairedAt);
        CloseGame();
    }
}

}  // namespace
