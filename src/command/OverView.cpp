#include "command/OverView.h"

#include <cstdio>
#include <memory>

#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "command/MapCamera.h"
#include "command/ObjectTracker.h"
#include "command/OverViewHotkeys.h"
#include "command/ParabolicCamera.h"
#include "command/TacticalCamera.h"
#include "command/UIMode.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/LSafePointer.h"
#include "core/LXML.h"
#include "net/AiPath.h"
#include "net/AiCmdInfo.h"
#include "net/NetOrderTypes.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "rules/Team.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/NamedId.h"
#include "services/UserProfile.h"
#include "tactical/AI.h"
#include "object/HotVariables.h"
#include "ui/CursorInterface.h"
#include "ui/InputBindings.h"
#include "ui/InputDrivers.h"
#include "ui/LController.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "world/BuildPlaceholder.h"

// Developers' full save-and-load when the objectives open.
LCONFIG_DEFINE_INT(cfg_FullSave, 0, false);

namespace {

OverViewImp* s_mainOverview = nullptr;

// Files up to this version hold no groups in the section.
constexpr int32_t kLastVersionWithoutGroups = 2054;
// Files up to this version carry the cameras inside the section.
constexpr int32_t kLastVersionWithCameras = 2186;
// Old files' ignored block after its count.
constexpr int32_t kOldGroupBlockBytes = 80000;

struct SystemIds {
    MessageId save{"SYSTEM_SAVE"};
    MessageId hideObjectives{"SYSTEM_HIDE_OBJECTIVES"};
    MessageId showObjectives{"SYSTEM_SHOW_OBJECTIVES"};
    MessageId openDeviceUi{"SYSTEM_OPEN_DEVICE_UI"};
    MessageId restart{"SYSTEM_RESTART"};
    MessageId exit{"SYSTEM_EXIT"};
    MessageId goMainMenu{"SYSTEM_GO_MAIN_MENU"};
    MessageId gameAbort{"SYSTEM_GAME_ABORT"};
};

const SystemIds& Ids() { return CurrentIds<SystemIds>(); }

bool EditorMode() { return g_pUserProfile && g_pUserProfile->IsEditorMode(); }

// No scene is no open game.
bool HasScene() { return GetOverViewHooks().gameOpen && GetOverViewHooks().gameOpen(); }

void QuitGame() {
    if (GetOverViewHooks().quitGame) GetOverViewHooks().quitGame();
}

}  // namespace

OverViewHooks& GetOverViewHooks() {
    static OverViewHooks hooks;
    return hooks;
}

OverViewImp* GetMainOverview() { return s_mainOverview; }

UIMode* FindUIMode(const char* name) {
    StandardComponent* found = s_mainOverview && name ? s_mainOverview->FindChild(name, nullptr) : nullptr;
    return dynamic_cast<UIMode*>(found);
}

namespace {

std::unique_ptr<OverViewImp>& MainOverviewSlot() {
    // Made after the safe pointers' pool and the interface's own statics, so
    // destroyed before them at exit: the pointers to the screen let go in time.
    GetSafePointerLinkPool();
    GetUIFrameworkState();
    static std::unique_ptr<OverViewImp> screen;
    return screen;
}

}  // namespace

OverViewImp& CreateMainOverview() {
    std::unique_ptr<OverViewImp>& screen = MainOverviewSlot();
    if (!screen) screen.reset(new OverViewImp());
    return *screen;
}

void DestroyMainOverview() { MainOverviewSlot().reset(); }

OverViewImp::OverViewImp() {
    s_mainOverview = this;
    SetName("OverviewImp");
    Register(UILAYER_PARABOLIC | UILAYER_TACTICAL | UILAYER_MAP, 1);
    GetCursorInterface().AddCursorContainer(this, 1);
    ResetInputState();
    for (int i = 0; i < kGroups; ++i) {
        m_craftGroups[i].id = i;
        m_otherGroups[i].id = i;
    }
    GetSelectedUnitsVariable().Set(0);
}

OverViewImp::~OverViewImp() {
    ReleaseCursors();
    GetCursorInterface().RemoveCursorContainer(this);
    if (s_mainOverview == this) s_mainOverview = nullptr;
}

