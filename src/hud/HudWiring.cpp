#include "hud/HudWiring.h"

#include "command/CommandDispatcher.h"
#include "command/OverView.h"
#include "command/ShipsList.h"
#include "hud/ChatDisplay.h"
#include "hud/CinematicView.h"
#include "hud/CommDisplay.h"
#include "hud/ControlDisplay.h"
#include "hud/CraftDisplay.h"
#include "hud/DropPlayerBox.h"
#include "hud/GameHud.h"
#include "hud/InGameChat.h"
#include "hud/MapRadar.h"
#include "hud/MessageDisplay.h"
#include "hud/ObjectivesDisplay.h"
#include "hud/PlayerStatsPanel.h"
#include "hud/PopupPalette.h"
#include "hud/PurchaseDisplay.h"
#include "hud/SelectionDisplay.h"
#include "net/AiCmdInfo.h"
#include "net/NetOrderServices.h"
#include "object/GameObject.h"
#include "net/SyncManager.h"
#include "object/CraftServices.h"
#include "object/GameObjectServices.h"
#include "rules/GameEvent.h"
#include "rules/GameType.h"
#include "rules/Team.h"
#include "services/Localized_Strings.h"
#include "services/UserProfile.h"
#include "services/WorldSave.h"
#include "ui/CursorObject.h"
#include "ui/DisplayInterface.h"
#include "world/RenderDebugCommands.h"
#include "ui/InterfaceUtil.h"
#include "ui/TextEntry.h"
#include "ui/UIFramework.h"
#include "world/RenderFrame.h"
#include "weapons/SpecialObjectEffect.h"
#include "world/SelectionEffects.h"

namespace {

// The displays a scrambled interface moves, in the display list's order.
int32_t CollectScramblePanels(void** panels, int32_t max) {
    int32_t n = 0;
    for (DisplayInterface* d : GetAllDisplays())
        if (n < max && d && d->IsScramblable()) panels[n++] = d;
    return n;
}

bool GetPanelRegion(void* panel, int32_t region[4]) {
    const Rect2f r = static_cast<DisplayInterface*>(panel)->GetRegion();
    region[0] = static_cast<int32_t>(r.x);
    region[1] = static_cast<int32_t>(r.y);
    region[2] = static_cast<int32_t>(r.width);
    region[3] = static_cast<int32_t>(r.height);
    return true;
}

void SetPanelRegion(void* panel, const int32_t region[4]) {
    static_cast<DisplayInterface*>(panel)->SetRegion(
        Rect2f(float(region[0]), float(region[1]), float(region[2]), float(region[3])));
}

bool ScramblerScreenSize(int32_t& width, int32_t& height) {
    const Rect2f& s = GetUIFrameworkState().screenRect;
    width = static_cast<int32_t>(s.width);
    height = static_cast<int32_t>(s.height);
    return width > 0 && height > 0;
}

// The sliding panels leave the display lists (unloaded: nothing of theirs
// is kept or ages) or join them again at their layers, loaded at once.
void SetGamePanelsRegistered(bool registered) {
    ControlDisplay& control = GetControlDisplay();
    MapRadar& radar = GetMapRadar();
    ShipsList& ships = GetShipsList();
    PlayerStatsPanel& stats = GetPlayerStatsPanel();
    CinematicView& cinematic = GetCinematicView();
    DisplayInterface* panels[] = {&control, &radar, &ships, &stats, &cinematic};
    if (!registered) {
        for (DisplayInterface* panel : panels) {
            DisplayInterface::Unregister(panel, -1);
            if (panel->GetLoadState() == 2) panel->Unload();
            panel->SetLoadState(0);
        }
        return;
    }
    control.Register(ControlDisplay::kLayers, ControlDisplay::kPriority);
    radar.RegisterLayers();
    ships.Register(ShipsList::kLayers, ShipsList::kPriority);
    stats.Register(PlayerStatsPanel::kLayers, PlayerStatsPanel::kPriority);
    cinematic.Register(CinematicView::kLayers, CinematicView::kPriority);
    for (DisplayInterface* panel : panels) {
        if (panel->GetLoadState() == 2) continue;
        panel->PreLoad();
        panel->PrepareLoad();
        panel->Load();
    }
}

}  // namespace

