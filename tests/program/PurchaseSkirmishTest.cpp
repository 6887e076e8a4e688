// The purchase screen in the starter skirmish, opened as the statistics
// panel opens it, with 1000 command points for the three hero ships of
// 800, 600 and 400: SDL clicks buy the first (200 left, the 600 one chosen),
// a second buy and a click off the rows change nothing; closing sends one
// purchase order, and the next cycles build the ship at the player's
// starbase and commit its points. Forged orders (another team, a class not
// offered, too few points) build nothing.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FixedFrames.h"
#include "InterfacePixels.h"
#include "EconomyCrafts.h"
#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "hud/PurchaseDisplay.h"
#include "net/GameSetup.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "platform/PlatGfx.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/CampaignState.h"
#include "services/UserProfile.h"
#include "support/ReferencePicture.h"
#include "support/RoundOrders.h"
#include "support/SdlEvents.h"
#include "tactical/AI.h"
#include "ui/StandardButton.h"
#include "ui/UIFramework.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

// Plays the purchase screen through a running game and checks the outcome after the program has
// closed. One Script holds the whole run: the step hook advances its phases and reads the round's
// orders, the frame hook takes the picture, and both reach it through s_script. Phase 0 sets the
// points and opens the screen, phase 1 clicks and closes it, phase 2 looks at the built ship and
// then tries forged orders, a full purchase and a team without crafts. Phase 99 ends the run, and
// Check compares the recorded values.
struct Script {
    uint32_t window = 0;
    int width = 0, height = 0;
    int frames = 0;
    int phase = 0, phaseStart = 0;
    int32_t team = -1;
    int32_t node = -1;
    size_t offers = 0;
    int pointsAfterBuy = -1, costAfterBuy = -1, boughtAfterBuy = -1;
    int pointsAfterSecond = -1, boughtAfterSecond = -1;
    int costOffRows = -1, chosenOffRows = -1;
    int purchaseOrders = 0;
    std::vector<uint32_t> orderedIds;
    bool watching = false;
    int herosBefore = 0, herosAfter = 0, herosAfterForged = 0;
    float committedAfter = -1.0f, committedAfterForged = -1.0f;
    float nearestBase = -1.0f;
    int costAfterAll = -1, leftAfterAll = -1;
    float centreDistance = -1.0f;
    bool takePicture = false;
    refpicture::Picture picture;
    bool done = false;
};
// The hooks are plain functions, so they find the run here. It is set only while Run is working,
// and Px, Py, Click, Drive and Picture use it without a null check.
Script* s_script = nullptr;

int Px(float x) { return InterfaceToPixelX(x, s_script->width); }
int Py(float y) { return InterfaceToPixelY(y, s_script->height); }

// Called on each step of phase 1 with the phase's step count and the step the click is meant for,
// so a whole series of clicks can be written down as a timetable.
void Click(float x, float y, int since, int at) {
    const Script& s = *s_script;
    PushInterfaceClick(s.window, s.width, s.height, SDL_BUTTON_LEFT, x, y, since, at);
}

// The next Drive call sees since equal to 1 in the new phase, because frames is raised before
// phaseStart is taken off.
void Next(Script& s) {
    ++s.phase;
    s.phaseStart = s.frames;
}

// Dying crafts are left out, so the count can be compared before and after a purchase.
int CountHeroes(int32_t team) {
    int n = 0;
    for (Craft* c : Craft::GetCraftList())
        if (c && !c->IsDying() && c->GetTeam() == team && c->GetCraftClass().m_isHero) ++n;
    return n;
}

