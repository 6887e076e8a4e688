// The battle screen's panel registry and the sliding-panel protocol: the
// registrations as the table gives them, the slide for a frame's dt and
// its ends, the hide button's reversals, the statistics panel's group step
// and its mirror, and its command points without a campaign state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "command/ShipsList.h"
#include "hud/CinematicView.h"
#include "hud/CommDisplay.h"
#include "hud/ControlDisplay.h"
#include "hud/HudWiring.h"
#include "hud/MapRadar.h"
#include "hud/PlayerStatsPanel.h"
#include "hud/PopupPalette.h"
#include "hud/SelectionDisplay.h"
#include "net/Transport.h"
#include "support/NetworkLikeTransport.h"
#include "ui/DisplayInterface.h"
#include "ui/StandardButton.h"

namespace {

const DisplayEntry* EntryOf(const DisplayInterface* d) {
    for (const DisplayEntry& e : GetDisplayUpdateList())
        if (e.display == d) return &e;
    return nullptr;
}

int32_t IndexOf(const DisplayInterface* d) {
    const std::vector<DisplayEntry>& list = GetDisplayUpdateList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].display == d) return int32_t(i);
    return -1;
}

TEST(PanelRegistry, ThePanelsRegisterUnderTheTablesLayersAndPriorities) {
    InstallHudHooks();
    struct Row {
        const char* name;
        DisplayInterface* display;
        int32_t layers, priority;
    };
    const Row rows[] = {
        {"SelectionDisplay", &GetSelectionDisplay(), 7, 3},
        {"CinematicDisplay", &GetCinematicView(), 6, 4},
        {"ControlDisplay", &GetControlDisplay(), 6, 5},
        {"playerStatsDisplay", &GetPlayerStatsPanel(), 6, 5},
        {"MapRadar", &GetMapRadar(), 7, 7},
        {"PopupPalette", &GetPopupPalette(), 7, 11},
        {"CommDisplay", &GetCommDisplay(), 7, 13},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(r.display->GetName(), r.name);
        const DisplayEntry* e = EntryOf(r.display);
        ASSERT_NE(e, nullptr) << "registered";
        EXPECT_EQ(e->layers, r.layers);
        EXPECT_EQ(e->priority, r.priority);
        // A layer-6 panel is idle under the parabolic camera (layer 1).
        EXPECT_EQ((e->layers & UILAYER_PARABOLIC) != 0, r.layers == 7);
    }
    // Equal priorities: the control panel, registered first, comes first.
    EXPECT_LT(IndexOf(&GetControlDisplay()), IndexOf(&GetPlayerStatsPanel()));
}

// A sliding panel of its own, at home x 800.
class TestPanel : public SlidingPanel {
public:
    TestPanel() {
        SetRegion(Rect2f(800.0f, 0.0f, 100.0f, 100.0f));
        TakeHomeX();
        m_shown = true;
    }
    int32_t X() const { return int32_t(GetRegion().x); }
};

TEST(PanelRegistry, AFramesSlideMovesTwoThousandASecondBetweenHomeAndTheRightEdge) {
    TestPanel panel;
    // Shown: the hide button slides it out.
    panel.PressHideButton();
    ASSERT_TRUE(panel.IsSlidingOut());
    panel.SlideStep(0.05f);
    EXPECT_EQ(panel.X(), 900) << "dt 0.05 moves 100";
    // Twice more during the slide: in, then out again.
    panel.PressHideButton();
    EXPECT_TRUE(panel.IsSlidingIn());
    panel.SlideStep(0.05f);
    EXPECT_EQ(panel.X(), 800);
    panel.SlideStep(0.05f);
    EXPECT_TRUE(panel.IsShown()) << "home reached";
    EXPECT_EQ(panel.X(), 800) << "never left of home";
    panel.PressHideButton();
    int32_t most = 0;
    for (int i = 0; i < 40 && !panel.IsHidden(); ++i) {
        panel.SlideStep(0.05f);
        most = std::max(most, panel.X());
    }
    EXPECT_TRUE(panel.IsHidden());
    EXPECT_EQ(most, SlidingPanel::kSlideOutX) << "never right of 1570";
}

TEST(PanelRegistry, HideUIStepsTheWholeGroupAsTheStatisticsPanelsFlagsChoose) {
    InstallHudHooks();
    StandardContainer* panels[8];
    const int32_t n = CollectSlidingGroup(panels, 8);
    // The statistics panel, the radar, the control panel, the ships list and
    // the cinematic view.
    ASSERT_EQ(n, 5);
    auto setAll = [&](bool hidden) {
        for (int32_t i = 0; i < n; ++i) {
            panels[i]->PanelSet0(hidden);
            panels[i]->PanelSet1(false);
            panels[i]->PanelSet2(false);
            panels[i]->PanelSet3(!hidden);
        }
    };
    PlayerStatsPanel& stats = GetPlayerStatsPanel();
    // From shown: every panel slides out (the hide button's own road, the
    // pad's, goes the same way).
    setAll(false);
    EXPECT_TRUE(StepHideButtonPanel(&stats));
    for (int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(panels[i]->GetName());
        EXPECT_TRUE(panels[i]->PanelQuery2());
        EXPECT_FALSE(panels[i]->PanelQuery1() || panels[i]->PanelQuery0() || panels[i]->PanelQuery3());
    }
    // From hidden: every panel slides in.
    setAll(true);
    EXPECT_FALSE(stats.StepGroup());
    for (int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(panels[i]->GetName());
        EXPECT_TRUE(panels[i]->PanelQuery1());
        EXPECT_FALSE(panels[i]->PanelQuery2() || panels[i]->PanelQuery0() || panels[i]->PanelQuery3());
    }
    // Another panel's hide button steps that panel alone.
    setAll(false);
    EXPECT_TRUE(StepHideButtonPanel(&GetMapRadar()));
    EXPECT_TRUE(GetMapRadar().PanelQuery2());
    EXPECT_TRUE(GetControlDisplay().PanelQuery3());
    setAll(true);
}

TEST(PanelRegistry, TheCommandPointsReadMinusOneWithoutACampaignState) {
    Transport* session = Transport::GetSessionTransport();
    NetworkLikeTransport network;
    network.CreateGameSetup(true, 0, 0);
    Transport::SetSessionTransport(&network);
    EXPECT_EQ(CmndPnts::LocalCommandPoints(), -1);
    CmndPnts text(nullptr);
    TextInformation info;
    text.GetInformation(info);
    EXPECT_STREQ(info.text, "-1");
    Transport::SetSessionTransport(session);
}

}  // namespace
