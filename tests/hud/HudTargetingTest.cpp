// The HUD's combat items over a small headless world: the subsystem
// lock-on's states and clocks, the enemy list's slots, the enemy list's
// length cap, and the repair icons' looks, level
// texts and tooltips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../command/SelectionFixture.h"
#include "command/InterfaceState.h"
#include "command/ObjectTracker.h"
#include "command/SubSystemTargetingMode.h"
#include "hud/GameHud.h"
#include "hud/RepairIcon.h"
#include "object/Scanner.h"
#include "object/ShipSystem.h"
#include "ui/UIEvent.h"

namespace {

// --- the lock-on ---

class LockOnTest : public ::testing::Test {
protected:
    // The request and the display pair are globals, not fixture members, so each test starts by
    // clearing them. A system index runs from 0 to 4, as in the five marks, which leaves 5 to
    // stand for no system.
    void SetUp() override {
        SetSubsystemTargetRequest(false, 5);
        SetDisplayPair(0, 5);
    }
    // The same reset afterwards keeps a lock from one test out of whichever test runs next.
    void TearDown() override { SetUp(); }
    // One frame; the aim marks shields and engines and counts its calls.
    bool Frame(bool conditions, float dt, EntityHandle target, bool enabled = true) {
        // The timers go in and come back changed, so one call is one frame of a running clock. The
        // lambda runs only when the step wants the systems marked anew, which makes m_aims a count
        // of those checks. Weapons and sensors are never among its marks.
        return StepSubsystemLockOn(
            m_timers, conditions, enabled, dt, target,
            [this](int32_t marks[5]) {
                ++m_aims;
                marks[SYSTEM_SHIELDS] = marks[SYSTEM_ENGINES] = 1;
            },
            m_marks);
    }
    // Folds flag and index into one number: -1 is no request at all, while 0 is a live request for
    // the hull. Tests must keep the two apart.
    int32_t Request() const {
        int32_t index = 5;
        return GetSubsystemTargetRequest(index) ? index : -1;
    }
    SubsystemLockOnTimers m_timers;
    int32_t m_marks[5] = {};
    int m_aims = 0;
};

// Walks one lock through its life: aiming, held without a check up to the timer, checked and kept,
// then checked and dropped.
TEST_F(LockOnTest, ALockIsCheckedOnlyPastItsTimerAndHeldWhileItsSystemStaysMarked) {
    EXPECT_TRUE(Frame(true, 0.1f, 7)) << "off: the HUD aims";
    EXPECT_EQ(Request(), 0);
    SetSubsystemTargetRequest(true, SYSTEM_ENGINES);  // the mode's choice
    // The aiming frame above already counted one call; from here the count covers the lock alone.
    m_aims = 0;
    for (int i = 0; i < 40; ++i) Frame(true, 0.1f, 7);
    EXPECT_NEAR(m_timers.lock, 4.0f, 1e-4f);
    // Forty additions of 0.1f need not give exactly 4.0, hence the near comparison above. A sum
    // over the timer is pulled back to it, so that the 0.01 s frame below is the one that crosses.
    if (m_timers.lock > cfg_lockOnTimer) m_timers.lock = cfg_lockOnTimer;  // 4.0 exactly
    EXPECT_EQ(m_aims, 0) << "held 4.0 s: not yet past the timer";
    EXPECT_EQ(m_marks[SYSTEM_ENGINES], 1);
    Frame(true, 0.01f, 7);
    EXPECT_EQ(m_aims, 1) << "at 4.01 s the systems are marked again";
    EXPECT_EQ(Request(), SYSTEM_ENGINES) << "engines stay among them: locked";
    EXPECT_EQ(m_marks[SYSTEM_ENGINES], 1);
    // The lambda has just set shields and engines together, so a zero here shows that the step
    // itself clears all but the locked system.
    EXPECT_EQ(m_marks[SYSTEM_SHIELDS], 0) << "only the locked system stays marked";
    // Weapons never among the marked: the lock is dropped.
    SetSubsystemTargetRequest(true, SYSTEM_WEAPONS);
    // A single 0.01 s frame must be enough to drop the new request; no second wait of 4 s is
    // granted to it.
    Frame(true, 0.01f, 7);
    EXPECT_EQ(Request(), -1);
    // A dropped lock leaves the pair empty, so there is nothing to restore. Lost conditions, in
    // the next test, keep target and system there instead.
    EXPECT_EQ(GetDisplayPairPointer(), 0u);
    EXPECT_EQ(GetDisplayPairValue(), 5);
}

// Handle 7 is A and handle 9 is B. Each case locks on A, loses the conditions, spends some time
// aiming at B and then returns to A.
TEST_F(LockOnTest, LostConditionsRestoreOnTheSameTargetUnlessAnotherWasAimedAtLongEnough) {
    const struct {
        const char* name;
        float secondsOnB;
        // Sensors means the old lock came back; 0 means the HUD is aiming again. The check at the
        // end of the loop relies on SYSTEM_SENSORS not being 0.
        int32_t after;  // the request back on A
    } cases[] = {{"back at once, however long the loss", 0.0f, SYSTEM_SENSORS},
                 {"1.9 s on B: restored", 1.9f, SYSTEM_SENSORS},
                 {"2.0 s on B: aiming again", 2.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture object, so globals and timers are reset by hand; otherwise
        // time spent on B in one case would count in the next.
        SetUp();
        m_timers = SubsystemLockOnTimers();
        SetSubsystemTargetRequest(true, SYSTEM_SENSORS);
        // Gives the lock clock half a second, so that the zero expected after the restore is a
        // real restart.
        Frame(true, 0.5f, 7);
        // The request is withdrawn, but the display pair remembers what was locked and on whom:
        // target 7 and the sensors.
        Frame(false, 0.1f, 7);  // lost on A
        EXPECT_EQ(Request(), -1);
        EXPECT_EQ(GetDisplayPairPointer(), 7u);
        EXPECT_EQ(GetDisplayPairValue(), SYSTEM_SENSORS);
        // A hundred seconds, far over the 2 s limit, pass on A itself. The first two cases still
        // restore, so only time on another target counts against the old lock.
        for (int i = 0; i < 100; ++i) Frame(false, 1.0f, 7);  // the loss clock does not run
        // The small margin absorbs rounding in t, which would otherwise add a frame: 1.9 gives 19
        // frames, 2.0 gives 20 and 0.0 gives none.
        for (float t = 0.0f; t + 1e-4f < c.secondsOnB; t += 0.1f) Frame(true, 0.1f, 9);
        // Frames on B may leave a request of their own. Clearing it means the request read below
        // comes from the return frame alone.
        SetSubsystemTargetRequest(false, 5);
        // A dt of 0 adds nothing to the clocks, so 1.9 s on B is still 1.9 s when the choice is
        // made.
        const bool aimed = Frame(true, 0.0f, 7);
        EXPECT_EQ(Request(), c.after);
        EXPECT_EQ(aimed, c.after == 0);
        if (c.after) {
            EXPECT_EQ(m_marks[c.after], 1);
            EXPECT_EQ(m_timers.lock, 0.0f);
        }
    }
}

// The conditions hold and a shields lock stands, yet with the switch off the step replaces the
// request by 0 and never asks for marks.
TEST_F(LockOnTest, TheSwitchOffAsksForTheHull) {
    SetSubsystemTargetRequest(true, SYSTEM_SHIELDS);
    EXPECT_FALSE(Frame(true, 0.1f, 7, false));
    EXPECT_EQ(Request(), 0);
    EXPECT_EQ(m_aims, 0);
}

// --- the HUD over a small world ---

class HudTargetingWorld : public SelectionWorld {
protected:
    // Adds to the base world's files instead of replacing them. The repair icon tests need a craft
    // with a shields system, which armed.odf declares.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        auto files = SelectionWorld::ExtraFiles();
        files.push_back({"odf/ships/armed.odf",
                         "classLabel = \"craft\"\nhasHull = 1\nhasShields = 1\nhasEngines = 1\n"
                         "hasSensors = 1\n"});
        return files;
    }
    void SetUp() override {
        SelectionWorld::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the HUD would be built over a half-made world.
        if (HasFatalFailure()) return;
        m_hud = new GameHud(&m_root);
        m_root.AppendChild(m_hud);
    }
    void TearDown() override {
        // These lists are global and hold handles of this world's ships, so they are emptied
        // before the base class takes the world down.
        GetNearbyHostiles().clear();
        ClearHighPriorityTargets();
        ResetInterfaceState();
        SelectionWorld::TearDown();
    }
    // An enemy list of n slots, each with a highlight.
    StandardContainer* AddEnemyList(int n) {
        auto* list = new StandardContainer(m_hud);
        // The HUD is handed no pointer to the list; the name and the place below m_hud are all it
        // has to find it by.
        list->SetName("EnemyList");
        m_hud->AppendChild(list);
        for (int i = 0; i < n; ++i) {
            auto* slot = new StandardContainer(list);
            // A starting name only. UpdateEnemyList renames a filled slot to its object's handle,
            // which is what the tests read back.
            slot->SetName("slot");
            list->AppendChild(slot);
            auto* highlight = new StandardComponent(slot);
            highlight->SetName("Highlight");
            slot->AppendChild(highlight);
        }
        return list;
    }
    StandardContainer m_root{nullptr};
    GameHud* m_hud = nullptr;
};

// Six places for ten contacts. Enemy 4 is marked first and enemy 8 second, so 8 leads, then 4,
// then the unmarked ones in contact order: 0, 1, 2, 3. Enemies 5, 6, 7 and 9 fall off the end.
TEST_F(HudTargetingWorld, TenContactsGiveSixWithTheHighPriorityOnesFirstTheLaterInFront) {
    Craft* focus = Ship(1);
    ASSERT_NE(focus, nullptr);
    SetFocusEntity(focus, false);
    std::vector<Craft*> enemies;
    for (int i = 0; i < 10; ++i) enemies.push_back(Ship(2, Vector3(100.0f * float(i + 1), 0.0f, 0.0f)));
    for (Craft* e : enemies) {
        ASSERT_NE(e, nullptr);
        GetNearbyHostiles().push_back(e->GetHandle());
    }
    MarkHighPriorityTarget(enemies[4]->GetHandle());
    // Enemy 8 is ninth among the contacts, so it gets in only if priority is applied before the
    // list is cut to six.
    MarkHighPriorityTarget(enemies[8]->GetHandle());
    m_hud->BuildEnemyTargetList();
    const std::vector<EntityHandle> expected = {enemies[8]->GetHandle(), enemies[4]->GetHandle(),
                                                enemies[0]->GetHandle(), enemies[1]->GetHandle(),
                                                enemies[2]->GetHandle(), enemies[3]->GetHandle()};
    EXPECT_EQ(m_hud->GetEnemyTargets(), expected);
}

TEST_F(HudTargetingWorld, AFrozenListKeepsItsObjectsAndHidesASlotTheListNoLongerReaches) {
    Craft* focus = Ship(1);
    Craft* a = Ship(2, Vector3(100.0f, 0.0f, 0.0f));
    Craft* b = Ship(2, Vector3(200.0f, 0.0f, 0.0f));
    Craft* c = Ship(2, Vector3(300.0f, 0.0f, 0.0f));
    ASSERT_TRUE(focus && a && b && c);
    SetFocusEntity(focus, false);
    // Six slots for three hostiles leave spare ones, which must be hidden.
    StandardContainer* list = AddEnemyList(6);
    GetNearbyHostiles() = {a->GetHandle(), b->GetHandle(), c->GetHandle()};
    m_hud->BuildEnemyTargetList();
    m_hud->UpdateEnemyList();
    EXPECT_STREQ(list->GetChild(0)->GetName(), std::to_string(a->GetHandle()).c_str());
    EXPECT_STREQ(list->GetChild(2)->GetName(), std::to_string(c->GetHandle()).c_str());
    EXPECT_TRUE(list->GetChild(2)->IsVisible());
    EXPECT_FALSE(list->GetChild(3)->IsVisible()) << "one past the list";

    UIEvent off(MessageId("MODE_UPDATE_ENEMY_LIST"));
    // False in "data" freezes the slots: later updates keep the objects they already show.
    off.SetBool(false, "data");
    m_hud->HandleEvent(&off);
    // The list now starts with c and holds two: the slots keep a and b,
    // the third slot is past the list's length.
    GetNearbyHostiles() = {c->GetHandle(), b->GetHandle()};
    // The target list itself is still rebuilt while frozen. Its new length of two decides which
    // slots show, though its new order no longer decides what is in them.
    m_hud->BuildEnemyTargetList();
    m_hud->UpdateEnemyList();
    EXPECT_STREQ(list->GetChild(0)->GetName(), std::to_string(a->GetHandle()).c_str()) << "frozen on a";
    EXPECT_TRUE(list->GetChild(0)->IsVisible());
    EXPECT_TRUE(list->GetChild(1)->IsVisible());
    EXPECT_FALSE(list->GetChild(2)->IsVisible());
    // A frozen slot whose object dies goes.
    a->SetDying(true);
    // No rebuild comes before this update, so the slot goes because of the state of its object and
    // not because the list changed.
    m_hud->UpdateEnemyList();
    EXPECT_FALSE(list->GetChild(0)->IsVisible());
}

// The length is the setting held between 0 and 32: 33 and 1000 both give 32, and -4 gives 0.
TEST_F(HudTargetingWorld, TheListIsCappedAt32) {
    // The setting is a global that other tests read too. The loop uses EXPECT, which goes on after
    // a failure, so the restore below is always reached.
    const int saved = HUD_NUM_ENEMY_TARGETS_TO_DISPLAY;
    const struct { int setting, length; } cases[] = {{6, 6}, {32, 32}, {33, 32}, {1000, 32}, {-4, 0}};
    for (const auto& c : cases) {
        HUD_NUM_ENEMY_TARGETS_TO_DISPLAY = c.setting;
        EXPECT_EQ(EnemyListLength(), c.length) << c.setting;
    }
    HUD_NUM_ENEMY_TARGETS_TO_DISPLAY = saved;
}

// --- the repair icons ---

class RepairIconTest : public HudTargetingWorld {
protected:
    // May be null for a craft without shields, so callers assert the result before using it.
    ShipSystem* Shields(Craft* craft) { return craft->GetSystem(SYSTEM_SHIELDS); }
};

TEST_F(RepairIconTest, LooksAndLevelTextsFollowTheSystem) {
    Craft* ship = Ship(1, Vector3Zero, "armed.odf");
    ASSERT_NE(ship, nullptr);
    ShipSystem* shields = Shields(ship);
    ASSERT_NE(shields, nullptr);
    ASSERT_GT(shields->m_maxHealth, 0.0f);
    RepairIcon icon(nullptr, SYSTEM_SHIELDS, true);
    // The level text is tied to the scale: -0.5 hides it, and 0 further down is already enough to
    // show it.
    icon.SetLevelScale(-0.5f);
    icon.SetObject(ship);
    // Damage times are in seconds while Describe takes milliseconds. A hit at 0 s seen at 100000
    // ms is 100 s old, so no blink disturbs the look.
    shields->m_lastDamageTime = 0.0f;
    // Full health, no text below scale 0.
    RepairIcon::Shown shown = icon.Describe(100000.0f);
    EXPECT_EQ(shown.look, RepairIcon::LOOK_HEALTHY);
    EXPECT_TRUE(shown.text.empty());

    icon.SetLevelScale(0.0f);
    shields->m_health = shields->m_maxHealth * 0.3f;
    shown = icon.Describe(100000.0f);
    EXPECT_EQ(shown.look, RepairIcon::LOOK_CLOCK);
    EXPECT_NEAR(shown.damage, 0.7f, 1e-5f) << "30 % healthy, 70 % of the clock lost";
    EXPECT_EQ(shown.text, "30%");
    EXPECT_EQ(shown.textColour.g, 1.0f);
    EXPECT_EQ(shown.textColour.r, 0.0f) << "green";

    // A hit blinks for 2048 ms in turns of 128 ms.
    // (102400 ms has bit 7 clear.)
    shields->m_lastDamageTime = 102.4f;  // seconds
    // Bit 7 of the time picks the half of the blink. 102400 / 128 is 800, even, so the icon is
    // off; 128 ms later it is 801, odd, so the clock shows. Likewise 1792 ms gives 814, off, and
    // 1920 ms gives 815, on.
    EXPECT_EQ(icon.Describe(102400.0f).look, RepairIcon::LOOK_BLINK_OFF);
    EXPECT_EQ(icon.Describe(102400.0f + 128.0f).look, RepairIcon::LOOK_CLOCK);
    EXPECT_EQ(icon.Describe(102400.0f + 1792.0f).look, RepairIcon::LOOK_BLINK_OFF);
    EXPECT_EQ(icon.Describe(102400.0f + 1920.0f).look, RepairIcon::LOOK_CLOCK);
    // 104704 / 128 is 818, an even turn that would be off if the blink still ran. The clock look
    // therefore proves that it has ended.
    EXPECT_EQ(icon.Describe(102400.0f + 2304.0f).look, RepairIcon::LOOK_CLOCK) << "past 2048 ms it stays";
    // The checks below go back to 100000 ms, which lies before the hit at 102400 ms, so the hit is
    // moved far into the past again.
    shields->m_lastDamageTime = 0.0f;

    // Destroyed and disabled: the disabled look, red text.
    shields->m_health = 0.0f;
    shields->m_disabled = true;
    shown = icon.Describe(100000.0f);
    // Health is zero as well, so this shows that disabled wins over destroyed. With the flag
    // cleared below, the same zero health gives the destroyed look.
    EXPECT_EQ(shown.look, RepairIcon::LOOK_DISABLED);
    EXPECT_EQ(shown.text, "0%");
    EXPECT_EQ(shown.textColour.r, 1.0f);
    EXPECT_EQ(shown.textColour.g, 0.0f);
    shields->m_disabled = false;
    EXPECT_EQ(icon.Describe(100000.0f).look, RepairIcon::LOOK_DESTROYED);

    // A dead object: nothing, and no tooltip.
    ship->SetDying(true);
    EXPECT_EQ(icon.Describe(100000.0f).look, RepairIcon::LOOK_NOTHING);
    LStr tooltip;
    icon.GetShortTooltip(tooltip);
    EXPECT_STREQ(tooltip.c_str(), "");
}

// A doubled percent sign is how printf-style formats write one; it must not reach the player. Both
// tooltips are checked at half health, which should read 50%.
TEST_F(RepairIconTest, TooltipsWriteOnePercentSign) {
    Craft* ship = Ship(1, Vector3Zero, "armed.odf");
    ASSERT_NE(ship, nullptr);
    ShipSystem* shields = Shields(ship);
    ASSERT_NE(shields, nullptr);
    shields->m_health = shields->m_maxHealth * 0.5f;
    const std::string shortText = RepairIcon::ShortTooltipOf(ship, SYSTEM_SHIELDS);
    EXPECT_NE(shortText.find(" 50%"), std::string::npos) << shortText;
    EXPECT_EQ(shortText.find("%%"), std::string::npos) << shortText;
    const std::string longText = RepairIcon::VerboseTooltipOf(ship, SYSTEM_SHIELDS);
    EXPECT_NE(longText.find(" at 50% health fraction"), std::string::npos) << longText;
    EXPECT_NE(longText.find("\n50% health"), std::string::npos) << longText;
    EXPECT_EQ(longText.find("%%"), std::string::npos) << longText;
    shields->m_health = 0.0f;
    // At zero health the short tooltip carries the word for it.
    EXPECT_NE(RepairIcon::ShortTooltipOf(ship, SYSTEM_SHIELDS).find(" destroyed "), std::string::npos);
    // A null object gives an empty text.
    EXPECT_TRUE(RepairIcon::ShortTooltipOf(nullptr, SYSTEM_SHIELDS).empty());
}

// Zero over zero would be NaN, which compares unequal to everything. The fraction has to be a
// plain 0, so that the icon ends up destroyed with "0%".
TEST_F(RepairIconTest, AMaximumOfZeroIsNoHealth) {
    Craft* ship = Ship(1, Vector3Zero, "armed.odf");
    ASSERT_NE(ship, nullptr);
    ShipSystem* shields = Shields(ship);
    ASSERT_NE(shields, nullptr);
    shields->m_maxHealth = 0.0f;
    shields->m_health = 0.0f;
    EXPECT_EQ(shields->GetHealthFraction(), 0.0f);
    RepairIcon icon(nullptr, SYSTEM_SHIELDS, true);
    icon.SetObject(ship);
    const RepairIcon::Shown shown = icon.Describe(100000.0f);
    EXPECT_EQ(shown.look, RepairIcon::LOOK_DESTROYED);
    EXPECT_EQ(shown.text, "0%");
}

}  // namespace
