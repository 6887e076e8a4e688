// Which game camera is current, and the camera kind it publishes (1
// parabolic, 2 tactical, 4 map, beside the view stack of the user
// profile); its save block; and the frame step that drives the main camera.
#pragma once

#include <cstdint>

#include "core/Vector3.h"

class Entity;
class Matrix34;
class FileReader;
class FileWriter;
class GameCamera;
class Quarn3D_Camera;

class GameCameraManager {
public:
    // The kind follows which of the three cameras it is; another camera
    // leaves the kind as it was.
    void SetCurrent(GameCamera* camera);
    GameCamera* GetCurrent() const { return m_current; }
    // The object when there is one, else the point; neither: nothing.
    void LookAt(Entity* object, const Vector3* point);
    Vector3 GetTargetPosition() const;
    Entity* GetTargetObject() const;
    // The craft of smallest horizontal surface distance below maxDistance
    // that is alive and seen by the local team; false, with nothing changed,
    // when there is none.
    bool FocusNearest(const Vector3& point, float maxDistance);
    // Parabolic to tactical (snapping to a craft nearby) and back.
    GameCamera* ToggleParabolicTactical();
    // "parabolic", then the parabolic, tactical and map sections; a save
    // taken in the map view loads tactical.
    bool Save(FileWriter& writer) const;
    bool Load(FileReader& reader);

private:
    GameCamera* m_current = nullptr;
};

GameCameraManager& GetGameCameraManager();

// The kind of a camera: 1, 2 or 4 for the three, 0 for anything else.
int32_t GameCameraKind(const GameCamera* camera);
// The current camera's eye (its matrix's translation); (0, 0, 0) without one.
Vector3 GameCameraViewerPosition();
// The engine's viewer position comes from the camera manager from now on.
void InstallViewerPositionProvider();
// Between the map camera and the tactical camera (refused in editor mode):
// the new camera takes the old one's target and moves from its view over
// 750 ms.
void ToggleStrategicMapCamera();
// The transform the cut-scene player composed (presentation: it only
// moves the main camera).
void SetCutsceneCameraTransform(const Matrix34& transform);
// Once per frame: the current camera writes its transform into the main
// camera; in a cut-scene's view mode (8, or 16 in a network session) the
// cut-scene's transform does.
void UpdateGameCameraFrame(Quarn3D_Camera* mainCamera);
// The balance test's start: the current camera resets and looks at the
// local team's "Camera_<team>" path.
void PlaceCameraForBalanceTest(int32_t localTeam);
// The editor's parabolic camera, or the tactical camera of play.
void SetEditorCamera(bool editorMode);

// The world block of saved games and maps.
bool SaveCameraManagerBlock(FileWriter& writer);
bool LoadCameraManagerBlock(FileReader& reader);
