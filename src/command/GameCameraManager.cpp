/*
 * Tracks which battle camera is current and passes view requests, saving and the frame step on to
 * it. SetCurrent also updates g_cameraKind, which UpdateGameCameraFrame checks first to let a
 * cut-scene's transform take the main camera. The toggles hand the old camera's target to the next
 * one, so a switch keeps its subject. Without a current camera, look and focus requests do nothing
 * and position queries give the zero vector.
 */
#include "command/GameCameraManager.h"

#include <cmath>
#include <cstdio>

#include "command/MapCamera.h"
#include "command/ParabolicCamera.h"
#include "command/TacticalCamera.h"
#include "core/LLog.h"
#include "object/Craft.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/RtsConfig.h"
#include "rules/ScannerGrid.h"
#include "scene/Quarn3D_Camera.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/UserProfile.h"

namespace {

// Saves before this version hold no map camera section.
constexpr int32_t kFirstMapCameraVersion = 2190;

}  // namespace

GameCameraManager& GetGameCameraManager() {
    static GameCameraManager s_manager;
    return s_manager;
}

// Cameras are told apart by address, so this works only because each getter keeps returning the
// same object.
int32_t GameCameraKind(const GameCamera* camera) {
    if (!camera) return 0;
    if (camera == &GetParabolicCamera()) return CAMERA_KIND_PARABOLIC;
    if (camera == &GetTacticalCamera()) return CAMERA_KIND_TACTICAL;
    if (camera == &GetMapCamera()) return CAMERA_KIND_MAP;
    return 0;
}

void GameCameraManager::SetCurrent(GameCamera* camera) {
    m_current = camera;
    if (const int32_t kind = GameCameraKind(camera)) g_cameraKind = kind;
}

void GameCameraManager::LookAt(Entity* object, const Vector3* point) {
    if (!m_current) return;
    if (object)
        m_current->LookAtObject(object);
    else if (point)
        m_current->LookAtPoint(*point);
}

Vector3 GameCameraManager::GetTargetPosition() const {
    return m_current ? m_current->GetTargetPosition() : Vector3Zero;
}

Entity* GameCameraManager::GetTargetObject() const {
    return m_current ? m_current->GetTargetObject() : nullptr;
}

