// The game HUD's frame and the selection display over a small headless
// world: what the HUD's update and events change, and the selection
// effects, group boxes and tooltips the display derives from the game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../command/SelectionFixture.h"
#include "command/InterfaceState.h"
#include "command/ObjectTracker.h"
#include "hud/ChatDisplay.h"
#include "command/SubSystemTargetingMode.h"
#include "hud/GameHud.h"
#include "hud/HudWiring.h"
#include "object/GameObjectServices.h"
#include "hud/SelectionDisplay.h"
#include "object/Scanner.h"
#include "services/MsgRouter.h"
#include "ui/UIEvent.h"
#include "world/SelectionEffects.h"

namespace {

// Counts its updates.
class CountingChild : public StandardComponent {
public:
    explicit CountingChild(StandardContainer* parent) : StandardComponent(parent) {}
    // The count goes up before the base class runs, so it counts the calls that arrive, whatever
    // the base then does with them.
    void Update(float dt) override {
        ++updates;
        StandardComponent::Update(dt);
    }
    int updates = 0;
};

// Keeps the events that reach it.
class RecordingParent : public StandardContainer {
public:
    RecordingParent() : StandardContainer(nullptr) {}
    bool HandleEvent(UIEvent* event) override {
        // The type is kept before the base class handles the event, so it is recorded whether or
        // not the base reports it as handled. A null event is passed on unrecorded.
        if (event) received.push_back(event->GetType());
        return StandardContainer::HandleEvent(event);
    }
    std::vector<MessageId> received;
};

// The HUD hangs under m_parent, so an event it passes up ends in that parent's received list.
// m_child sits directly under the HUD, and its count shows whether an update got as far as the
// children.
class GameHudTest : public SelectionWorld {
protected:
    void SetUp() override {
        SelectionWorld::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check the
        // HUD would be built over a world that failed to set up.
        if (HasFatalFailure()) return;
        m_hud = new GameHud(&m_parent);
        m_parent.AppendChild(m_hud);
        m_child = new CountingChild(m_hud);
        m_child->SetName("warp");
        m_hud->AppendChild(m_child);
        // The skip switch and the targeting mode are shared by the whole program, so each test
        // begins by putting both at a known value.
        g_bSkipGameHudSimulate = 0;
        SetSubsystemTargetingOn(false);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion, so a test that stops while the switch is 1
        // does not leave later HUDs frozen.
        g_bSkipGameHudSimulate = 0;
        // The highlight target is dropped while the world still holds its objects, before the base
        // class takes that world down.
        SetTargetHighlightObject(nullptr);
        SelectionWorld::TearDown();
    }
    ObjectTracker* AddHighlight() {
        auto* tracker = new ObjectTracker(m_hud);
        // Nothing hands the tracker to the HUD: it is only appended as a child under this name,
        // and the tests expect the HUD to give it the target from there.
        tracker->SetName("TargetingHighlight");
        m_hud->AppendChild(tracker);
        return tracker;
    }
    RecordingParent m_parent;
    GameHud* m_hud = nullptr;
    CountingChild* m_child = nullptr;
};

TEST_F(GameHudTest, TheSkipSwitchFreezesEveryChild) {
    Craft* enemy = Ship(2);
    ASSERT_NE(enemy, nullptr);
    ObjectTracker* highlight = AddHighlight();
    SetTargetHighlightObject(enemy);
    g_bSkipGameHudSimulate = 1;
    m_hud->Update(0.1f);
    EXPECT_EQ(m_child->updates, 0);
    EXPECT_EQ(highlight->GetTrackedHandle(), 0u);
    g_bSkipGameHudSimulate = 0;
    // The same call with the switch off now moves both values, which shows that the zeroes above
    // came from the switch and not from a missing child or target.
    m_hud->Update(0.1f);
    EXPECT_EQ(m_child->updates, 1);
    EXPECT_EQ(highlight->GetTrackedHandle(), enemy->GetHandle());
}

TEST_F(GameHudTest, ALayoutWithoutTheHighlightUpdatesTheRest) {
    Craft* enemy = Ship(2);
    ASSERT_NE(enemy, nullptr);
    SetTargetHighlightObject(enemy);
    // A target is set but no tracker exists yet. The count of 2 shows that the missing tracker
    // does not cut the update of the other children short.
    m_hud->Update(0.1f);
    m_hud->Update(0.1f);
    EXPECT_EQ(m_child->updates, 2);
    // A highlight added later is found on the next update.
    ObjectTracker* highlight = AddHighlight();
    m_hud->Update(0.1f);
    EXPECT_EQ(highlight->GetTrackedHandle(), enemy->GetHandle());
}

TEST_F(GameHudTest, TheEnemyListSwitchTakesDataAndDefaultsToOn) {
    UIEvent off(MessageId("MODE_UPDATE_ENEMY_LIST"));
    off.SetBool(false, "data");
    EXPECT_TRUE(m_hud->HandleEvent(&off));
    EXPECT_FALSE(m_hud->IsUpdatingEnemyList());
    // This event carries no "data" at all. The list was switched off just before, so the true read
    // below must come from the default and cannot be left over.
    UIEvent bare(MessageId("MODE_UPDATE_ENEMY_LIST"));
    EXPECT_TRUE(m_hud->HandleEvent(&bare));
    EXPECT_TRUE(m_hud->IsUpdatingEnemyList());
    UIEvent reset(MessageId("MODE_GAMEHUD_RESET_PLAYER"));
    EXPECT_TRUE(m_hud->HandleEvent(&reset));
    EXPECT_TRUE(m_hud->IsResetPlayerPending());
}

TEST_F(GameHudTest, OnlyTheLocalTeamsRespawnAsksForTheDefaultGroups) {
    const MessageId assign("MODE_ASSIGN_DEFAULT_GROUP");
    struct Case {
        int32_t team;
        size_t asks;
    } cases[] = {{2, 0}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.team);
        // Cleared for each case, so that an ask from one team's respawn is not counted for the
        // next.
        m_parent.received.clear();
        int32_t payload = c.team;
        // The payload is a pointer to a local of this loop turn, and the parent's list is read
        // straight afterwards, so the test relies on the message being delivered inside Post.
        MsgRouter::GetInstance()->Post(MessageId("SHIP_RESPAWNED"), nullptr, &payload);
        size_t asks = 0;
        // Each comparison adds 0 or 1, so other events that reach the parent do not disturb the
        // count.
        for (const MessageId& id : m_parent.received) asks += id == assign;
        EXPECT_EQ(asks, c.asks);
    }
}

