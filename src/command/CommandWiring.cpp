#include "command/CommandWiring.h"
#include "command/LeaderboardMode.h"

#include "audio/AudioManager.h"
#include "command/CameraMode.h"
#include "command/CommandDispatcher.h"
#include "command/GameCamera.h"
#include "command/FleetConstructionMode.h"
#include "command/GamePlayMode.h"
#include "command/OverViewHotkeys.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/UIMode.h"
#include "command/GameCameraManager.h"
#include "command/MapCamera.h"
#include "command/ObjectTracker.h"
#include "command/ParabolicCamera.h"
#include "command/ShipsList.h"
#include "command/TacticalCamera.h"
#include "net/AiPath.h"
#include "net/TacticalServices.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/EntityPointerManager.h"
#include "object/GameObjectServices.h"
#include "object/Scanner.h"
#include "net/TacticalServices.h"
#include "render/Quarn3D_ParticleEmitter.h"
#include "ui/CursorObject.h"
#include "ui/DisplayInterface.h"
#include "ui/InterfaceUtil.h"
#include "ui/UIFramework.h"
#include "services/UserProfile.h"
#include "services/WorldSave.h"
#include "rules/Team.h"
#include "tactical/CraftProcess.h"
#include "terrain/TerrainServices.h"
#include "weapons/SpecialObjectEffect.h"
#include "world/GameCamera.h"
#include "world/RenderDebugCommands.h"
#include "world/TerrainGeometry.h"

namespace {

// The pad's rumble of a hit: the seconds it fades over.
constexpr float kPadHitRumbleSeconds = 0.5f;

Craft* LiveFocusCraft() {
    Craft* craft = GetFocusCraft(false);
    return craft && !craft->IsDying() ? craft : nullptr;
}

}  // namespace

