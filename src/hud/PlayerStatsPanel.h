// The player statistics panel: the local player's command points, the
// hide-interface button "HideUI" that slides the game panels out and in
// together, and the button that opens and closes the purchase display. It
// mirrors the group's state: hidden when every sliding panel is hidden,
// shown when every one is shown.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <string>

#include "hud/SlidingPanel.h"
#include "ui/StandardText.h"

class StandardBackground;
class StandardButton;
class StandardTwoStateButton;

// "%d": the local player's command points; -1 without a campaign state.
class CmndPnts : public StandardText {
public:
    using StandardText::StandardText;
    void GetInformation(TextInformation& out) override;
    // The number shown.
    static int32_t LocalCommandPoints();

private:
    std::string m_text;
};

class PlayerStatsPanel : public SlidingPanel {
public:
    static constexpr const char* kLayoutFile = "PlayerStats.xml";
    static constexpr int32_t kLayers = 6, kPriority = 5;

    PlayerStatsPanel();
    ~PlayerStatsPanel() override;

    void LoadContents() override;
    void Unload() override;
    // A purchase display closed in the last frame and not drawn since goes.
    void BeginFrame() override;
    void Update(float dt) override;
    void Draw() override;
    void UpdateUnderCursor(float dt) override;

    // Opens the purchase display, or closes it (after this frame's draw).
    void TogglePurchase();
    bool IsPurchaseOpen() const { return m_purchaseOpen; }
    // The hide button's press: every sliding panel slides out from the
    // shown state, in from the hidden one (the step the panel's own flags
    // choose); the state the hide button shows afterwards.
    bool StepGroup();

    CmndPnts* GetCommandPoints() const { return m_points; }
    StandardTwoStateButton* GetHideUIButton() const { return m_hideUI; }
    StandardButton* GetBuyToggle() const { return m_buy; }

private:
    void FreeChildren();
    // The mirror of the other sliding panels' states.
    void MirrorGroup();

    StandardBackground* m_background = nullptr;
    CmndPnts* m_points = nullptr;
    StandardTwoStateButton* m_hideUI = nullptr;
    StandardButton* m_buy = nullptr;
    const int32_t* m_togglePurchase = nullptr;
    bool m_purchaseOpen = false;
};

// The one statistics panel, registered when first asked for.
PlayerStatsPanel& GetPlayerStatsPanel();
// The sliding panels that "HideUI" and the overview's interface toggle
// move together, the cinematic view among them.
int32_t CollectSlidingGroup(StandardContainer** panels, int32_t max);
// The overview's interface toggle: the group hidden or shown at once, no
// slide.
void SetSlidingGroupHidden(bool hidden);