// Through the HUD's wiring: a ship with an icon that changes team asks for
// every icon anew, even when it is back on the local team before the
// HUD's next update; a ship without an icon asks for nothing.
TEST_F(GameHudTest, AFleetShipsChangeOfTeamAsksForEveryIconAnew) {
    GameObjectServices& services = GetGameObjectServices();
    // The services are shared by all tests, so the earlier hook is kept here and put back at the
    // end.
    const auto saved = services.teamChanged;
    InstallHudHooks();
    Craft* shown = Ship(1);
    Craft* unshown = Ship(1);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(unshown, nullptr);
    auto* layout = new StandardContainer(m_hud);
    layout->SetName("ShipIconsLayout");
    m_hud->AppendChild(layout);
    auto* icon = new StandardContainer(layout);
    // The ship's handle in decimal is the icon's name: a handle of 17 would give "17". This name
    // is all that ties the icon to its ship here.
    icon->SetName(std::to_string(shown->GetHandle()).c_str());
    layout->AppendChild(icon);
    struct Case {
        Craft* ship;
        bool rebuilt;
    } cases[] = {{unshown, false}, {shown, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rebuilt);
        m_hud->ClearResetPlayer();
        c.ship->LeaveTeam();
        c.ship->SetTeam(2);
        c.ship->LeaveTeam();
        c.ship->SetTeam(1);
        // No HUD update runs between the team changes and this check, and the ship ends on team 1
        // where it began. Comparing teams at the next update would therefore see no change; the
        // request has to be noted as the change happens.
        EXPECT_EQ(m_hud->IsResetPlayerPending(), c.rebuilt);
    }
    services.teamChanged = saved;
}

