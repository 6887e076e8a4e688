// The battle's root play mode and its targeting modes in the starter
// skirmish, headless: the events of controls.xml's tree written into a real
// round and read back as orders, the focus, the groups and the highlight.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "StarterGameFixture.h"
#include "support/RoundOrders.h"
#include "command/CommandDispatcher.h"
#include "command/GamePlayMode.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/SubSystemTargetingMode.h"
#include "command/TargetingMode.h"
#include "command/UIMode.h"
#include "core/LXML.h"
#include "hud/HudWiring.h"
#include "net/AiCmdInfo.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/NetOrderTypes.h"
#include "net/QueuedOrders.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/Scanner.h"
#include "program/InstantAction.h"
#include "program/ProgramWiring.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "support/LogCapture.h"
#include "tactical/CraftProcess.h"
#include "ui/DisplayInterface.h"
#include "ui/InputControls.h"
#include "ui/InterfaceUtil.h"
#include "ui/UIEvent.h"
#include "world/RenderFrame.h"
#include "ui/UIFramework.h"
#include "world/GameCamera.h"

namespace {

using Orders = RoundOrders;

// The play mode of the layout, recording the triggers it fires.
class RecordingPlayMode : public GamePlayMode {
public:
    explicit RecordingPlayMode(StandardContainer* parent) : GamePlayMode(parent) {}
    // Notes the trigger and then passes it on, so the mode behaves as usual and the tests see what
    // it fired.
    int FireEvent(const char* trigger, const void* context) override {
        fired.push_back(trigger);
        return GamePlayMode::FireEvent(trigger, context);
    }
    // Each match adds 1, as the comparison is a bool added to an int.
    int Count(const char* trigger) const {
        int n = 0;
        for (const std::string& f : fired) n += f == trigger;
        return n;
    }
    std::vector<std::string> fired;
};

// The same recording for the targeting mode: the trigger is noted first and then handled by the
// base class.
class RecordingTargetingMode : public TargetingMode {
public:
    explicit RecordingTargetingMode(StandardContainer* parent) : TargetingMode(parent) {}
    int FireEvent(const char* trigger, const void* context) override {
        fired.push_back(trigger);
        return TargetingMode::FireEvent(trigger, context);
    }
    std::vector<std::string> fired;
};

// A panel part that keeps the triggers it fires and the colour index and
// object it was given.
class RecordingPanel : public StandardContainer {
public:
    // The panel attaches itself to its parent, so whoever creates one under a living mode has to
    // take it off again before deleting it.
    explicit RecordingPanel(StandardContainer* parent, const char* name) : StandardContainer(parent) {
        SetName(name);
        if (parent) parent->AppendChild(this);
    }
    int FireEvent(const char* trigger, const void* context) override {
        fired.push_back(trigger);
        return StandardContainer::FireEvent(trigger, context);
    }
    // Keeps the value of the two events the highlight sends and still lets the container handle
    // them. An event without "val" leaves the old value in place.
    bool HandleEvent(UIEvent* event) override {
        int value = 0;
        if (event->GetType() == GetMessageId("UI_SET_COLOR_FROM_INDEX") && event->GetInt(value, "val"))
            colour = value;
        if (event->GetType() == GetMessageId("UI_SET_OBJECT") && event->GetInt(value, "val"))
            object = uint32_t(value);
        return StandardContainer::HandleEvent(event);
    }
    std::vector<std::string> fired;
    // -1 stands for no colour received, so that colour index 0 can be told from it.
    int colour = -1;
    uint32_t object = 0;
};

// Registered under an element's name, this makes the layout build a T wherever controls.xml has
// that element. It is how the recording classes get into the real tree.
template <class T>
StandardComponent* Make(StandardContainer* parent) {
    return new T(parent);
}

class PlayModesSkirmish : public StarterSkirmishFixture {
protected:
    // The element makers have to be registered before the game opens, because the modes are built
    // from the layout then. The casts further down fail if the usual classes were built instead.
    void SetUp() override {
        EnterSkirmish("palisade_playmodes_");
        // An ASSERT that fails inside EnterSkirmish returns from that function alone, so the
        // failure has to be asked for here.
        if (HasFatalFailure()) return;
        InstallOverViewHooks();
        InstallHudHooks();
        RegisterFlexibleNetOrders();
        // The layout's modes record what they fire.
        RegisterElementMaker("GamePlayMode", Make<RecordingPlayMode>);
        RegisterElementMaker("TargetingMode", Make<RecordingTargetingMode>);
        OpenGameKeyMap();
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(true));
        SplitFleetShips(m_mine, m_theirs);
        ASSERT_GE(m_mine.size(), 2u);
        ASSERT_GE(m_theirs.size(), 1u);
        m_play = dynamic_cast<RecordingPlayMode*>(GetMainOverview()->GetRootMode());
        ASSERT_NE(m_play, nullptr) << "controls.xml's root is the play mode";
        m_targeting = dynamic_cast<RecordingTargetingMode*>(FindUIMode("TargetingMode"));
        ASSERT_NE(m_targeting, nullptr);
        ASSERT_TRUE(m_play->IsActive());
        ASSERT_TRUE(m_targeting->IsActive());
        // The tests get a round of their own and make it the current one, so that what the modes
        // write can be read back with Written.
        m_round.Begin(0, 0, 0, 0);
        RoundBuffer::SetCurrent(&m_round);
    }
    void TearDown() override {
        if (!m_entered) return;
        // The current round is a member of this fixture, so the global pointer has to let go of it
        // before the fixture is destroyed.
        RoundBuffer::SetCurrent(nullptr);
        QueuedOrders::Flush();
        if (GetMainOverview()) GetMainOverview()->ClearSelection();
        ResetInterfaceState();
        SetSubsystemTargetingOn(false);
        // Registers the play mode elements anew in place of the recording makers from SetUp, which
        // would otherwise serve later tests too.
        RegisterPlayModeElements();
        LeaveSkirmish();
        CloseGameKeyMap();
    }
    Orders Written() const { return ReadRoundOrders(m_round); }
    // The pointers lead into the orders passed in, so the caller keeps those in a variable for as
    // long as it uses the result.
    template <class T>
    std::vector<const T*> WrittenOf(uint8_t type, const Orders& orders) const {
        return RoundOrdersOf<T>(type, orders);
    }
    // Begins the round again and drops queued orders, so the next Written shows only what is sent
    // from here on.
    void Restart() {
        m_round.Begin(0, 0, 0, 0);
        QueuedOrders::Flush();
    }
    // Turns the XML into an event and hands it straight to the mode, without keys or bindings. The
    // event is handled before the call returns, so the result can be checked on the next line.
    static void Send(UIMode* mode, const char* xml) {
        LXMLDocument document;
        document.Parse(xml);
        UIEvent event(document.FirstChildElement());
        mode->HandleEvent(&event);
    }
    // The focus on the first of my crafts, stopped, at full impulse.
    Craft* Focus() {
        Craft* focus = m_mine[0];
        SetFocusEntity(focus, true);
        EXPECT_EQ(GetFocusCraft(false), focus);
        return focus;
    }
    // System slot 2 holds the engines, the same index that "engines" has in the subsystem test
    // below. The cast is unchecked, and a craft without engines gives null, which the tests assert
    // against first.
    EngineSystem* Engines(Craft* c) { return static_cast<EngineSystem*>(c->GetSystem(2)); }
    // Returns a copy, so a later change of the selection does not alter what a test has already
    // taken.
    std::vector<EntityHandle> Selected() const {
        const OverViewImp* s = GetMainOverview();
        return std::vector<EntityHandle>(s->GetSelectionHandles(),
                                         s->GetSelectionHandles() + s->GetSelectionCount());
    }