const char* OverViewImp::DescribeProperties(UIPropertyDescriber& describer) {
    DisplayInterface::DescribeProperties(describer);
    return "The main 3d screen";
}

UIMode* OverViewImp::GetRootMode() const {
    for (StandardComponent* child : m_children)
        if (UIMode* mode = dynamic_cast<UIMode*>(child)) return mode;
    return nullptr;
}

bool OverViewImp::IsGridShown() const {
    const bool holdsCursor = GetUIFrameworkState().captureDisplay.Get() == this ||
                             GetUIFrameworkState().cursorContainer.Get() == this;
    return m_gridShown && (holdsCursor || !m_gridLocal);
}

void OverViewImp::ResetInputState() {
    m_cursorHeight = 0.0f;
    const Rect2f& screen = GetUIFrameworkState().screenRect;
    m_selectRect = Rect2f(0.0f, 0.0f, screen.width, screen.height);
    m_gridShown = false;
    m_gridLocal = true;
    ResetSelectionInput();
    ResetEditState();
    m_pad = OverViewPadState();
}

void OverViewImp::SetSelectionHandles(const EntityHandle* handles, int32_t count) {
    if (count < 0) count = 0;
    if (count > kMaxSelection) count = kMaxSelection;
    ClearSelection();
    m_selection.assign(handles, handles + count);
    for (EntityHandle h : m_selection)
        if (GameObject* o = HandleToLiveGameObject(h)) o->SetSelected(true);
}

bool OverViewImp::UpdateCamera(Quarn3D_Camera* node) {
    if (m_ownChildren) return true;
    GameCamera* camera = GetGameCameraManager().GetCurrent();
    return camera && node ? camera->Update(node) : false;
}

void OverViewImp::SuppressEdgeScroll(float seconds) { ::SuppressEdgeScroll(seconds); }

void OverViewImp::SetTargetRumble(const Entity* object, float value) {
    const GameCamera* camera = GetGameCameraManager().GetCurrent();
    if (object && camera && camera->GetTargetObject() == object) m_rumbleTimer = value;
}

void OverViewImp::ResetInput() {
    if (m_edit.grabbed || m_edit.editedPath) EndGrab();
    ResetEditState();
}

void OverViewImp::BindControls() {
    BuildCursorTable();
    ClearSelection();
    ClearGroups();
    BindOverviewHotkeys();
}

void OverViewImp::LoadContents() {
    m_sel.lastGroupKey = -1;
    m_sel.lastGroupTime = uint32_t(-99999);
    m_sel.heightMode = false;
    ClearSelection();
    if (!(GetOverViewHooks().restoredGame && GetOverViewHooks().restoredGame())) {
        char path[32];
        std::snprintf(path, sizeof path, "Camera_%d", int(GetLocalPlayerTeam()));
        GameCamera* cameras[3] = {&GetParabolicCamera(), &GetTacticalCamera(), &GetMapCamera()};
        for (GameCamera* camera : cameras) {
            camera->Reset();
            camera->LookAtPathPoint(path, 0);
        }
        GetGameCameraManager().SetCurrent(EditorMode() ? static_cast<GameCamera*>(&GetParabolicCamera())
                                                       : &GetTacticalCamera());
    }
    ResetInputState();
    ResetOverviewCameraInput();
    // A game started again during a locked drag starts unlocked, the cursor
    // shown.
    {
        plat::ScopedLock lock(GetInputLock());
        MouseResetState();
    }
    m_gridShown = false;
    m_gridLocal = true;
    // The screen spans the interface: it holds the cursor wherever no panel is.
    SetRegion(GetUIFrameworkState().screenRect);
    DetachAllChildren();
    // The file's root element names the root mode's class.
    // Read through the layout loader, so a "Layouts" entry naming
    // controls.xml again is refused.
    bool read = false;
    StandardComponent* root = CreateChildFromXmlFile("controls.xml", -1, &read);
    if (!dynamic_cast<UIMode*>(root)) {
        // Without it the battle has no interface: the player must see why.
        if (!read)
            LLOG_ERROR(LogInterface(),
                       "controls.xml is missing, empty or unreadable: the battle has no interface\n");
        else
            LLOG_ERROR(LogInterface(), "controls.xml has no root mode: the battle has no interface\n");
        if (root) RemoveChild(root);
        delete root;
        AppendChild(new UIMode(this));
    }
    // The screen starts with the pointer shown, whatever its modes did as
    // they loaded: the keyboard mode hides it over open space as play goes.
    GetCursorInterface().SetCursorHidden(false);
    // A loaded game's script markers go back on their trackers.
    ReplaceMarkers();
    m_edit.clipboard.clear();
    m_edit.cut = false;
    m_edit.pathCounter = 0;
    if (EditorMode()) m_ownChildren = false;
    m_restartRequested = m_exitRequested = m_mainMenuRequested = false;
    m_layersPending = true;
    const Transport* transport = Transport::GetWorldTransport();
    m_wasPaused = transport && transport->IsPaused();
}

