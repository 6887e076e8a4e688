// What the main screen keeps for its selection, box, groups' double tap, the
// 3D cursor and the last command: interface state only. Nothing here leaves
// the machine but the SELECT orders and the orders a command at the cursor
// gives.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3.h"
#include "object/Entity.h"

class Cursor3D;
class CursorResSuffix;
class GameObject;
class hot_int;

struct OverViewSelectionState {
    static constexpr int32_t kKinds = 5;

    std::vector<EntityHandle> snapshot;
    std::vector<EntityHandle> boxList;
    std::vector<GameObject*> friendlyUnits;
    EntityHandle lastPicked[kKinds] = {};
    // Handles of this update's SELECT commands.
    std::vector<uint32_t> pendingSelect;

    // 0 none, 1 dragging, 2 just finished; corners x0, y0, x1, y1 in 0..1
    // of the screen from its top left.
    int32_t boxState = 0;
    float boxCorners[4] = {};
    int32_t screenWidth = 1024, screenHeight = 768;

    // The double tap of a group key.
    uint32_t lastGroupTime = uint32_t(-99999);
    int32_t lastGroupKey = -1;

    int32_t commandKind = 0;
    bool plainState = true;
    GameObject* cursorObject = nullptr;
    Vector3 cursorWorldPoint{0.0f, 0.0f, 0.0f};
    bool cursorOnPlane = false;
    Vector3 cursorPlaneNormal{0.0f, 1.0f, 0.0f};
    Vector3 defaultPlanePoint{0.0f, 0.0f, 0.0f};
    // Shift with a selection moves the cursor plane up and down.
    bool heightMode = false;

    // The last command: time, point, the plane height, and either the target
    // or the selection then.
    uint32_t lastCommandTime = 0;
    Vector3 lastCommandPoint{0.0f, 0.0f, 0.0f};
    float lastCommandHeight = 0.0f;
    std::vector<EntityHandle> lastCommandObjects;

    // One row per command kind; null where a kind has none.
    struct CursorRow {
        bool placedIn3D = false;
        CursorResSuffix* normal = nullptr;
        CursorResSuffix* refused = nullptr;
    };
    std::vector<CursorRow> cursorTable;
    Cursor3D* moveCursor = nullptr;
    Cursor3D* wokCursor = nullptr;
    // The cursor this frame's cursor pass chose (the container draw puts
    // the standard one first).
    class Quarn3D_Cursor* frameCursor = nullptr;
    bool cursorChosen = false;
    float lastDt = 0.0f;
};

// The count of selected units the mission scripts watch.
hot_int& GetSelectedUnitsVariable();
// Whether the handle is in the main screen's selection; false for 0 or
// without a screen.
bool IsHandleSelected(EntityHandle handle);
bool IsObjectSelected(const GameObject* object);
// The normal cursor a command word shows on the main screen (the cursor
// table's choice before the 3D cursor): its name, or null.
// The 3D cursor's size at a depth along the camera's view: 1 at the near
// distance, 0.5 at the half distance, held to 0..1.
float MoveCursorScale(double depth);
// The command feedback's colour factor after elapsed ms: 1 down to 0 at 600.
float CommandFeedbackFade(uint32_t elapsedMs);
const char* CursorNameForCommand(int32_t commandWord, bool shipsListHoldsCursor);
