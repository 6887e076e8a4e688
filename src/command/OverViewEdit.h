// In-world editing on the main screen: what the screen keeps while the game
// runs in editor mode (the grab, the clipboard, the edited and the waypoint
// path) and the editor's dialogs, which the scenario editor serves.
//
// Main thread only. Editor mode runs only on a local game: the editor
// writes the world directly, and no other machine takes part.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Matrix34.h"
#include "core/Vector3.h"
#include "object/Entity.h"

class AiPath;

struct OverViewEditState {
    // The grabbed object: a handle, so an erase or a scripted removal
    // during a drag ends the grab instead of leaving a pointer behind.
    EntityHandle grabbed = 0;
    Vector3 grabOffset{0.0f, 0.0f, 0.0f};
    Vector3 grabStart{0.0f, 0.0f, 0.0f};
    Vector3 grabCurrent{0.0f, 0.0f, 0.0f};
    bool grabHasStart = false;
    // The drag plane's axis when the start point was taken (1 horizontal).
    int32_t grabAxis = 1;
    Matrix34 grabStartTransform = Matrix34Identity;
    bool movedByMouse = false;

    std::vector<EntityHandle> clipboard;
    Vector3 clipboardCentroid{0.0f, 0.0f, 0.0f};
    bool cut = false;

    // Paths of the global list, checked against it before each use.
    AiPath* editedPath = nullptr;
    int32_t editedPoint = -1;
    AiPath* waypointPath = nullptr;
    int32_t waypointPoint = -1;
    // The last mouse position of a path drag (interface pixels).
    Vector3 pathDragLast{0.0f, 0.0f, 0.0f};
    bool pathDragHasLast = false;
    // The next "path_%d" number to try.
    int32_t pathCounter = 0;
};

// What the screen asks of the scenario editor (the editor installs every
// entry when it opens; an unset entry does nothing).
struct EditorServices {
    // editor (the editor menu's placement point): where a new path point
    // goes under the mouse, on the horizontal plane through the reference
    // when one is given; false when there is none. Unset: the point under
    // the mouse on the horizontal plane through the reference (the cursor
    // world point without one).
    bool (*placementPoint)(Vector3& out, const Vector3* reference) = nullptr;
    // editor (its dialogs): "All Map Objects".
    void (*openObjectList)() = nullptr;
    // editor (its dialogs): the map dialogs, begun, run and ended.
    void (*openMapDialogs)() = nullptr;
    // editor (its dialogs): "Path Options" for the path and point.
    void (*openPathDialog)(AiPath& path, int32_t point) = nullptr;
};
EditorServices& GetEditorServices();

// The point of the path at a fractional position: a cubic Hermite curve
// through consecutive points, tangents from the neighbouring points scaled
// by the segment's length; the ends outside 0 .. n - 1. Drawing only.
Vector3 SamplePath(const AiPath& path, float position);
// The trackball turn of a mouse movement of (dx, dy) pixels: atan(|d| /
// 100), none below a movement of 0.00001 or for a movement that is not
// finite.
float EditorTurnAngle(float dx, float dy);
// The first "path_%d" name no path of the global list has, counting on from
// counter (which moves past the number taken).
void NextFreePathName(int32_t& counter, char* out, int32_t size);
// The path is in the global list (a path deleted elsewhere is not).
bool IsLivePath(const AiPath* path);
// The path goes: every command and process following it lets it go first
// (the command ends), the screen forgets it, then it is deleted.
void DeleteEditedPath(AiPath* path);
