// The interface's own modes of controls.xml on the starter skirmish: the
// flown craft's throttle steps its speed through the orders (direct
// control first for a stopped craft) and a tap toggles full stop and full
// impulse; the specials mode makes a frigate's warp button from its
// template, warps through the impulse order, clicks its cancel button and
// takes its buttons away when it closes, and swaps a cloak's button for the
// decloak one as the craft cloaks; the target actions by the highlight
// show what the highlighted object allows and "Attack" on an enemy writes
// one attack order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MadeCrafts.h"
#include "StarterGameFixture.h"
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/SpecialsControlMode.h"
#include "command/ThrottleControlMode.h"
#include "command/UIMode.h"
#include "core/LXML.h"
#include "hud/HudWiring.h"
#include "net/AiCmdInfo.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/NetOrderTypes.h"
#include "net/QueuedOrders.h"
#include "net/RoundBuffer.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "program/ProgramWiring.h"
#include "rules/Team.h"
#include "support/RoundOrders.h"
#include "tactical/CraftProcess.h"
#include "terrain/Planet.h"
#include "ui/StandardButton.h"
#include "ui/UIEvent.h"

namespace {

// Drives the interface modes of an opened starter skirmish and checks the orders they write. SetUp
// makes the fixture's own round buffer the current one, so a test can send a mode an XML event or
// click one of its buttons and then decode what landed there. The buffer gathers orders until it
// is begun again, so Restart comes before the action under test and the readers after it. The
// orders are only read back: craft speeds and cloak states are set by hand before a case. The
// fleets split in SetUp supply the focused craft and the enemy.
class InterfaceModesSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_interfacemodes_");
        // A fatal assertion ends only the function it stands in, so a failure inside EnterSkirmish
        // has to be asked for here, or SetUp would go on without a skirmish.
        if (HasFatalFailure()) return;
        InstallOverViewHooks();
        InstallHudHooks();
        RegisterFlexibleNetOrders();
        OpenGameKeyMap();
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(true));
        SplitFleetShips(m_mine, m_theirs);
        // The tests take m_mine[0] and m_theirs[0] without looking, so both fleets need at least
        // one ship.
        ASSERT_GE(m_mine.size(), 1u);
        ASSERT_GE(m_theirs.size(), 1u);
        m_round.Begin(0, 0, 0, 0);
        RoundBuffer::SetCurrent(&m_round);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp failed, so a skirmish that was never entered
        // must not be left.
        if (!m_entered) return;
        // The buffer is a member and dies with the fixture, while the current-buffer pointer is
        // global. It is cleared first so that it does not dangle.
        RoundBuffer::SetCurrent(nullptr);
        QueuedOrders::Flush();
        // The check covers a SetUp that stopped before there was an overview.
        if (GetMainOverview()) GetMainOverview()->ClearSelection();
        ResetInterfaceState();
        LeaveSkirmish();
        CloseGameKeyMap();
    }
    // Builds the event from the XML's root element and hands it straight to the component, without
    // going through keys or mouse. Document and event live on the stack, so both last just for
    // this call.
    static void Send(StandardComponent* to, const char* xml) {
        LXMLDocument document;
        document.Parse(xml);
        UIEvent event(document.FirstChildElement());
        to->HandleEvent(&event);
    }
    // The readers decode the whole buffer, so without this a case would also count the orders of
    // the cases before it.
    void Restart() {
        m_round.Begin(0, 0, 0, 0);
        QueuedOrders::Flush();
    }
    // The types of the orders written since the last restart, in order.
    std::vector<int> Types() const {
        std::vector<int> out;
        for (const auto& o : ReadRoundOrders(m_round)) out.push_back(o->GetType());
        return out;
    }
    // The speed modifiers asked for, in the order written: 0.25 is a quarter of full impulse, 1.0
    // full impulse and 10.0 warp speed. Orders of other types are passed over, so an empty result
    // does not mean an empty buffer.
    std::vector<float> Speeds() const {
        std::vector<float> out;
        // Held in a local because RoundOrdersOf hands out pointers; a temporary passed to it could
        // be destroyed before the loop body ran.
        const RoundOrders orders = ReadRoundOrders(m_round);
        for (const auto* o :
             RoundOrdersOf<NetOrderSetImpulseSpeedModifier>(NETORDER_SETIMPULSESPEEDMODIFIER, orders))
            out.push_back(o->m_modifier);
        return out;
    }
    // The cast is unchecked and relies on slot 2 holding the engines. A null system comes through
    // as null.
    static EngineSystem* Engines(Craft* c) { return static_cast<EngineSystem*>(c->GetSystem(2)); }
    // A failed assertion here ends only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    static void Focus(Craft* craft) {
        SetFocusEntity(craft, true);
        ASSERT_EQ(GetFocusCraft(false), craft);
    }
    Craft* Made(const char* file) {
        // The new craft belongs to the first own ship's team and stands 400 units from it along x,
        // so the two do not overlap at one point.
        const Vector3 at = m_mine[0]->GetPosition() + Vector3(400.0f, 0.0f, 0.0f);
        return MakeStarterCraft(file, m_mine[0]->GetTeam(), at);
    }

    std::vector<Craft*> m_mine, m_theirs;
    RoundBuffer m_round;
};