void InstallCommandHooks() {
    // The ships list is a display from the start; the cursor pick asks it
    // for the object under the mouse.
    GetShipsList();
    GetDisplayManagerHooks().shipsListObjectUnderCursor = &ShipsListObjectUnderCursor;
    // The fleet screen's mode, built from its layout by name.
    RegisterFleetConstructionElements();
    // A facility finished from a selected placeholder stands selected alone.
    GetTerrainServices().selectObjectAlone = [](GameObject& object) {
        if (OverViewImp* overview = GetMainOverview())
            overview->Select(&object, OverViewImp::SELECT_ADD, true, true);
    };
    // A finished evolver's ship stands where the evolver stood for the player.
    GetTerrainServices().takeOverIdentity = [](GameObject& from, GameObject& to) {
        if (from.m_IsCurrentlyFocusEntity && to.IsCraft()) SetFocusEntity(static_cast<Craft*>(&to), false);
        OverViewImp* overview = GetMainOverview();
        if (!overview) return;
        overview->ReplaceObject(from.GetHandle(), to.GetHandle());
        if (from.selectGroup >= 0) overview->AddToGroup(&to, from.selectGroup);
    };
    // The three cameras join the game features before the features open.
    GetMapCamera();
    GetParabolicCamera();
    GameCameraManager& manager = GetGameCameraManager();
    if (!manager.GetCurrent()) manager.SetCurrent(&GetTacticalCamera());

    // Debris aims at the current camera, whether or not a saved game set it.
    InstallViewerPositionProvider();
    SetWorldBlock("CameraManager", &SaveCameraManagerBlock, &LoadCameraManagerBlock);
    SetWorldBlock("ObjectTrackers", &SaveMarkers, &LoadMarkers);

    // A ship that a team change let go rejoins the local player's group.
    GetSpecialEffectHooks().restoreSelectionGroup = [](GameObject& object, int32_t group) {
        OverViewImp* overview = GetMainOverview();
        if (overview && object.GetTeam() == GetLocalPlayerTeam()) overview->AddToGroup(&object, group);
    };
    // Every object counts as seen while a scripted view holds the camera.
    GetGameObjectServices().cutsceneCamera = [] { return g_cameraKind == CAMERA_KIND_CUTSCENE; };
    GetSaveGameServices().cameraKind = [] { return g_cameraKind; };
    GetAudioViewHooks().gameViewMode = [] { return g_cameraKind; };
    // The world draws ship labels while the current camera shows them.
    GetGameCameraHooks().labelsOn = [] {
        const GameCamera* current = GetGameCameraManager().GetCurrent();
        return current && current->IsShipDescriptionShown();
    };
    GetGameCameraHooks().isStrategicMapView = &GetStrategicMapViewFlag;

    // The modes and the main screen exist from system open on.
    RegisterModeElements();
    RegisterPlayModeElements();
    RegisterMenuModeElements();
    // The scene's grid follows the main screen's grid switch; the play
    // mode's debug switch draws the frame's navigation grid instead.
    GetTerrainGeometryHooks().gridSwitchOn = [] {
        const OverViewImp* screen = GetMainOverview();
        return screen && screen->IsGridShown();
    };
    RegisterElementMaker("ObjectTracker", [](StandardContainer* parent) -> StandardComponent* {
        return new ObjectTracker(parent);
    });
    RegisterCameraModeElements();
    CreateMainOverview();
    GetDisplayManagerHooks().overviewScreen = []() -> DisplayInterface* { return GetMainOverview(); };
    // The unit-command vote reads the selection; a removed object leaves it.
    GetTacticalServices().currentSelection = [](std::vector<uint32_t>& handles) {
        handles.clear();
        if (const OverViewImp* screen = GetMainOverview())
            handles.assign(screen->GetSelectionHandles(),
                           screen->GetSelectionHandles() + screen->GetSelectionCount());
    };
    // Belts and the paths' display walk the main screen's path spline.
    GetTacticalServices().pathPositionAt = [](const AiPath& path, float t, Vector3& position) {
        if (path.GetPointCount() == 0) return false;
        position = OverViewImp::GetPathPoint(path, t);
        return true;
    };
    GetGameObjectServices().objectRemoved = [](uint32_t handle) {
        if (OverViewImp* screen = GetMainOverview()) screen->ForgetObject(handle);
    };
    // An object deleted leaves the editor's grab and clipboard.
    GetGameObjectServices().forgetEditedObject = [](GameObject& object) {
        if (OverViewImp* screen = GetMainOverview()) screen->ForgetEditedObject(object.GetHandle());
    };
    // A hit on what the camera looks at rumbles the pad, fading.
    GetGameObjectServices().hostileHit = [](GameObject& object) {
        if (OverViewImp* screen = GetMainOverview()) screen->SetTargetRumble(&object, kPadHitRumbleSeconds);
    };

    // What the world asks of the focus: only a live one counts.
    GetScannerServices().focusCraft = [] { return LiveFocusCraft(); };
    // The world frame's debug commands act on the overview's selection and
    // on what the cursor points at over the battle.
    RenderDebugHooks& debug = GetRenderDebugHooks();
    debug.selection = [](std::vector<GameObject*>& out) {
        const OverViewImp* overview = GetMainOverview();
        if (!overview) return;
        const EntityHandle* handles = overview->GetSelectionHandles();
        for (int32_t i = 0; i < overview->GetSelectionCount(); ++i) {
            Entity* e = GetEntityPointerManager().Lookup(handles[i]);
            if (e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT)) out.push_back(static_cast<GameObject*>(e));
        }
    };
    debug.focusCraft = []() -> GameObject* { return LiveFocusCraft(); };
    // The cursor's object is the HUD's (the cinematic view counts too).
    Quarn3D_GetDustHooks().focusCraft = [](Vector3* position, Vector3* velocity, float* radius, bool* warp) {
        const Craft* craft = LiveFocusCraft();
        if (!craft) return false;
        *position = craft->GetPosition();
        *velocity = craft->m_velocity;
        *radius = craft->GetRadius();
        *warp = craft->IsAtWarp();
        return true;
    };
    // Without a focus craft the dust gathers within the chase camera's reach.
    Quarn3D_GetDustHooks().chaseDistance = [] { return GetCameraChaseDistance(); };

    // The pending command is the interface's current mode for the unit
    // commands' vote.
    GetTacticalServices().currentMode = [] { return GetCurrentModeInfo(); };
    GetTacticalServices().currentSelection = [](std::vector<uint32_t>& handles) {
        const OverViewImp* overview = GetMainOverview();
        if (!overview) return;
        const EntityHandle* selected = overview->GetSelectionHandles();
        handles.assign(selected, selected + overview->GetSelectionCount());
    };
    // The interface mode is the camera kind (1 the parabolic camera).
    GetCraftProcessServices().interfaceModeQuery = [] { return int32_t(g_cameraKind); };
    // A panel revealed at the screen's edge holds the edge scrolling back.
    GetDisplayManagerHooks().suppressEdgeScroll = [](float seconds) {
        if (OverViewImp* screen = GetMainOverview()) screen->SuppressEdgeScroll(seconds);
    };
    // A captain's line flashes its ship's icon.
    GetCraftServices().flashShipIcon = [](uint32_t handle) { FlashShipIcon(int32_t(handle)); };
    // The flown ship's hits read the lock-on's request where the damage
    // order is written: every machine executes the system it carries.
    GetCraftServices().subsystemTargetRequest = &GetSubsystemTargetRequest;
    // The world's grid plane is the main screen's cursor-plane point; a
    // local circle grid is anchored there.
    GetTerrainGeometryHooks().gridPlaneHeight = [] {
        const OverViewImp* screen = GetMainOverview();
        return screen ? screen->SelectionState().defaultPlanePoint.y : 0.0f;
    };
    GetTerrainGeometryHooks().gridPointAnchored = [](Vector3* point) {
        const OverViewImp* screen = GetMainOverview();
        if (!screen || !screen->IsGridShown() || !screen->IsGridLocal()) return false;
        if (point) *point = screen->SelectionState().defaultPlanePoint;
        return true;
    };
    // The flight models ask for direct control again after a warp from it,
    // and a mirror without its focus lets go of it: both through the order
    // for the craft that asks.
    GetCraftServices().requestDirectControl = [](Craft& craft) { SetDirectControlOf(craft, true); };
    GetCraftServices().sendDirectControlOff = [](Craft& craft) { SetDirectControlOf(craft, false); };
}
