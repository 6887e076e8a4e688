// The battle's interface drawn by the running program on llvmpipe at
// 1024 x 768 and at 800 x 600 (the same layout scaled): the starter skirmish at cycle 150 seen from the
// player's fleet's reference camera (600 units from its start), with the HUD: a selected ship's group box,
// the nearest enemy (behind the camera, within the focus craft's widened sensors) highlighted, its reticle
// and pointer on the screen's edge, and the off-screen icons of the other enemies, against a committed
// reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FixedFrames.h"
#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/ObjectTracker.h"
#include "command/OverView.h"
#include "command/TargetingMode.h"
#include "command/GamePlayMode.h"
#include "command/UIMode.h"
#include "core/LConfig.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "object/Craft.h"
#include "object/Scanner.h"
#include "object/SensorSystem.h"
#include "platform/PlatGfx.h"
#include "shell/FrontEndGameManager.h"
#include "program/Program.h"
#include "rules/InstantActionServices.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "support/ReferencePicture.h"
#include "terrain/Producer.h"
#include "ui/StandardContainer.h"
#include "ui/StandardText.h"
#include "ui/UIEvent.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"
#include "net/AiCmdInfo.h"

namespace {

constexpr int kCycle = 150;

struct HudScript {
    int width = 0, height = 0;
    int calls = 0;
    bool staged = false, done = false;
    refpicture::Picture picture;
    EntityHandle selected = 0, highlighted = 0, offscreen = 0;
    int icons = 0, iconsShown = 0;
    bool highlightShown = false, grouped = false;
    // The HUD's items at the picture's cycle.
    std::vector<std::string> shipIcons, fleetNames;
    std::vector<std::string> boundUp, boundLeft, boundRight;
    std::vector<std::string> headers;
    int scoreRows = 0, blipsShown = 0;
};
HudScript* s_script = nullptr;

int32_t GroupOf(EntityHandle handle) {
    for (Craft* c : Craft::GetCraftList())
        if (c->GetHandle() == handle) return c->selectGroup;
    return -1;
}

void Send(UIMode* mode, const char* xml) {
    LXMLDocument document;
    document.Parse(xml);
    UIEvent event(document.FirstChildElement());
    mode->HandleEvent(&event);
}

std::vector<std::string> GroupNames(const char* group) {
    std::vector<std::string> out;
    auto* play = dynamic_cast<GamePlayMode*>(GetMainOverview()->GetRootMode());
    if (const std::vector<EntityHandle>* g = play ? play->FindGroup(group) : nullptr)
        for (EntityHandle h : *g) out.push_back(std::to_string(h));
    return out;
}

void ReadTheHud(HudScript& s) {
    UIMode* root = GetMainOverview()->GetRootMode();
    if (auto* icons = dynamic_cast<StandardContainer*>(root->FindChild("ShipIconsLayout", nullptr)))
        for (int i = 0; i < icons->GetChildCount(); ++i) {
            const std::string name = icons->GetChild(i)->GetName();
            if (name != "Up" && name != "Left" && name != "Right" && name != "Down")
                s.shipIcons.push_back(name);
        }
    if (const Team* team = GetTeam(GetLocalPlayerTeam()))
        for (uint32_t h : team->GetCraftList())
            if (auto* c = dynamic_cast<Craft*>(HandleToGameObject(h));
                c && !dynamic_cast<Producer*>(c) && !c->IsPhysicsShip() && !c->IsDying())
                s.fleetNames.push_back(std::to_string(h));
    s.boundUp = GroupNames("Up");
    s.boundLeft = GroupNames("Left");
    s.boundRight = GroupNames("Right");
    for (const char* name : {"KillsHeader", "CasualtiesHeader", "ScoreHeader"})
        if (auto* t = dynamic_cast<StandardPureTextCodeLabel*>(root->FindChild(name, nullptr)))
            s.headers.push_back(t->GetLabel());
    for (int slot = 0; slot < 8; ++slot)
        if (root->FindChild(("slot" + std::to_string(slot)).c_str(), nullptr)) ++s.scoreRows;
    if (auto* blips = dynamic_cast<StandardContainer*>(root->FindChild("SensorComponents", nullptr)))
        for (int i = 0; i < blips->GetChildCount(); ++i)
            if (blips->GetChild(i)->IsShownInTree()) ++s.blipsShown;
}

// Before the interface update of the chosen cycle: the view, the selection
// with its group, the highlight and the off-screen icons; before its frame
// is drawn: the view again (the game camera ran since) and the capture; the
// next frame reads the picture back and closes the program.
void StageTheHud() {
    if (!s_script || s_script->done) return;
    HudScript& s = *s_script;
    ++s.calls;
    const int frame = (s.calls + 1) / 2;
    const bool beforeInterface = s.calls % 2 == 1;
    if (frame < kCycle) return;
    if (frame == kCycle && beforeInterface) {
        OverViewImp* screen = GetMainOverview();
        auto* targeting = dynamic_cast<TargetingMode*>(FindUIMode("TargetingMode"));
        if (!screen || !targeting || !GetMainCamera()) return;
        PlaceCameraOverFleetStart(GetLocalPlayerTeam());
        Craft* focus = GetFocusCraft(false);
        Craft* chosen = nullptr;
        for (Craft* c : Craft::GetCraftList())
            if (!c->IsDying() && c->GetTeam() == GetLocalPlayerTeam() && !c->GetClass().m_hidden &&
                c != focus &&
                (!chosen || GetMainCamera()->ProjectToScreen(c->GetPosition()).x <
                                GetMainCamera()->ProjectToScreen(chosen->GetPosition()).x))
                chosen = c;
        if (!chosen) return;
        screen->Select(chosen, 0, true, true);
        screen->AssignGroup(1, true, false);
        s.selected = chosen->GetHandle();
        Send(targeting, "<MODE_SET_HIGHLIGHTING val=\"false\"/>");
        Send(targeting, "<MODE_SET_HIGHLIGHT val=\"closestEnemy\"/>");
        s.highlighted = GetTargetHighlightObject() ? GetTargetHighlightObject()->GetHandle() : 0;
        s.staged = true;
        return;
    }
    if (frame == kCycle && !beforeInterface && s.staged) {
        PlaceCameraOverFleetStart(GetLocalPlayerTeam());
        FRAMERATE_DISPLAY = 0;
        s.picture = CaptureWorldFrame(s.width, s.height);
        if (UIMode* root = GetMainOverview()->GetRootMode()) {
            auto* tracker = dynamic_cast<ObjectTracker*>(root->FindChild("TargetingHighlight", nullptr));
            s.highlightShown =
                tracker && tracker->GetTrackedHandle() == s.highlighted && tracker->IsShownInTree();
            if (auto* icons = dynamic_cast<StandardContainer*>(root->FindChild("ScreenIcons", nullptr)))
                for (int i = 0; i < icons->GetChildCount(); ++i) {
                    auto* icon = dynamic_cast<ObjectTracker*>(icons->GetChild(i));
                    ++s.icons;
                    if (icon && icon->IsShownInTree() && icon->GetVisibilityState() == 1) ++s.iconsShown;
                }
        }
        s.grouped = GetMainOverview()->IsHandleSelected(s.selected) && GroupOf(s.selected) == 1;
        ReadTheHud(s);
        s.done = true;
        g_Program.RequestClose();
    }
}

class HudPictureTest : public StarterProgramFixture {
protected:
    const char* CommandLine() const override {
        return "sol/kld_mp04_test_map.ias -windowed -res 1024 768 -quitafterframe:400";
    }
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        // The enemy fleet within the focus craft's sensors: seen, and the
        // nearest enemies listed.
        cfg_baseSensorRange = 12000.0f;
    }
    void RunAndCompare(int width, int height, const char* reference);
};

