#include "shell/SingleMissionInfo.h"

#include <cstdio>
#include <new>

#include "core/LLog.h"
#include "core/LXML.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "platform/PlatTime.h"
#include "program/GameLoop.h"
#include "render/FontSets.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_Font.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "services/Localized_Strings.h"
#include "shell/FrontEndGameManager.h"
#include "shell/MainMenu.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardButton.h"

int32_t g_singleMissionKind = kSingleMissionCampaign;
int32_t g_singleMissionFleetSlot = 0;

namespace {

const char* const kButtonNames[SingleMissionInfoDisplay::kButtonCount] = {"Fleet", "Previous", "Launch"};
// Centred across and down.
constexpr uint32_t kTitleFlags = 10;
// Where the buttons stand, in 1024 x 768 units.
const Rect2f kButtonRects[SingleMissionInfoDisplay::kButtonCount] = {
    {392.0f, 560.0f, 240.0f, 40.0f}, {152.0f, 660.0f, 240.0f, 40.0f}, {632.0f, 660.0f, 240.0f, 40.0f}};
const char* const kButtonLabels[SingleMissionInfoDisplay::kButtonCount] = {
    "GUI_SMI_FLEET", "GUI_SMI_PREVIOUS", "GUI_SMI_LAUNCH"};

}  // namespace

std::string MissionFleetFileName(const char* missionTitle) {
    std::string name = missionTitle ? missionTitle : "";
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
    return name + "_fleet.odf";
}

SingleMissionInfoDisplay::SingleMissionInfoDisplay() : DisplayInterface() {
    SetName("SingleMissionInfo");
    Register(UILAYER_FRONT_END, 1);
}

SingleMissionInfoDisplay::~SingleMissionInfoDisplay() {
    // Call site: the current fleet display is destroyed with the screen
    // (the HUD's mission fleet display).
    Unregister(this, UILAYER_FRONT_END);
}

void SingleMissionInfoDisplay::LoadContents() {
    SetRegion({0.0f, 0.0f, 1024.0f, 768.0f});
    m_fleetFile.clear();
    if (g_singleMissionKind == kSingleMissionCampaign) {
        const FrontEndGameManager* manager = GetFrontEndGameManager();
        m_fleetFile = MissionFleetFileName(manager ? manager->GetCurrentMissionTitle() : "");
        // Call site: the fleet slot's persistent fleet is filled from
        // m_fleetFile (the rules' persistent fleet).
        LLOG(LOG_SYSTEM, LOG_LOG, "Mission screen: fleet file %s\n", m_fleetFile.c_str());
    } else if (g_singleMissionKind == kSingleMissionTransport) {
        Transport* transport = Transport::GetSessionTransport();
        const GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
        if (setup) g_singleMissionFleetSlot = setup->GetLocalSlot();
        // Call site: the slot's persistent fleet is filled from its race's
        // "%s_fleet.odf" (the rules' persistent fleet and race fleet files).
    }
    for (int i = 0; i < kButtonCount; ++i) {
        if (!m_buttons[i]) {
            m_buttons[i] = new StandardButton(this, &SingleMissionInfoDisplay::OnClick, i);
            AppendChild(m_buttons[i]);
        }
        // The front end's button look, as the layouts give it.
        char xml[768];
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
    // Call site: the mission fleet display for the slot's persistent fleet
    // is made with the query (indices 0 and 1 themselves, then the display's
    // answer for index - 2), kept as the current fleet display and hidden
    // (the HUD's mission fleet display).
    FireEventDown("PC");
    FireEventDown("Activate");
}

void SingleMissionInfoDisplay::Update(float dt) {
    GetCursorInterface().SetFrameCursor(&GetShellCursor());
    for (StandardButton* b : m_buttons)
        if (b) b->Update(dt);
}

void SingleMissionInfoDisplay::Draw() {
    for (StandardButton* b : m_buttons)
        if (b) b->Draw();
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Device* device = engine ? engine->m_device : nullptr;
    FontHandle* handle = FindFontHandle("title");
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
                transport->Quit();
                plat::Sleep(100);
                ReleaseLocalTransport();
            }
        }
        if (LoopMode* menu = NewMainMenuLoop()) LoopModeSwitchTo(menu, 0);
        return;
    }
    if (index != kLaunch) return;
    // Call site: the fleet display's chosen entries go into the slot's
    // persistent fleet, marked as chosen (the rules' persistent fleet).
    if (g_singleMissionKind == kSingleMissionTransport) {
        Transport* transport = Transport::GetSessionTransport();
        const GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
        if (!transport || !setup) return;
        transport->StartGame();
        // Call site: the transport's session message handler is installed
        // (the network transport's session messages).
        const std::string map = setup->GetMapFileName();
        if (LoopMode* game = NewGameLoop(map.c_str(), 0)) LoopModeSwitchTo(game, 0);
        return;
    }
    const FrontEndGameManager* manager = GetFrontEndGameManager();
    const LStr file = manager ? manager->GetCurrentMissionFile() : LStr();
    if (file.IsEmpty()) return;
    if (LoopMode* game = NewGameLoop(file.c_str(), 0)) LoopModeSwitchTo(game, 0);
}

SingleMissionInfoLoopImp::SingleMissionInfoLoopImp(int32_t kind)
    : ShellLoopBase("SingleMissionInfo", kSingleMissionInfoConfiguration) {
    g_singleMissionKind = kind;
    g_singleMissionFleetSlot = 0;
}

SingleMissionInfoLoopImp::~SingleMissionInfoLoopImp() { delete m_display; }

void SingleMissionInfoLoopImp::Enter() {
    delete m_display;
    m_display = new SingleMissionInfoDisplay;
    ShellLoopBase::Enter();
}

void SingleMissionInfoLoopImp::Leave() {
    ShellLoopBase::Leave();
    delete m_display;
    m_display = nullptr;
    InterfaceConfiguration::Release(m_configuration);
}

LoopMode* NewSingleMissionInfoLoop(int32_t kind) { return new (std::nothrow) SingleMissionInfoLoopImp(kind); }
