// The game camera: the engine camera the battle is drawn through, with the
// render options of its view and the space dust that follows it, and the
// per-frame preparation before anything is drawn: clip distances, the
// objects it sees, their order by depth and their split into a far and a
// near drawing pass, each with its own clip range.
// Threads: main thread. State: presentation only; reads the world, never
// writes simulation state.
#pragma once

#include <cstdint>
#include <vector>

#include "rules/RtsConfig.h"
#include "scene/Quarn3D_Camera.h"
#include "services/UserProfile.h"

class GameObject;
class Quarn3D_Instance;
class Quarn3D_ParticleEmitter;
struct Quarn3D_ShadowCandidate;

// Show grid, background, stars, ordnance; the graphics detail preset fills
// the main and the cinematic record.
using CameraRenderOptions = ViewShowFlags;

// The camera kind (g_cameraKind) is the current view's, beside the view
// stack of the user profile.

class Corvane_Camera : public Quarn3D_Camera {
public:
    Corvane_Camera(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name);
    ~Corvane_Camera() override;

    // (0, 0, back-buffer width, height); nothing without a device.
    void SetFullScreenViewport();
    // Lens flares (not in the strategic map view) and the space dust, made
    // from "spacedust" on the first frame that finds the definition.
    void DrawSkyEffects(const struct VisibleObjectList& visible);

    CameraRenderOptions* m_renderOptions = nullptr;  // not owned
    Quarn3D_ParticleEmitter* m_dust = nullptr;
};

struct VisibleObject {
    GameObject* object = nullptr;
    float depth = 0.0f;
    float radius = 0.0f;
    // The object's place in the collection walk (the object list, then the
    // current object): its shadow candidate's index in the frame.
    uint32_t candidate = 0;
};

struct VisibleObjectList {
    std::vector<VisibleObject> records;
};

struct ClipRange {
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
};

// The lists every frame reuses (counts emptied, storage kept).
struct GameCameraFrame {
    VisibleObjectList visible;
    std::vector<VisibleObject*> sorted;
    std::vector<VisibleObject*> farPass;
    std::vector<VisibleObject*> nearPass;
    ClipRange farRange;
    ClipRange nearRange;
    // The shadows' view of the world: one candidate per game object, and
    // the visible ones in depth order.
    std::vector<Quarn3D_ShadowCandidate> candidates;
    std::vector<Quarn3D_ShadowCandidate*> worldCandidates;
    std::vector<Quarn3D_ShadowCandidate*> sortedCandidates;
};
GameCameraFrame& GetGameCameraFrame();

// Whether an object's light colour reaches the frame: its sum above 0.01,
// above 0.2 for the current object.
bool LightColorCounts(const Vector3& colour, bool currentObject);
// The collected radius: the sphere's, times the largest axis scale of a
// scaled instance.
float VisibleRadius(float sphereRadius, const Quarn3D_Instance& instance);
// The depth-sorted list and the two passes with their widened clip ranges,
// from the visible records.
void SortAndSplitVisible(GameCameraFrame& frame);
// Larger depth first; equal depths put the later-collected record first.
bool CompareVisibleByDepth(const VisibleObject* a, const VisibleObject* b);
// Fills the visible list and adds the objects' lights to the frame.
void CollectVisibleObjects(VisibleObjectList& list, Quarn3D_Camera& camera);
// Once per frame before the engine tick.
void UpdateGameCamera(Corvane_Camera& camera);
// Counts 0 on every list; storage kept (the end of a normal scene).
void ReleaseFrameLists();

// The strategic map view (the interface state, command interface) and the
// current game camera's label switch (the camera manager); unset, both are off.
struct GameCameraHooks {
    bool (*isStrategicMapView)() = nullptr;
    bool (*labelsOn)() = nullptr;
};
GameCameraHooks& GetGameCameraHooks();
bool IsStrategicMapView();
bool GameCameraLabelsOn();

// "MainCam": made when the systems open (made current, near and far from
// the game constants) and made anew without being made current at each game
// close; it replaces the one before.
Corvane_Camera* CreateMainCamera(bool makeCurrent);
Corvane_Camera* GetMainCamera();
void DestroyMainCamera();
// The kind-2 view's render callback: the view's camera becomes the engine's.
void MainCameraRenderCallback();