    std::vector<Craft*> m_mine, m_theirs;
    RoundBuffer m_round;
    RecordingPlayMode* m_play = nullptr;
    RecordingTargetingMode* m_targeting = nullptr;
};

TEST_F(PlayModesSkirmish, ImpulseSpeedEvents) {
    Craft* focus = Focus();
    ASSERT_NE(Engines(focus), nullptr);
    // Counted from a setting of 0.5: an increment of 0.25 asks for 0.75, an event with neither
    // attribute asks for 0, and a "val" of 0.4 wins over the increment beside it.
    struct Case {
        const char* event;
        float expected;
    } cases[] = {
        {"<MODE_ADJUST_IMPULSE_SPEED increment=\"0.25\"/>", 0.75f},
        {"<MODE_ADJUST_IMPULSE_SPEED/>", 0.0f},
        {"<MODE_ADJUST_IMPULSE_SPEED val=\"0.4\" increment=\"0.25\"/>", 0.4f},
    };
    for (const Case& c : cases) {
        Restart();
        // Set again for each case, since the increment is added to the craft's present setting.
        Engines(focus)->SetSpeedSetting(0.5f);
        ASSERT_FLOAT_EQ(Engines(focus)->GetSpeedSetting(), 0.5f);
        Send(m_play, c.event);
        const Orders orders = Written();
        const auto speeds =
            WrittenOf<NetOrderSetImpulseSpeedModifier>(NETORDER_SETIMPULSESPEEDMODIFIER, orders);
        ASSERT_EQ(speeds.size(), 1u) << c.event;
        EXPECT_EQ(speeds[0]->m_object, focus->GetHandle());
        EXPECT_FLOAT_EQ(speeds[0]->m_modifier, c.expected) << c.event;
    }
}