TEST_F(GameHudTest, TwoTogglesSayOnThenOff) {
    CreateChatDisplay();
    ASSERT_NE(GetChatDisplay(), nullptr);
    UIEvent toggle(MessageId("MODE_TOGGLE_SUBSYTEM_TARGETING"));
    m_hud->HandleEvent(&toggle);
    EXPECT_TRUE(IsSubsystemTargetingOn());
    m_hud->HandleEvent(&toggle);
    EXPECT_FALSE(IsSubsystemTargetingOn());
    const auto& lines = GetChatDisplay()->GetLines();
    // Fatal because the two lines are indexed next.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].text.find("ON"), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[1].text.find("OFF"), std::string::npos) << lines[1].text;
    EXPECT_FLOAT_EQ(lines[0].color.z, 0.0f);
    CloseChatDisplay();
}

TEST_F(GameHudTest, HighPriorityTargetsLeadTheEnemyList) {
    Craft* focus = Ship(1);
    Craft* enemies[4] = {Ship(2), Ship(2), Ship(2), Ship(2)};
    ASSERT_NE(focus, nullptr);
    // Without a focus craft the list stays empty.
    std::vector<uint32_t>& hostiles = GetNearbyHostiles();
    hostiles.clear();
    for (Craft* e : enemies) {
        ASSERT_NE(e, nullptr);
        hostiles.push_back(e->GetHandle());
    }
    m_hud->BuildEnemyTargetList();
    EXPECT_TRUE(m_hud->GetEnemyTargets().empty());
    SetFocusEntity(focus, false);
    // Without a focus craft the list would be empty, as just shown, so this stops the test before
    // a later mismatch could be blamed on the ordering.
    ASSERT_EQ(GetFocusCraft(false), focus);
    ClearHighPriorityTargets();
    MarkHighPriorityTarget(enemies[1]->GetHandle());
    MarkHighPriorityTarget(enemies[2]->GetHandle());
    // The dying ship stands first among the hostiles, yet it must not take a place in the list.
    enemies[0]->SetDying(true);
    const int length = HUD_NUM_ENEMY_TARGETS_TO_DISPLAY;
    // The length is a global, so it is changed for one build only and restored before anything is
    // checked.
    HUD_NUM_ENEMY_TARGETS_TO_DISPLAY = 2;
    m_hud->BuildEnemyTargetList();
    HUD_NUM_ENEMY_TARGETS_TO_DISPLAY = length;
    // Ships 1 and 2 were marked in that order and are expected in reverse. They fill both places,
    // so ship 3, alive but unmarked, is left out.
    const std::vector<EntityHandle> expected = {enemies[2]->GetHandle(), enemies[1]->GetHandle()};
    EXPECT_EQ(m_hud->GetEnemyTargets(), expected);
    ClearHighPriorityTargets();
    hostiles.clear();
    ResetInterfaceState();
}

class SelectionDisplayTest : public SelectionWorld {
protected:
    void TearDown() override {
        // The display is unloaded while the world still stands.
        m_display.Unload();
        SelectionWorld::TearDown();
    }
    uint32_t Flags(EntityHandle handle) {
        const SelectionEffectRecord* r = FindSelectionEffectRecord(handle);
        // A handle without a record reads as 0, so a check for a cleared bit passes both when the
        // bit is gone and when the whole record is.
        return r ? r->flags : 0;
    }
    SelectionDisplay m_display;
};

TEST_F(SelectionDisplayTest, MarkedHandlesGetFlagOneAndLoseItUnmarkedOrUnseen) {
    Craft* ships[3] = {Ship(1), Ship(1), Ship(1)};
    for (Craft* s : ships) {
        ASSERT_NE(s, nullptr);
        m_transport.MarkObject(s->GetHandle());
    }
    m_display.UpdateChildren();
    for (Craft* s : ships)
        EXPECT_EQ(Flags(s->GetHandle()) & SELECTION_EFFECT_SELECTED, SELECTION_EFFECT_SELECTED);
    // Ship 0 loses its mark but stays visible, ship 1 keeps its mark but is hidden, and ship 2 is
    // left alone to show that the update does not clear everything.
    m_transport.UnmarkObject(ships[0]->GetHandle());
    ships[1]->isVisible = 0;
    m_display.UpdateChildren();
    EXPECT_EQ(Flags(ships[0]->GetHandle()) & SELECTION_EFFECT_SELECTED, 0u);
    EXPECT_EQ(Flags(ships[1]->GetHandle()) & SELECTION_EFFECT_SELECTED, 0u);
    EXPECT_EQ(Flags(ships[2]->GetHandle()) & SELECTION_EFFECT_SELECTED, SELECTION_EFFECT_SELECTED);
    // The hidden ship leaves the mirror too, although nothing here removed its mark from the
    // transport.
    EXPECT_EQ(m_display.GetMarkedMirror().size(), 1u);
}