void OverViewImp::Unload() {
    ClearSelection();
    ClearGroups();
    m_sel.friendlyUnits.clear();
    m_sel.pendingSelect.clear();
    for (EntityHandle& h : m_sel.lastPicked) h = 0;
    // The game's paths and objects go with it.
    ResetEditState();
    m_edit.clipboard.clear();
    m_pad = OverViewPadState();
    ReleaseCursors();
    ControllerSetRumble(0.0f, 0.0f);
    DetachAllChildren();
    DisplayInterface::Unload();
}

void OverViewImp::Update(float dt) {
    if (!HasScene()) return;
    LSafePointer<StandardComponent> self(this);
    if (m_ownChildren) {
        if (m_layersPending) {
            m_layersPending = false;
            // In play the mode tree drives the battle: the panels leave the
            // display lists until the interface switch brings them back.
            if (GetOverViewHooks().setGamePanelsRegistered) GetOverViewHooks().setGamePanelsRegistered(false);
            if (!self) return;
        }
        const Transport* transport = Transport::GetWorldTransport();
        const bool paused = transport && transport->IsPaused();
        if (paused != m_wasPaused) {
            m_wasPaused = paused;
            FireEventDown(paused ? "Paused" : "Unpaused");
            if (!self) return;
        }
        StandardContainer::Update(dt);
        if (!self) return;
    }
    // Outside own-children mode the game pad drives the screen (never the
    // editor's).
    const bool pad = !m_ownChildren && !EditorMode();
    if (pad) {
        PadStep(dt);
        if (!self) return;
    } else {
        SetPadCameraMovementAllowed(false);
    }
    UpdateSelectionPasses(dt);
    if (!self) return;
    ActOnRequests();
}

void OverViewImp::ActOnRequests() {
    if (m_restartRequested) {
        m_restartRequested = false;
        if (GetOverViewHooks().restartGame) GetOverViewHooks().restartGame();
    }
    if (m_mainMenuRequested) {
        m_mainMenuRequested = false;
        // Without the shell the game leaves as an exit does.
        if (GetOverViewHooks().goMainMenu)
            GetOverViewHooks().goMainMenu();
        else
            QuitGame();
    }
    if (m_exitRequested) {
        m_exitRequested = false;
        QuitGame();
    }
}

void OverViewImp::Draw() {
    if (const AI* ai = GetGlobalAI()) ai->DrawDebugText();
    if (EditorMode()) {
        DrawEditorPass();
    } else {
        DrawAltitudeLines();
        DrawSelectionBox();
        // The waypoint path under construction while "enter_waypoint" is held.
        static UINamedControl enterWaypoint("enter_waypoint");
        if (const AiPath* waypoint = GetWaypointPath(); waypoint && enterWaypoint.Active())
            DrawPathCurve(*waypoint, Quarn3D_Color{0.3f, 1.0f, 0.4f});
    }
    // Call site: the path planners' statistics at (1100, 200) while
    // PathPlannerTextShown() (the planners keep no statistics text yet,
    // tactical AI).
    if (m_ownChildren) StandardContainer::Draw();
    // The container draw put the standard cursor: the cursor pass's stays.
    if (m_sel.cursorChosen) GetCursorInterface().SetFrameCursor(m_sel.frameCursor);
    m_sel.cursorChosen = false;
}