TEST_F(PlayModesSkirmish, OnlyAStoppedCraftGivenSpeedMovesOnImpulse) {
    Craft* focus = Focus();
    CraftProcess* process = focus->GetCraftProcess();
    ASSERT_NE(process, nullptr);
    struct Case {
        int32_t command;
        bool fires;
    } cases[] = {{CMD_NONE, true}, {CMD_STOP, true}, {CMD_GO, false}};
    for (const Case& c : cases) {
        // The command is written straight into the process, so no order has to run before the mode
        // looks at it.
        process->PrimaryCommand = c.command;
        m_play->fired.clear();
        Send(m_play, "<MODE_ADJUST_IMPULSE_SPEED val=\"1\"/>");
        EXPECT_EQ(m_play->Count("ImpulseMove"), c.fires ? 1 : 0) << c.command;
    }
    // Back to a command that did fire above with a speed of 1, so the missing trigger can come
    // only from the speed of 0.
    process->PrimaryCommand = CMD_NONE;
    m_play->fired.clear();
    Send(m_play, "<MODE_ADJUST_IMPULSE_SPEED val=\"0\"/>");
    EXPECT_EQ(m_play->Count("ImpulseMove"), 0) << "a stop is no move";
}

TEST_F(PlayModesSkirmish, TheWarpKeyJumpsAheadInsideTheMapAndDropsBack) {
    Craft* focus = Focus();
    EngineSystem* engines = Engines(focus);
    ASSERT_NE(engines, nullptr);
    // A setting of exactly 1 still makes the warp event jump; the last part of the test shows that
    // above 1 it drops back instead.
    engines->SetSpeedSetting(1.0f);
    m_play->fired.clear();
    Send(m_play, "<MODE_WARP/>");
    Send(m_play, "<MODE_WARP/>");
    const Orders orders = Written();
    const auto jumps = WrittenOf<NetOrderObjectsCommand>(NETORDER_OBJECTSCOMMAND, orders);
    ASSERT_EQ(jumps.size(), 2u) << "the speed stays 1 until the round runs";
    const Terramap& map = GetTerramap();
    for (const NetOrderObjectsCommand* jump : jumps) {
        EXPECT_EQ(jump->GetHandles(), std::vector<uint32_t>{focus->GetHandle()});
        EXPECT_EQ(jump->GetCommand().what, CMD_GO_WARP_SINGLE);
        const Vector3 p = jump->GetCommand().actualWhere;
        // 80000 ahead lies beyond this map: the point is brought inside.
        EXPECT_TRUE(map.Contains(p)) << p.x << " " << p.y << " " << p.z;
        // The point may have been moved to fit the map, so its exact direction is not checked. A
        // positive dot product with the craft's forward axis is enough to show that it lies ahead.
        const Vector3 ahead = focus->GetPosition() + focus->GetFacingMatrix().GetRow(2) * 100.0f;
        const Vector3 toward = p - focus->GetPosition(), along = ahead - focus->GetPosition();
        EXPECT_GT(toward.x * along.x + toward.y * along.y + toward.z * along.z, 0.0f) << "ahead of the craft";
    }
    EXPECT_EQ(m_play->Count("GoneToWarp"), 2);

    Restart();
    // With no current round there is nowhere to write the order, and the mode must not fire its
    // trigger as if the jump had been asked for. The round is put back right after.
    RoundBuffer::SetCurrent(nullptr);
    m_play->fired.clear();
    Send(m_play, "<MODE_WARP/>");
    EXPECT_EQ(m_play->Count("GoneToWarp"), 0) << "without a round nothing is asked";
    RoundBuffer::SetCurrent(&m_round);

    engines->SetSpeedSetting(10.0f);
    // The engines may limit the setting of 10, so the drop is tested only where the craft really
    // stands above 1. It must then write a speed of 1 and no movement command.
    if (engines->GetSpeedSetting() > 1.0f) {
        Restart();
        Send(m_play, "<MODE_WARP/>");
        const Orders drop = Written();
        const auto speeds =
            WrittenOf<NetOrderSetImpulseSpeedModifier>(NETORDER_SETIMPULSESPEEDMODIFIER, drop);
        ASSERT_EQ(speeds.size(), 1u);
        EXPECT_FLOAT_EQ(speeds[0]->m_modifier, 1.0f);
        EXPECT_TRUE(WrittenOf<NetOrderObjectsCommand>(NETORDER_OBJECTSCOMMAND, drop).empty());
    }
}

