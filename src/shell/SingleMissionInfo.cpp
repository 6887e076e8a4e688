/*
 * Runs the screen that stands between the main menu and a game. The loop's constructor records the
 * kind, Enter builds the display and Leave destroys it; in between, LoadContents reads the fleet
 * of the current slot, lays out the three buttons and makes a fleet display from that fleet. The
 * click callbacks are static, so the kind, the slot and the fleet display are globals. Launch
 * writes the chosen entries back to the persistent fleet before it creates the game loop, and
 * Previous goes to a new main menu.
 */
#include "shell/SingleMissionInfo.h"

#include <cstdio>
#include <new>
#include <vector>

#include "core/LLog.h"
#include "core/LXML.h"
#include "hud/PopupDisplays.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "platform/PlatTime.h"
#include "program/GameLoop.h"
#include "render/FontSets.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_Font.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "rules/PersistentFleet.h"
#include "services/Localized_Strings.h"
#include "shell/FrontEndGameManager.h"
#include "shell/MainMenu.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardButton.h"

// Set by the constructor of SingleMissionInfoLoopImp, so it is in place before LoadContents and
// OnClick branch on it.
int32_t g_singleMissionKind = kSingleMissionCampaign;
int32_t g_singleMissionFleetSlot = 0;
MissionFleetDisplay* g_currentFleetDisplay = nullptr;

namespace {

// This array, kButtonRects and kButtonLabels are all indexed by the display's button enum, and the
// same index comes back to OnClick, so their orders must change together.
const char* const kButtonNames[SingleMissionInfoDisplay::kButtonCount] = {"Fleet", "Previous", "Launch"};
// Centred across and down.
constexpr uint32_t kTitleFlags = 10;
// Where the buttons stand, in 1024 x 768 units.
const Rect2f kButtonRects[SingleMissionInfoDisplay::kButtonCount] = {
    {392.0f, 560.0f, 240.0f, 40.0f}, {152.0f, 660.0f, 240.0f, 40.0f}, {632.0f, 660.0f, 240.0f, 40.0f}};
const char* const kButtonLabels[SingleMissionInfoDisplay::kButtonCount] = {
    "GUI_SMI_FLEET", "GUI_SMI_PREVIOUS", "GUI_SMI_LAUNCH"};

}  // namespace

std::string MissionFleetFileName(const char* missionTitle) { return FleetFileName(missionTitle); }

namespace {

// The fleet display offers the slot's persistent fleet as it stands.
std::vector<MissionFleetDisplay::Record> FleetRecords(const PersistentFleet& fleet) {
    // One record for each ship, in the fleet's own order; a missing label or craft name becomes an
    // empty string.
    std::vector<MissionFleetDisplay::Record> records;
    for (const PersistentFleet::Ship& ship : fleet.GetShips()) {
        MissionFleetDisplay::Record r;
        r.classId = ship.definition;
        r.objectName = ship.label ? ship.label : "";
        r.shipName = ship.craftName ? ship.craftName : "";
        records.push_back(r);
    }
    return records;
}

// Deleting null does nothing, so this can run before a display exists. The reset to null is what
// the callbacks test before they use the pointer.
void DestroyFleetDisplay() {
    delete g_currentFleetDisplay;
    g_currentFleetDisplay = nullptr;
}

}  // namespace

SingleMissionInfoDisplay::SingleMissionInfoDisplay() : DisplayInterface() {
    SetName("SingleMissionInfo");
    Register(UILAYER_FRONT_END, 1);
}

// The fleet display is a global and not a member, so it has to be destroyed here by hand.
SingleMissionInfoDisplay::~SingleMissionInfoDisplay() {
    DestroyFleetDisplay();
    Unregister(this, UILAYER_FRONT_END);
}

