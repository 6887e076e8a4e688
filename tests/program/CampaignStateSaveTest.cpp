// The starter skirmish saved after the player's fleet has earned points for
// a kill: loaded on a new transport (as the program opens a saved skirmish)
// in text and in binary form, every place has its points and fleet back, a
// purchase paid from them is built, a later kill awards the same points and
// every cycle's checksum is the uninterrupted game's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StarterGameFixture.h"
#include "TwoPlaceCycle.h"
#include "hud/PurchaseDisplay.h"
#include "net/NetOrderTypes.h"
#include "net/NetOrderServices.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "program/InstantAction.h"
#include "program/SaveGame.h"
#include "rules/Team.h"
#include "services/CampaignState.h"
#include "weapons/WeaponsWiring.h"

namespace {

// The starter skirmish is played for 120 cycles with a kill, a save, a purchase and a second kill
// at fixed cycles, and then each of the two saves is loaded and played on to the same end. Run
// does the playing and fills a PointsRun, and the test compares the resumed record with the
// uninterrupted one. The order of these cycles matters: the first kill must come before the save,
// so that there are earned points to keep, while the purchase and the second kill must come after
// it, so that both runs go through them.
constexpr int kFirstKillAt = 20;
constexpr int kSaveAfter = 40;
constexpr int kBuyAt = 50;
constexpr int kSecondKillAt = 70;
constexpr int kCycles = 120;
constexpr int32_t kCycleMs = 33;

// The arrays are indexed by slot, which is the team number minus one. A resumed run makes no save
// and no first kill, so those fields keep their defaults there and must not be compared.
struct PointsRun {
    std::vector<uint32_t> checksums;
    float pointsAtSave[Transport::kTeamCount] = {};
    int shipsAtSave[Transport::kTeamCount] = {};
    bool stateAtSave[Transport::kTeamCount] = {};
    float firstAward = 0.0f, secondAward = 0.0f;
    int spendableBeforeBuy = -1, spendableAfterBuy = -1;
    int heroesBeforeBuy = -1, heroesAfterBuy = -1;
    int cost = -1;
};

// Dying craft are left out, so the difference around a purchase shows the ships it added.
int CountHeroes(int32_t team) {
    int n = 0;
    for (Craft* c : Craft::GetCraftList())
        if (c && !c->IsDying() && c->GetTeam() == team && c->GetCraftClass().m_isHero) ++n;
    return n;
}

class CampaignStateSaveTest : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_campaignsave_");
        // A fatal assertion only returns from the function it stands in, so SetUp has to ask
        // before it goes on.
        if (HasFatalFailure()) return;
        InstallWeaponHooks();
        // As the HUD's wiring does: the purchase order builds its ships.
        m_purchase = GetNetOrderServices().purchaseShips;
        GetNetOrderServices().purchaseShips = &ExecutePurchaseShips;
    }
    void TearDown() override {
        // If the skirmish was not entered, there is nothing to leave, and m_purchase may still be
        // its initial null, which must not be written into the shared services.
        if (!m_entered) return;
        GetNetOrderServices().purchaseShips = m_purchase;
        LeaveSkirmish();
    }
    // Takes a team number counted from 1, so callers with a slot add one. The transport is looked
    // up at each call because it is replaced between the runs.
    static CampaignState* Points(int32_t team) {
        Transport* t = Transport::GetWorldTransport();
        return t ? t->GetTeamCampaignState(team) : nullptr;
    }
    // The local team's ship destroys the other team's with the lowest
    // handle: the points the kill gave.
    static float Kill() {
        const int32_t team = GetLocalPlayerTeam();
        Craft* killer = nullptr;
        Craft* victim = nullptr;
        for (Craft* c : Craft::GetCraftList()) {
            if (c->IsDying() || c->IsStation() || c->IsPlanet() || IsEconomyCraft(*c) || c->GetTeam() == 0)
                continue;
            if (c->GetTeam() == team) {
                // The killer is the first fitting craft in the list, while the victim is chosen by
                // handle and so does not depend on the list's order.
                if (!killer) killer = c;
            } else if (!victim || c->GetHandle() < victim->GetHandle()) {
                victim = c;
            }
        }
        // Minus one tells a kill that could not be made from an award of zero; the checks for an
        // award above zero fail on both.
        if (!killer || !victim || !Points(team)) return -1.0f;
        const float before = Points(team)->GetCommandPoints();
        victim->ShipDestroyed(killer->GetHandle());
        return Points(team)->GetCommandPoints() - before;
    }
    // The strict comparison keeps the first of several equally cheap classes. With nothing offered
    // the result is null, which Run asserts against.
    static const CraftClass* Cheapest() {
        const CraftClass* cheapest = nullptr;
        for (const CraftClass* c : PurchaseDisplay::OfferedClasses())
            if (!cheapest || PurchaseDisplay::CostOf(*c) < PurchaseDisplay::CostOf(*cheapest)) cheapest = c;
        return cheapest;
    }
    // Both bounds are inclusive. Kills and the purchase happen before their cycle is played and
    // the save after it, so a game saved at cycle 40 resumes at 41.
    void Run(int first, int last, PointsRun& run, bool save) {
        const int32_t team = GetLocalPlayerTeam();
        Transport& transport = *Transport::GetSessionTransport();
        for (int cycle = first; cycle <= last; ++cycle) {
            if (cycle == kFirstKillAt) run.firstAward = Kill();
            if (cycle == kSecondKillAt) run.secondAward = Kill();
            if (cycle == kBuyAt) {
                const CraftClass* cheapest = Cheapest();
                ASSERT_NE(cheapest, nullptr);
                run.cost = PurchaseDisplay::CostOf(*cheapest);
                run.spendableBeforeBuy = PurchaseDisplay::SpendablePoints(team);
                run.heroesBeforeBuy = CountHeroes(team);
                const uint32_t id = cheapest->GetOdfId().Get();
                // The order is executed here directly and not through a round, so the lines after
                // it can already read the points and ships it changed.
                NetOrderPurchaseShips(team, &id, 1)
                    .Execute(transport, transport.GetGameSetup()->GetLocalSlot());
                run.spendableAfterBuy = PurchaseDisplay::SpendablePoints(team);
                run.heroesAfterBuy = CountHeroes(team);
            }
            PlayTwoPlaceCycle(cycle, kCycleMs);
            run.checksums.push_back(ComputeStateChecksum());
            if (cycle == kSaveAfter && save) {
                for (int32_t slot = 0; slot < Transport::kTeamCount; ++slot) {
                    const CampaignState* state = Points(slot + 1);
                    run.stateAtSave[slot] = state != nullptr;
                    run.pointsAtSave[slot] = state ? state->GetCommandPoints() : 0.0f;
                    run.shipsAtSave[slot] = state ? state->GetFleet().Count() : 0;
                }
                // Both formats are written from the same moment, so one record of points and ships
                // serves to check either file.
                ASSERT_NO_FATAL_FAILURE(SaveTextAndBinary(SavePath(true), SavePath(false), "points"));
            }
        }
    }
    std::string SavePath(bool text) const {
        return (m_dir / (text ? "points_text.sav" : "points.sav")).string();
    }
    void CloseGame() {
        g_Program.GameClose();
        ReleaseGameState();
    }
    // As the program opens a saved skirmish from its command line: a new
    // skirmish transport that holds no campaign state of its own.
    static void NewTransportFor(const std::string& path) {
        DestroyTransport(TRANSPORT_SESSION);
        TransportLocal* transport = NewLocalTransportFor(path.c_str());
        ASSERT_NE(transport, nullptr);
        ASSERT_TRUE(transport->IsInstantAction()) << "a saved skirmish goes on as one";
        Transport::SetSessionTransport(transport);
        transport->CreateGameSetup(true, 0, 0);
        GameSetup* setup = transport->GetGameSetup();
        ASSERT_NE(setup, nullptr);
        setup->GetDetails().m_gameType = GAMETYPE_MISSION;
        setup->MarkChanged(true);
        ASSERT_TRUE(StartCommandLineGame(path.c_str(), transport));
        // Proves that the new transport starts without points or fleets, so whatever the test
        // finds after the load came from the save.
        for (int32_t slot = 0; slot < Transport::kTeamCount; ++slot)
            ASSERT_EQ(transport->GetTeamCampaignState(slot + 1), nullptr) << slot;
    }

    void (*m_purchase)(int32_t, const uint32_t*, int32_t) = nullptr;
};