void InstallHudHooks() {
    SpecialEffectHooks& effects = GetSpecialEffectHooks();
    effects.collectScramblePanels = &CollectScramblePanels;
    effects.getPanelRegion = &GetPanelRegion;
    effects.setPanelRegion = &SetPanelRegion;
    effects.screenSize = &ScramblerScreenSize;
    // The palette is a display from the start: registered before the
    // interface loads.
    PopupPaletteImp& palette = GetPopupPalette();
    (void)palette;
    // The battle view's overlays are a display from program start too.
    SelectionDisplay& selection = GetSelectionDisplay();
    (void)selection;
    // The sliding panels too; the main screen takes them out in play.
    GetControlDisplay();
    GetMapRadar();
    GetPlayerStatsPanel();
    GetCinematicView();
    GetOverViewHooks().setGamePanelsRegistered = &SetGamePanelsRegistered;
    // The game pad's energy triangle is the control display's.
    GetOverViewHooks().padSetTriangleCell = [](int32_t cell) {
        GetControlDisplay().SetHighlightedCell(cell);
    };
    GetOverViewHooks().padApplyTriangleCell = [] { GetControlDisplay().ApplyHighlightedCell(); };
    GetOverViewHooks().padShowControlPanel = [](bool show) { GetControlDisplay().ShowPanel(show); };
    GetDisplayManagerHooks().setSlidingPanelsHidden = &SetSlidingGroupHidden;
    GetDisplayManagerHooks().stepPanelGroup = [](StandardContainer* panel) -> int32_t {
        PlayerStatsPanel& stats = GetPlayerStatsPanel();
        return panel == &stats ? (stats.StepGroup() ? 1 : 0) : -1;
    };
    GetOverViewHooks().toggleComms = [] {
        CommDisplay& comms = GetCommDisplay();
        comms.Open(!comms.IsOpen());
    };

    // The comms panel: chat recipients, the executed diplomacy orders'
    // lines and the unit gifts.
    GetCommDisplay();
    GetChatCommsHooks().isChatRecipient = [](int32_t slot) { return GetCommDisplay().IsChatRecipient(slot); };
    GetTeamServices().diplomacyApplied = [](int32_t node, int32_t kind, int32_t slot, int32_t value) {
        GetCommDisplay().ApplyDiplomacyOrder(node, kind, slot, value);
    };
    GetNetOrderServices().transferUnits = [](int32_t node, int32_t kind, int32_t slot, const uint8_t* bytes,
                                             int32_t count) {
        ApplyUnitGift(node, kind, slot, bytes, count);
    };
    // A craft that left the local team leaves the main screen's selection
    // and groups; a fleet ship's change of team rebuilds the HUD's icons.
    GetGameObjectServices().teamChanged = [](uint32_t handle) {
        NoteHudShipTeamChanged(handle);
        OverViewImp* screen = GetMainOverview();
        GameObject* object = HandleToGameObject(handle);
        if (!screen || !object) return;
        if (object->GetTeam() != GetLocalPlayerTeam()) screen->ForgetObject(handle);
    };
    GetGameEventServices().addRadarMarker = &AddRadarMarker;
    RegisterElementMaker("GameHud",
                         [](StandardContainer* parent) -> StandardComponent* { return new GameHud(parent); });
    GetCommandPaletteHooks().issueCommand = [](int32_t kind, const Vector3* point, GameObject* target,
                                               int32_t param, int32_t receiver, bool skipFocus) {
        return GetPopupPalette().IssueCommand(kind, point, target, param, receiver, skipFocus);
    };
    GetCommandPaletteHooks().openPopupAt = [](float x, float y) {
        PopupPaletteImp& p = GetPopupPalette();
        if (!p.IsVisible() || p.GetMenu() == PopupPalette::MENU_CLOSED) p.OpenAt(x, y);
    };
    // A newly selected object closes the palette.
    GetGameObjectServices().closeCommandPalette = [] {
        GetPopupPalette().SetMenu(PopupPalette::MENU_CLOSED);
    };
    GetUserProfileHooks().paletteMode = [] { return GetPopupPalette().GetMode(); };
    // The game panels hidden and shown: the palette comes back only when it
    // was open.
    GetDisplayManagerHooks().setCommandPaletteHidden = [](bool hidden) {
        PopupPaletteImp& p = GetPopupPalette();
        if (!hidden && p.GetMenu() == PopupPalette::MENU_CLOSED) return;
        p.SetHiddenSilently(hidden);
    };

    // The craft display's upgrade order and the purchase screen's order,
    // executed on every machine.
    GetNetOrderServices().upgradeCraft = &ExecuteCraftUpgrade;
    GetNetOrderServices().purchaseShips = &ExecutePurchaseShips;
    // Every line for the player reaches the chat panel while a game is open.
    GetDisplayManagerHooks().addChatMessage = &AddChatMessage;
    GetGameEventServices().addChatMessage = &AddChatMessage;
    GetNetOrderServices().chatMessage = &AddChatMessage;
    GetGameObjectServices().teamChat = [](int32_t team, const char* text) { AddTeamChatMessage(text, team); };
    GetCraftServices().chatLine = &AddChatLineColored;
    GetGameTypeServices().addChatLine = [](const char* text, const float colour[4]) {
        AddChatLineColored(text, colour[0], colour[1], colour[2]);
    };
    GetSyncReportHooks().showSyncError = [] { AddChatMessage(LocalizedText("MULTIPLAYER_SYNC_ERROR")); };
    GetTextEntryHooks().hideChatLine = &HideChatLine;
    // A craft's debug label sits beside the selection display's bracket,
    // its system bars below the text.
    GetWorldRenderHooks().bracketRect = [](GameObject& object, Quarn3D_Camera& camera, Rect2f* out) {
        GetObjectScreenBracketRect(&camera, object, *out, 1.0f);
        return true;
    };
    GetWorldRenderHooks().drawStatusBars = [](GameObject& object, const Vector2& topLeft) {
        GetSelectionDisplay().DrawSystemIcons(object, topLeft);
    };
    // The overview's chat key opens the line; the panel holding the cursor
    // keeps the keys from it.
    GetOverViewHooks().openChatLine = [] { OpenChatLine(); };
    GetOverViewHooks().chatHoldsCursor = [] {
        ChatDisplay* panel = GetChatDisplay();
        return panel && GetUIFrameworkState().cursorContainer.Get() == panel;
    };
    // The world frame's debug commands act on what the cursor points at
    // while the main screen or the cinematic view holds it.
    GetRenderDebugHooks().battleCursorObject = []() -> GameObject* {
        const StandardComponent* holder = GetUIFrameworkState().cursorContainer.Get();
        const OverViewImp* overview = GetMainOverview();
        if (!overview || (holder != overview && holder != &GetCinematicView())) return nullptr;
        return GetCursorObject();
    };
    // The render loop draws the panel after the text entry fields.
    GetWorldRenderHooks().drawChat = [] {
        if (ChatDisplay* panel = GetChatDisplay()) panel->Draw();
    };

    // The mission's panels are displays from the start; the objectives
    // state is a block of the saved game.
    GetObjectivesDisplay();
    GetMessageDisplay();
    // The network game's waiting boxes, shown by the game loop.
    GetDropPlayerBox();
    GetLoadPercentageBox();
    SetWorldBlock("ObjectivesDisplay", &SaveObjectivesBlock, &LoadObjectivesBlock);
    GetOverViewHooks().setObjectivesHidden = [](bool hidden) {
        GetObjectivesDisplay().SetHiddenSilently(hidden);
    };
    GetOverViewHooks().hideObjectivesPausedNotice = [] {
        if (StandardComponent* notice = GetObjectivesDisplay().FindChild("ObjectivesPausedGame", nullptr))
            notice->SetHidden(true);
    };
}