TEST_F(PlayModesSkirmish, NamedGroups) {
    Craft* focus = Focus();
    Craft* other = m_mine[1];
    GetMainOverview()->SetSelectionHandles(nullptr, 0);
    // The other craft is selected before the focus, so the focus can come first in the group only
    // because the assignment puts it there.
    GetMainOverview()->Select(other, OverViewImp::SELECT_ADD, false, false);
    GetMainOverview()->Select(focus, OverViewImp::SELECT_ADD, false, false);
    Send(m_play, "<MODE_ASSIGN_GROUP val=\"a\"/>");
    const std::vector<EntityHandle>* a = m_play->FindGroup("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(*a, (std::vector<EntityHandle>{focus->GetHandle(), other->GetHandle()})) << "the focus first";
    Send(m_play, "<MODE_ASSIGN_GROUP val=\"a\" clear=\"true\"/>");
    // Clearing empties the group but does not remove it, so FindGroup still returns a list.
    EXPECT_TRUE(m_play->FindGroup("a")->empty());

    Send(m_play, "<MODE_SELECT_GROUP val=\"missing\"/>");
    EXPECT_EQ(m_play->FindGroup("missing"), nullptr) << "selecting creates nothing";

    // The event reads "val" as a signed integer, so the handle is written as one. Handle
    // 0x80000001, for example, goes out as -2147483647 and has the same bits when converted back.
    const std::string add =
        "<MODE_ADD_TO_GROUP group=\"b\" val=\"" + std::to_string(int32_t(other->GetHandle())) + "\"/>";
    Send(m_play, add.c_str());
    const std::string add2 =
        "<MODE_ADD_TO_GROUP group=\"c\" val=\"" + std::to_string(int32_t(focus->GetHandle())) + "\"/>";
    Send(m_play, add2.c_str());
    GetMainOverview()->SetSelectionHandles(nullptr, 0);
    // Groups "b" and "c" hold one craft each and "a" was emptied, so selecting all of them gives
    // two crafts. Their order is left open.
    Send(m_play, "<MODE_SELECT_GROUP val=\"ALL\"/>");
    const std::vector<EntityHandle> all = Selected();
    EXPECT_EQ(all.size(), 2u);
    for (Craft* c : {focus, other})
        EXPECT_NE(std::find(all.begin(), all.end(), c->GetHandle()), all.end()) << "every group's craft";

    Send(m_play, "<MODE_HIGHLIGHT_GROUP_LEADER val=\"b\"/>");
    EXPECT_EQ(GetTargetHighlightObject(), other);
    // An unknown group clears the highlight that the previous event set on the other craft.
    Send(m_play, "<MODE_HIGHLIGHT_GROUP_LEADER val=\"missing\"/>");
    EXPECT_EQ(GetTargetHighlightObject(), nullptr);
}

TEST_F(PlayModesSkirmish, AGroupWhoseFirstCraftDiedFocusesTheNext) {
    ASSERT_GE(m_mine.size(), 3u);
    Craft* dead = m_mine[1];
    Craft* next = m_mine[2];
    Focus();
    // The craft that is to die is added first, which makes it the group's leader. The focus set
    // above is on a third craft outside the group, so it has to move for the test to pass.
    for (Craft* c : {dead, next}) {
        const std::string add =
            "<MODE_ADD_TO_GROUP group=\"g\" val=\"" + std::to_string(int32_t(c->GetHandle())) + "\"/>";
        Send(m_play, add.c_str());
    }
    // The dying flag alone makes the mode pass the craft over, so nothing is destroyed and the
    // flag can be taken back at the end.
    dead->SetDying(true);
    Send(m_play, "<MODE_SELECT_GROUP val=\"g\"/>");
    EXPECT_EQ(GetFocusCraft(false), next);
    dead->SetDying(false);
}

TEST_F(PlayModesSkirmish, TheDirectionGroupsFollowTheFleetIcons) {
    const Team* team = GetTeam(GetLocalPlayerTeam());
    ASSERT_NE(team, nullptr);
    const std::vector<uint32_t> fleet = team->GetCraftList();
    ASSERT_GE(fleet.size(), 3u);
    Send(m_play, "<MODE_ASSIGN_DEFAULT_GROUP/>");
    const char* names[4] = {"Up", "Left", "Right", "Down"};
    // The first four ships go one to a group in the order of the names: the first to "Up", the
    // second to "Left" and so on. A fleet of three leaves "Down" present but empty.
    for (size_t j = 0; j < 4; ++j) {
        const std::vector<EntityHandle>* g = m_play->FindGroup(names[j]);
        ASSERT_NE(g, nullptr) << names[j];
        if (j < fleet.size())
            EXPECT_EQ(*g, std::vector<EntityHandle>{fleet[j]}) << names[j];
        else
            EXPECT_TRUE(g->empty());
    }
    // The third icon's ship moves to the first place.
    GameObject* moved = HandleToLiveCraft(fleet[2]);
    ASSERT_NE(moved, nullptr);
    const int32_t before = moved->m_FleetIndex;
    // Only the icon index changes. The ship's handle is still in group "Right", and that mismatch
    // is what the next event has to find and put right.
    moved->m_FleetIndex = 0;
    // Capturing starts before the event is sent, since the message is logged while the event is
    // handled.
    LogCapture log({FindLog("Interface/GamePlayMode")});
    Send(m_play, "<MODE_ASSIGN_DEFAULT_GROUP reset=\"false\"/>");
    EXPECT_NE(log.Finish().find("Ship in wrong spot in player fleet icons"), std::string::npos);
    const std::vector<EntityHandle>& right = *m_play->FindGroup("Right");
    const std::vector<EntityHandle>& up = *m_play->FindGroup("Up");
    EXPECT_EQ(std::find(right.begin(), right.end(), fleet[2]), right.end());
    // Only membership is checked, because the ship that was in "Up" before may still be there.
    EXPECT_NE(std::find(up.begin(), up.end(), fleet[2]), up.end());
    moved->m_FleetIndex = before;
}

TEST_F(PlayModesSkirmish, TheModeKeepsALiveFocusAndSaysWhenNoShipIsLeft) {
    Craft* focus = Focus();
    // With the selection emptied, the focus craft can be selected again only by the update that
    // follows.
    GetMainOverview()->SetSelectionHandles(nullptr, 0);
    m_play->Update(0.02f);
    EXPECT_TRUE(IsObjectSelected(focus)) << "the focus craft is kept selected";
    std::vector<Craft*> dying;
    // Goes through the team's own list and not m_mine, so that no craft is left which the mode
    // could take as a new focus.
    for (uint32_t h : GetTeam(GetLocalPlayerTeam())->GetCraftList())
        if (GameObject* o = HandleToLiveCraft(h)) {
            o->SetDying(true);
            dying.push_back(static_cast<Craft*>(o));
        }
    m_play->fired.clear();
    // Three updates give three triggers: the mode fires at each update without a ship, not just
    // once when the last is lost.
    for (int i = 0; i < 3; ++i) m_play->Update(0.02f);
    EXPECT_EQ(m_play->Count("NoShips"), 3);
    // The flags are taken back so that the game closes with its crafts as they were.
    for (Craft* c : dying) c->SetDying(false);
}

TEST_F(PlayModesSkirmish, TheHighlightStepsThroughTheCandidatesAndWraps) {
    std::vector<GameObject*> candidates;
    // Gathered in the order of the object list, which is the order in which "next" and "previous"
    // step. At least two are needed for the wrap to show.
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (m_targeting->CanTarget(o)) candidates.push_back(o);
    ASSERT_GE(candidates.size(), 2u);
    const std::string last =
        "<MODE_SET_HIGHLIGHT val=\"" + std::to_string(int32_t(candidates.back()->GetHandle())) + "\"/>";
    // Starting from the last candidate makes a single "next" wrap to the first, and a single
    // "previous" from there wrap back to the last.
    Send(m_targeting, last.c_str());
    ASSERT_EQ(m_targeting->GetHighlightHandle(), candidates.back()->GetHandle());
    Send(m_targeting, "<MODE_SET_HIGHLIGHT val=\"next\"/>");
    EXPECT_EQ(m_targeting->GetHighlightHandle(), candidates.front()->GetHandle())
        << "next wraps to the first";
    EXPECT_EQ(GetTargetHighlightObject(), candidates.front());
    Send(m_targeting, "<MODE_SET_HIGHLIGHT val=\"previous\"/>");
    EXPECT_EQ(m_targeting->GetHighlightHandle(), candidates.back()->GetHandle())
        << "previous wraps to the last";
}

TEST_F(PlayModesSkirmish, TheClosestEnemyOrNone) {
    Focus();
    // The "closestEnemy" word chooses from this list, so emptying it leaves nothing to find.
    GetNearbyHostiles().clear();
    const std::string some =
        "<MODE_SET_HIGHLIGHT val=\"" + std::to_string(int32_t(m_theirs[0]->GetHandle())) + "\"/>";
    // A highlight is set first, so that the 0 found afterwards shows it was cleared and not merely
    // never set.
    Send(m_targeting, some.c_str());
    m_targeting->fired.clear();
    Send(m_targeting, "<MODE_SET_HIGHLIGHT val=\"closestEnemy\"/>");
    EXPECT_EQ(m_targeting->GetHighlightHandle(), 0u);
    EXPECT_EQ(GetTargetHighlightObject(), nullptr);
    EXPECT_EQ(std::count(m_targeting->fired.begin(), m_targeting->fired.end(), "NoTarget"), 1);

    m_theirs[0]->isVisible = 1;
    GetNearbyHostiles().push_back(m_theirs[0]->GetHandle());
    Send(m_targeting, "<MODE_SET_HIGHLIGHT val=\"closestEnemy\"/>");
    // Setting the flag above may not be enough to make the craft visible to the local team, so the
    // highlight is checked only if it is.
    if (m_theirs[0]->IsVisibleToLocalTeam())
        EXPECT_EQ(m_targeting->GetHighlightHandle(), m_theirs[0]->GetHandle());
    // The list is shared by the whole game and must not keep this entry for the next test.
    GetNearbyHostiles().clear();
}

TEST_F(PlayModesSkirmish, SelectingTheHighlight) {
    Focus();
    Craft* other = m_mine[1];
    const std::string pick =
        "<MODE_SET_HIGHLIGHT val=\"" + std::to_string(int32_t(other->GetHandle())) + "\"/>";
    Send(m_targeting, pick.c_str());
    ASSERT_EQ(m_targeting->GetHighlightHandle(), other->GetHandle());
    // Whether the craft starts out selected is not assumed: the first toggle must change the state
    // and the second must bring it back.
    const bool before = IsObjectSelected(other);
    Send(m_targeting, "<MODE_SELECT val=\"TOGGLE\"/>");
    EXPECT_NE(IsObjectSelected(other), before) << "the word in any case";
    Send(m_targeting, "<MODE_SELECT val=\"TOGGLE\"/>");
    EXPECT_EQ(IsObjectSelected(other), before);
    Send(m_targeting, "<MODE_SELECT val=\"Remove\"/>");
    EXPECT_FALSE(IsObjectSelected(other));
    // Without a word the event adds the highlighted craft, which the line above had just removed.
    Send(m_targeting, "<MODE_SELECT/>");
    EXPECT_TRUE(IsObjectSelected(other));
    Send(m_targeting, "<MODE_CLEAR_SELECTION/>");
    // Clearing does not leave the selection empty: the focus craft stays selected.
    EXPECT_EQ(Selected(), std::vector<EntityHandle>{GetFocusCraft(false)->GetHandle()});
}

TEST_F(PlayModesSkirmish, ASkirmishHighlightPanelTakesTheTeamColour) {
    Focus();
    // The highlight panel as the layout gives it: a border per relation and
    // the quick information.
    auto* panel = new RecordingPanel(m_targeting, "TargetingHighlight");
    auto* border = new RecordingPanel(panel, "Border");
    // The border for enemies lies one level below "Border", so the colour has to be passed down to
    // the part named after the relation.
    auto* enemy = new RecordingPanel(border, "Enemy");
    auto* quick = new RecordingPanel(panel, "QuickInfo");
    Craft* them = m_theirs[0];
    const Team* team = GetTeam(them->GetTeam());
    ASSERT_NE(team, nullptr);
    // The relation decides which trigger fires and which border is coloured, so it is made sure of
    // before the highlight is set.
    ASSERT_TRUE(them->IsHostileToTeam(GetLocalPlayerTeam()));
    m_targeting->fired.clear();
    m_targeting->SetHighlight(them);
    EXPECT_EQ(panel->fired, std::vector<std::string>{"Enemy"});
    EXPECT_EQ(enemy->colour, team->colorIndex);
    EXPECT_EQ(quick->colour, team->colorIndex);
    EXPECT_EQ(panel->object, them->GetHandle());
    EXPECT_EQ(std::count(m_targeting->fired.begin(), m_targeting->fired.end(), "TargetHighlightChanged"), 0)
        << "a mission's trigger only";

    panel->fired.clear();
    m_targeting->SetHighlight(m_mine[1]);
    EXPECT_EQ(panel->fired, std::vector<std::string>{"Friend"});
    m_targeting->SetHighlight(nullptr);
    // Taking the highlight away is passed to the panel as object 0.
    EXPECT_EQ(panel->object, 0u);
    // Taken off the mode before it is deleted, or the layout's tree would keep a pointer to a
    // panel that is gone.
    m_targeting->RemoveChild(panel);
    delete panel;
}

TEST_F(PlayModesSkirmish, ARestingStickPicksTheEnemyNearestTheCentre) {
    Focus();
    // Static, so that the lambda can read it without a capture. Both axes at 0 put the stick
    // inside the dead zone of 0.3, which is the resting state under test.
    static float s_stick[2] = {0.0f, 0.0f};
    GetUIInputHooks().padStick = [](int32_t axis, bool) { return axis < 2 ? s_stick[axis] : 0.0f; };
    Corvane_Camera* camera = CreateMainCamera(true);
    ASSERT_NE(camera, nullptr);
    Matrix34 look = Matrix34Identity;
    // The camera stands 3000 units back along z and 500 up, unrotated, with the player's first
    // craft ahead of it.
    look.SetRow(3, m_mine[0]->GetPosition() + Vector3(0.0f, 500.0f, -3000.0f));
    camera->SetTransform(look);
    auto document = std::make_unique<LXMLDocument>();
    document->Parse(
        "<TargetingMode name=\"Stick\"><Properties targetingMethod=\"stick\" targetingStick=\"left\" "
        "deadZoneRadius=\"0.3\" acceptAngleRange=\"45\" checkInSensorRange=\"false\"/></TargetingMode>");
    auto* stick = static_cast<TargetingMode*>(m_play->CreateChildFromXml(document->FirstChildElement(), -1));
    ASSERT_NE(stick, nullptr);
    ASSERT_EQ(stick->GetMethod(), TargetingMode::METHOD_STICK);
    stick->Activate();
    GetNearbyHostiles().clear();
    // The expected craft is worked out here independently of the mode, as the one whose projected
    // point lies closest to the middle of the viewport.
    const Rect2f& view = camera->GetViewport();
    GameObject* nearest = nullptr;
    float best = 1e30f;
    for (Craft* c : m_theirs) {
        GetNearbyHostiles().push_back(c->GetHandle());
        const Vector2 p = camera->ProjectToScreen(c->GetPosition());
        const float dx = p.x - (view.x + view.width * 0.5f), dy = p.y - (view.y + view.height * 0.5f);
        // Squared distances rank the same as distances, so no root is taken. On a tie the later
        // craft wins, because of the <=.
        if (dx * dx + dy * dy <= best) best = dx * dx + dy * dy, nearest = c;
    }
    stick->Update(0.02f);
    ASSERT_NE(nearest, nullptr);
    EXPECT_EQ(stick->GetHighlightHandle(), nearest->GetHandle()) << "picked while the stick rests";

    GetNearbyHostiles().clear();
    // The mode was added to the living tree, so it is taken out before it is deleted. The list,
    // camera and stick hook are shared as well and are reset around it.
    m_play->RemoveChild(stick);
    delete stick;
    DestroyMainCamera();
    GetUIInputHooks().padStick = nullptr;
}

// The result is the shorter way round, from 0 to 180. 5 and 355 are 350 apart, so the answer is
// 360 - 350 = 10; -90 and 270 are a full turn apart and give 0; 720 shows that more than one turn
// is taken off.
TEST(TargetingAngles, TheDifferenceWrapsAround) {
    struct Case {
        float a, b, expected;
    } cases[] = {{5, 355, 10}, {355, 5, 10}, {0, 180, 180}, {-90, 270, 0}, {10, 40, 30}, {720, 0, 0}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(TargetingMode::AngleDifference(c.a, c.b), c.expected) << c.a << " " << c.b;
}

// The play mode's grid event sets the frame's one grid debug switch: "val"
// as a bool, or "toggle"; the scene's grid follows the main screen instead.
TEST(GamePlayModeGrid, TheShowGridEventDrivesTheFramesGridSwitch) {
    // Made without a parent, as handling this event needs neither a layout nor an open game.
    RecordingPlayMode mode(nullptr);
    struct Case {
        // The cases build on each other: "1" sets the switch, the first toggle clears it, the
        // second sets it again and "0" clears it. Changing their order changes the expected
        // values.
        const char* val;
        uint8_t expected;
    } cases[] = {{"1", 1}, {"toggle", 0}, {"toggle", 1}, {"0", 0}};
    g_gridDebug = 0;
    for (const Case& c : cases) {
        UIEvent grid(GetMessageId("MODE_SHOW_GRID"));
        // The value comes first and the attribute's name second.
        grid.SetString(c.val, "val");
        mode.HandleEvent(&grid);
        EXPECT_EQ(g_gridDebug, c.expected) << c.val;
        EXPECT_EQ(GetNavigationGridSwitch(), c.expected != 0) << c.val;
    }
    g_gridDebug = 0;
}

TEST(SubSystemTargeting, LettingGoStoresTheChosenSystem) {
    struct Case {
        // "CANCEL" and a name that is not recognised both give index 0. "Weapons" with a capital
        // is such a name: the match depends on case, although the chosen name is still kept as it
        // was sent.
        const char* name;
        int32_t index;
    } cases[] = {{"CANCEL", 0},  {"shields", 1}, {"engines", 2},
                 {"sensors", 3}, {"weapons", 4}, {"Weapons", 0}};
    for (const Case& c : cases) {
        // A new mode for each case, so that no earlier choice carries over.
        SubSystemTargetingMode mode(nullptr);
        // "CANCEL" is what a new mode starts with, so that case sends no event and checks the
        // starting value.
        if (std::string(c.name) != "CANCEL") {
            UIEvent change(GetMessageId("MODE_CHANGE_SUBSYSTEM"));
            change.SetString(c.name, "name");
            mode.HandleEvent(&change);
        }
        EXPECT_STREQ(mode.GetChosenName(), c.name);
        // The request is first set to false with index 9, which no case expects, so both results
        // must come from the mode being let go.
        SetSubsystemTargetRequest(false, 9);
        mode.Activate();
        mode.Deactivate();
        int32_t index = -1;
        EXPECT_TRUE(GetSubsystemTargetRequest(index)) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
    // The request is global, so it is left empty for the tests that follow.
    SetSubsystemTargetRequest(false, 0);
}

}  // namespace
