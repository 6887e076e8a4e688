#include "command/CommandWiring.h"

#include "audio/AudioManager.h"
#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "command/MapCamera.h"
#include "command/ParabolicCamera.h"
#include "command/TacticalCamera.h"
#include "object/GameObjectServices.h"
#include "services/UserProfile.h"
#include "services/WorldSave.h"
#include "world/GameCamera.h"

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
    // isStrategicMapView: the interface state's strategic map view (command
    // interface, the focus craft and screen projection) installs it.
}