TEST_F(InterfaceModesSkirmish, TheThrottleStepsThroughOrdersAndAStoppedCraftIsFlownFirst) {
    // The cast gives null both for a missing mode and for one of another type, so the assertion
    // below covers the two.
    auto* throttle = dynamic_cast<ThrottleControlMode*>(FindUIMode("Throttle"));
    ASSERT_NE(throttle, nullptr) << "controls.xml's throttle under the direct control mode";
    EXPECT_EQ(throttle->GetImpulseSteps(), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
    Craft* focus = m_mine[0];
    ASSERT_NO_FATAL_FAILURE(Focus(focus));
    ASSERT_NE(Engines(focus), nullptr);
    CraftProcess* process = focus->GetCraftProcess();
    ASSERT_NE(process, nullptr);

    // A step goes to the nearest listed speed beyond the present one: 0.3 lies between 0.25 and
    // 0.5, so up asks for 0.5 and down for 0.25. At either end there is no further step, and an
    // unknown val is no step, so these cases expect an empty list.
    struct Case {
        const char* name;
        float speed;
        const char* event;
        std::vector<float> speeds;
    } cases[] = {
        {"up from 0.3", 0.3f, "<MODE_ADJUST_IMPULSE_SPEED val=\"up\"/>", {0.5f}},
        {"down from 0.3", 0.3f, "<MODE_ADJUST_IMPULSE_SPEED val=\"down\"/>", {0.25f}},
        {"up at 1", 1.0f, "<MODE_ADJUST_IMPULSE_SPEED val=\"up\"/>", {}},
        {"down at 0", 0.0f, "<MODE_ADJUST_IMPULSE_SPEED val=\"down\"/>", {}},
        {"another val", 0.5f, "<MODE_ADJUST_IMPULSE_SPEED val=\"sideways\"/>", {}},
    };
    // With a go command the craft does not count as stopped, which keeps these cases apart from
    // the direct control case below.
    process->PrimaryCommand = CMD_GO;
    for (const Case& c : cases) {
        Restart();
        // Written straight into the engines, because the order from the case before stays in the
        // buffer and does not change the craft's speed.
        Engines(focus)->SetSpeedSetting(c.speed);
        Send(throttle, c.event);
        EXPECT_EQ(Speeds(), c.speeds) << c.name;
        // No speed order could still leave a direct control order behind, so the whole buffer has
        // to be empty.
        if (c.speeds.empty()) {
            EXPECT_TRUE(Types().empty()) << c.name;
        }
    }

    // A stopped craft is handed to direct control before the speed order.
    Restart();
    process->PrimaryCommand = CMD_STOP;
    Engines(focus)->SetSpeedSetting(0.0f);
    Send(throttle, "<MODE_ADJUST_IMPULSE_SPEED val=\"up\"/>");
    EXPECT_EQ(Types(), (std::vector<int>{NETORDER_PLAYERDIRECTCONTROL, NETORDER_SETIMPULSESPEEDMODIFIER}));
    EXPECT_EQ(Speeds(), std::vector<float>{0.25f});
    EXPECT_FLOAT_EQ(Engines(focus)->GetSpeedSetting(), 0.0f) << "the lockstep craft waits for its order";

    // A tap: activation and deactivation with nothing between toggles
    // full impulse; a throttle-mode event between keeps the speed.
    process->PrimaryCommand = CMD_GO;
    Restart();
    // Half speed is short of full impulse, so the tap asks for 1.0 and not for a stop.
    Engines(focus)->SetSpeedSetting(0.5f);
    Send(throttle, "<MODE_SET_ACTIVE val=\"true\"/>");
    Send(throttle, "<MODE_SET_ACTIVE val=\"false\"/>");
    EXPECT_EQ(Speeds(), std::vector<float>{1.0f});
    Restart();
    Engines(focus)->SetSpeedSetting(1.0f);
    Send(throttle, "<MODE_SET_ACTIVE val=\"true\"/>");
    Send(throttle, "<MODE_SET_ACTIVE val=\"false\"/>");
    EXPECT_EQ(Speeds(), std::vector<float>{0.0f}) << "from full impulse a tap stops";
    Restart();
    // The setting is still 1.0 from the case above, where a plain tap wrote 0.0. An empty list
    // therefore shows that the event in between held the toggle back.
    Send(throttle, "<MODE_SET_ACTIVE val=\"true\"/>");
    Send(throttle, "<MODE_SET_THROTTLE_MODE/>");
    Send(throttle, "<MODE_SET_ACTIVE val=\"false\"/>");
    EXPECT_TRUE(Speeds().empty());
}

TEST_F(InterfaceModesSkirmish, AFrigatesWarpButtonComesFromItsTemplateWarpsAndGoesWithTheMode) {
    auto* specials = dynamic_cast<SpecialsControlMode*>(FindUIMode("SpecialsControl"));
    ASSERT_NE(specials, nullptr);
    ASSERT_TRUE(specials->IsActive());
    Craft* frigate = Made("concord_frigate.odf");
    ASSERT_NE(frigate, nullptr);
    ASSERT_NO_FATAL_FAILURE(Focus(frigate));
    // The buttons are made during an update, not when the focus changes, so one has to run before
    // they are looked up.
    specials->Update(0.03f);
    StandardContainer* buttons = specials->GetButtons();
    ASSERT_NE(buttons, nullptr);
    auto* warp = dynamic_cast<StandardButton*>(buttons->FindChild("SPECIAL_WARP", nullptr));
    ASSERT_NE(warp, nullptr) << "the warp drive's button";
    EXPECT_EQ(buttons->FindChild("SPECIAL_CLOAK", nullptr), nullptr) << "a frigate has no cloak";

    // Its click is MODE_WARP: from full impulse warp speed is asked for,
    // and the craft not flown is handed to direct control first.
    ASSERT_TRUE(frigate->CanWarp());
    Restart();
    Engines(frigate)->SetSpeedSetting(1.0f);
    // Fired on the button itself, so the event its template gave it is tested along with the
    // mode's answer to it.
    warp->FireEvent("Click", nullptr);
    EXPECT_EQ(Types(), (std::vector<int>{NETORDER_PLAYERDIRECTCONTROL, NETORDER_SETIMPULSESPEEDMODIFIER}));
    EXPECT_EQ(Speeds(), std::vector<float>{10.0f});
    Restart();
    // The click only wrote an order, so warp speed is set by hand before the way back from 10.0 to
    // 1.0 is asked for.
    Engines(frigate)->SetSpeedSetting(10.0f);
    Send(specials, "<MODE_WARP/>");
    EXPECT_EQ(Speeds(), std::vector<float>{1.0f}) << "at warp speed it asks for full impulse";

    // Closing the mode clicks the cancel button and takes the buttons away.
    Send(specials, "<MODE_CHANGE_SPECIAL name=\"SPECIAL_WARP\"/>");
    EXPECT_STREQ(specials->GetCurrentSpecial(), "SPECIAL_WARP");
    StandardComponent* cancel = buttons->FindChild("CANCEL", nullptr);
    ASSERT_NE(cancel, nullptr);
    // Its click renames it too, so the test sees the click.
    cancel->AddEvent("Click", new UIEvent(GetMessageId("UI_SET_NAME"), "CANCEL_CLICKED"));
    // From here on the warp pointer must not be used, since closing takes that button away; the
    // checks below look buttons up by name.
    Send(specials, "<MODE_SET_ACTIVE val=\"false\"/>");
    EXPECT_EQ(specials->GetQuickSpecial(), 0);
    EXPECT_EQ(buttons->FindChild("SPECIAL_WARP", nullptr), nullptr);
    EXPECT_NE(buttons->FindChild("CANCEL_CLICKED", nullptr), nullptr) << "clicked, and it stays";
    Send(specials, "<MODE_SET_ACTIVE val=\"true\"/>");
    specials->Update(0.03f);
    EXPECT_NE(buttons->FindChild("SPECIAL_WARP", nullptr), nullptr) << "made again on the next update";
}

TEST_F(InterfaceModesSkirmish, ACloakingCraftsCloakButtonBecomesTheDecloakButtonInOneUpdate) {
    auto* specials = dynamic_cast<SpecialsControlMode*>(FindUIMode("SpecialsControl"));
    ASSERT_NE(specials, nullptr);
    Craft* scout = Made("skarn_scout.odf");
    ASSERT_NE(scout, nullptr);
    ASSERT_NO_FATAL_FAILURE(Focus(scout));
    specials->Update(0.03f);
    StandardContainer* buttons = specials->GetButtons();
    ASSERT_NE(buttons, nullptr);
    // The button has to be there first, or its absence after the cloak would prove nothing.
    ASSERT_NE(buttons->FindChild("SPECIAL_CLOAK", nullptr), nullptr);
    // The craft cloaking, as its device reports it.
    CloakingDevice* device = scout->m_cloakingDevice;
    // With the device detached, IsCloaking answers from the state set by hand. The pointer is kept
    // in a local and must be put back, or the scout would lose its device.
    scout->m_cloakingDevice = nullptr;
    scout->m_cloakState = 1;
    ASSERT_TRUE(scout->IsCloaking());
    // A single update has to do both, take the old button away and make the new one; a frame with
    // neither or with both would fail.
    specials->Update(0.03f);
    EXPECT_EQ(buttons->FindChild("SPECIAL_CLOAK", nullptr), nullptr);
    EXPECT_NE(buttons->FindChild("SPECIAL_DECLOAK", nullptr), nullptr);
    scout->m_cloakState = 0;
    scout->m_cloakingDevice = device;
    specials->Update(0.03f);
    EXPECT_NE(buttons->FindChild("SPECIAL_CLOAK", nullptr), nullptr);
    EXPECT_EQ(buttons->FindChild("SPECIAL_DECLOAK", nullptr), nullptr);
}

TEST_F(InterfaceModesSkirmish, TheTargetActionsFollowTheHighlightAndAttackWritesOneAttackOrder) {
    UIMode* root = GetMainOverview()->GetRootMode();
    ASSERT_NE(root, nullptr);
    auto* menu = dynamic_cast<StandardContainer*>(root->FindChild("TargetActions", nullptr));
    ASSERT_NE(menu, nullptr);
    StandardComponent* attack = menu->FindChild("Attack", nullptr);
    StandardComponent* orbit = menu->FindChild("Orbit", nullptr);
    StandardComponent* go = menu->FindChild("GoTo", nullptr);
    ASSERT_TRUE(attack && orbit && go);
    Planet* planet = nullptr;
    // Planets stand in the craft list too; the first one found is kept.
    for (Craft* c : Craft::GetCraftList())
        if (!planet && c->IsPlanet()) planet = dynamic_cast<Planet*>(c);
    ASSERT_NE(planet, nullptr);
    Craft* enemy = m_theirs[0];
    ASSERT_NO_FATAL_FAILURE(Focus(m_mine[0]));
    // Focus and selection stay the same through the cases, so only the highlight can change what
    // the menu shows.
    GetMainOverview()->Select(m_mine[0], 0, true, true);
    // Each kind of object leaves one of the three actions visible, while an empty highlight leaves
    // all three, so null must not be treated as an object that allows nothing.
    struct Case {
        const char* name;
        GameObject* highlight;
        bool attack, orbit, go;
    } cases[] = {
        {"an enemy craft", enemy, true, false, false},
        {"a planet", planet, false, true, false},
        {"a craft of my own", m_mine[0], false, false, true},
        {"nothing highlighted", nullptr, true, true, true},
    };
    for (const Case& c : cases) {
        SetTargetHighlightObject(c.highlight);
        Send(menu, "<UI_ACTIVATE/>");
        EXPECT_EQ(attack->IsVisible(), c.attack) << c.name;
        EXPECT_EQ(orbit->IsVisible(), c.orbit) << c.name;
        EXPECT_EQ(go->IsVisible(), c.go) << c.name;
    }
    // The last case left nothing highlighted, so the enemy is highlighted and the menu activated
    // again. Restart follows, so that the buffer holds only what the click writes.
    SetTargetHighlightObject(enemy);
    Send(menu, "<UI_ACTIVATE/>");
    Restart();
    attack->FireEvent("Click", nullptr);
    const RoundOrders orders = ReadRoundOrders(m_round);
    int attacks = 0;
    // One order type carries many commands, so the attack is picked out by its command; its target
    // is compared by handle, as the order holds no pointer.
    for (const auto* o : RoundOrdersOf<NetOrderObjectsCommand>(NETORDER_OBJECTSCOMMAND, orders))
        if (o->GetCommand().what == CMD_ATTACK) {
            ++attacks;
            EXPECT_EQ(o->GetCommand().who, enemy->GetHandle());
        }
    // The count catches what the loop cannot: with no attack order the target check would never
    // run, and a doubled order would pass it twice.
    EXPECT_EQ(attacks, 1);
}

}  // namespace
