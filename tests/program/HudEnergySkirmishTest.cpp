// The energy key in the running starter skirmish: N held and the mouse
// moved (SDL events into the program's frame) move the control panel's
// energy dot; letting go puts one energy order per selected own craft into
// the round, with the split the dot gave.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ProgramProcessFixture.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/UIMode.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "object/Craft.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/Team.h"
#include "support/RoundOrders.h"
#include "ui/StandardComponent.h"

namespace {

// State shared by the two hooks and the test body. DriveEnergy fills the selection and the two dot
// readings, ReadEnergyOrders fills the order lists, and the test checks them after the run.
struct EnergyScript {
    uint32_t window = 0;
    int updates = 0;
    bool done = false, watching = false;
    std::vector<EntityHandle> selected;
    Rect2f dotBefore{0.0f, 0.0f, 0.0f, 0.0f}, dotHeld{0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<uint32_t> orderObjects;
    std::vector<float> sums;
};
// Points at the test's stack-held script during the run only; both hooks return early while it is
// null.
EnergyScript* s_energy = nullptr;

// SDL_PushEvent copies the event, so a local one is enough.
void PushKey(uint32_t window, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_SCANCODE_N;
    e.key.keysym.sym = SDLK_n;
    SDL_PushEvent(&e);
}

// SDL does not work out relative motion for pushed events, so the caller must keep dx and dy in
// step with successive x and y.
void PushMotion(uint32_t window, int x, int y, int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    SDL_PushEvent(&e);
}

// A missing overview or dot gives a zero rectangle. If it is missing at both readings the distance
// is 0, and the test's movement check fails.
Rect2f DotRect() {
    UIMode* root = GetMainOverview() ? GetMainOverview()->GetRootMode() : nullptr;
    StandardComponent* dot = root ? root->FindChild("EnergyDot", nullptr) : nullptr;
    return dot ? dot->GetRegion() : Rect2f(0.0f, 0.0f, 0.0f, 0.0f);
}

// Orders are appended with no filtering of repeats, so a craft ordered twice appears twice and
// breaks the comparison with the selection.
void ReadEnergyOrders(const char* step, void*) {
    if (std::strcmp(step, "CameraModeAdvance") != 0 || !s_energy || !s_energy->watching) return;
    const RoundBuffer* round = RoundBuffer::GetCurrent();
    if (!round) return;
    const RoundOrders orders = ReadRoundOrders(*round);
    for (const NetOrderSetEnergyAllocation* order :
         RoundOrdersOf<NetOrderSetEnergyAllocation>(NETORDER_SETENERGYALLOCATION, orders)) {
        s_energy->orderObjects.push_back(order->m_object);
        s_energy->sums.push_back(order->m_split[0] + order->m_split[1] + order->m_split[2]);
    }
}

// Counts interface updates and acts on fixed ones, leaving updates between the steps for the
// pushed events to be handled.
void DriveEnergy(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_energy || s_energy->done) return;
    EnergyScript& s = *s_energy;
    const int u = ++s.updates;
    OverViewImp* screen = GetMainOverview();
    if (u == 40 && screen) {
        // The player's fleet ships are selected.
        for (Craft* c : Craft::GetCraftList())
            if (!c->IsDying() && !c->IsPlanet() && !c->IsStation() && !c->GetClass().m_hidden &&
                c->GetTeam() == GetLocalPlayerTeam())
                s.selected.push_back(c->GetHandle());
        // The handles keep craft list order, which the test later expects of the orders too.
        screen->SetSelectionHandles(s.selected.data(), int32_t(s.selected.size()));
        s.dotBefore = DotRect();
        // Zero relative motion: this only sets the starting point that the later moves count from.
        PushMotion(s.window, 500, 400, 0, 0);
    }
    // N goes down three updates before the first motion, at update 47.
    if (u == 44) PushKey(s.window, true);
    // The mouse moves right and up a little every update while N is held.
    if (u > 46 && u < 70) PushMotion(s.window, 500 + (u - 46) * 12, 400 - (u - 46) * 6, 12, -6);
    // By now 23 motions have been pushed, the last to (500 + 23 * 12, 400 - 23 * 6) = (776, 262),
    // and N is still held.
    if (u == 70) s.dotHeld = DotRect();
    if (u == 72) {
        // Watching starts before the release is pushed, so no order it causes can be missed.
        s.watching = true;
        PushKey(s.window, false);
    }
    if (u == 80) {
        s.done = true;
        g_Program.RequestClose();
    }
    plat::Sleep(2);
}

class HudEnergySkirmish : public StarterProgramFixture {
protected:
    const char* CommandLine() const override {
        return "sol/kld_mp04_test_map.ias -windowed -res 1024 768 -quitafterframe:400";
    }
    void SetUp() override {
        StarterProgramFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it must be tested
        // here before the window is used.
        if (HasFatalFailure()) return;
        m_window = FocusGameWindow();
        ASSERT_NE(m_window, 0u);
    }
    void TearDown() override {
        Program::SetStepValueHook(nullptr, nullptr);
        Program::SetStepHook(nullptr, nullptr);
        StarterProgramFixture::TearDown();
    }
    uint32_t m_window = 0;
};

TEST_F(HudEnergySkirmish, HeldNAndTheMouseMoveTheDotAndLettingGoOrdersEachSelectedShip) {
    EnergyScript script;
    script.window = m_window;
    s_energy = &script;
    Program::SetStepValueHook(&DriveEnergy, nullptr);
    Program::SetStepHook(&ReadEnergyOrders, nullptr);
    g_Program.Run();
    Program::SetStepValueHook(nullptr, nullptr);
    Program::SetStepHook(nullptr, nullptr);
    // Cleared ahead of the assertions, since a failing ASSERT returns at once and would leave the
    // pointer on a dead script.
    s_energy = nullptr;
    ASSERT_TRUE(script.done);
    ASSERT_FALSE(script.selected.empty()) << "the player's fleet";
    const float moved =
        std::hypot(script.dotHeld.x - script.dotBefore.x, script.dotHeld.y - script.dotBefore.y);
    EXPECT_GT(moved, 2.0f) << "the dot moves with the mouse while N is held";
    std::vector<uint32_t> expected(script.selected.begin(), script.selected.end());
    // Vector equality checks count, handles and order together; it also fails when no order came,
    // a case the loop below would pass over.
    EXPECT_EQ(script.orderObjects, expected) << "one energy order per selected own craft, once";
    for (float sum : script.sums) EXPECT_NEAR(sum, 1.0f, 1e-4f) << "the shares of one split";
}

}  // namespace
