// The player's farvault drive through the interface, headless: the starter
// concord cruiser selected alone, the palette's farvault button clicked and
// a right click of the main screen on a point of the map send the drive's
// order at that point into the cycle's round, and the cruiser jumps there.
// The same clicks again give the same checksums every cycle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MainScreenClicks.h"
#include "StillComputer.h"
#include "WeaponsSkirmishFixture.h"
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/MouseFSM.h"
#include "command/OverView.h"
#include "hud/ControlButton.h"
#include "hud/HudWiring.h"
#include "hud/PopupPalette.h"
#include "net/AiCmdInfo.h"
#include "net/ModeInfo.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/NetOrderTypes.h"
#include "net/QueuedOrders.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/WeaponSystem.h"
#include "program/Program.h"
#include "program/ProgramWiring.h"
#include "rules/Terramap.h"
#include "support/RoundOrders.h"
#include "tactical/AI.h"
#include "weapons/Ordnance.h"
#include "weapons/SpecialMissiles.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

namespace {

// Both plays advance by this fixed step, so their checksums can be compared cycle by cycle.
constexpr int32_t kCycleMs = 33;

// OpenGame has to come before Play, since it sets the cruiser's handle and the target point that
// the click, the order check and the distance measurement all read. CloseGame ends each play so
// that the next can open afresh.
class FarvaultPaletteRoad : public WeaponsSkirmishFixture {
protected:
    // The 240 cycles of 33 ms give 7.92 s of game time, and the jump has to finish in what is left
    // after cycle 5.
    static constexpr int kClickAt = 5, kCycles = 240;
    struct Run {
        std::vector<uint32_t> checksums;
        bool markerSeen = false;
        // Cycles count from 1, so 0 means the cruiser has not arrived.
        int arrivedAt = 0;
        float distance = 0.0f;  // from the point at the end
    };
    void SetUp() override {
        EnterWeaponsSkirmish("palisade_farvaultroad_");
        // A fatal assertion returns only from the function it stands in, so without this check the
        // hooks would be installed after a failed entry.
        if (HasFatalFailure()) return;
        InstallOverViewHooks();
        InstallHudHooks();
        RegisterFlexibleNetOrders();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a fatal failure in SetUp.
        if (!m_entered) return;
        EndTestRoundAndInterface();
        WeaponsSkirmishFixture::TearDown();
    }
    void OpenGame() {
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(true));
        const std::vector<Craft*> mine = CraftsOf(1, "concord_cruiser.odf");
        ASSERT_FALSE(mine.empty());
        // The handle is kept, not the pointer, and CraftOf looks it up afresh at each use.
        m_cruiser = mine[0]->GetHandle();
        m_point = mine[0]->GetPosition() + mine[0]->GetMatrix().GetRow(0) * 1500.0f;
        // Clamping can move the point, so later checks measure against m_point and not against the
        // 1500 units.
        GetTerramap().Clamp(m_point, true);
    }
    static Craft* CraftOf(EntityHandle h) {
        GameObject* o = HandleToLiveGameObject(h);
        return o && o->IsCraft() ? static_cast<Craft*>(o) : nullptr;
    }
    // Finds the drive by its class's ordnance tag, not by name or slot. The first match wins, and
    // null tells Click that the craft carries none.
    static const WeaponClass* Drive(const Craft& craft) {
        for (const Weapon* w : craft.GetWeaponSystem()->GetWeapons())
            if (w->GetClass() && w->GetClass()->GetOrdnanceKindTag() == FarvaultDriveClass::kTag)
                return w->GetClass();
        return nullptr;
    }
    void Click() {
        Craft* cruiser = CraftOf(m_cruiser);
        ASSERT_NE(cruiser, nullptr);
        const WeaponClass* drive = Drive(*cruiser);
        ASSERT_NE(drive, nullptr) << "the starter concord cruiser carries no farvault drive";
        const EntityHandle h = cruiser->GetHandle();
        GetMainOverview()->SetSelectionHandles(&h, 1);
        ControlButton* button = PaletteWeaponButton(drive);
        ASSERT_NE(button, nullptr) << "the palette offers no farvault drive";
        button->Click();
        // The button alone gives no target: it leaves the interface in weapon mode, and the click
        // on the main screen then supplies the point and ends that mode.
        EXPECT_EQ(GetCurrentModeInfo().m_modeType, ModeInfo::TYPE_WEAPON) << "the drive waits for its point";
        ClickMainScreenAt(nullptr, m_point, 1, m_clock);
        EXPECT_TRUE(GetCurrentModeInfo().IsPlain()) << "the click gave the drive its point";
        GetMainOverview()->ClearSelection();
    }
    // The click's one order: the drive fired at the point by the cruiser.
    void ExpectOrderInRound(const RoundBuffer& round) const {
        const RoundOrders orders = ReadRoundOrders(round);
        const std::vector<const NetOrderObjectsCommand*> commands =
            RoundOrdersOf<NetOrderObjectsCommand>(NETORDER_OBJECTSCOMMAND, orders);
        // Fatal, because the lines below index the first command and its first handle.
        ASSERT_EQ(commands.size(), 1u);
        ASSERT_EQ(commands[0]->GetHandles().size(), 1u);
        EXPECT_EQ(commands[0]->GetHandles()[0], m_cruiser);
        const AiCmdInfo& c = commands[0]->GetCommand();
        EXPECT_EQ(c.what, CMD_SPECIAL_ATTACK);
        EXPECT_EQ(c.ArgType, ARG_POINT);
        EXPECT_TRUE(c.turnOn);
        // Only the horizontal coordinates are compared, within 0.01; the height is left out.
        EXPECT_NEAR(c.actualWhere.x, m_point.x, 0.01f);
        EXPECT_NEAR(c.actualWhere.z, m_point.z, 0.01f);
    }
    // Plays one cycle for two places. Only the local place's round is current during the clicks
    // and the game cycle, so the order lands there; both rounds are executed afterwards, in place
    // order.
    void Cycle(int cycle) {
        Transport& transport = *Transport::GetSessionTransport();
        RoundBuffer rounds[2];
        for (int32_t place = 0; place < 2; ++place) rounds[place].Begin(place, uint32_t(cycle), 0, 0);
        RoundBuffer& local = rounds[transport.GetGameSetup()->GetLocalSlot()];
        // This must precede Click, whose order is read back from this same buffer.
        RoundBuffer::SetCurrent(&local);
        if (cycle == kClickAt) {
            Click();
            ExpectOrderInRound(local);
        }
        g_Program.GameCycle(kCycleMs);
        RoundBuffer::SetCurrent(nullptr);
        EXPECT_TRUE(QueuedOrders::IsEmpty()) << "an order waits for a later round";
        for (int32_t place = 0; place < 2; ++place) rounds[place].Execute(transport, place);
    }
    void Play(Run& run) {
        for (int cycle = 1; cycle <= kCycles; ++cycle) {
            // Runs before the second cycle, so the computer is already held when the click comes
            // at cycle 5.
            if (cycle == 2)
                if (AI* ai = GetGlobalAI()) HoldComputerStill(*ai, 2);
            Cycle(cycle);
            if (HasFatalFailure()) return;
            // Taken after both rounds have executed, so entry 0 belongs to cycle 1 and includes
            // its orders.
            run.checksums.push_back(ComputeStateChecksum());
            // Looked for every cycle and never reset, so a marker that is gone by the end still
            // counts.
            for (const Ordnance* o : OrdnanceLockstepList())
                if (dynamic_cast<const FarvaultDrive*>(o)) run.markerSeen = true;
            if (Craft* cruiser = CraftOf(m_cruiser)) {
                run.distance = float((cruiser->GetPosition() - m_point).Length());
                // The distance is overwritten each cycle, but the arrival keeps the first cycle
                // under 50: distances of 60, 40 and 30 at cycles 100 to 102 would record 101.
                if (!run.arrivedAt && run.distance < 50.0f) run.arrivedAt = cycle;
            }
        }
    }
    void CloseGame() {
        EndTestRoundAndInterface();
        g_Program.GameClose();
        ReleaseGameState();
    }
    EntityHandle m_cruiser = 0;
    Vector3 m_point;
    float m_clock = 10.0f;
};

TEST_F(FarvaultPaletteRoad, ThePalettesButtonAndARightClickJumpTheCruiserToThePoint) {
    ASSERT_NO_FATAL_FAILURE(OpenGame());
    Run first;
    Play(first);
    ASSERT_FALSE(HasFatalFailure());
    CloseGame();
    EXPECT_TRUE(first.markerSeen) << "the drive's marker never flew";
    // Fails both for a cruiser that never arrived, still 0, and for one near the point before the
    // click.
    EXPECT_GT(first.arrivedAt, kClickAt) << "the cruiser ends " << first.distance << " from the point";
    // Still there at the end: the jump stops at the point.
    EXPECT_LT(first.distance, 50.0f);

    ASSERT_NO_FATAL_FAILURE(OpenGame());
    Run again;
    Play(again);
    ASSERT_FALSE(HasFatalFailure());
    CloseGame();
    EXPECT_EQ(again.arrivedAt, first.arrivedAt);
    // Comparing whole vectors checks their length as well as every cycle's checksum.
    ASSERT_EQ(again.checksums, first.checksums);
}

}  // namespace