// The fleet must be in its slot before FleetRecords copies it into the new fleet display. A second
// call reuses the buttons already made and replaces the fleet display.
void SingleMissionInfoDisplay::LoadContents() {
    SetRegion({0.0f, 0.0f, 1024.0f, 768.0f});
    m_fleetFile.clear();
    if (g_singleMissionKind == kSingleMissionCampaign) {
        const FrontEndGameManager* manager = GetFrontEndGameManager();
        const char* title = manager ? manager->GetCurrentMissionTitle() : "";
        // Kept for the log and GetFleetFile; LoadMissionFleet is given the title, not this name.
        m_fleetFile = MissionFleetFileName(title);
        if (!LoadMissionFleet(g_singleMissionFleetSlot, title))
            LLOG(LOG_SYSTEM, LOG_WARN, "Mission screen: no fleet file %s\n", m_fleetFile.c_str());
        LLOG(LOG_SYSTEM, LOG_LOG, "Mission screen: fleet file %s\n", m_fleetFile.c_str());
    } else if (g_singleMissionKind == kSingleMissionTransport) {
        Transport* transport = Transport::GetSessionTransport();
        const GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
        if (setup) {
            // A slot outside 0 .. kFleetCount - 1, such as -1, becomes 0, since the number goes on
            // to GetFleet. Without a set-up the slot keeps its earlier value.
            const int32_t slot = setup->GetLocalSlot();
            g_singleMissionFleetSlot = slot >= 0 && slot < PersistentFleet::kFleetCount ? slot : 0;
        }
        GetFleet(g_singleMissionFleetSlot).LoadForSlot(g_singleMissionFleetSlot);
    }
    for (int i = 0; i < kButtonCount; ++i) {
        if (!m_buttons[i]) {
            m_buttons[i] = new StandardButton(this, &SingleMissionInfoDisplay::OnClick, i);
            AppendChild(m_buttons[i]);
        }
        // The front end's button look, as the layouts give it.
        char xml[768];
        // The region's u and v carry the width and height: Fleet gets x 392, y 560, u 240, v 40.
        // snprintf cuts whatever does not fit, so a longer layout needs a larger buffer.
        std::snprintf(xml, sizeof xml,
                      "<StandardButton name=\"%s\"><Properties label=\"%s\" image=\"button_norm\">"
                      "<Region x=\"%g\" y=\"%g\" u=\"%g\" v=\"%g\"/><States><Default image=\"button_norm\"/>"
                      "<Norm image=\"button_norm\"/><High image=\"button_high\"/><Sel image=\"button_sel\"/>"
                      "<Gray image=\"button_gray\"/></States></Properties></StandardButton>",
                      kButtonNames[i], kButtonLabels[i], double(kButtonRects[i].x), double(kButtonRects[i].y),
                      double(kButtonRects[i].width), double(kButtonRects[i].height));
        LXMLElement look;
        look.Parse(xml);
        m_buttons[i]->ReadProperties(&look);
        m_buttons[i]->SetVisible(true);
    }
    DestroyFleetDisplay();
    g_currentFleetDisplay = new MissionFleetDisplay(&SingleMissionInfoDisplay::OnFleetEntry,
                                                    FleetRecords(GetFleet(g_singleMissionFleetSlot)));
    g_currentFleetDisplay->SetVisible(false);
    // Fired last, when the buttons and the fleet display already exist for whatever answers the
    // events.
    FireEventDown("PC");
    FireEventDown("Activate");
}

void SingleMissionInfoDisplay::Update(float dt) {
    GetCursorInterface().SetFrameCursor(&GetShellCursor());
    for (StandardButton* b : m_buttons)
        if (b) b->Update(dt);
}

// The title is laid out over the viewport's own width, so the sprite scale and offset are set to 1
// and 0 for the print and put back afterwards; otherwise later sprites would be drawn with the
// wrong ones. The early return comes before the change and has nothing to restore.
void SingleMissionInfoDisplay::Draw() {
    for (StandardButton* b : m_buttons)
        if (b) b->Draw();
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Device* device = engine ? engine->m_device : nullptr;
    FontHandle* handle = FindFontHandle("title");
    // Without a "title" font the "big" one is used; without either, the buttons are still drawn
    // but no title.
    if (!handle) handle = FindFontHandle("big");
    Quarn3D_Font* font = handle ? handle->font : nullptr;
    if (!device || !font) return;
    const Quarn3D_Rect view = device->GetViewportRect();
    const Vector2 scale = Quarn3D_GetSpriteScreenScale();
    const Vector2 offset = Quarn3D_GetSpriteScreenOffset();
    Quarn3D_SetSpriteScreenScale({1.0f, 1.0f});
    Quarn3D_SetSpriteScreenOffset({0.0f, 0.0f});
    font->m_textColor = Quarn3D_Color(1.0f, 1.0f, 1.0f);
    font->m_textAlpha = 1.0f;
    font->PrintInRect({0.0f, 0.0f, view.w, font->GetLineHeight()}, kTitleFlags, 0.0f, nullptr, "%s",
                      LocalizedText("GUI_CAMP_TITLE"));
    Quarn3D_SetSpriteScreenScale(scale);
    Quarn3D_SetSpriteScreenOffset(offset);
}

