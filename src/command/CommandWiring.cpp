#include "command/CommandWiring.h"

#include "audio/AudioManager.h"
#include "command/GameCamera.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/UIMode.h"
#include "command/GameCameraManager.h"
#include "command/MapCamera.h"
#include "command/ParabolicCamera.h"
#include "command/TacticalCamera.h"
#include "object/Craft.h"
#include "object/GameObjectServices.h"
#include "object/Scanner.h"
#include "net/TacticalServices.h"
#include "render/Quarn3D_ParticleEmitter.h"
#include "ui/DisplayInterface.h"
#include "services/UserProfile.h"
#include "services/WorldSave.h"
#include "world/GameCamera.h"

namespace {

Craft* LiveFocusCraft() {
    Craft* craft = GetFocusCraft(false);
    return craft && !craft->IsDying() ? craft : nullptr;
}

}  // namespace

void InstallCommandHooks() {
    // The three cameras join the game features before the features open.
    GetMapCamera();
    GetParabolicCamera();
    GameCameraManager& manager = GetGameCameraManager();
    if (!manager.GetCurrent()) manager.SetCurrent(&GetTacticalCamera());

    // Debris aims at the current camera, whether or not a saved game set it.
    InstallViewerPositionProvider();
    SetWorldBlock("CameraManager", &SaveCameraManagerBlock, &LoadCameraManagerBlock);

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
    CreateMainOverview();
    GetDisplayManagerHooks().overviewScreen = []() -> DisplayInterface* { return GetMainOverview(); };
    // The unit-command vote reads the selection; a removed object leaves it.
    GetTacticalServices().currentSelection = [](std::vector<uint32_t>& handles) {
        handles.clear();
        if (const OverViewImp* screen = GetMainOverview())
            handles.assign(screen->GetSelectionHandles(),
                           screen->GetSelectionHandles() + screen->GetSelectionCount());
    };
    GetGameObjectServices().objectRemoved = [](uint32_t handle) {
        if (OverViewImp* screen = GetMainOverview()) screen->ForgetObject(handle);
    };

    // What the world asks of the focus: only a live one counts.
    GetScannerServices().focusCraft = [] { return LiveFocusCraft(); };
    Quarn3D_GetDustHooks().focusCraft = [](Vector3* position, Vector3* velocity, float* radius, bool* warp) {
        const Craft* craft = LiveFocusCraft();
        if (!craft) return false;
        *position = craft->GetPosition();
        *velocity = craft->m_velocity;
        *radius = craft->GetRadius();
        *warp = craft->IsAtWarp();
        return true;
    };
}