bool OverViewImp::HandleEvent(UIEvent* event) {
    if (!event) return false;
    const SystemIds& ids = Ids();
    const MessageId type = event->GetType();
    if (type == ids.save) {
        SaveGameFromScreen(*this);
        return true;
    }
    if (type == ids.showObjectives) {
        if (GetOverViewHooks().setObjectivesHidden) GetOverViewHooks().setObjectivesHidden(false);
        ControllerSetRumble(0.0f, 0.0f);
        if (cfg_FullSave) FireEvent("DeveloperSaveLoad", nullptr);
        return true;
    }
    if (type == ids.hideObjectives) {
        if (GetOverViewHooks().setObjectivesHidden) GetOverViewHooks().setObjectivesHidden(true);
        return true;
    }
    if (type == ids.restart) return m_restartRequested = true;
    if (type == ids.exit) return m_exitRequested = true;
    if (type == ids.goMainMenu) return m_mainMenuRequested = true;
    if (type == ids.openDeviceUi) return true;
    if (type == ids.gameAbort) {
        const Transport* transport = Transport::GetWorldTransport();
        if (!transport) return true;
        // The question is the mode tree's (the in-game menu asks it).
        if (transport->IsSinglePlayerMission() && !transport->IsInstantAction())
            FireEventDown("ConfirmCampaignAbort");
        else if (transport->IsInstantAction())
            FireEventDown("ConfirmSkirmishAbort");
        else
            FireEventDown("ConfirmMultiplayerAbort");
        return true;
    }
    return DisplayInterface::HandleEvent(event);
}

void OverViewImp::RenameSelectedCraft(const char* name) {
    if (m_selection.size() != 1) return;
    Entity* e = GetEntityPointerManager().Lookup(m_selection[0]);
    constexpr uint32_t kCraft = Entity::KIND_GAME_OBJECT | Entity::KIND_CRAFT;
    if (!e || (e->m_kindFlags & kCraft) != kCraft) return;
    Craft* craft = static_cast<Craft*>(e);
    if (craft->GetCraftClass().m_isHero) return;
    NetOrderRename(craft->GetHandle(), name ? name : "").Issue();
}

bool OverViewImp::Save(FileWriter& w) {
    bool ok = FileWriteSection(w, "[OverView]");
    for (Group* groups : {m_craftGroups, m_otherGroups})
        for (int i = 0; i < kGroups && ok; ++i) {
            ok = FileWriteInt(w, groups[i].id, "m_id") &&
                 FileWriteInt(w, int32_t(groups[i].members.size()), "numships");
            for (EntityHandle h : groups[i].members) ok = ok && FileWriteInt(w, int32_t(h), "ship");
        }
    // The cameras have their own block.
    return ok && FileWriteFloat(w, m_cursorHeight, "cursorHeight");
}

bool OverViewImp::Load(FileReader& r) {
    if (!FileReadSection(r, "[OverView]")) return false;
    if (r.GetVersion() <= kLastVersionWithoutGroups) {
        int32_t count = 0;
        static uint8_t ignored[kOldGroupBlockBytes];
        return FileReadInt(r, count) && FileReadBytes(r, ignored, kOldGroupBlockBytes);
    }
    for (Group* groups : {m_craftGroups, m_otherGroups})
        for (int i = 0; i < kGroups; ++i) {
            int32_t id = 0, count = 0;
            if (!FileReadInt(r, id) || !FileReadInt(r, count)) return false;
            // Each member takes at least four bytes.
            if (count < 0 || count > kMaxSelection || int64_t(count) * 4 > r.Remaining()) {
                LLOG_WARN(LogInterface(), "[OverView]: a group of %d members can't be read\n", int(count));
                return false;
            }
            groups[i].id = id;
            groups[i].members.clear();
            for (int32_t k = 0; k < count; ++k) {
                int32_t h = 0;
                if (!FileReadInt(r, h)) return false;
                groups[i].members.push_back(EntityHandle(h));
                if (GameObject* member = HandleToGameObject(EntityHandle(h))) member->selectGroup = i;
            }
        }
    if (!FileReadFloat(r, m_cursorHeight)) return false;
    if (r.GetVersion() <= kLastVersionWithCameras) return GetGameCameraManager().Load(r);
    return true;
}