TEST_F(CampaignStateSaveTest, ASavedSkirmishKeepsEveryPlacesPointsAndGoesOnBuyingAndEarning) {
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    const int32_t team = GetLocalPlayerTeam();
    ASSERT_GE(team, 1);
    ASSERT_NE(Points(team), nullptr) << "the player's place has its campaign state";
    // Enough for the cheapest offer after the save, from the kill as well.
    Points(team)->SetCommandPoints(1000.0f);
    PointsRun whole;
    Run(1, kCycles, whole, true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(whole.firstAward, 0.0f) << "the kill gave points";
    // The comparison is exact: up to the save, the balance may differ from the 1000 set before
    // cycle 1 by the kill's award and nothing else.
    EXPECT_EQ(whole.pointsAtSave[team - 1], 1000.0f + whole.firstAward);
    int places = 0;
    for (const bool held : whole.stateAtSave) places += held ? 1 : 0;
    EXPECT_GE(places, 2) << "the player's and the computer's places";
    ASSERT_GE(whole.spendableBeforeBuy, whole.cost);
    EXPECT_EQ(whole.heroesAfterBuy, whole.heroesBeforeBuy + 1);
    EXPECT_EQ(whole.spendableAfterBuy, whole.spendableBeforeBuy - whole.cost);
    EXPECT_GT(whole.secondAward, 0.0f);
    CloseGame();

    for (const bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        ASSERT_NO_FATAL_FAILURE(NewTransportFor(SavePath(text)));
        ASSERT_TRUE(g_Program.GameOpen(SavePath(text).c_str(), nullptr, Program::kLoadFlagsGame));
        ASSERT_EQ(GetLocalPlayerTeam(), team);
        for (int32_t slot = 0; slot < Transport::kTeamCount; ++slot) {
            SCOPED_TRACE(slot);
            const CampaignState* state = Points(slot + 1);
            // A place that had no state at the save must have none after the load either, so
            // absence is checked as well as content.
            ASSERT_EQ(state != nullptr, whole.stateAtSave[slot]);
            if (!state) continue;
            EXPECT_EQ(state->GetCommandPoints(), whole.pointsAtSave[slot]);
            EXPECT_EQ(state->GetFleet().Count(), whole.shipsAtSave[slot]);
            EXPECT_EQ(state->GetTeam(), slot + 1);
        }
        PointsRun after;
        Run(kSaveAfter + 1, kCycles, after, false);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(after.spendableBeforeBuy, whole.spendableBeforeBuy) << "the purchase screen's points";
        EXPECT_EQ(after.heroesAfterBuy, after.heroesBeforeBuy + 1) << "the purchase was accepted";
        EXPECT_EQ(after.spendableAfterBuy, whole.spendableAfterBuy);
        EXPECT_EQ(after.secondAward, whole.secondAward) << "a kill still awards";
        // The resumed run's first checksum belongs to cycle 41, which is entry 40 of the whole
        // run, hence the offset of kSaveAfter.
        ExpectChecksumsGoOnFrom(after.checksums, whole.checksums, kSaveAfter);
        CloseGame();
    }
}

}  // namespace
