// The HUD's rules in the running starter skirmish, one change of the game
// per step between interface updates: the scoreboard's timer and respawn
// texts, the torpedo sliders rebuilt only when the capacity changes, a
// bay's respawn countdown and the icon it removes once, a fleet ship that
// changes sides rebuilding every icon and group, and an enemy beyond the
// focus craft's sensors keeping a hidden blip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StillComputer.h"
#include "ProgramProcessFixture.h"
#include "command/GamePlayMode.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "core/LSafePointer.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/SensorSystem.h"
#include "object/WeaponSystem.h"
#include "program/Program.h"
#include "rules/GameType.h"
#include "rules/Team.h"
#include "tactical/AI.h"
#include "ui/StandardContainer.h"
#include "ui/StandardText.h"
#include "weapons/Weapon.h"

namespace {

// Runs the starter skirmish through a fixed script of frames and records what the HUD shows after
// a change of the game. The frame hook edits game state in its call before the interface update
// and reads the HUD in its call before the drawing, so a reading reflects the edit of the same
// frame. Findings go into one script object reached through a file-level pointer, and the test
// checks them after the run. Steps rely on earlier ones: edits of the timer, respawns and
// torpedoes are undone by frame 63, and icons noted at one frame are judged later.
struct TablesScript {
    // Counts hook calls, two to a frame, and is the script's only clock.
    int calls = 0;
    bool done = false;
    // Scoreboard.
    std::string timer125, timerNone, respawnsThree;
    bool respawnsHiddenWhenUnlimited = false, respawnsShownWhenCounted = false;
    // Torpedo sliders.
    std::vector<const StandardComponent*> slidersA, slidersB;
    int slidersAtThree = 0;
    std::vector<float> fillsAtThree;
    // Respawn countdown.
    std::string countdown;
    bool countdownShown = false, countdownHiddenAfter = false;
    // A safe pointer, because the icon is expected to be destroyed: it then reads null instead of
    // dangling.
    LSafePointer<StandardComponent> bayIcon;
    bool bayIconRemoved = false;
    // Compared by address only and never dereferenced, so a plain pointer is enough here.
    const StandardComponent* replacement = nullptr;
    bool replacementKept = false;
    // Team change.
    int iconsBefore = 0, iconsRebuilt = 0, oldIconsLeft = 0;
    size_t groupUpBefore = 0;
    std::vector<LSafePointer<StandardComponent>> oldIcons;
    EntityHandle turned = 0;
    // Starts true so that a run which never reaches frame 69 cannot pass the check that expects
    // false.
    bool turnedInAGroup = true;
    std::vector<size_t> groupsAfter;
    // Sensors.
    bool nearBlipShown = false, farBlipHidden = false;
    EntityHandle farEnemy = 0;
    // Saved state.
    int32_t timeLimit = 0, timeLeft = 0, respawns = 0, foreCapacity = 0;
    // Held from frame 62 to 63, while the focus craft has the test's torpedo load.
    float foreLoaded = 0.0f;
};
TablesScript* s_tables = nullptr;

UIMode* Root() { return GetMainOverview() ? GetMainOverview()->GetRootMode() : nullptr; }
StandardComponent* Child(const char* name) { return Root() ? Root()->FindChild(name, nullptr) : nullptr; }
StandardContainer* Box(const char* name) { return dynamic_cast<StandardContainer*>(Child(name)); }
// A missing label gives "(none)" rather than an empty string, because an empty text is itself an
// expected result when there is no time limit.
std::string Label(const char* name) {
    auto* text = dynamic_cast<StandardPureTextCodeLabel*>(Child(name));
    return text ? text->GetLabel() : "(none)";
}

// The layout also holds the four direction children, which are skipped by name. What remains is
// taken as ship icons in child order, and the steps use both ends of that order: the front one for
// bay 0, the back one for the ship that changes sides.
std::vector<StandardComponent*> ShipIcons() {
    std::vector<StandardComponent*> out;
    if (StandardContainer* layout = Box("ShipIconsLayout"))
        for (int i = 0; i < layout->GetChildCount(); ++i) {
            const std::string name = layout->GetChild(i)->GetName();
            if (name != "Up" && name != "Left" && name != "Right" && name != "Down")
                out.push_back(layout->GetChild(i));
        }
    return out;
}

// Gives 0 for a group that does not exist as well as for an empty one, so callers cannot tell the
// two apart.
size_t GroupSize(const char* name) {
    auto* play = dynamic_cast<GamePlayMode*>(Root());
    const std::vector<EntityHandle>* g = play ? play->FindGroup(name) : nullptr;
    return g ? g->size() : 0;
}

// Returns the child pointers themselves: two equal lists mean the same components in the same
// order, which is how the test sees that nothing was rebuilt.
std::vector<const StandardComponent*> Sliders() {
    std::vector<const StandardComponent*> out;
    if (StandardContainer* fore = Box("ForeVexons"))
        for (int i = 0; i < fore->GetChildCount(); ++i) out.push_back(fore->GetChild(i));
    return out;
}

Craft* Focus() { return GetFocusCraft(true); }

// Frame f: the interface update, then the drawing; the hook runs before
// each. A change made before frame f's interface update is read before its
// drawing.
void RunTheTables() {
    if (!s_tables || s_tables->done) return;
    TablesScript& s = *s_tables;
    ++s.calls;
    // Calls 1 and 2 belong to frame 1, and calls 119 and 120 to frame 60. The odd call comes
    // before the interface update, the even one before the drawing.
    const int frame = (s.calls + 1) / 2;
    const bool before = s.calls % 2 == 1;
    // Done once, at the first call, so that team 2's computer player does not disturb the fleets
    // during the steps.
    if (frame == 1 && before && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
    GameType* type = GetGameType();
    Team* team = GetTeam(GetLocalPlayerTeam());
    Craft* focus = Focus();
    WeaponSystem* weapons = focus ? focus->GetWeaponSystem() : nullptr;
    // The count has already gone up, so a step whose frame finds one of these missing is skipped
    // and not repeated later. If that happens to the last step, done stays false and the test
    // fails.
    if (frame < 60 || !type || !team || !weapons) return;
    switch (frame) {
        case 60:
            if (before) {
                // The real values are kept until frame 62, so the later steps run under the
                // skirmish's own limit and respawn count.
                s.timeLimit = type->GetTimeLimit();
                s.timeLeft = type->GetTimeLeft();
                s.respawns = team->respawnsRemaining;
                type->SetTimeLimit(1500);
                // 125 seconds are 2 minutes and 5 seconds, which the timer should write as 2:05
                // with the zero in front.
                type->SetTimeLeft(125);
                team->respawnsRemaining = -1;
            } else {
                s.timer125 = Label("GameTimer");
                s.respawnsHiddenWhenUnlimited = !Child("NumberRespawns")->IsShownInTree();
                // Taken one frame before slidersB with the capacity untouched between them, so
                // both lists should hold the same components.
                s.slidersA = Sliders();
            }
            break;
        case 61:
            if (before) {
                // Here -1 means no limit, as -1 respawns meant unlimited in the frame before.
                type->SetTimeLimit(-1);
                team->respawnsRemaining = 3;
            } else {
                s.timerNone = Label("GameTimer");
                s.respawnsThree = Label("NumberRespawns");
                s.respawnsShownWhenCounted = Child("NumberRespawns")->IsShownInTree();
                s.slidersB = Sliders();
            }
            break;
        case 62:
            if (before) {
                type->SetTimeLimit(s.timeLimit);
                type->SetTimeLeft(s.timeLeft);
                team->respawnsRemaining = s.respawns;
                // The capacity belongs to the weapon class and the loaded amount to the craft's
                // own weapon system, so both are saved and both are put back at frame 63.
                s.foreCapacity = weapons->GetWeaponClass().m_foreTorpedoes;
                s.foreLoaded = weapons->m_foreLoaded;
                weapons->GetWeaponClass().m_foreTorpedoes = 3;
                weapons->m_foreLoaded = 1.5f;
            } else {
                const std::vector<const StandardComponent*> now = Sliders();
                s.slidersAtThree = int(now.size());
                for (const StandardComponent* slider : now) {
                    auto* c = dynamic_cast<const StandardContainer*>(slider);
                    StandardComponent* bar =
                        c ? const_cast<StandardContainer*>(c)->FindChild("VexonSlider", nullptr) : nullptr;
                    // A slider shows its fill as the time of its bar's animation, from 0 for empty
                    // to 1 for full. A missing bar records -1, which no expected fill equals.
                    s.fillsAtThree.push_back(bar ? bar->GetAnimationPlayer().GetTime() : -1.0f);
                }
            }
            break;
        case 63:
            if (before) {
                weapons->GetWeaponClass().m_foreTorpedoes = s.foreCapacity;
                weapons->m_foreLoaded = s.foreLoaded;
                // Bay 0 waits 12.9 seconds for its ship.
                team->respawnQueue.push_back(Team::RespawnEntry{12.9f, 0});
            } else {
                s.countdown = Label("RespawnTimer0");
                s.countdownShown = Child("RespawnTimer0")->IsShownInTree();
                const std::vector<StandardComponent*> icons = ShipIcons();
                // The first icon is taken as the one belonging to bay 0, the bay queued in this
                // frame.
                if (!icons.empty()) s.bayIcon = icons.front();
            }
            break;
        case 64:
            if (before) {
                // The wait ends (taken away before the game would respawn).
                team->respawnQueue.clear();
            } else {
                // Also true if no icon was found at frame 63, since the pointer is then null from
                // the start. The later check for at least three icons covers an empty fleet.
                s.bayIconRemoved = !s.bayIcon.Get();
                s.countdownHiddenAfter = !Child("RespawnTimer0")->IsShownInTree();
            }
            break;
        // Two frames after the removal the layout has had time to make a new icon. Its address is
        // noted here and compared at frame 68, so an icon removed again on later updates would
        // show up as a different one.
        case 66:
            if (!before) {
                const std::vector<StandardComponent*> icons = ShipIcons();
                s.replacement = icons.empty() ? nullptr : icons.front();
            }
            break;
        case 68:
            if (!before) {
                const std::vector<StandardComponent*> icons = ShipIcons();
                s.replacementKept = !icons.empty() && icons.front() == s.replacement;
                s.iconsBefore = int(icons.size());
                s.groupUpBefore = GroupSize("Up");
                // Every icon is followed, not just the one of the ship about to turn, because the
                // change of sides should replace them all.
                for (StandardComponent* icon : icons) s.oldIcons.emplace_back(icon);
            }
            break;
        case 69:
            if (before) {
                // The last fleet ship goes over to the enemy.
                std::vector<StandardComponent*> icons = ShipIcons();
                // An icon's name is its ship's handle in decimal, so the text is turned back into
                // a number to find the ship. With no icons the ship stays null, turned stays 0 and
                // the test stops there.
                GameObject* ship =
                    icons.empty() ? nullptr
                                  : HandleToLiveGameObject(uint32_t(std::stoul(icons.back()->GetName())));
                if (ship) {
                    s.turned = ship->GetHandle();
                    ship->SetTeam(2);
                }
            } else {
                // Icons already destroyed read null and add nothing, so 0 means that none outlived
                // the change.
                for (const auto& icon : s.oldIcons) s.oldIconsLeft += icon.Get() ? 1 : 0;
                s.iconsRebuilt = int(ShipIcons().size());
                auto* play = dynamic_cast<GamePlayMode*>(Root());
                // Cleared only now that the groups can be read; one match in one of the four
                // directions sets it for good.
                s.turnedInAGroup = false;
                for (const char* d : {"Up", "Left", "Right", "Down"}) {
                    s.groupsAfter.push_back(GroupSize(d));
                    if (const std::vector<EntityHandle>* g = play ? play->FindGroup(d) : nullptr)
                        for (EntityHandle h : *g) s.turnedInAGroup = s.turnedInAGroup || h == s.turned;
                }
            }
            break;
        case 72:
            if (before) {
                // The nearest enemy seen far beyond the focus craft's sensors.
                for (Craft* c : Craft::GetCraftList())
                    if (!c->IsDying() && !c->IsPlanet() && !c->IsStation() && c->GetTeam() == 2 &&
                        !s.farEnemy)
                        s.farEnemy = c->GetHandle();
            } else {
                StandardContainer* blips = Box("SensorComponents");
                // Blips are named after the object's handle in decimal, like the ship icons.
                StandardComponent* blip = blips && s.farEnemy
                                              ? blips->FindChild(std::to_string(s.farEnemy).c_str(), nullptr)
                                              : nullptr;
                s.nearBlipShown = blip && blip->IsShownInTree();
            }
            break;
        case 73:
            if (before) {
                // Shrinks the range from the fixture's 12000 to 10, so the enemy falls outside the
                // sensors without being moved.
                cfg_baseSensorRange = 10.0f;
            } else {
                StandardContainer* blips = Box("SensorComponents");
                StandardComponent* blip = blips && s.farEnemy
                                              ? blips->FindChild(std::to_string(s.farEnemy).c_str(), nullptr)
                                              : nullptr;
                // The blip must still exist and be hidden; a removed blip gives false.
                s.farBlipHidden = blip && !blip->IsShownInTree();
                s.done = true;
                g_Program.RequestClose();
            }
            break;
        default:
            break;
    }
}

class HudTablesSkirmish : public StarterProgramFixture {
protected:
    const char* CommandLine() const override {
        return "sol/kld_mp04_test_map.ias -windowed -res 1024 768 -quitafterframe:400";
    }
    // The wide range is set before the program opens, so that the enemy fleet is within the
    // sensors by frame 72.
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        cfg_baseSensorRange = 12000.0f;
    }
};

// The script lives on this stack frame, so the hook and the pointer to it are cleared as soon as
// the run returns.
TEST_F(HudTablesSkirmish, TheScoreboardSlidersRespawnTimersIconsAndBlipsFollowTheGame) {
    TablesScript script;
    s_tables = &script;
    g_Program.SetFrameHook(&RunTheTables);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    s_tables = nullptr;
    ASSERT_TRUE(script.done) << "the steps never ran";
    EXPECT_EQ(script.timer125, "Time left 2:05") << "125 s left";
    EXPECT_EQ(script.timerNone, "") << "no time limit: an empty timer";
    EXPECT_TRUE(script.respawnsHiddenWhenUnlimited) << "unlimited respawns hide the count";
    EXPECT_EQ(script.respawnsThree, "3 respawns");
    EXPECT_TRUE(script.respawnsShownWhenCounted);
    ASSERT_FALSE(script.slidersA.empty()) << "the focus ship's fore tubes";
    EXPECT_EQ(script.slidersB, script.slidersA) << "the same capacity keeps the same sliders";
    EXPECT_EQ(script.slidersAtThree, 3) << "a new capacity rebuilds them";
    ASSERT_EQ(script.fillsAtThree.size(), 3u);
    // 1.5 torpedoes fill the tubes in order: one full, the next half, the last empty.
    EXPECT_FLOAT_EQ(script.fillsAtThree[0], 1.0f) << "1.5 torpedoes in three tubes";
    EXPECT_FLOAT_EQ(script.fillsAtThree[1], 0.5f);
    EXPECT_FLOAT_EQ(script.fillsAtThree[2], 0.0f);
    EXPECT_EQ(script.countdown, "12") << "12.9 s shows its whole seconds";
    EXPECT_TRUE(script.countdownShown);
    EXPECT_TRUE(script.bayIconRemoved) << "at 0 the bay's icon goes";
    EXPECT_TRUE(script.countdownHiddenAfter);
    ASSERT_NE(script.replacement, nullptr) << "the ship still there gets a new icon";
    EXPECT_TRUE(script.replacementKept) << "the icon goes once: the new one stays";
    ASSERT_GE(script.iconsBefore, 3) << "the starter fleet";
    ASSERT_NE(script.turned, 0u);
    EXPECT_EQ(script.oldIconsLeft, 0) << "a ship of another side clears every icon";
    // Only the turned ship loses its icon: with five ships before, four icons are expected.
    EXPECT_EQ(script.iconsRebuilt, script.iconsBefore - 1) << "the ships still the player's get new ones";
    EXPECT_FALSE(script.turnedInAGroup) << "the groups were cleared: the turned ship is in none";
    for (size_t n : script.groupsAfter) EXPECT_LE(n, 1u) << "each direction binds one ship";
    EXPECT_TRUE(script.nearBlipShown) << "an enemy within the widened sensors";
    EXPECT_TRUE(script.farBlipHidden) << "beyond the sensors its blip stays, hidden";
}

}  // namespace