// One step of the script. Values are only recorded here and judged later in Check, so a failed
// expectation cannot leave the game running.
void Drive() {
    Script& s = *s_script;
    const int since = ++s.frames - s.phaseStart;
    // A run that gets stuck, for instance waiting for a transport, still ends after 3000 steps.
    if (s.frames > 3000) s.phase = 99;
    Transport* world = Transport::GetWorldTransport();
    PurchaseDisplay* screen = GetOpenPurchaseDisplay();
    switch (s.phase) {
        case 0: {
            if (s.frames == 2 && GetGlobalAI()) GetGlobalAI()->DisableTeamAI(2);
            // The mouse rests off the rows for the picture.
            if (s.frames == 30) PushMotion(s.window, Px(980), Py(740));
            if (s.frames < 40 || !world) break;
            s.node = world->GetGameSetup()->GetLocalSlot();
            s.team = GetLocalPlayerTeam();
            CampaignState* campaign = world->GetTeamCampaignState(s.team);
            if (!campaign || !GetTeam(s.team)) {
                s.phase = 99;
                break;
            }
            campaign->SetCommandPoints(1000.0f);
            // With nothing in use at the start, the later total in use is the price of the bought
            // ship alone: 800.
            GetTeam(s.team)->commandPointsInUse = 0.0f;
            s.herosBefore = CountHeroes(s.team);
            // As the statistics panel's button opens it.
            screen = OpenPurchaseDisplay();
            s.offers = screen->GetForSale().size();
            // The picture is taken by the frame hook, before the first click, which is due at step
            // 4 of the next phase.
            s.takePicture = true;
            Next(s);
            break;
        }
        case 1: {
            // Up to step 66 the screen has to be open, since the lines below use its pointer.
            // After that it is gone because this phase closed it, so the second test must leave
            // before the pointer is used.
            if (!screen && since <= 66) {
                s.phase = 99;
                break;
            }
            if (since > 66) {
                Next(s);
                break;
            }
            const Rect2f buy = screen->GetBuyButton()->GetScreenRect();
            const Rect2f row0 = screen->GetRow(0);
            Click(row0.x + 20, row0.y + row0.height / 2, since, 4);
            Click(buy.x + buy.width / 2, buy.y + buy.height / 2, since, 16);
            // Read some steps after the buy click of step 16, which leaves the events time to
            // arrive. The 800 ship leaves 200 of 1000 points.
            if (since == 30) {
                s.pointsAfterBuy = screen->GetCommandPoints();
                s.costAfterBuy = screen->GetCost();
                s.boughtAfterBuy = int(screen->GetBought().size());
            }
            Click(buy.x + buy.width / 2, buy.y + buy.height / 2, since, 34);
            if (since == 48) {
                s.pointsAfterSecond = screen->GetCommandPoints();
                s.boughtAfterSecond = int(screen->GetBought().size());
            }
            // Between the lists: no row.
            Click(500, 300, since, 52);
            if (since == 66) {
                s.costOffRows = screen->GetCost();
                s.chosenOffRows = screen->GetChosen();
                // Watching starts before the close, and ReadOrders runs after Drive in the same
                // step, so an order put into the current round at once is seen too.
                s.watching = true;
                ClosePurchaseDisplay();
            }
            break;
        }
        case 2: {
            // The rounds have been read for five steps by now, two in phase 1 and three here.
            // Orders issued later in this phase are not counted.
            if (since == 4) s.watching = false;
            // The wait gives the cycles time to execute the order and build the ship.
            if (since == 54) {
                s.herosAfter = CountHeroes(s.team);
                s.committedAfter = GetTeam(s.team)->commandPointsInUse;
                Craft* hero = nullptr;
                for (Craft* c : Craft::GetCraftList())
                    if (c && c->GetTeam() == s.team && c->GetCraftClass().m_isHero) hero = c;
                for (Craft* c : Craft::GetCraftList())
                    if (hero && c && c->GetTeam() == s.team && c->GetCraftClass().m_isStarbase) {
                        const float d = (c->GetPosition() - hero->GetPosition()).Length();
                        // The negative start value means no starbase found yet; after that the
                        // smallest distance is kept.
                        if (s.nearestBase < 0.0f || d < s.nearestBase) s.nearestBase = d;
                    }
                // Forged: another team's, a class not offered, too few points.
                const std::vector<const CraftClass*> offered = PurchaseDisplay::OfferedClasses();
                const uint32_t cruiser = offered.size() > 1 ? offered[1]->GetOdfId().Get() : 0;
                OdfId plain;
                plain.SetName("concord_cruiser.odf");
                const uint32_t notOffered = plain.Get();
                // These two cost 600 and 400, while only 200 of the 1000 points are still free.
                const uint32_t two[2] = {offered[1]->GetOdfId().Get(), offered[2]->GetOdfId().Get()};
                // Execute is called directly with the local node, so the order's own checks have
                // to refuse it without help from the sending side.
                NetOrderPurchaseShips(s.team == 1 ? 2 : 1, &cruiser, 1).Execute(*world, s.node);
                NetOrderPurchaseShips(s.team, &notOffered, 1).Execute(*world, s.node);
                NetOrderPurchaseShips(s.team, two, 2).Execute(*world, s.node);
                // Both teams are added up, so a ship built for the other team would show as well.
                s.herosAfterForged = CountHeroes(s.team) + CountHeroes(s.team == 1 ? 2 : 1);
                s.committedAfterForged = GetTeam(s.team)->commandPointsInUse;

                // Points for all three: the last one bought shows the cost 0.
                world->GetTeamCampaignState(s.team)->SetCommandPoints(10000.0f);
                PurchaseDisplay* again = OpenPurchaseDisplay();
                // Each click buys the chosen ship and the choice moves on, so no row needs to be
                // clicked in between.
                for (int i = 0; i < 3; ++i) again->GetBuyButton()->Click();
                s.costAfterAll = again->GetCost();
                s.leftAfterAll = int(again->GetForSale().size());
                ClosePurchaseDisplay();

                // A team with no craft at all: its ship stands at the map
                // area's centre.
                const int32_t empty = 7;
                auto* state = new CampaignState;
                state->SetCommandPoints(1000.0f);
                // Slots count from 0 and teams from 1, so team 7 has its state in slot 6. The
                // state gives it 1000 points for a 400 ship.
                world->SetSlotCampaignState(empty - 1, state);
                const uint32_t escort = offered[2]->GetOdfId().Get();
                ExecutePurchaseShips(empty, &escort, 1);
                const Terramap& map = GetTerramap();
                const Vector3 centre(0.5f * (map.playMinX + map.playMaxX),
                                     0.5f * (map.playMinY + map.playMaxY),
                                     0.5f * (map.playMinZ + map.playMaxZ));
                for (Craft* c : Craft::GetCraftList())
                    if (c && c->GetTeam() == empty && c->GetCraftClass().m_isHero)
                        s.centreDistance = (c->GetPosition() - centre).Length();
                world->SetSlotCampaignState(empty - 1, nullptr);
                s.phase = 99;
            }
            break;
        }
        default:
            break;
    }
    // Every way out ends here, and done keeps the close from being requested twice. An open screen
    // is closed first.
    if (s.phase == 99 && !s.done) {
        s.done = true;
        if (GetOpenPurchaseDisplay()) ClosePurchaseDisplay();
        g_Program.RequestClose();
    }
    plat::Sleep(2);
}