void SingleMissionInfoDisplay::OnClick(StandardButton*, int index) {
    if (index == kPrevious) {
        if (g_singleMissionKind == kSingleMissionTransport) {
            if (Transport* transport = Transport::GetSessionTransport()) {
                // Quit works on the session transport, so it has to come before the release.
                transport->Quit();
                plat::Sleep(100);
                ReleaseLocalTransport();
            }
        }
        if (LoopMode* menu = NewMainMenuLoop()) LoopModeSwitchTo(menu, 0);
        return;
    }
    if (index != kLaunch) return;
    // The chosen entries are what the game builds for the slot.
    if (g_currentFleetDisplay) {
        // Must come before NewGameLoop, because the game takes its ships from the persistent
        // fleet.
        GetFleet(g_singleMissionFleetSlot).SetSelection(g_currentFleetDisplay->GetChosen());
        SetFleetPending(g_singleMissionFleetSlot, true);
    }
    if (g_singleMissionKind == kSingleMissionTransport) {
        Transport* transport = Transport::GetSessionTransport();
        const GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
        if (!transport || !setup) return;
        transport->StartGame();
        // Call site: the transport's session message handler is installed
        // (the network transport's session messages).
        if (g_currentFleetDisplay) g_currentFleetDisplay->SetVisible(true);
        const std::string map = setup->GetMapFileName();
        if (LoopMode* game = NewGameLoop(map.c_str(), 0)) LoopModeSwitchTo(game, 0);
        return;
    }
    const FrontEndGameManager* manager = GetFrontEndGameManager();
    const LStr file = manager ? manager->GetCurrentMissionFile() : LStr();
    // With no mission file there is nothing to start, and the screen stays up.
    if (file.IsEmpty()) return;
    if (LoopMode* game = NewGameLoop(file.c_str(), 0)) LoopModeSwitchTo(game, 0);
}

// Entries are numbered from 2, so index 5 toggles entry 3.
void SingleMissionInfoDisplay::OnFleetEntry(StandardButton*, int index) {
    if (index < 2 || !g_currentFleetDisplay) return;
    g_currentFleetDisplay->Toggle(index - 2);
}

// The slot goes back to 0 so that one taken from a transport's set-up does not carry over into a
// campaign mission, for which LoadContents picks no slot.
SingleMissionInfoLoopImp::SingleMissionInfoLoopImp(int32_t kind)
    : ShellLoopBase("SingleMissionInfo", kSingleMissionInfoConfiguration) {
    g_singleMissionKind = kind;
    g_singleMissionFleetSlot = 0;
}

SingleMissionInfoLoopImp::~SingleMissionInfoLoopImp() { delete m_display; }

// The display registers itself in its constructor, so it is in the front-end layer by the time the
// base class enters. Deleting the old one first keeps a repeated Enter from leaking it.
void SingleMissionInfoLoopImp::Enter() {
    delete m_display;
    m_display = new SingleMissionInfoDisplay;
    ShellLoopBase::Enter();
}

// The base class leaves while the display still exists. The pointer is then cleared so that the
// destructor does not delete it a second time.
void SingleMissionInfoLoopImp::Leave() {
    ShellLoopBase::Leave();
    delete m_display;
    m_display = nullptr;
    InterfaceConfiguration::Release(m_configuration);
}

// Gives null when the allocation fails, so the caller must test the result.
LoopMode* NewSingleMissionInfoLoop(int32_t kind) { return new (std::nothrow) SingleMissionInfoLoopImp(kind); }