class HudPicture800x600Test : public HudPictureTest {
protected:
    const char* CommandLine() const override {
        return "sol/kld_mp04_test_map.ias -windowed -res 800 600 -quitafterframe:400";
    }
};

TEST_F(HudPictureTest, TheSkirmishAtCycle150ShowsTheHudOverThePlayersFleet) {
    RunAndCompare(1024, 768, "hud_skirmish.tga");
}

TEST_F(HudPicture800x600Test, TheSameHudScaledToAnOtherWindow) {
    RunAndCompare(800, 600, "hud_skirmish_800x600.tga");
}

void HudPictureTest::RunAndCompare(int width, int height, const char* reference) {
    ASSERT_EQ(plat::gfx::GetDeviceSettings().pp.backBufferWidth, uint32_t(width));
    ASSERT_EQ(plat::gfx::GetDeviceSettings().pp.backBufferHeight, uint32_t(height));
    HudScript script;
    script.width = width;
    script.height = height;
    s_script = &script;
    {
        // Fixed frames: the game stands at the same cycle at the picture's
        // frame in every run, whatever the machine's speed.
        FixedFrameScope frames(33);
        g_Program.SetFrameHook(&StageTheHud);
        g_Program.Run();
        g_Program.SetFrameHook(nullptr);
    }
    s_script = nullptr;
    ASSERT_TRUE(script.done) << "cycle " << kCycle << " was never drawn";
    EXPECT_NE(script.highlighted, 0u) << "an enemy within the focus craft's sensors";
    EXPECT_TRUE(script.highlightShown) << "the reticle follows the highlight";
    // The enemy's ships, starbase and mining site.
    EXPECT_GE(script.icons, 4) << "one icon per enemy near: its three ships, its starbase, its miners";
    EXPECT_EQ(script.iconsShown, script.icons - 1) << "the highlighted enemy's icon gives way to the reticle";
    EXPECT_TRUE(script.grouped);
    // The scoreboard in team mode (the set-up's team count is not one human
    // group plus one computer), a row per occupied slot.
    EXPECT_EQ(script.headers, (std::vector<std::string>{"Score", "Team", "Total"}));
    EXPECT_EQ(script.scoreRows, 2);
    // A ship icon per fleet ship (each at its fleet index), the first icons
    // bound to their directions.
    ASSERT_GE(script.fleetNames.size(), 3u) << "the starter fleet";
    std::vector<std::string> icons = script.shipIcons, fleet = script.fleetNames;
    std::sort(icons.begin(), icons.end());
    std::sort(fleet.begin(), fleet.end());
    EXPECT_EQ(icons, fleet);
    ASSERT_GE(script.shipIcons.size(), 3u);
    EXPECT_EQ(script.boundUp, std::vector<std::string>{script.shipIcons[0]});
    EXPECT_EQ(script.boundLeft, std::vector<std::string>{script.shipIcons[1]});
    EXPECT_EQ(script.boundRight, std::vector<std::string>{script.shipIcons[2]});
    EXPECT_GE(script.blipsShown, 3) << "the enemies near and the fleet on the radar";
    refpicture::ExpectLikeReference(
        script.picture, std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/" + reference);
}

// The off-screen icons across updates: the layout asks for them every
// update, and each enemy keeps its one icon (the same tracker) while it
// stays listed; an enemy that leaves the list loses its icon at once.
struct IconScript {
    int calls = 0;
    bool done = false;
    std::vector<const StandardComponent*> first, second, third;
    std::vector<std::string> firstNames, thirdNames;
    std::string dropped;
};
IconScript* s_icons = nullptr;

StandardContainer* ScreenIcons() {
    UIMode* root = GetMainOverview() ? GetMainOverview()->GetRootMode() : nullptr;
    return root ? dynamic_cast<StandardContainer*>(root->FindChild("ScreenIcons", nullptr)) : nullptr;
}

void ReadIcons(std::vector<const StandardComponent*>& out, std::vector<std::string>* names) {
    if (StandardContainer* icons = ScreenIcons())
        for (int i = 0; i < icons->GetChildCount(); ++i) {
            out.push_back(icons->GetChild(i));
            if (names) names->push_back(icons->GetChild(i)->GetName());
        }
}

void FollowTheIcons() {
    if (!s_icons || s_icons->done) return;
    IconScript& s = *s_icons;
    ++s.calls;
    const int frame = (s.calls + 1) / 2;
    const bool beforeInterface = s.calls % 2 == 1;
    if (frame == kCycle && !beforeInterface) ReadIcons(s.first, &s.firstNames);
    if (frame == kCycle + 1 && !beforeInterface) ReadIcons(s.second, nullptr);
    if (frame == kCycle + 2 && beforeInterface && !s.firstNames.empty()) {
        // The first iconed enemy leaves the list before this update.
        std::vector<uint32_t>& hostiles = GetNearbyHostiles();
        for (auto it = hostiles.begin(); it != hostiles.end(); ++it)
            if (std::to_string(*it) == s.firstNames.front()) {
                s.dropped = s.firstNames.front();
                hostiles.erase(it);
                break;
            }
    }
    if (frame == kCycle + 2 && !beforeInterface) {
        ReadIcons(s.third, &s.thirdNames);
        s.done = true;
        g_Program.RequestClose();
    }
}

TEST_F(HudPictureTest, EachListedEnemyKeepsItsIconAcrossUpdatesAndADroppedOneLosesIt) {
    IconScript script;
    s_icons = &script;
    g_Program.SetFrameHook(&FollowTheIcons);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    s_icons = nullptr;
    ASSERT_TRUE(script.done) << "cycle " << kCycle + 2 << " was never drawn";
    ASSERT_GE(script.first.size(), 2u) << "enemies within the focus craft's widened sensors";
    EXPECT_EQ(script.second, script.first) << "the same trackers, in the same order, an update later";
    ASSERT_FALSE(script.dropped.empty());
    std::vector<std::string> expected(script.firstNames.begin() + 1, script.firstNames.end());
    EXPECT_EQ(script.thirdNames, expected) << "the dropped enemy's icon goes, the others stay in order";
    EXPECT_EQ(std::vector<const StandardComponent*>(script.third.begin(), script.third.end()),
              std::vector<const StandardComponent*>(script.first.begin() + 1, script.first.end()))
        << "the others are the same trackers";
}

}  // namespace
