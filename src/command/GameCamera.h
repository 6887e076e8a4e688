// The game cameras: the battle is seen through one of three (parabolic,
// tactical, strategic map), each a game feature that lives for the whole run
// and is made on first use. Every frame the current camera writes its
// transform into the main engine camera; the interface pans, rotates and
// zooms it and points it at objects, points and named paths; the camera
// manager records which one is current and publishes its kind.
// Threads: main thread. State: presentation only. The tactical camera's
// simulate step runs in the game cycle but reads only what the local team
// sees and writes only camera fields; no camera draws the lockstep generator
// or reaches the simulation.
#pragma once

#include <cstdint>

#include "core/Matrix34.h"
#include "core/Vector3.h"
#include "object/GameFeature.h"

class Entity;
class FileReader;
class FileWriter;
class Quarn3D_Camera;

// A script driving the tactical camera moves its interest point.
using GameCameraExternalCallback = void (*)(Vector3& interest);

class GameCamera : public GameFeature {
public:
    GameCamera();

    using GameFeature::Update;
    // Writes this camera's transform into the engine camera node.
    virtual bool Update(Quarn3D_Camera* node) = 0;
    virtual void Pan(float dx, float dy) = 0;
    virtual void Rotate(float dx, float dy) = 0;
    virtual void Zoom(float amount) = 0;
    virtual const Matrix34& GetMatrix() const = 0;
    virtual void Reset() = 0;
    virtual Vector3 GetEyePosition() const = 0;
    // Point index of the named path, or the centre of the map area when no
    // name is given or no path has that point.
    virtual void LookAtPathPoint(const char* name, int32_t index) = 0;
    virtual void LookAtPoint(const Vector3& point) = 0;
    virtual void LookAtObject(Entity* object) = 0;
    // Only the tactical camera can be handed to a script.
    virtual void SetExternalControl(bool /*on*/, GameCameraExternalCallback /*callback*/) {}
    virtual Vector3 GetTargetPosition() const = 0;
    virtual Entity* GetTargetObject() const = 0;
    // This camera's section of a saved game; true when every field moved.
    virtual bool Load(FileReader& reader) = 0;
    virtual bool Save(FileWriter& writer) const = 0;

    // The 750 ms move from the old camera's eye and target.
    void BeginTransition(const Vector3& fromEye, const Vector3& fromTarget);
    bool IsTransitionActive() const { return m_transitionActive != 0; }
    bool IsShipDescriptionShown() const { return m_shipDescription != 0; }
    bool ToggleShipDescription();

protected:
    // One frame of the transition into node; clears the flag (node left
    // unchanged) once it has run its time.
    void RunTransition(Quarn3D_Camera& node);
    // The point of a named path, else the centre of the map area.
    static Vector3 PathPointOrCentre(const char* name, int32_t index);

    Vector3 m_transitionEye;
    Vector3 m_transitionTarget;
    uint32_t m_transitionStart = 0;
    uint8_t m_transitionActive = 0;
    uint8_t m_shipDescription = 0;
};

// What every camera reads of the world.
namespace GameCameraWorld {
// A craft's simulated position, else the translation of its world transform.
Vector3 TargetPosition(const Entity& target);
// atan2(forward.x, forward.z) of its world transform.
float TargetHeading(const Entity& target);
Entity* Lookup(uint32_t handle);
Vector3 MapCentre();
// The player profile's editor-mode flag.
bool EditorMode();
// The map's height mode (0 narrow, 1 normal, 2 deep space).
int32_t MapHeightMode();
// The tactical zoom scale the profile keeps (1.1 without a profile).
float StoredTacticalScale();
void StoreTacticalScale(float scale);
}  // namespace GameCameraWorld

// The clocks the cameras read: the millisecond tick of the transitions and
// blends, the real seconds of the tactical leash. Tests replace them; null
// restores the real ones.
// value x e^exponent, kept finite and positive (value must be positive).
float ScaleByExp(float value, float exponent);

void SetGameCameraClocks(uint32_t (*milliseconds)(), float (*realSeconds)());
uint32_t GameCameraMilliseconds();
float GameCameraRealSeconds();

// Writes and reads of a camera section: loads refuse non-finite values.
namespace GameCameraFile {
bool ReadFloat(FileReader& r, float& v);
bool ReadVector(FileReader& r, Vector3& v);
bool ReadMatrix(FileReader& r, Matrix34& m);
bool ReadHandle(FileReader& r, uint32_t& handle);
bool WriteHandle(FileWriter& w, uint32_t handle, const char* key);
}  // namespace GameCameraFile
