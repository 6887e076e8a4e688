// A container that follows one game object on screen: over the object's
// screen bracket while it is in view, on the edge of its parent with a
// pointer towards it when it leaves the view; it fires named triggers on
// changes and can show the object's hull. Mission scripts place named
// "marker" trackers under the mode "ScriptInterfaceMode"; the registry of
// placed markers goes into saved games and is placed again on load.
//
// Main thread only. Presentation state: the high-priority-target marks and
// the markers' registry never reach the lockstep simulation.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LSafePointer.h"
#include "core/Rect2f.h"
#include "core/Vector3.h"
#include "object/Entity.h"
#include "ui/StandardContainer.h"

class FileReader;
class FileWriter;
class GameObject;
class StandardSprite;

class ObjectTracker : public StandardContainer {
public:
    enum : int32_t { STATE_UNKNOWN = -1, STATE_INSIDE = 0, STATE_OUTSIDE = 1, STATE_PARTIAL = 2 };

    explicit ObjectTracker(StandardContainer* parent);
    ~ObjectTracker() override;

    void Update(float dt) override;
    void ReadProperties(const LXMLElement* element) override;
    bool HandleEvent(UIEvent* event) override;

    void SetTrackedObject(EntityHandle handle);
    void SetTrackedObjectFrom(const GameObject* object);
    EntityHandle GetTrackedHandle() const { return m_tracked; }
    int32_t GetVisibilityState() const { return m_state; }

    StandardSprite* GetPointer() const;
    StandardContainer* GetHealthBar() const;
    bool TracksOffscreen() const { return m_trackOffscreen; }
    bool ClampsToParent() const { return m_clampToParent; }
    bool ChecksRange() const { return m_checkRange; }
    bool DisplaysHealthBar() const { return m_displayHealthBar; }
    bool IsHighPriorityTracker() const { return m_highPriorityTarget; }
    const Vector3& GetTrackerPosition() const { return m_position; }

private:
    // Off-screen placement on the parent's edge, the pointer turned.
    void PlaceOffscreen(GameObject& object);
    void PlaceOverBracket(GameObject& object);

    LSafePointer<StandardComponent> m_pointer;
    LSafePointer<StandardComponent> m_healthBar;
    EntityHandle m_tracked = 0;
    Vector3 m_position{0.0f, 0.0f, 0.0f};
    int32_t m_state = STATE_UNKNOWN;
    bool m_trackOffscreen = false;
    bool m_clampToParent = false;
    bool m_checkRange = false;
    bool m_displayHealthBar = false;
    bool m_highPriorityTarget = false;
    Rect2f m_work{0.0f, 0.0f, 0.0f, 0.0f};
};

// The child of that name when it is a tracker.
ObjectTracker* FindObjectTracker(StandardContainer* container, const char* name);

// The high-priority-target marks the trackers set (interface state, kept out
// of the game objects so no save or checksum sees it); emptied when a game
// opens or closes.
void MarkHighPriorityTarget(EntityHandle handle);
bool IsHighPriorityTarget(EntityHandle handle);
void ClearHighPriorityTargets();

// Script markers.
struct MarkerRecord {
    char name[200];
    uint8_t visible;
    EntityHandle owner;
};
bool PlaceMarkerObject(const char* name, EntityHandle owner, bool visible);
bool PlaceMarker(const char* name, EntityHandle owner, bool visible);
bool SetMarkerVisible(bool visible, const char* name);
void ReplaceMarkers();
bool SaveMarkers(FileWriter& w);
// Refused, logged, with nothing appended, when the count is negative, larger
// than the block can hold or a field can't be read.
bool LoadMarkers(FileReader& r);
const std::vector<MarkerRecord>& GetMarkers();
// At every game close (a tracker's end no longer empties it: off-screen
// icons come and go during play).
void ClearMarkers();
