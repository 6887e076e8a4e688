/*
 * Shows the command points, steps the sliding panels together and opens the purchase display.
 * LoadContents builds the children and resets the flags to shown; Update and Draw return early
 * while those children are missing. A press of the hide button runs StepGroup, which writes one
 * step to the whole group, while MirrorGroup works the other way and copies the state the other
 * panels have reached into this one. The purchase display lives outside the panel: m_purchaseOpen
 * records that it was opened here, and Update clears it once the display is gone.
 */
#include "hud/PlayerStatsPanel.h"

#include <cmath>

#include "command/ShipsList.h"
#include "hud/CinematicView.h"
#include "hud/ControlDisplay.h"
#include "hud/MapRadar.h"
#include "hud/PurchaseDisplay.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "services/CampaignState.h"
#include "ui/CursorInterface.h"
#include "ui/InputControls.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardBackground.h"
#include "ui/StandardButton.h"
#include "ui/UIFramework.h"

// Gives -1 when the transport, its setup or the team's campaign state is absent, or when the
// points are not finite. The cast drops the fraction, so 149.9 shows as 149.
int32_t CmndPnts::LocalCommandPoints() {
    Transport* transport = Transport::GetWorldTransport();
    const GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    if (!setup) return -1;
    const int32_t team = setup->GetSlotTeam(setup->GetLocalSlot());
    const CampaignState* campaign = transport->GetTeamCampaignState(team);
    if (!campaign) return -1;
    const float points = campaign->GetCommandPoints();
    return std::isfinite(points) ? int32_t(points) : -1;
}

void CmndPnts::GetInformation(TextInformation& out) {
    // The text fills the component.
    const Rect2f local = GetLocalRect();
    m_informationArea = Rect2f(0.0f, 0.0f, local.width, local.height);
    // out.text is a bare pointer, so the string is kept in the member to outlive this call.
    m_text = std::to_string(LocalCommandPoints());
    out.color = Quarn3D_Color(1.0f, 1.0f, 1.0f);
    out.text = m_text.c_str();
}

// The statistics panel must stay first: SetSlidingGroupHidden and MirrorGroup start at index 1 to
// leave it out. No more than max pointers are written, and the callers here pass arrays of 8.
int32_t CollectSlidingGroup(StandardContainer** panels, int32_t max) {
    StandardContainer* all[] = {&GetPlayerStatsPanel(), &GetMapRadar(), &GetControlDisplay(), &GetShipsList(),
                                &GetCinematicView()};
    int32_t n = 0;
    for (StandardContainer* p : all)
        if (n < max) panels[n++] = p;
    return n;
}

void SetSlidingGroupHidden(bool hidden) {
    StandardContainer* panels[8];
    const int32_t n = CollectSlidingGroup(panels, 8);
    // The statistics panel stays: its button brings the others back.
    for (int32_t i = 1; i < n; ++i) panels[i]->SetHiddenSilently(hidden);
}

PlayerStatsPanel::PlayerStatsPanel() {
    SetName("playerStatsDisplay");
    Register(kLayers, kPriority);
}

PlayerStatsPanel::~PlayerStatsPanel() {
    if (m_purchaseOpen) ClosePurchaseDisplay();
    FreeChildren();
}

void PlayerStatsPanel::FreeChildren() {
    DetachAllChildren();
    m_background = nullptr, m_points = nullptr, m_hideUI = nullptr, m_buy = nullptr;
    m_hideButton = nullptr;
}

void PlayerStatsPanel::LoadContents() {
    FreeChildren();
    m_background = new StandardBackground(this);
    m_background->SetName("playerStatsBackground");
    AppendChild(m_background);
    m_points = new CmndPnts(this);
    m_points->SetName("CP");
    AppendChild(m_points);
    // The callback captures nothing and finds the panel through the button's parent, so the button
    // must stay a direct child of a PlayerStatsPanel.
    m_hideUI = new StandardTwoStateButton(
        this,
        [](StandardButton* button, int) {
            auto* panel = static_cast<PlayerStatsPanel*>(button->GetParent());
            static_cast<StandardTwoStateButton*>(button)->SetState(panel->StepGroup());
        },
        0);
    m_hideUI->SetName("HideUI");
    AppendChild(m_hideUI);
    m_buy = new StandardButton(
        this,
        [](StandardButton* button, int) {
            static_cast<PlayerStatsPanel*>(button->GetParent())->TogglePurchase();
        },
        1);
    m_buy->SetName("BuyToggle");
    AppendChild(m_buy);
    // The slide protocol's hide button is "HideUI".
    m_hideButton = m_hideUI;
    ReadPanelLayout(*this, kLayoutFile);
    TakeHomeX();
    m_hideUI->SetLabels("GUI_PS_HIDE", "GUI_PS_SHOW");
    // False stands for shown panels and true for hidden ones, the meaning StepGroup and
    // MirrorGroup also use.
    m_hideUI->SetState(false);
    m_togglePurchase = ControlsGetPointer("toggle_ship_purchase");
    m_hidden = false, m_slidingIn = false, m_slidingOut = false, m_shown = true;
    if (m_purchaseOpen) ClosePurchaseDisplay();
    m_purchaseOpen = false;
}

