// The cut-scene player: a mission script takes the camera from the player,
// flies it along named paths, points it at objects or path points and
// waits until the shot is over or the player skips it. Four camera tracks
// (A position, B look point, C position offset, D look offset) are advanced
// once per game cycle and composed into one camera transform; the script
// that started a shot is held until every track is finished or a skip is
// accepted, and the two built-in variables "isCineractiveDone" and
// "isCineractiveCancel" tell the module which.
//
// Threads: main thread. State: the tracks, the hold and the two variables
// are simulation state (advanced in the game cycle by game time, read from
// simulated objects and paths; the skip arrives as an order). The composed
// transform is presentation: it only feeds the main camera.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Matrix34.h"
#include "core/Vector3.h"

class AiPath;
class script;
struct PalScriptTable;

class CameraTrack {
public:
    enum Kind : int32_t { KIND_NONE = 0, KIND_POINT = 1, KIND_OBJECT = 2, KIND_PATH = 3, KIND_SPRING = 4 };

    virtual ~CameraTrack() = default;

    // Sets the kind and target, parameter 0, and evaluates once without a
    // camera (a spring goes back to its start point).
    void SetPoint(const Vector3& point);
    void SetObject(uint32_t handle);
    void SetPath(AiPath* path);
    void SetSpring(uint32_t handle, const Vector3& start);
    // camera null: the evaluation of a shot's set-up. h: the spring's step.
    void Evaluate(const Matrix34* camera, float h);

    float parameter = 0.0f;
    Vector3 position{0.0f, 0.0f, 0.0f};
    Vector3 direction{0.0f, 0.0f, 1.0f};
    Vector3 velocity{0.0f, 0.0f, 0.0f};
    Vector3 offset{0.0f, 0.0f, 0.0f};
    int32_t kind = KIND_NONE;
    Vector3 fixedPoint{0.0f, 0.0f, 0.0f};
    uint32_t object = 0;
    AiPath* path = nullptr;
    bool relative = false;
    int32_t startIndex = 0;
    bool springStarted = false;
    bool finished = true;

private:
    void EvaluatePath();
    void EvaluateSpring(const Matrix34* camera, float h);
};

class Cineractive {
public:
    explicit Cineractive(script* held);
    ~Cineractive();
    Cineractive(const Cineractive&) = delete;
    Cineractive& operator=(const Cineractive&) = delete;

    // One game cycle of game time.
    void Update(float dt);

    // A shot's script: another than the held one is released first and
    // replaces it; the skip request is cleared and a hold added.
    void SelectScript(script* s);
    void AddHold();
    void ReleaseHold();
    // The end of every shot: A and B from parameter 0, C and D at the
    // origin, the offset and constant-speed flags cleared, composed.
    void ResetAfterShot();
    void Compose();
    void SetConstantSpeed(bool on);
    // The parameter step of track A for a step s, spent segment by segment
    // when the speed is constant.
    float PositionParameterStep(float s) const;

    script* heldScript = nullptr;
    bool holdAdded = false;
    bool constantSpeed = false;
    bool lookAlongDirection = true;
    bool useOffsetDirection = false;
    bool positionOffsetRelative = false;
    bool lookOffsetRelative = false;
    float savedFarClip = 0.0f;
    std::vector<float> segmentSpeeds;
    CameraTrack tracks[4];
    Matrix34 transform = Matrix34Identity;
    float timeScale[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float elapsed = 0.0f;
};

enum : int32_t { TRACK_POSITION = 0, TRACK_LOOK = 1, TRACK_POSITION_OFFSET = 2, TRACK_LOOK_OFFSET = 3 };

// The running player, null when no cut-scene runs.
Cineractive* GetCineractive();
// The game cycle's step, after the world update (nothing without a player).
void CineractiveUpdate(float dt);
// A node's skip order ran on every machine: the player takes it at its next
// update (accepted only after "cfg_ignoreSkipCinematicTime").
void CineractiveRequestCancel();
// The player's end: the view, the far clip and the interface context come
// back; the hold is not released.
void CineractiveShutdown();
// The game's close in the middle of a cut-scene: the player ends, the
// transport's cut-scene flag is cleared and the held script forgotten.
void CineractiveGameClose();
// The camera transform the running player composed; false without one.
bool GetCineractiveTransform(Matrix34& out);
// The cut-scene far clip (slot 295).
void SetCineractiveFarClip(float distance);
float GetCineractiveFarClip();

// The slots of the cut-scene player (311 to 331) and the far clip (295).
void BindCineractiveSlots(PalScriptTable& table);
// The entries the player serves: the skip order, the skip control, the
// transport's cut-scene flag for the crafts.
void InstallCineractiveHooks();