bool GameCameraManager::FocusNearest(const Vector3& point, float maxDistance) {
    Craft* best = nullptr;
    // The limit doubles as the first best distance, so a craft at exactly maxDistance is not
    // taken, and the first of two equal ones wins.
    float bestDistance = maxDistance;
    for (ScannerGridEntry* e = Craft::FindCraftsInSphere(point, maxDistance); e; e = e->resultLink) {
        Craft* c = static_cast<Craft*>(e->owner);
        if (!c || c->IsDead() || c->IsDying() || !c->IsVisibleToLocalTeam()) continue;
        const Vector3 p = c->GetPosition();
        const float dx = p.x - point.x, dz = p.z - point.z;
        // Height is ignored and the craft's radius taken off: a craft 500 away with radius 60
        // counts as 440. The result is negative when the point lies inside the radius.
        const float d = std::sqrt(dx * dx + dz * dz) - c->GetSphere().radius;
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    if (!best || !m_current) return false;
    m_current->LookAtObject(best);
    return true;
}

GameCamera* GameCameraManager::ToggleParabolicTactical() {
    GameCamera* old = m_current;
    ParabolicCamera& parabolic = GetParabolicCamera();
    TacticalCamera& tactical = GetTacticalCamera();
    // Any camera but the parabolic one leads to parabolic, which includes the map camera and no
    // camera at all.
    GameCamera* next = old == &parabolic ? static_cast<GameCamera*>(&tactical) : &parabolic;
    // This must come before FocusNearest, which points whichever camera is current.
    SetCurrent(next);
    if (!old) return next;
    const Vector3 target = old->GetTargetPosition();
    // The point is set first as the fallback; it stands when no craft is near enough or the old
    // camera had no target object.
    next->LookAtPoint(target);
    if (next == &tactical) {
        FocusNearest(target, cfgTACTICAL_SNAP_DISTANCE);
    } else if (Entity* object = old->GetTargetObject()) {
        next->LookAtObject(object);
    }
    return next;
}

bool GameCameraManager::Save(FileWriter& w) const {
    // Load reads in this same order, and the chain stops at the first failed write, so a change
    // here needs its match there.
    return FileWriteInt(w, m_current == &GetParabolicCamera() ? 1 : 0, "parabolic") &&
           GetParabolicCamera().Save(w) && GetTacticalCamera().Save(w) && GetMapCamera().Save(w);
}

bool GameCameraManager::Load(FileReader& r) {
    InstallViewerPositionProvider();
    int32_t parabolic = 0;
    if (!FileReadInt(r, parabolic)) return false;
    m_current = parabolic ? static_cast<GameCamera*>(&GetParabolicCamera()) : &GetTacticalCamera();
    // A failed section stops the rest, since the reader would no longer stand at the start of the
    // next one.
    bool ok = GetParabolicCamera().Load(r) && GetTacticalCamera().Load(r);
    // A save of version 2189 ends before this section, so the map camera keeps the state it had.
    if (ok && r.GetVersion() >= kFirstMapCameraVersion) ok = GetMapCamera().Load(r);
    // Set even after a failure, because m_current has already changed and the published kind must
    // agree with it.
    g_cameraKind = GameCameraKind(m_current);
    if (!ok)
        LLOG(LOG_SYSTEM, LOG_WARN, "The camera manager's block can't be read: a camera's section is bad\n");
    return ok;
}

Vector3 GameCameraViewerPosition() {
    const GameCamera* current = GetGameCameraManager().GetCurrent();
    return current ? current->GetMatrix().GetRow(3) : Vector3Zero;
}

void InstallViewerPositionProvider() {
    Quarn3D_GraphicsEngine::SetViewerPositionProvider(&GameCameraViewerPosition);
}

void ToggleStrategicMapCamera() {
    if (GameCameraWorld::EditorMode()) return;
    GameCameraManager& manager = GetGameCameraManager();
    GameCamera* old = manager.GetCurrent();
    MapCamera& map = GetMapCamera();
    // Leaving the map leads to the tactical camera, even when the map was entered from the
    // parabolic one.
    GameCamera* next = old == &map ? static_cast<GameCamera*>(&GetTacticalCamera()) : &map;
    if (old) {
        if (Entity* object = old->GetTargetObject())
            next->LookAtObject(object);
        else
            next->LookAtPoint(old->GetTargetPosition());
        // The old camera's view is the start of the blend; with no old camera the new one simply
        // takes over at once.
        next->BeginTransition(old->GetEyePosition(), old->GetTargetPosition());
    }
    manager.SetCurrent(next);
}

namespace {
Matrix34 s_cutsceneTransform = Matrix34Identity;
}  // namespace

void SetCutsceneCameraTransform(const Matrix34& transform) { s_cutsceneTransform = transform; }

void UpdateGameCameraFrame(Quarn3D_Camera* mainCamera) {
    // A cut-scene's composed transform holds the camera while it plays.
    if (mainCamera && (g_cameraKind == CAMERA_KIND_CUTSCENE || g_cameraKind == CAMERA_KIND_CUTSCENE_B)) {
        // The current camera isn't updated here and stays current, so it takes the main camera
        // back once the kind changes.
        mainCamera->SetTransform(s_cutsceneTransform);
        return;
    }
    GameCamera* current = GetGameCameraManager().GetCurrent();
    if (current && mainCamera) current->Update(mainCamera);
}

void PlaceCameraForBalanceTest(int32_t localTeam) {
    GameCamera* current = GetGameCameraManager().GetCurrent();
    if (!current) return;
    char path[32];
    // Team 3 looks for the path "Camera_3"; the buffer has room for any 32-bit number.
    std::snprintf(path, sizeof path, "Camera_%d", static_cast<int>(localTeam));
    // The reset comes first so that the path point is applied on top of the reset view.
    current->Reset();
    current->LookAtPathPoint(path, 0);
}

void SetEditorCamera(bool editorMode) {
    GetGameCameraManager().SetCurrent(editorMode ? static_cast<GameCamera*>(&GetParabolicCamera())
                                                 : &GetTacticalCamera());
}

bool SaveCameraManagerBlock(FileWriter& w) { return GetGameCameraManager().Save(w); }

bool LoadCameraManagerBlock(FileReader& r) { return GetGameCameraManager().Load(r); }