TEST_F(SelectionDisplayTest, GroupBoxesGoToGroupedSelectedShipsAndTheCursorsStarbase) {
    Craft* ship = Ship(1);
    Craft* base = Ship(1, Vector3Zero, "base.odf");
    ASSERT_NE(ship, nullptr);
    ASSERT_NE(base, nullptr);
    struct Case {
        Craft* object;
        bool selected;
        int32_t group;
        bool underCursor;
        bool box;
    } cases[] = {
        {ship, true, 3, false, true}, {ship, true, -1, false, false}, {ship, false, 3, false, false},
        {ship, false, 3, true, true}, {base, true, 2, false, false},  {base, true, 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.object == base ? "base" : "ship") << " group " << c.group);
        c.object->isSelected = c.selected ? 1 : 0;
        c.object->selectGroup = c.group;
        // The second argument is the object under the cursor, either this object or none. A ship
        // in group 3 gets its box when selected or under the cursor, and group -1 gives none to a
        // selected ship. A selected base in group 2 gets one only under the cursor.
        EXPECT_EQ(SelectionDisplay::WantsGroupBox(*c.object, c.underCursor ? c.object : nullptr), c.box);
    }
}

TEST_F(SelectionDisplayTest, TheFadeRectangleFliesFromTheLastHoveredBox) {
    g_hoverSourceRect = Rect2f(0.0f, 0.0f, 10.0f, 10.0f);
    SelectionEffectRecord record;
    record.rect = Rect2f(100.0f, 50.0f, 30.0f, 20.0f);
    // The timer holds the time left: its full value gives the source box, and 0 gives the record's
    // own rectangle.
    record.hoverTimer = SelectionDisplay::kHoverFlyIn;
    const Rect2f start = SelectionDisplay::GetSelectionFadeRect(record);
    EXPECT_FLOAT_EQ(start.x, 0.0f);
    EXPECT_FLOAT_EQ(start.width, 10.0f);
    record.hoverTimer = 0.1f;
    const Rect2f half = SelectionDisplay::GetSelectionFadeRect(record);
    // Half way, x lies between 0 and 100 at 50, and the height between 10 and 20 at 15.
    EXPECT_FLOAT_EQ(half.x, 50.0f);
    EXPECT_FLOAT_EQ(half.height, 15.0f);
    record.hoverTimer = 0.0f;
    EXPECT_FLOAT_EQ(SelectionDisplay::GetSelectionFadeRect(record).y, 50.0f);
}

class CruiserTooltipTest : public SelectionDisplayTest {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        // The base fixture's files are kept and the cruiser is added to them.
        auto files = SelectionDisplayTest::ExtraFiles();
        files.push_back({"odf/ships/cruiser.odf", "classLabel = \"craft\"\nshipClass = \"cruiser\"\n"});
        return files;
    }
};

TEST_F(CruiserTooltipTest, AnUnnamedCruisersShortTooltipIsItsLabelAndShipType) {
    Craft* cruiser = Ship(1, Vector3Zero, "cruiser.odf");
    ASSERT_NE(cruiser, nullptr);
    // With an empty craft name the tooltip has to start with the label set on the next line.
    cruiser->SetCraftName("");
    cruiser->SetName("cruiser_7");
    const std::string expected = std::string("cruiser_7 GUI_CP_CLASS_SEPARATE GUI_SD_SHIP_TYPE: ") +
                                 cruiser->GetCraftClass().GetShipClassName();
    EXPECT_EQ(SelectionDisplay::ShortTooltipOf(cruiser), expected);
    // A name with a format's marks is text.
    cruiser->SetCraftName("%s%n");
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // With a craft name set, the label moves behind the separator.
    EXPECT_EQ(SelectionDisplay::ShortTooltipOf(cruiser).rfind("%s%n GUI_CP_CLASS_SEPARATE cruiser_7", 0), 0u);
    EXPECT_TRUE(SelectionDisplay::ShortTooltipOf(nullptr).empty());
}

}  // namespace