void PlayerStatsPanel::BeginFrame() {
    SlidingPanel::BeginFrame();
    DeleteClosedPurchaseDisplay();
}

void PlayerStatsPanel::Unload() {
    DeleteClosedPurchaseDisplay();
    if (m_purchaseOpen) ClosePurchaseDisplay();
    m_purchaseOpen = false;
    FreeChildren();
    SlidingPanel::Unload();
}

void PlayerStatsPanel::TogglePurchase() {
    if (m_purchaseOpen) {
        // The display may be in this frame's walk: it goes after the draw.
        ClosePurchaseDisplayAfterDraw();
        m_purchaseOpen = false;
        return;
    }
    m_purchaseOpen = OpenPurchaseDisplay() != nullptr;
}

bool PlayerStatsPanel::StepGroup() {
    // The statistics panel's own flags choose the step for all.
    const bool slideIn = m_hidden || m_slidingOut;
    StandardContainer* panels[8];
    const int32_t n = CollectSlidingGroup(panels, 8);
    // slideIn is fixed before this loop because this panel is the first entry and its own flags
    // may change here. From the shown state slideIn is false: sets 2 and 4 get true, set 1 gets
    // false, and the return value is true, the button's state for hidden panels.
    for (int32_t i = 0; i < n; ++i) {
        StandardContainer* p = panels[i];
        p->PanelSet0(false);
        p->PanelSet1(slideIn);
        p->PanelSet2(!slideIn);
        p->PanelSet3(false);
        p->PanelSet4(!slideIn);
    }
    // The cinematic view's info button goes off with every step.
    GetCinematicView().SetInfoButtonState(false);
    return !slideIn;
}

void PlayerStatsPanel::MirrorGroup() {
    StandardContainer* panels[8];
    const int32_t n = CollectSlidingGroup(panels, 8);
    // With no other panel both tests would hold trivially, hence n > 1. In a mixed group, say
    // three hidden and one shown, both end false and this panel's flags stay as they were.
    bool allHidden = n > 1, allShown = n > 1;
    for (int32_t i = 1; i < n; ++i) {
        allHidden = allHidden && panels[i]->PanelQuery0();
        allShown = allShown && panels[i]->PanelQuery3();
    }
    if (allHidden) {
        m_hidden = true, m_slidingIn = m_slidingOut = false, m_shown = false;
        if (m_hideUI) m_hideUI->SetState(true);
    } else if (allShown) {
        m_shown = true, m_hidden = m_slidingIn = m_slidingOut = false;
        if (m_hideUI) m_hideUI->SetState(false);
    }
}

void PlayerStatsPanel::Update(float dt) {
    if (m_loadState != 2 || !m_points) return;
    // The toggle or a child's update may destroy or unload the panel. The loop below walks copied
    // child pointers, so it must stop once the panel is gone or FreeChildren has nulled m_points.
    LSafePointer<StandardComponent> self(this);
    if (UIControlActive(m_togglePurchase)) TogglePurchase();
    // A display that went elsewhere (closed by the battle's end) is closed.
    if (m_purchaseOpen && !GetOpenPurchaseDisplay()) m_purchaseOpen = false;
    // Mirrored here too, so a frame that is not drawn (headless) agrees.
    MirrorGroup();
    for (StandardComponent* c :
         {static_cast<StandardComponent*>(m_points), static_cast<StandardComponent*>(m_hideUI),
          static_cast<StandardComponent*>(m_buy)}) {
        c->Update(dt);
        if (!self || !m_points) return;
    }
}

void PlayerStatsPanel::UpdateUnderCursor(float dt) {
    if (m_loadState != 2 || !m_background) return;
    GetCursorInterface().SetFrameCursor(&GetStandardCursor());
    m_background->Update(dt);
}

void PlayerStatsPanel::Draw() {
    if (m_loadState != 2 || !m_background) return;
    if (GetUIFrameworkState().cursorContainer.Get() == this)
        GetCursorInterface().SetFrameCursor(&GetStandardCursor());
    m_background->Draw();
    MirrorGroup();
    m_points->Draw();
    m_hideUI->Draw();
    m_buy->Draw();
}

PlayerStatsPanel& GetPlayerStatsPanel() {
    // Never destroyed: the display lists outlive the interface.
    static PlayerStatsPanel* display = new PlayerStatsPanel();
    return *display;
}