void ReadOrders() {
    Script& s = *s_script;
    if (!s.watching) return;
    const RoundBuffer* round = RoundBuffer::GetCurrent();
    if (!round) return;
    const RoundOrders orders = ReadRoundOrders(*round);
    for (const NetOrderPurchaseShips* p :
         RoundOrdersOf<NetOrderPurchaseShips>(NETORDER_PURCHASESHIPS, orders)) {
        ++s.purchaseOrders;
        // The count adds up over the watched rounds, while the ids are those of the latest order.
        s.orderedIds = p->m_classIds;
    }
}

// The hook is called with the names of different steps; acting on one name alone makes this one
// script step each time that step comes round.
void Step(const char* step, void*) {
    if (std::strcmp(step, "CameraModeAdvance") != 0 || !s_script) return;
    Drive();
    ReadOrders();
}

void Picture() {
    Script& s = *s_script;
    if (!s.takePicture) return;
    // Cleared before the capture, so the picture is taken once even if the hook were called again
    // meanwhile.
    s.takePicture = false;
    s.picture = CaptureSettledWorldFrame(s.width, s.height, 3);
}

class PurchaseSkirmish : public StarterProgramFixture {
protected:
    void Run(Script& script) {
        script.window = FocusGameWindow();
        ASSERT_NE(script.window, 0u);
        // Set before the hooks go in and cleared after they come out, because Picture reads it
        // unchecked.
        s_script = &script;
        const FixedFrameScope frames(33);
        Program::SetStepHook(&Step, nullptr);
        g_Program.SetFrameHook(&Picture);
        g_Program.Run();
        g_Program.SetFrameHook(nullptr);
        Program::SetStepHook(nullptr, nullptr);
        s_script = nullptr;
    }
    // Many fields start at -1, so a step the script never reached fails here instead of passing by
    // chance. The distances need both bounds for that reason: -1 alone would satisfy the upper
    // one.
    void Check(Script& s, const char* suffix) {
        ASSERT_GE(s.team, 1) << "no local team with a campaign state";
        ASSERT_EQ(s.offers, 3u) << "three hero ships offered";
        EXPECT_EQ(s.boughtAfterBuy, 1);
        EXPECT_EQ(s.pointsAfterBuy, 200) << "1000 - 800";
        EXPECT_EQ(s.costAfterBuy, 600) << "the ship now chosen";
        EXPECT_EQ(s.boughtAfterSecond, 1) << "200 buys no 600 ship";
        EXPECT_EQ(s.pointsAfterSecond, 200);
        EXPECT_EQ(s.costOffRows, 600) << "a click off the rows changes nothing";
        EXPECT_EQ(s.chosenOffRows, 0);
        EXPECT_EQ(s.purchaseOrders, 1) << "closing sends one purchase order";
        EXPECT_EQ(s.orderedIds.size(), 1u);
        EXPECT_EQ(s.herosAfter, s.herosBefore + 1) << "the cycle built the bought ship";
        EXPECT_FLOAT_EQ(s.committedAfter, 800.0f) << "its points committed";
        EXPECT_GE(s.nearestBase, 0.0f) << "a starbase of the team";
        EXPECT_LT(s.nearestBase, 400.0f) << "the ship stands at the starbase";
        EXPECT_EQ(s.herosAfterForged, s.herosAfter) << "forged orders build nothing";
        EXPECT_FLOAT_EQ(s.committedAfterForged, 800.0f) << "and commit nothing";
        EXPECT_EQ(s.leftAfterAll, 0) << "all three bought";
        EXPECT_EQ(s.costAfterAll, 0) << "nothing left: the cost shows 0";
        EXPECT_GE(s.centreDistance, 0.0f) << "the craftless team's ship was built";
        EXPECT_LT(s.centreDistance, 1.0f) << "at the map area's centre";
        ASSERT_EQ(s.picture.width, s.width);
        const std::string dir = std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/";
        refpicture::ExpectLikeReference(s.picture, dir + "purchase_display_" + suffix + ".tga");
    }
};

class PurchaseSkirmish1024 : public PurchaseSkirmish {
protected:
    const char* CommandLine() const override {
        return "-nointro -windowed -res 1024 768 sol/kld_mp04_test_map.ias";
    }
};

class PurchaseSkirmish800 : public PurchaseSkirmish {
protected:
    const char* CommandLine() const override {
        return "-nointro -windowed -res 800 600 sol/kld_mp04_test_map.ias";
    }
};

TEST_F(PurchaseSkirmish1024, ClicksBuyTheFirstHeroAndClosingSendsTheOrderTheCycleBuilds) {
    Script script;
    // These repeat the -res values of the command line; the clicks and the picture are worked out
    // from them.
    script.width = 1024, script.height = 768;
    Run(script);
    Check(script, "1024");
}

TEST_F(PurchaseSkirmish800, AtEightHundredBySixHundredTheScreenScalesAndBuysAlike) {
    Script script;
    script.width = 800, script.height = 600;
    Run(script);
    Check(script, "800");
}

}  // namespace
