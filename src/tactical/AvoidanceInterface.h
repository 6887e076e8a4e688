// How a craft keeps clear of other objects: the avoidance record every craft
// process owns (the steering kind derives from it), the tests that decide
// what is an obstacle, the push of a goal point out of an obstacle and the
// destination shift of formation keeping. The steering and the shift act
// only while the global avoidance switch is set, which nothing sets.
// Threads: game thread. State: simulation state (the record is saved with
// its process).
#pragma once

#include <cstdint>

#include "core/Vector3.h"

class Craft;
class FileReader;
class FileWriter;
class GameObject;
// What move-to-point hands on: the point to steer at and where the move ends.
struct MoveRequest {
    Vector3 aimPoint;
    Vector3 destination;
    float dt = 0.0f;  // the game cycle's length: the avoidance's timers count down by it
};

// The mission script state's avoidance switch: false at start and after
// every read of script state; nothing sets it.
extern bool avoidanceEnabled;

// What the obstacle tests need of the craft process and the flight
// control; an unset entry answers as stated.
struct AvoidanceServices {
    // The arrival radius of the craft's control interface; unset: 0.
    float (*arrivalRadius)(const Craft& craft) = nullptr;
    // The craft leads its formation (its process's formation leader is
    // itself); unset: no.
    bool (*leadsFormation)(const Craft& craft) = nullptr;
};
AvoidanceServices& GetAvoidanceServices();

class AvoidanceInterface {
public:
    explicit AvoidanceInterface(Craft* owner = nullptr) : owner(owner) {}
    virtual ~AvoidanceInterface() = default;
    virtual void BeginUpdate() = 0;
    // False: stop the craft.
    virtual bool ComputeChase(Vector3& chase, const Vector3& desiredChase, const MoveRequest& request) = 0;
    virtual void EndUpdate() = 0;
    virtual void DebugDraw() = 0;
    virtual bool Load(FileReader& reader);
    virtual bool Save(FileWriter& writer) const;
    virtual void SetAvoidanceOn(bool on) { AvoidanceOn = on; }
    virtual bool IsAvoidanceOn() const { return AvoidanceOn; }
    virtual void SetLastSafeChase(const Vector3& point) { LastSafeChase = point; }
    virtual Vector3 GetLastSafeChase() const { return LastSafeChase; }
    virtual float GetSearchRadius() const;

    // Binds the owner; avoidance is on when its class's "avoidanceUse" is.
    void SetOwner(Craft* craft);
    Craft* GetOwner() const { return owner; }

    bool AvoidanceOn = true;
    Vector3 LastSafeChase;

protected:
    Craft* owner;
};

// Whether other lies ahead of self and nearer than point.
bool IsObstacleAhead(const Craft& self, const GameObject& other, const Vector3& point);
float ContactDistance(const GameObject& self, const GameObject& other);
// The object of lowest handle whose shape holds the point, or null.
GameObject* FindBlockingObjectAt(const Craft& self, const Vector3& point);
// Pushes point out of blocking objects against the horizontal direction;
// true when it moved.
bool PushPointClear(Vector3& out, const Craft& self, const Vector3& point, const Vector3& direction,
                    bool ignoreVisibility, bool includeMoving);
// Formation keeping's destination shift (the craft of the process); false
// and p unchanged while the switch is off.
bool ShiftDestinationFromCrowd(const Craft& craft, bool keepOutside, Vector3& p);
float ClampFloat(float value, float min, float max);
